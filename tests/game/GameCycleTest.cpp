/*
 * Plays whole games on the game screen and checks the bet, the draw, the payout and the return of
 * the controls. A game runs from a tap or hold on Start, through twenty timed balls, to
 * winPayoutToUser, which reports the bet and the hits; after a lost game the controls come back
 * after a delay that depends on the speed. Tests move game time forward with Advance or TimeUntil
 * and then look at the GamePlay fields, the controller's coins and the visible objects. Draws are
 * random, so tests that need a certain outcome repeat games until it comes up.
 */
#include <set>

#include "GameFixture.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Prefs.h"
#include "engine/Time.h"
#include "ui/Ui.h"

namespace {

// At speed s a ball takes 0.5 / s seconds, which is 120, 60, 40, 30 and 24 frames for speeds 1 to
// 5, so frame steps add no rounding to the measured times.
constexpr double kFps = 240;  // every draw interval is a whole number of frames at this rate
constexpr double kFrame = 1.0 / kFps;
/// What four spots pay per hit count, times the bet.
double FourSpotWin(int hits, double bet) {
    // The table is indexed by the hit count, which must lie between 0 and 4. For a bet of 5000,
    // two hits return the bet and four hits pay 50000.
    static const int multiplier[] = {0, 0, 1, 4, 10};
    return multiplier[hits] * bet;
}

class GameCycleTest : public GameFixture {
protected:
    void SetUp() override {
        GameFixture::SetUp();
        OpenGame();
    }
    // The button is looked up through the current screen on each call, because OpenGame can
    // replace that screen within a test.
    Button* StartButton() { return gp()->startButton; }
    /// Runs frames until the predicate holds; returns the game time it took (or -1).
    double TimeUntil(const std::function<bool()>& pred, double limit = 30) {
        const double t0 = Time::time;
        while (Time::time - t0 < limit) {
            // The predicate is tested before a frame is run, so a condition that already holds
            // gives 0. That is why callers compare with >= 0 and treat just -1 as a timeout.
            if (pred()) return Time::time - t0;
            Engine::Step(kFrame);
        }
        return -1;
    }
};

TEST_F(GameCycleTest, AGameTakesTheBetAndDrawsTwentyDistinctBalls) {
    std::vector<std::pair<double, int>> settled;
    auto sub = GamePlay::winPayoutToUser.Subscribe([&](double bet, int hits) { settled.push_back({bet, hits}); });
    TapCells({1, 2, 3, 4});
    ASSERT_TRUE(Tap("Canvas/Controls/Start"));
    // The bet is taken at the start of the draw, not when it is settled: 20000 - 5000.
    EXPECT_EQ(gc()->coins, 15000);
    EXPECT_EQ(gp()->state, GameState::BALLS_STARTED_FALLING);
    EXPECT_FALSE(StartButton()->interactable);
    // At the default speed of 3 the draw lasts 20 x 0.5 / 3, about 3.33 seconds, so four seconds
    // cover it.
    Advance(4);
    ASSERT_EQ(gp()->ballNumbers.size(), 20u);
    std::set<int> distinct(gp()->ballNumbers.begin(), gp()->ballNumbers.end());
    EXPECT_EQ(distinct.size(), 20u);
    for (int n : gp()->ballNumbers) EXPECT_TRUE(n >= 1 && n <= 80);
    int hits = 0;
    for (int n : {1, 2, 3, 4}) hits += std::count(gp()->ballNumbers.begin(), gp()->ballNumbers.end(), n);
    EXPECT_EQ(gp()->totalHit, hits);
    ASSERT_EQ(settled.size(), 1u);
    EXPECT_EQ(settled[0], std::make_pair(5000.0, hits));
    int drawnTotal = 0;
    // The draw counters are stored under the plain number as key. The preferences start empty for
    // each test, so the sum counts this game alone.
    for (int n = 1; n <= 80; ++n) drawnTotal += PlayerPrefs::GetInt(std::to_string(n));
    EXPECT_EQ(drawnTotal, 20) << "each drawn number's counter went up";
    ASSERT_EQ(gp()->histories.size(), 1u);
    EXPECT_EQ(gp()->histories[0].userNumbersCopy, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(gc()->coins, 15000 + FourSpotWin(hits, 5000));
}

TEST_F(GameCycleTest, TheHitCounterFollowsTheDrawAndSaysNoWinAfterALoss) {
    EXPECT_EQ(GamePlay::HitCounterText(1, false, false), "1 hit");
    EXPECT_EQ(GamePlay::HitCounterText(3, true, true), "3 hits");
    EXPECT_EQ(GamePlay::HitCounterText(0, true, false), "0 hits  \u00B7  No win");
    // A balance far above forty bets keeps the loop from ending early in the store.
    gc()->coins = 1e9;
    TapCells({1, 2, 3});
    EXPECT_TRUE(Active("Canvas/Payouts/NeedSpots")) << "the paytable says that four spots are needed";
    TapCells({4});
    EXPECT_FALSE(Active("Canvas/Payouts/NeedSpots"));
    EXPECT_EQ(gp()->hitCounter->text, "");
    bool sawWin = false, sawLoss = false;
    // The outcome cannot be chosen, so games are played until both a win and a loss have been
    // seen, with forty as the limit.
    for (int game = 0; game < 40 && !(sawWin && sawLoss); ++game) {
        ASSERT_GE(TimeUntil([&] { return StartButton()->interactable; }), 0);
        // -1 stands for "not settled yet"; 0 cannot, because it is the payout of a lost game.
        double paid = -1;
        auto sub = GamePlay::winPayoutToUser.Subscribe(
            [&](double bet, int hits) { paid = FourSpotWin(std::min(hits, 4), bet); });
        gp()->StartGame();
        ASSERT_EQ(gp()->state, GameState::BALLS_STARTED_FALLING);
        EXPECT_EQ(gp()->hitCounter->text, "0 hits");
        // Waits in the middle of the draw until the label begins with the current hit total, since
        // the text may follow the ball list a little later. The comparison after it then shows
        // that no result is added while balls are still falling.
        ASSERT_GE(TimeUntil([&] {
                      return gp()->ballNumbers.size() == 10 &&
                             gp()->hitCounter->text.find(std::to_string(gp()->totalHit)) == 0;
                  }),
                  0);
        EXPECT_EQ(gp()->hitCounter->text, GamePlay::HitCounterText(gp()->totalHit, false, false));
        ASSERT_GE(TimeUntil([&] { return paid >= 0; }), 0);
        const bool won = paid > 0;
        (won ? sawWin : sawLoss) = true;
        EXPECT_EQ(gp()->hitCounter->text, GamePlay::HitCounterText(gp()->totalHit, true, won));
        // A drawn number keeps showing its number inside its mark.
        for (int n : gp()->ballNumbers) {
            GameObject* cell = Obj(CellPath(n));
            EXPECT_TRUE(cell->Find("Overlay/Number")->activeInHierarchy()) << n;
            EXPECT_EQ(TextAt(CellPath(n) + "/Overlay/Number"), std::to_string(n));
        }
    }
    EXPECT_TRUE(sawWin && sawLoss);
    // The board is erased once the controls are back, so the running game has let go of it.
    ASSERT_GE(TimeUntil([&] { return StartButton()->interactable; }), 0);
    gp()->EraseButton();
    EXPECT_EQ(gp()->hitCounter->text, "");
}

TEST_F(GameCycleTest, TheBetChooserMarksTheCurrentBetAndFadesBetsAboveTheBalance) {
    gc()->coins = 12000;
    gp()->ShowBetAmounts();
    GameObject* grid = gp()->selectBet->Find("Image/Grid");
    ASSERT_NE(grid, nullptr);
    int current = 0, faded = 0;
    // Counts bet cells apart from the children as a whole: children without a button are passed
    // over, so the nth button is matched with the nth rung of the ladder, and cells beyond the
    // ladder are ignored.
    size_t k = 0;
    for (auto& cell : grid->children()) {
        if (!cell->GetComponent<Button>() || k >= gp()->BetLadder().size()) continue;
        auto* label = cell->Find("Text")->GetComponent<Text>();
        const double amount = gp()->BetLadder()[k++];
        const bool isCurrent = label->color.b < 0.5f;  // gold, not white
        current += isCurrent;
        EXPECT_EQ(isCurrent, amount == gp()->currentBetAmount) << label->text;
        const bool isFaded = cell->GetComponent<Image>()->color.a < 1;
        faded += isFaded;
        EXPECT_EQ(isFaded, amount > 12000) << label->text;
    }
    EXPECT_EQ(current, 1);
    EXPECT_GT(faded, 0);
}

TEST_F(GameCycleTest, AnEmptyHistorySaysSo) {
    TapCells({1, 2, 3, 4});
    gp()->ShowHistoryPanel();
    EXPECT_TRUE(Obj("Canvas/HistoryPanel/Image/Empty")->activeSelf());
    gp()->historyPanel->SetActive(false);
    gp()->StartGame();
    // The history entry appears when the game is settled, so the panel is opened again after that;
    // the empty notice is updated on opening.
    ASSERT_GE(TimeUntil([&] { return gp()->histories.size() == 1; }), 0);
    gp()->ShowHistoryPanel();
    EXPECT_FALSE(Obj("Canvas/HistoryPanel/Image/Empty")->activeSelf());
}

TEST_F(GameCycleTest, FewerThanFourSpotsShowTheSelectMessageAndTakeNothing) {
    TapCells({1, 2, 3});
    ASSERT_TRUE(Tap("Canvas/Controls/Start"));
    EXPECT_TRUE(Active("Canvas/SelectNumbers"));
    EXPECT_EQ(TextAt("Canvas/SelectNumbers/Image/Title"), "Select Numbers");
    EXPECT_EQ(TextAt("Canvas/SelectNumbers/Image/Message"), "You should select atleast 4 numbers to start.");
    EXPECT_EQ(gc()->coins, 20000);
    EXPECT_EQ(gp()->state, GameState::WAITING_FOR_START);
}

TEST_F(GameCycleTest, CreditsEqualToTheBetAreEnoughAndShortCreditsOpenTheStore) {
    TapCells({1, 2, 3, 4});
    // Exactly one bet: the comparison must let an equal balance through and leave zero.
    gc()->coins = 5000;
    ASSERT_TRUE(Tap("Canvas/Controls/Start"));
    EXPECT_EQ(gc()->coins, 0);
    // Covers the draw of about 3.33 seconds and the 1.2 seconds until Start can be pressed again
    // at speed 3.
    Advance(5);
    ASSERT_TRUE(Tap("Canvas/Controls/Start"));
    EXPECT_EQ(gc()->coins, 0) << "no bet taken";
    EXPECT_TRUE(Active("Canvas/Store"));
    EXPECT_EQ(gp()->state, GameState::WAITING_FOR_START);
    EXPECT_TRUE(StartButton()->interactable);
}

TEST_F(GameCycleTest, HoldingStartJustUnderTwoSecondsPlaysOneGame) {
    TapCells({1, 2, 3, 4});
    Press("Canvas/Controls/Start");
    // Together with the frames that Press and Release run, the hold lasts about 1.93 seconds,
    // below the two that turn auto mode on. The game therefore starts on the release and not
    // before.
    Advance(1.9);
    EXPECT_FALSE(gp()->bAuto);
    EXPECT_EQ(gp()->state, GameState::WAITING_FOR_START);
    Release("Canvas/Controls/Start");
    EXPECT_FALSE(gp()->bAuto);
    EXPECT_EQ(gp()->state, GameState::BALLS_STARTED_FALLING);
    EXPECT_EQ(gc()->coins, 15000);
}

TEST_F(GameCycleTest, HoldingStartTwoSecondsTurnsAutoOnAndTheReleaseStartsNothingMore) {
    TapCells({1, 2, 3, 4});
    Press("Canvas/Controls/Start");
    Advance(2.05);
    EXPECT_TRUE(gp()->bAuto);
    EXPECT_EQ(gp()->state, GameState::BALLS_STARTED_FALLING) << "the game starts before the release";
    EXPECT_FALSE(Active("Canvas/Controls/Start"));
    EXPECT_TRUE(Active("Canvas/Controls/Stop"));
    EXPECT_EQ(gc()->coins, 15000);
    // The finger goes up where the hidden Start button was. The unchanged balance shows that this
    // release does not take a second bet.
    Release("Canvas/Controls/Start");
    EXPECT_EQ(gc()->coins, 15000);
}

TEST_F(GameCycleTest, AutoModeWithShortCreditsStopsAndKeepsTheStopButton) {
    TapCells({1, 2, 3, 4});
    // One credit short of the bet, so auto mode is switched on by the hold but cannot pay for its
    // first game.
    gc()->coins = 4999;
    Press("Canvas/Controls/Start");
    Advance(2.05);
    EXPECT_FALSE(gp()->bAuto);
    EXPECT_TRUE(Active("Canvas/Store"));
    EXPECT_TRUE(Active("Canvas/Controls/Stop")) << "the Stop button stays until pressed";
    EXPECT_EQ(Obj("Canvas/Controls/Start")->GetComponent<Image>()->sprite, "start_hold");
    ASSERT_TRUE(Tap("Canvas/Controls/Stop"));
    EXPECT_TRUE(Active("Canvas/Controls/Start"));
    EXPECT_FALSE(Active("Canvas/Controls/Stop"));
}

TEST_F(GameCycleTest, DrawTimingAndTheControlsReturnDelayFollowTheSpeed) {
    // The expected delays are written out because they do not simply shrink with speed: 3 waits
    // 1.2 seconds, 4 waits 1.0 and 5 waits 1.25.
    struct Case {
        float speed;
        double draw;     // 20 x 0.5 / s
        double control;  // the delay rule
    } cases[] = {{1, 10, 0.5}, {2, 5, 1.0}, {3, 20.0 / 6, 1.2}, {4, 2.5, 1.0}, {5, 2, 1.25}};
    for (auto& c : cases) {
        // A won game gives the controls back at once; the delay belongs to a lost one.
        bool measured = false;
        for (int attempt = 0; attempt < 20 && !measured; ++attempt) {
            // The preferences are written before the screen is opened again, so this attempt
            // begins with the wanted speed and without the numbers of the previous one.
            PlayerPrefs::SetFloat("BallSpeed", c.speed);
            PlayerPrefs::SetString("SavedNumbers", "");
            OpenGame();
            gc()->coins = 1e6;
            TapCells({1, 2, 3, 4});
            ASSERT_TRUE(Tap("Canvas/Controls/Start"));
            const double draw = TimeUntil([&] { return gp()->state == GameState::WAITING_FOR_START; });
            // Two frames of tolerance are about 8 ms, far less than the gap between the expected
            // times of any two speeds.
            EXPECT_NEAR(draw, c.draw, 2 * kFrame) << "speed " << c.speed;
            if (gp()->lastWinAmount > 0) continue;
            const double back = TimeUntil([&] { return StartButton()->interactable; });
            EXPECT_NEAR(back, c.control, 2 * kFrame) << "speed " << c.speed;
            measured = true;
        }
        EXPECT_TRUE(measured) << "no lost game at speed " << c.speed;
        EXPECT_DOUBLE_EQ(GamePlay::ControlsReturnDelay(c.speed), c.control);
    }
}

TEST_F(GameCycleTest, ASpeedChangeDuringADrawAppliesFromTheNextBall) {
    PlayerPrefs::SetFloat("BallSpeed", 1);
    OpenGame();
    TapCells({1, 2, 3, 4});
    ASSERT_TRUE(Tap("Canvas/Controls/Start"));
    // Balls appear at 0, 0.5 and 1.0 seconds, so the change of speed falls in the wait after the
    // third.
    Advance(1.2, kFps);  // three balls at 0.5 s
    ASSERT_EQ(gp()->ballNumbers.size(), 3u);
    gp()->DoubleSpeed();  // 1 -> 2
    EXPECT_EQ(TextAt("Canvas/Controls/AutoSpeed/Speed"), "2x");
    EXPECT_EQ(PlayerPrefs::GetFloat("BallSpeed"), 2.0f);
    const double rest = TimeUntil([&] { return gp()->state == GameState::WAITING_FOR_START; });
    // Ball 3 still waits 0.5 s from 1.0; ball 4 appears at 1.5 and reads the new speed.
    EXPECT_NEAR(rest, 0.3 + 17 * 0.25, 2 * kFrame);
}

TEST_F(GameCycleTest, SpeedCyclesOneToFiveAndUnreadableStoredSpeedsReadAsThree) {
    std::vector<std::string> labels;
    for (int i = 0; i < 5; ++i) {
        gp()->DoubleSpeed();
        labels.push_back(TextAt("Canvas/Controls/AutoSpeed/Speed"));
    }
    // The stored default is 3, so the first press shows 4x, and the step after 5 wraps round to 1.
    EXPECT_EQ(labels, (std::vector<std::string>{"4x", "5x", "1x", "2x", "3x"}));
    // Values outside 1 to 5 are replaced, not clamped: 6 reads as 3 and not as 5.
    for (float bad : {0.0f, -1.0f, 6.0f, 1e9f}) {
        PlayerPrefs::SetFloat("BallSpeed", bad);
        EXPECT_EQ(gp()->GetBallSpeed(), 3.0f) << bad;
    }
    PlayerPrefs::SetString("BallSpeed", "fast");
    EXPECT_EQ(gp()->GetBallSpeed(), 3.0f);
}

TEST_F(GameCycleTest, TheDelayedControlsReturnDoesNotUnlockARunningDraw) {
    TapCells({1, 2, 3, 4});
    ASSERT_TRUE(Tap("Canvas/Controls/Start"));
    TimeUntil([&] { return gp()->state == GameState::WAITING_FOR_START; });
    // The case depends on the delayed return still being queued when the next game starts.
    ASSERT_TRUE(gp()->IsInvoking("_activateButtons"));
    gp()->StartGame();  // as a quick restart through a win pop-up would
    ASSERT_EQ(gp()->state, GameState::BALLS_STARTED_FALLING);
    // Runs past the 1.2 second delay left by the old game but stays well inside the new draw, so a
    // leftover callback would show as an unlocked button.
    Advance(1.3);
    EXPECT_FALSE(StartButton()->interactable);
    EXPECT_FALSE(gp()->erase->interactable);
    EXPECT_FALSE(gp()->quickPick->interactable);
    EXPECT_FALSE(gp()->bet->interactable);
}

TEST_F(GameCycleTest, EveryStartClearsTheLastDrawFirst) {
    TapCells({1, 2, 3, 4});
    ASSERT_TRUE(Tap("Canvas/Controls/Start"));
    Advance(5);
    ASSERT_TRUE(Tap("Canvas/Controls/Start"));
    EXPECT_EQ(gp()->totalHit, 0);
    // The first ball falls in the same frame as the start, so a cleared list already holds one
    // entry here, where an uncleared one would hold 21.
    EXPECT_EQ(gp()->ballNumbers.size(), 1u) << "the new draw starts from an empty flask list";
    EXPECT_EQ(gp()->instanceHistory.userNumbersCopy.size(), 4u);
    Advance(5);
    int hits = 0;
    for (int n : {1, 2, 3, 4}) hits += std::count(gp()->ballNumbers.begin(), gp()->ballNumbers.end(), n);
    EXPECT_EQ(gp()->totalHit, hits) << "hits of the last game do not carry over";
}

TEST_F(GameCycleTest, TheBackKeyDuringADrawFinishesThatGameAndLeaves) {
    std::vector<int> hits;
    auto sub = GamePlay::winPayoutToUser.Subscribe([&](double, int h) { hits.push_back(h); });
    TapCells({1, 2, 3, 4});
    ASSERT_TRUE(Tap("Canvas/Controls/Start"));
    // At speed 3 a ball falls about every 0.17 seconds, so most of the twenty are still to come
    // when the key is pressed.
    Advance(0.6);
    Key("escape");
    EXPECT_EQ(Engine::ActiveSceneName(), "MainMenu");
    ASSERT_EQ(hits.size(), 1u) << "the game was settled, not abandoned";
    int drawnTotal = 0;
    for (int n = 1; n <= 80; ++n) drawnTotal += PlayerPrefs::GetInt(std::to_string(n));
    // The remaining balls are drawn on leaving, so the counters show a complete draw.
    EXPECT_EQ(drawnTotal, 20);
    EXPECT_EQ(gc()->coins, 15000 + FourSpotWin(hits[0], 5000)) << "the bet was taken and the result paid";
    EXPECT_TRUE(Log::Contains("The running game was finished on leaving the screen"));
    // The last sound recorded must not be the hit sound, which would otherwise run on into the
    // menu.
    EXPECT_TRUE(AudioEvents::Peek().empty() || AudioEvents::Peek().back().clip != "correct");
}

TEST_F(GameCycleTest, TheBackKeyOutsideADrawJustLeaves) {
    Key("escape");
    EXPECT_EQ(Engine::ActiveSceneName(), "MainMenu");
}

TEST_F(GameCycleTest, StoppingAutoModeCancelsThePendingNextGame) {
    TapCells({1, 2, 3, 4});
    gp()->bAuto = true;
    // Queues the next automatic game by hand, under the name of the method it calls, as if a game
    // had just ended in auto mode.
    gp()->Invoke("PlayOnAutoMode", 2.0, [g = gp()] { g->PlayOnAutoMode(); });
    gp()->OnClickStopAutoModeButton();
    // Three seconds pass the two-second delay, so a game that was still queued would have started
    // and taken its bet.
    Advance(3);
    EXPECT_EQ(gp()->state, GameState::WAITING_FOR_START);
    EXPECT_EQ(gc()->coins, 20000);
}

}  // namespace
