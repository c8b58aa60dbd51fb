// The double-or-nothing panels on the game screen: one money model under three games, the
// stake held across a kill, one-shot calls and closing, leaving the screen, the settings
// switch and auto play.
#include <gtest/gtest.h>

#include "BonusFixture.h"
#include "engine/Clock.h"
#include "engine/Log.h"
#include "game/WinEffects.h"
#include "scenes/Scenes.h"

namespace {

// Every test starts from a freshly opened game screen. The base set-up has to run first, because
// it resets the achievements before any scene can look at them.
class BonusPanels : public BonusFixture {
protected:
    void SetUp() override {
        BonusFixture::SetUp();
        OpenGame();
    }
};

// Listed in the order of the enum, so a loop over it meets the panels as games counts 3, 4 and 5
// would choose them.
const Panel kPanels[] = {Panel::Ball, Panel::Coin, Panel::Card};

// Plays each call string on each panel and follows the money through credits, held stake, labels
// and stored prefs. The factor starts at 2 and grows by 0.2 with each right call, so 1000 becomes
// 2000 at 2X and then 4400 at 2.2X.
TEST_F(BonusPanels, TheMoneyModelIsTheSameInAllThreeGames) {
    struct Case {
        double stake;
        std::string calls;  // R right, W wrong; collect after the last right one
        double paid;
        std::string factorAtEnd;  // before collecting
    };
    // The label shows the factor of the next call, not the one just paid: after "R" the 2X is used
    // up and 2.2X is on offer. Lost cases leave it empty because it is not compared for them. The
    // last stake is 2^24 + 1, the first whole number a float cannot hold.
    const Case cases[] = {
        {1000, "", 1000, "BONUS 2X"},
        {1000, "R", 2000, "BONUS 2.2X"},
        {1000, "RR", 4400, "BONUS 2.4X"},
        {1000, "W", 0, ""},
        {1000, "RRW", 0, ""},
        // 1 → 2 → 4.4 → 10.56 → 27.456 → 27.46 (2 decimals) → 76.888 → 76.89
        {1, "RRRRR", 76.89, "BONUS 3X"},
        // Above 2^24 nothing is narrowed to single precision.
        {16777217, "RR", 73819754.8, "BONUS 2.4X"},
    };
    for (Panel p : kPanels) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(PanelName(p)) + " stake " + Numbers::ToText(c.stake) + " calls " + c.calls);
            // OpenPanel sets the credits anew for each case, so no case depends on what an earlier
            // one won or lost.
            const double credits = 100000000;
            ASSERT_NE(OpenPanel(p, c.stake, credits), nullptr);
            ASSERT_EQ(PanelObj()->name, PanelName(p));
            EXPECT_DOUBLE_EQ(gc()->coins, credits - c.stake) << "the stake leaves the credits at opening";
            EXPECT_DOUBLE_EQ(Held(), c.stake);
            EXPECT_EQ(TextAt(PanelPath() + "/Image/Factor"), "BONUS 2X");
            EXPECT_EQ(TextAt(PanelPath() + "/Image/CurrentWin"), GameController::FormatN0(c.stake));
            EXPECT_EQ(TextAt(PanelPath() + "/Image/BonusWin"), GameController::FormatN0(c.stake * 2));
            for (char call : c.calls) Call(call == 'R');
            // The empty string is tested first because back() on it is undefined. An empty string
            // means collecting at once, which gives the bare stake back.
            if (c.calls.empty() || c.calls.back() == 'R') {
                EXPECT_EQ(TextAt(PanelPath() + "/Image/Factor"), c.factorAtEnd);
                EXPECT_DOUBLE_EQ(panel()->stake().AmountAtStake(), c.paid);
                EXPECT_DOUBLE_EQ(Held(), c.paid) << "the raised amount is held";
                EXPECT_EQ(TextAt(PanelPath() + "/Image/CurrentWin"), GameController::FormatN0(c.paid));
                Collect();
            } else {
                // Held() answers -1 when the key is missing, which keeps "nothing held" apart from
                // a held amount of 0.
                EXPECT_EQ(Held(), -1) << "a lost stake is no longer held";
                Advance(2.6);  // the loss closes the panel by itself
            }
            Advance(0.3);
            EXPECT_EQ(PanelObj(), nullptr) << "closed and gone";
            // For 1000 and "RR" this is 100,000,000 - 1,000 + 4,400 = 100,003,400; after a loss
            // only the stake is gone.
            EXPECT_DOUBLE_EQ(gc()->coins, credits - c.stake + c.paid);
            EXPECT_DOUBLE_EQ(gp()->lastWinAmount, c.paid);
            EXPECT_EQ(TextAt("Canvas/Win/Amount"), GameController::FormatN0(c.paid));
            EXPECT_EQ(Held(), -1);
            EXPECT_EQ(PlayerPrefs::GetString("coin", ""), Numbers::ToText(gc()->coins)) << "stored";
            Advance(5);
        }
    }
}

