#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "game/GamePlay.h"
#include "player/GameController.h"

/// A fresh engine, an empty preference store in a temporary folder and the game's scenes;
/// helpers to tap, press and advance simulated time like a player would.
class GameFixture : public ::testing::Test {
protected:
    std::filesystem::path dir;

    void SetUp() override;
    void TearDown() override;

    void Load(const std::string& scene);
    /// Loads the game screen and waits past the one-second reload of saved spots.
    void OpenGame(const std::string& scene = "GamePlay");
    void Advance(double seconds, double fps = 60);
    /// A tap at the centre of the object, as a touch would land (covering objects win).
    bool Tap(const std::string& path);
    /// Whether a tap at the centre of the object would land on it (nothing covers it).
    bool Reachable(const std::string& path) const;
    void Press(const std::string& path);
    void Release(const std::string& path);
    void Key(const std::string& name);
    static std::string CellPath(int number);
    void TapCells(std::initializer_list<int> numbers);

    GamePlay* gp() const;
    GameController* gc() const;
    GameObject* Obj(const std::string& path) const;
    bool Active(const std::string& path) const;
    std::string TextAt(const std::string& path) const;
    vrb::Keno::CellState CellState(int number) const;
    /// How many one-shot plays of a clip were asked for since the last call.
    int OneShots(const std::string& clip);
};
