#pragma once
#include <string>
#include <vector>

#include "GameFixture.h"
#include "engine/Engine.h"
#include "engine/Numbers.h"
#include "engine/Prefs.h"
#include "sdk/Ads.h"
#include "sdk/GameServices.h"
#include "sdk/Haptics.h"
#include "ui/Ui.h"

/// The game screen of a returning player (the speed tutorial already seen) with the outside
/// services reset and every haptic pulse recorded.
class ScreenFixture : public GameFixture {
protected:
    std::vector<Haptics::Kind> pulses;

    void SetUp() override {
        GameFixture::SetUp();
        GameServices::ResetForTests();
        Ads::ResetForTests();
        Haptics::onPulse = [this](Haptics::Kind k) { pulses.push_back(k); };
        PlayerPrefs::SetInt("IsSpeedTutorialShowed", 1);
    }
    void TearDown() override {
        Haptics::onPulse = nullptr;
        GameFixture::TearDown();
    }
    /// Stored credits for the next screen start.
    static void StoreCredits(double credits) { PlayerPrefs::SetString("coin", Numbers::ToText(credits)); }
    /// Objects directly under the scene root with this name.
    static int RootObjects(const std::string& name);
    /// Play requests of a clip since the last AudioEvents::Clear().
    static int Plays(const std::string& clip) {
        int n = 0;
        for (auto& e : AudioEvents::Peek())
            if (e.kind == AudioEvent::Kind::Play && e.clip == clip) ++n;
        return n;
    }
};

inline int ScreenFixture::RootObjects(const std::string& name) {
    int n = 0;
    for (auto& ch : Engine::SceneRoot()->children())
        if (ch->name == name && !ch->IsDestroyed()) ++n;
    return n;
}