TEST_F(BonusPanels, TheLifetimeGamesCountChoosesThePanelOnBothLayouts) {
    for (const char* scene : {"GamePlay", "GamePlay_ipad"}) {
        SCOPED_TRACE(scene);
        OpenGame(scene);
        // Sets the count directly instead of through OpenPanel, which only uses 3 to 5. Counts 0
        // to 5 choose each panel twice, so the wrap is covered too: 4 % 3 = 1 is the coin again.
        for (int games = 0; games < 6; ++games) {
            gc()->coins = 100000;
            gp()->lastWinAmount = 100;
            gc()->totalGamesPlayed = games;
            gp()->ShowDoubleNothingGame();
            ASSERT_NE(PanelObj(), nullptr);
            EXPECT_EQ(PanelObj()->name, PanelName(static_cast<Panel>(games % 3)));
            Advance(0.3);
            if (games < 3) Call(true);  // every button can be reached on this layout
            Collect();
            Advance(0.3);
            EXPECT_EQ(PanelObj(), nullptr);
        }
    }
}

// Taps that come too often or too early must change neither the number of draws nor the credits.
// The checks look at the state afterwards, so the answers of the surplus taps are ignored.
TEST_F(BonusPanels, ACallOrACloseCountsOnceAndNothingClosesWhileAResultIsPending) {
    for (Panel p : kPanels) {
        SCOPED_TRACE(PanelName(p));
        const double credits = 100000;
        OpenPanel(p, 1000, credits);
        // Two taps on the call in one frame, then one more: one draw.
        const std::string call = CallPath(false);
        // The path is worked out once and reused. For the ball, CallPath seeds the random source,
        // so asking again after the draw would describe a different ball.
        GameObject* button = Obj(call);
        const Vec2 c = button->WorldCenter();
        // Both press-and-release pairs are queued before a single step, so the second arrives in
        // the same frame as the first.
        for (int i = 0; i < 2; ++i) {
            Engine::QueuePointerDown(c.x, c.y);
            Engine::QueuePointerUp(c.x, c.y);
        }
        Engine::Step(1.0 / 60);
        EXPECT_EQ(panel()->stake().phase(), DoubleNothingStake::Phase::Pending);
        Tap(call);
        // Collect while the result is pending does nothing: no peek at the result for free.
        Tap(PanelPath() + "/Image/Collect");
        Tap(PanelPath() + "/Image/Close");
        EXPECT_FALSE(panel()->IsClosing());
        EXPECT_DOUBLE_EQ(gc()->coins, credits - 1000);
        // A second draw would show as a second live child named "Ball"; the comparison adds 1 for
        // each match and 0 otherwise.
        if (p == Panel::Ball) {
            int balls = 0;
            for (auto& ch : Obj(PanelPath() + "/Image")->children()) balls += ch->name == "Ball" && !ch->IsDestroyed();
            EXPECT_EQ(balls, 1);
        }
        Advance(2.1);
        EXPECT_EQ(panel()->stake().phase(), DoubleNothingStake::Phase::Lost);
        // After the loss: collect pays 0, once, however often it is pressed.
        if (p != Panel::Ball) {
            Tap(PanelPath() + "/Image/Collect");
            Tap(PanelPath() + "/Image/Collect");
        }
        Advance(1);
        EXPECT_EQ(PanelObj(), nullptr);
        // 100,000 - 1,000 = 99,000: the presses on Collect after the loss added nothing.
        EXPECT_DOUBLE_EQ(gc()->coins, credits - 1000);

        // A collect tapped twice pays once.
        OpenPanel(p, 1000, credits);
        // A second payment would leave 101,000 instead of the 100,000 expected below.
        Tap(PanelPath() + "/Image/Collect");
        Tap(PanelPath() + "/Image/Collect");
        Advance(0.3);
        EXPECT_DOUBLE_EQ(gc()->coins, credits);
    }
}

