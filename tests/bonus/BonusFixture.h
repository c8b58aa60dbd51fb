#pragma once
#include <string>

#include "GameFixture.h"
#include "bonus/DoubleNothingCard.h"
#include "bonus/DoubleNothingCoin.h"
#include "bonus/DoubleOrNothing.h"
#include "engine/Engine.h"
#include "engine/Numbers.h"
#include "engine/Prefs.h"
#include "engine/Random.h"
#include "progression/AchievementController.h"

/// The three panels in the order the lifetime games count chooses them.
enum class Panel { Ball = 0, Coin = 1, Card = 2 };

inline const char* PanelName(Panel p) {
    switch (p) {
        case Panel::Ball:
            return "DoubleOrNothing";
        case Panel::Coin:
            return "DoubleNothing_Coin";
        case Panel::Card:
            return "DoubleNothingCard";
    }
    return "?";
}

/// The game screen just after a won game: the win is in the credits and is the stake of the
/// bonus panel that the test opens. Calls can be made right or wrong on purpose.
class BonusFixture : public GameFixture {
protected:
    void SetUp() override {
        GameFixture::SetUp();
        AchievementController::ResetForNewPlayer();
    }
    void TearDown() override {
        AchievementController::ResetForNewPlayer();
        GameFixture::TearDown();
    }

    /// Opens a panel as the win pop-up's "Double" button would, after a win of `win` that
    /// brought the credits to `credits`.
    GameObject* OpenPanel(Panel p, double win, double credits = 100000) {
        gc()->coins = credits;
        gp()->lastWinAmount = win;
        gc()->totalGamesPlayed = static_cast<int>(p) + 3;  // the count picks the panel
        gp()->ShowDoubleNothingGame();
        Advance(0.3);  // grown
        return PanelObj();
    }
    GameObject* PanelObj() const {
        for (auto& ch : Obj("Canvas")->children())
            if (!ch->IsDestroyed() && ch->GetComponent<DoubleNothingPanel>()) return ch.get();
        return nullptr;
    }
    DoubleNothingPanel* panel() const {
        GameObject* o = PanelObj();
        return o ? o->GetComponent<DoubleNothingPanel>() : nullptr;
    }
    std::string PanelPath() const { return PanelObj() ? PanelObj()->Path() : "<no panel>"; }

    /// The path of the button that makes a right (or wrong) call on the open panel now.
    std::string CallPath(bool right) {
        GameObject* o = PanelObj();
        if (!o) return "<no panel>";
        const std::string body = o->Path() + "/Image/";
        if (auto* ball = o->GetComponent<DoubleOrNothing>()) {
            // The ball is drawn at the call: learn it from the same seed, then seed again.
            const uint64_t seed = ++seed_;
            Random::Seed(seed);
            const bool even = DoubleOrNothing::DrawNumber() % 2 == 0;
            Random::Seed(seed);
            (void)ball;
            return body + ((even == right) ? "Even" : "Odd");
        }
        if (auto* coin = o->GetComponent<DoubleNothing_Coin>())
            return body + ((coin->bHead == right) ? "Heads" : "Tails");
        if (auto* card = o->GetComponent<DoubleNothingCard>()) {
            const bool leftHigher =
                DoubleNothingCard::Rank(card->leftCardSprite) > DoubleNothingCard::Rank(card->rightCardSprite);
            return body + ((leftHigher == right) ? "LeftCard" : "RightCard");
        }
        return "<unknown panel>";
    }
    /// Makes a call and waits until its result and celebration are over (with room for an
    /// achievement pop-up).
    void Call(bool right) {
        ASSERT_TRUE(Tap(CallPath(right))) << "call " << (right ? "right" : "wrong");
        Advance(right ? 8.5 : 2.1);  // every result is in by then
    }
    void Spot4() { TapCells({1, 2, 3, 4}); }
    void Collect() { ASSERT_TRUE(Tap(PanelPath() + "/Image/Collect")); }
    static double Held() {
        return PlayerPrefs::HasKey(DoubleNothingStake::kHeldKey)
                   ? Numbers::ParseDouble(PlayerPrefs::GetString(DoubleNothingStake::kHeldKey, "")).value_or(-1)
                   : -1;
    }

private:
    uint64_t seed_ = 1000;
};
