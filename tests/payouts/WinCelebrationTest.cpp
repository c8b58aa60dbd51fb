// The win pop-ups: their timeline, the tap and automatic close, the one-shot close, the review
// request once per run, the bonus offer's rule and the "Double" button.
#include "PayoutsTestSupport.h"
#include "engine/Log.h"
#include "engine/Prefs.h"
#include "game/WinEffects.h"
#include "sdk/Review.h"

namespace {

// Wins are raised directly with GamePlay::winPayoutToUser on a game with four spots, so no draw
// has to be played. Advance then moves the clock to either side of a threshold, and the pop-up is
// checked there through its WinEffects component, the win display under Canvas/Win and the review
// counters. The review state outlives a test, so it is reset both before the game opens and in
// TearDown.
class WinCelebration : public PayoutsFixture {
protected:
    void SetUp() override {
        PayoutsFixture::SetUp();
        Review::ResetForTests();
        OpenGame();
        Spots(4);
    }
    void TearDown() override {
        Review::ResetForTests();
        PayoutsFixture::TearDown();
    }
    // Looked up on every call, since WinPopUp() is null once the pop-up has closed; callers that
    // dereference the result need it still open.
    WinEffects* fx() const { return WinPopUp() ? WinPopUp()->GetComponent<WinEffects>() : nullptr; }
    bool AmountShown() const { return WinPopUp() && WinPopUp()->Find("Image/Amount")->activeSelf(); }
    /// A stand-in for the bonus panels that come later: counts how often one is opened.
    int bonusOpened = 0;
    // Replaces the whole list, so this opener is the one entry the button can find.
    void InstallBonusStandIn() {
        gp()->doubleOrNothing = {[this](GameObject* parent) {
            ++bonusOpened;
            return parent->AddChild("BonusStandIn");
        }};
    }
};

TEST_F(WinCelebration, AmountAtHalfASecondTapsFromOneSecondAndTheFirstCloseAsksForAReview) {
    GamePlay::winPayoutToUser(5000, 4);
    ASSERT_NE(WinPopUp(), nullptr);
    EXPECT_EQ(WinPopUp()->name, "WinPopUp_big");
    EXPECT_FALSE(AmountShown());
    Advance(0.3);
    EXPECT_FALSE(AmountShown());
    EXPECT_FALSE(fx()->bRotate);
    // 0.3 + 0.3 = 0.6 s, past the half second that brings the amount and starts the turning, rays
    // one way and background the other.
    Advance(0.3);
    ASSERT_TRUE(AmountShown());
    EXPECT_EQ(TextAt(WinPopUp()->Path() + "/Image/Amount"), "50,000");
    EXPECT_TRUE(fx()->bRotate);
    EXPECT_GT(WinPopUp()->Find("Image/Rays")->transform.rotation, 0);
    EXPECT_LT(WinPopUp()->Find("Image/bg")->transform.rotation, 0);

    Advance(0.3);
    EXPECT_TRUE(Tap(WinPopUp()->Path()));  // at 0.9 s: ignored
    // Now at 1.0 s: the early tap was dropped, not kept until taps count.
    Advance(0.1);
    EXPECT_FALSE(fx()->IsClosing());
    EXPECT_FALSE(Active("Canvas/Win"));

    Advance(0.5);
    EXPECT_TRUE(Tap(WinPopUp()->Path()));  // at 1.5 s: closes
    EXPECT_TRUE(fx()->IsClosing());
    EXPECT_TRUE(Active("Canvas/Win"));
    EXPECT_EQ(TextAt("Canvas/Win/Amount"), "50,000");
    Advance(0.4);
    EXPECT_EQ(WinPopUp(), nullptr);
    EXPECT_TRUE(gc()->RateUsShown);
    Advance(0.1);
    EXPECT_EQ(Review::RequestCount(), 1);
    EXPECT_EQ(Review::LaunchCount(), 1);
    EXPECT_TRUE(Log::Contains("Review: flow launched"));

    // The next win closes by itself at 4 s; no second review request in this run.
    GamePlay::winPayoutToUser(5000, 3);
    // The checks fall at 3.9 s and 4.1 s, either side of the automatic close.
    Advance(3.9);
    ASSERT_NE(WinPopUp(), nullptr);
    EXPECT_FALSE(fx()->IsClosing());
    Advance(0.2);
    EXPECT_TRUE(fx()->IsClosing());
    // Three of the four spots pay 4 x 5000; the four above paid 10 x 5000.
    EXPECT_EQ(TextAt("Canvas/Win/Amount"), "20,000");
    Advance(0.5);
    EXPECT_EQ(WinPopUp(), nullptr);
    EXPECT_EQ(Review::RequestCount(), 1);
}

TEST_F(WinCelebration, AFailedReviewRequestEndsQuietly) {
    Review::failRequests = true;
    GamePlay::winPayoutToUser(5000, 4);
    Advance(5);
    EXPECT_EQ(WinPopUp(), nullptr);
    // A failed request still counts and still sets RateUsShown; just the launch is missing.
    EXPECT_EQ(Review::RequestCount(), 1);
    EXPECT_EQ(Review::LaunchCount(), 0);
    EXPECT_TRUE(gc()->RateUsShown);
}

TEST_F(WinCelebration, TheBonusOfferComesOnEveryThirdWinWhileBonusGamesAreOn) {
    struct Case {
        int winsBefore;
        bool bonusGamesOn;
        bool offered;
    };
    // The win being raised counts itself: 2 before makes it the third and 5 the sixth, both
    // offered, while 1 and 3 make it the second and fourth.
    const Case cases[] = {{2, true, true}, {1, true, false}, {3, true, false}, {5, true, true}, {5, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("wins before " + std::to_string(c.winsBefore) + (c.bonusGamesOn ? ", on" : ", off"));
        PlayerPrefs::SetInt("TotalGamesWinCoun", c.winsBefore);
        PlayerPrefs::SetInt("MiniGamePlay", c.bonusGamesOn ? 1 : 0);
        GamePlay::winPayoutToUser(5000, 4);
        ASSERT_NE(WinPopUp(), nullptr);
        EXPECT_EQ(Active(WinPopUp()->Path() + "/Image/Double"), c.offered);
        // Lets the pop-up close at 4 s, so the next case looks at its own.
        Advance(5);
    }
}

TEST_F(WinCelebration, TheDoubleButtonOpensOneBonusGameAndLeavesTheWinDisplayAlone) {
    InstallBonusStandIn();
    PlayerPrefs::SetInt("TotalGamesWinCoun", 2);
    GamePlay::winPayoutToUser(5000, 4);
    Advance(0.2);
    ASSERT_TRUE(Tap(WinPopUp()->Path() + "/Image/Double")) << "usable before the first second";
    EXPECT_EQ(bonusOpened, 1);
    EXPECT_EQ(gp()->lastWinAmount, 50000) << "the bonus game's stake";
    // Later presses, a tap and the automatic close do nothing more.
    fx()->OnClickDoubleNothing();
    Advance(0.3);  // past the half second: the close stopped the rays and the amount
    EXPECT_FALSE(fx()->bRotate);
    EXPECT_FALSE(AmountShown());
    Advance(5);
    EXPECT_EQ(WinPopUp(), nullptr);
    EXPECT_EQ(bonusOpened, 1);
    EXPECT_FALSE(Active("Canvas/Win")) << "the bonus game settles the stake itself";

    // Closed by a tap first: the button does nothing.
    PlayerPrefs::SetInt("TotalGamesWinCoun", 5);
    // This is the sixth win, so the offer is due and the earlier tap alone explains why the button
    // does nothing.
    GamePlay::winPayoutToUser(5000, 4);
    Advance(1.5);
    ASSERT_TRUE(Tap(WinPopUp()->Path()));
    fx()->OnClickDoubleNothing();
    EXPECT_EQ(bonusOpened, 1);
}

TEST_F(WinCelebration, InAutoModeTheCloseStartsTheNextGame) {
    PlayerPrefs::SetInt("IsShowWinPopOnAuto", 1);
    for (bool byTap : {true, false}) {
        SCOPED_TRACE(byTap ? "tap" : "automatic close");
        gp()->bAuto = true;
        GamePlay::winPayoutToUser(5000, 4);
        ASSERT_NE(WinPopUp(), nullptr);
        EXPECT_TRUE(fx()->bAt);
        // Read after the win is raised, so the difference below is the next game's 5000 bet.
        const double coins = gc()->coins;
        if (byTap) {
            Advance(1.5);
            ASSERT_TRUE(Tap(WinPopUp()->Path()));
        } else {
            Advance(4.1);
        }
        EXPECT_EQ(gp()->state, GameState::BALLS_STARTED_FALLING);
        EXPECT_EQ(gc()->coins, coins - 5000);
        EXPECT_EQ(TextAt("Canvas/Win/Amount"), "50,000");
        // Without this the game just started could be followed by another and not come to rest in
        // WAITING_FOR_START.
        gp()->OnClickStopAutoModeButton();
        Advance(8);
        ASSERT_EQ(gp()->state, GameState::WAITING_FOR_START);
        Advance(5);  // whatever that game opened has closed
    }
}

}  // namespace