// Brackets the moment the buttons come back. The waits add up to 6.2 s after the call, so they are
// checked at 6.1 s, still off, and at 6.3 s, on again. SetUp clears the achievements, which makes
// this call the first right one.
TEST_F(BonusPanels, TheBallGameKeepsItsButtonsOffUntilTheNextCallIsPossible) {
    OpenPanel(Panel::Ball, 1000);
    const std::string body = PanelPath() + "/Image/";
    ASSERT_TRUE(Tap(CallPath(true)));
    for (const char* b : {"Odd", "Even", "Collect", "Close"})
        EXPECT_FALSE(Obj(body + b)->GetComponent<Button>()->interactable) << b;
    // The first right call of a lifetime brings its achievement: 2 s, then 4 s for its pop-up.
    Advance(0.2 + 2 + 3.9);
    EXPECT_FALSE(Obj(body + "Odd")->GetComponent<Button>()->interactable);
    Advance(0.2);
    for (const char* b : {"Odd", "Even", "Collect", "Close"})
        EXPECT_TRUE(Obj(body + b)->GetComponent<Button>()->interactable) << b;
    EXPECT_EQ(gc()->GetDoubleNothingWnCount(), 1);
}

// Goes to the menu with a call still undecided on screen, by scene change and by back key. The
// result must be settled on the way out: a right call pays the doubled stake, a wrong one pays
// nothing, and neither leaves a held stake behind.
TEST_F(BonusPanels, LeavingTheScreenSettlesAPendingCallAndPaysWhatIsAtStake) {
    struct Case {
        Panel panel;
        bool right;
        bool byBackKey;
    };
    const Case cases[] = {
        {Panel::Ball, true, false}, {Panel::Coin, false, false}, {Panel::Card, true, true}, {Panel::Coin, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(PanelName(c.panel)) + (c.right ? " right" : " wrong") +
                     (c.byBackKey ? " back key" : " scene change"));
        // The previous case ended on the main menu, so the game screen is opened again.
        OpenGame();
        const double credits = 50000;
        OpenPanel(c.panel, 1000, credits);
        // No time is advanced after this tap, so the result is still pending when the screen is
        // left.
        ASSERT_TRUE(Tap(CallPath(c.right)));
        gc()->lastWeeklyRewardCollectedTime = DateTime::ToText(Clock::Now());  // the menu pays nothing of its own
        if (c.byBackKey)
            Key("escape");
        else
            Load("MainMenu");
        Engine::Step(1.0 / 60);
        EXPECT_EQ(Engine::ActiveSceneName(), "MainMenu");
        // From 50,000 a right call ends at 51,000 and a wrong one at 49,000.
        EXPECT_DOUBLE_EQ(gc()->coins, credits - 1000 + (c.right ? 2000 : 0));
        EXPECT_EQ(Held(), -1);
        EXPECT_EQ(gc()->GetDoubleNothingWnCount(), c.right ? 1 : 0) << "a right call counts even unseen";
        // The count outlives the scene. Without this reset the wrong call in the second case would
        // find the 1 left by the first.
        PlayerPrefs::SetInt("DoubleNothingWinCount", 0);
    }
}

// Imitates a crash inside one process: the engine is reset and the prefs are read back from disk,
// so only what was saved before the "crash" can be returned.
TEST_F(BonusPanels, AKilledRunGivesTheHeldStakeBackOnceOnTheNextStart) {
    const double credits = 30000;
    OpenPanel(Panel::Coin, 1000, credits);
    // The right call raises the held amount from 1000 to 2000, so the raised stake has to come
    // back, not the one first put in.
    Call(true);
    ASSERT_DOUBLE_EQ(Held(), 2000);
    // The process dies: no scene is unloaded, nothing more is saved.
    Engine::Reset();
    PlayerPrefs::Load(dir / "prefs.json");
    RegisterAllScenes();
    OpenGame();
    EXPECT_DOUBLE_EQ(gc()->coins, credits - 1000 + 2000);
    EXPECT_EQ(Held(), -1);
    EXPECT_TRUE(Log::Contains("Returned a bonus stake held since the last run: 2000"));
    // A second visit to the game screen finds no held key any more and must leave the credits at
    // 31,000.
    Load("MainMenu");
    OpenGame();
    EXPECT_DOUBLE_EQ(gc()->coins, credits + 1000) << "once";

    // An unreadable held value is reported and dropped, never added as something else.
    PlayerPrefs::SetString(DoubleNothingStake::kHeldKey, "12abc");
    // A parser that stopped at the first bad character would read 12 and bring the credits to
    // 31,012.
    OpenGame();
    EXPECT_DOUBLE_EQ(gc()->coins, credits + 1000);
    EXPECT_TRUE(Log::Contains("A held bonus stake could not be read (\"12abc\"); nothing was returned"));
    EXPECT_FALSE(PlayerPrefs::HasKey(DoubleNothingStake::kHeldKey));
}

