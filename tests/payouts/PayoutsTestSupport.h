#pragma once
#include <algorithm>
#include <string>
#include <vector>

#include "GameFixture.h"
#include "engine/Engine.h"
#include "engine/Prefs.h"
#include "engine/Random.h"
#include "game/Payouts.h"
#include "ui/Ui.h"

/// The game screen with helpers to read the paytable's rows and to set up draws.
class PayoutsFixture : public GameFixture {
protected:
    void SetUp() override {
        GameFixture::SetUp();
        // The first visit's speed tutorial would cover the board; these tests are not about it.
        PlayerPrefs::SetInt("IsSpeedTutorialShowed", 1);
    }
    Payouts* payouts() const { return GameObject::FindObjectOfType<Payouts>(); }
    std::vector<GameObject*> rows() const { return payouts()->Rows(); }
    static std::string Label(GameObject* row, const char* child) {
        GameObject* c = row->Child(child);
        auto* t = c ? c->GetComponent<Text>() : nullptr;
        return t ? t->text : "<none>";
    }
    static bool On(GameObject* row, const char* child) {
        GameObject* c = row->Child(child);
        return c && c->activeSelf();
    }
    /// Taps the first `n` numbers of the board (1, 2, ...).
    void Spots(int n) {
        for (int i = 1; i <= n; ++i) ASSERT_TRUE(Tap(CellPath(i)));
    }
    /// Replaces the spots with `numbers` through the board (erase, then taps).
    void SetSpots(const std::vector<int>& numbers) {
        ASSERT_TRUE(Tap("Canvas/Controls/Erase"));
        for (int n : numbers) ASSERT_TRUE(Tap(CellPath(n))) << n;
    }
    /// Plays one game from the Start button and waits past its draw and the return of the
    /// controls (speed 3: 3.33 s and 1.2 s).
    void PlayOneGame() {
        ASSERT_TRUE(Tap("Canvas/Controls/Start"));
        Advance(4.8);
        ASSERT_EQ(gp()->state, GameState::WAITING_FOR_START);
    }
    /// The 20 numbers that a draw started right after Random::Seed(seed) gives: learnt by
    /// playing a game, so nothing here restates the draw. The game's effects are undone.
    std::vector<int> DrawFor(uint64_t seed) {
        const double coins = gc()->coins;
        if (gp()->userCellSelectionCount < 4) Spots(4);
        Random::Seed(seed);
        PlayOneGame();
        std::vector<int> drawn = gp()->ballNumbers;
        // Close whatever that game opened, then put the credits back.
        Advance(5);
        gc()->coins = coins;
        return drawn;
    }
    static std::vector<int> NotIn(const std::vector<int>& drawn, size_t count) {
        std::vector<int> out;
        for (int n = 1; n <= 80 && out.size() < count; ++n)
            if (std::find(drawn.begin(), drawn.end(), n) == drawn.end()) out.push_back(n);
        return out;
    }
    /// The pop-up copy currently under the canvas, by its template's name.
    GameObject* WinPopUp() const {
        GameObject* canvas = Obj("Canvas");
        for (auto& ch : canvas->children())
            if (!ch->IsDestroyed() && ch->name.rfind("WinPopUp_", 0) == 0) return ch.get();
        return nullptr;
    }
};