// Pays the same win with the switch off and then on. Only the second pop-up may show "Double", and
// pressing it must open a panel whose stake is that win.
TEST_F(BonusPanels, TheOfferFollowsTheSettingsSwitchAndItsButtonOpensARealPanel) {
    Spot4();
    for (bool on : {false, true}) {
        SCOPED_TRACE(on ? "bonus games on" : "bonus games off");
        PlayerPrefs::SetInt("MiniGamePlay", on ? 1 : 0);
        // With two wins counted, the next one brings the offer. It is set in each round so that
        // both start from the same count.
        PlayerPrefs::SetInt("TotalGamesWinCoun", 2);
        const double before = gc()->coins;
        GamePlay::winPayoutToUser(5000, 4);  // a win of 50,000, paid at once
        GameObject* popup = nullptr;
        // The pop-up is found by its component among the live children; destroyed ones may still
        // be in the list.
        for (auto& ch : Obj("Canvas")->children())
            if (!ch->IsDestroyed() && ch->GetComponent<WinEffects>()) popup = ch.get();
        ASSERT_NE(popup, nullptr);
        EXPECT_EQ(Active(popup->Path() + "/Image/Double"), on);
        if (!on) {
            // Gives the first pop-up time to close, so the next round's search finds its own.
            Advance(5);
            continue;
        }
        Advance(0.6);
        ASSERT_TRUE(Tap(popup->Path() + "/Image/Double"));
        ASSERT_NE(PanelObj(), nullptr);
        EXPECT_DOUBLE_EQ(gc()->coins, before) << "the win went in and out again as the stake";
        Advance(0.3);
        Collect();
        Advance(0.3);
        // Collecting without a call pays the stake once, so the credits end where the plain win
        // would have left them.
        EXPECT_DOUBLE_EQ(gc()->coins, before + 50000);
    }
}

TEST_F(BonusPanels, TakingTheOfferStillChecksTheAchievementsOfTheGameThatBroughtIt) {
    Spot4();
    PlayerPrefs::SetInt("TotalGamesWinCoun", 2);
    // No balls are drawn here, so the hits that the achievement check reads are set by hand.
    gp()->totalHit = 4;
    GamePlay::winPayoutToUser(5000, 4);
    GameObject* popup = nullptr;
    for (auto& ch : Obj("Canvas")->children())
        if (!ch->IsDestroyed() && ch->GetComponent<WinEffects>()) popup = ch.get();
    ASSERT_NE(popup, nullptr);
    Advance(0.6);
    ASSERT_TRUE(Tap(popup->Path() + "/Image/Double"));
    // Checked straight after the tap, with no time advanced: taking the offer itself must run the
    // check, not the later closing of the panel.
    EXPECT_EQ(AchievementController::Statuses()[0], 1) << "the game's 4 hits";
}

TEST_F(BonusPanels, AutoPlayGoesOnOnlyOnceThePanelHasShrunk) {
    Spot4();
    gp()->bAuto = true;
    OpenPanel(Panel::Card, 1000);
    Collect();
    Advance(0.2);
    EXPECT_EQ(gp()->state, GameState::WAITING_FOR_START);
    EXPECT_LT(Obj(PanelPath() + "/Image")->transform.localScale.x, 1);
    Advance(0.1);
    EXPECT_EQ(PanelObj(), nullptr);
    EXPECT_EQ(gp()->state, GameState::BALLS_STARTED_FALLING);
}

TEST_F(BonusPanels, TheCardsNeverTieAndTheHigherCardWins) {
    std::vector<CardFace> deck = DoubleNothingCard::Suit("spade");
    for (const char* s : {"club", "diamond", "heart"}) {
        auto suit = DoubleNothingCard::Suit(s);
        deck.insert(deck.end(), suit.begin(), suit.end());
    }
    ASSERT_EQ(deck.size(), 52u);
    // A fixed seed makes the 2000 deals the same in each run, so a tie would be repeatable.
    Random::Seed(7);
    for (int i = 0; i < 2000; ++i) {
        auto [l, r] = DoubleNothingCard::Deal(deck);
        ASSERT_NE(DoubleNothingCard::Rank(l), DoubleNothingCard::Rank(r));
    }
    // The pair also shows that ranks compare as numbers: as text, "12" would sort before "7".
    const CardFace seven{"7", "card_7_heart"}, twelve{"12", "card_Q_spade"};
    // The first argument says whether the left card was called. The queen lies on the right, so
    // calling right wins and calling left loses.
    EXPECT_TRUE(DoubleNothingCard::IsRight(false, seven, twelve));
    EXPECT_FALSE(DoubleNothingCard::IsRight(true, seven, twelve));
    // A deck with one rank only cannot avoid a tie: it deals it (and says so) instead of
    // dealing for ever.
    const std::vector<CardFace> tens(4, CardFace{"10", "card_10_club"});
    auto [a, b] = DoubleNothingCard::Deal(tens);
    EXPECT_EQ(a.name, "10");
    EXPECT_TRUE(Log::Contains("The card game's deck has only one rank; the deal cannot avoid a tie"));
}

}  // namespace
