// The achievements: which counts reach which, the pop-up once and only on the step to reached,
// pop-ups and reaches that wait, the statuses in the cloud record and the list panel's claims.
#include <gtest/gtest.h>

#include <chrono>

#include "BonusFixture.h"
#include "hosted/Backend.h"
#include "engine/Clock.h"
#include "engine/Log.h"
#include "progression/DailyLoginReward.h"
#include "scenes/Scenes.h"
#include "shell/MainMenu.h"

namespace {

// Fifteen zeros, one per achievement, with commas and no spaces. It is compared with the stored
// record as text, so its spacing and length must match what the controller writes.
const std::string kZeros = "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0";

class Achievements : public BonusFixture {
protected:
    AchievementController* ach() const { return AchievementController::Instance; }
    // Builds the full status list from the few entries a test cares about; the rest stay 0. Status
    // 0 is not reached, 1 is reached and claimable, 2 is claimed, so {{0, 2}, {3, 1}} means
    // achievement 0 is paid out and 3 is waiting to be claimed. The index is not range-checked.
    static std::vector<int> StatusesWith(std::initializer_list<std::pair<int, int>> set) {
        std::vector<int> v(AchievementController::kCount, 0);
        for (auto [i, s] : set) v[i] = s;
        return v;
    }
    // Looks only at direct children of the canvas and skips destroyed ones, since an object
    // already destroyed can still be in the child list.
    int Popups() const {
        int n = 0;
        for (auto& ch : Obj("Canvas")->children()) n += ch->name == "AchievementPopup" && !ch->IsDestroyed();
        return n;
    }
    InProcessDatabase* db() const { return Backend::LocalDatabase(); }
    // Only sets the user id. The record is read when a scene opens, so the tests call this before
    // loading one.
    void SignIn(const std::string& id) { Backend::LocalAuth()->userId = id; }
    std::string Cloud(const std::string& id) const {
        auto v = db()->Peek("users/" + id + "/Achievements");
        return v && v->is_string() ? v->get<std::string>() : "<none>";
    }
};

TEST_F(Achievements, CountsReachTheAchievementOfTheirExactHitsOrTheirBand) {
    struct Case {
        const char* check;  // "hits", "games"
        int value;
        bool reached;
        int index;  // the one reached (or -1)
    };
    // The rows run in order against one growing state, so they can't be reordered freely. The
    // second 4 expects false because the first already reached index 0, and 57 games falls in the
    // band that 10 games opened. 99999 reaches only index 13, not the lower bands, which is why
    // 1000 can still reach 12 afterwards.
    const Case cases[] = {
        {"hits", 3, false, -1},    {"hits", 4, true, 0},        {"hits", 4, false, -1},  // once only
        {"hits", 6, true, 2},      {"hits", 10, true, 6},       {"hits", 11, false, -1},  {"games", 9, false, -1},
        {"games", 10, true, 10},   {"games", 57, false, -1},    {"games", 100, true, 11}, {"games", 99999, true, 13},
        {"games", 1000, true, 12}, {"games", 250000, true, 14},
    };
    OpenGame();
    std::vector<int> expected(AchievementController::kCount, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.check) + " " + std::to_string(c.value));
        const bool r = std::string(c.check) == "hits" ? ach()->CheckForAchievementsToBallMatches(c.value)
                                                      : ach()->CheckForAchievemntsToNumberOfGamesPlayed(c.value);
        EXPECT_EQ(r, c.reached);
        // Accumulates across rows, so each comparison also proves that no other achievement
        // changed.
        if (c.index >= 0) expected[c.index] = 1;
        EXPECT_EQ(AchievementController::Statuses(), expected) << "a 6-hit game reaches neither 4 nor 5 hits";
    }
    // Wins are matched exactly at 1, 10 and 100, unlike the games count, where a value inside a
    // band is enough.
    EXPECT_EQ(AchievementController::IndexForDoubleNothingWins(1), 7);
    EXPECT_EQ(AchievementController::IndexForDoubleNothingWins(2), -1);
    EXPECT_EQ(AchievementController::IndexForDoubleNothingWins(10), 8);
    EXPECT_EQ(AchievementController::IndexForDoubleNothingWins(100), 9);
    EXPECT_EQ(AchievementController::IndexForDoubleNothingWins(101), -1);
}

TEST_F(Achievements, ThePopUpShowsOnceForTheStepToReachedAndNeverAgainAfterARestart) {
    OpenGame();
    AudioEvents::Clear();
    ASSERT_TRUE(ach()->CheckForAchievementsToBallMatches(5));
    // The checks follow one pop-up through its life: at 0.05 s it is shown but silent, by 1.05 s
    // its sound has played once, by 3.05 s it is on its way out and by 4.05 s it is gone.
    Advance(0.05);
    ASSERT_EQ(Popups(), 1);
    EXPECT_EQ(TextAt("Canvas/AchievementPopup/Image/Title"), "Match 5 Balls");
    EXPECT_EQ(Obj("Canvas/AchievementPopup")->GetComponent<Animator>()->triggers, std::vector<std::string>{"In"});
    EXPECT_EQ(OneShots("achievement"), 0);
    Advance(1);
    EXPECT_EQ(OneShots("achievement"), 1);
    Advance(2);
    EXPECT_EQ(Obj("Canvas/AchievementPopup")->GetComponent<Animator>()->triggers.back(), "Out");
    Advance(1);
    EXPECT_EQ(Popups(), 0);
    EXPECT_FALSE(ach()->CheckForAchievementsToBallMatches(5));
    EXPECT_FALSE(ach()->ShowAchievementPopup(1)) << "a reached one is not reached again";
    Advance(0.1);
    EXPECT_EQ(Popups(), 0);

    // A new run on the same device keeps it reached.
    Engine::Reset();
    AchievementController::ResetForNewPlayer();
    // The in-memory state has just been cleared, so the reached status can only come back from the
    // preferences file. It has to be loaded before the game opens.
    PlayerPrefs::Load(dir / "prefs.json");
    RegisterAllScenes();
    OpenGame();
    EXPECT_EQ(AchievementController::Statuses(), StatusesWith({{1, 1}}));
    EXPECT_FALSE(ach()->CheckForAchievementsToBallMatches(5));
    Advance(0.1);
    EXPECT_EQ(Popups(), 0);
}

TEST_F(Achievements, APopUpThatNoScreenCanShowWaitsForTheNextScreenThatCan) {
    Load("Splash");  // the start-up screen shows no achievements
    // The false result means only that no pop-up could be shown; the status is recorded all the
    // same, so callers can't take false as "not reached".
    EXPECT_FALSE(AchievementController::Reach(7));
    EXPECT_EQ(AchievementController::Statuses()[7], 1) << "recorded at once";
    OpenGame();
    EXPECT_EQ(Popups(), 1);
    // Two at once show one after the other.
    ASSERT_TRUE(ach()->CheckForAchievementsToBallMatches(4));
    ASSERT_TRUE(ach()->CheckForAchievemntsToNumberOfGamesPlayed(10));
    // The pop-up carried over from the start-up screen is still showing, so three are in line at
    // about four seconds each: the first is up at 3.9 s, the third at 8.1 s, and none at 12.1 s.
    Advance(3.9);
    EXPECT_EQ(Popups(), 1);
    Advance(4.2);
    EXPECT_EQ(Popups(), 1);
    Advance(4);
    EXPECT_EQ(Popups(), 0);
}

TEST_F(Achievements, TheCloudRecordHoldsFifteenValuesAndAReachBeforeItIsReadWaitsForIt) {
    SignIn("p1");
    Load("GamePlay");
    // The read is on its way: the statuses are not known yet.
    EXPECT_FALSE(AchievementController::StatusesKnown());
    // While the read is pending, the reach is held back and reported as false. It is merged once
    // the record arrives, so it neither gets lost nor overwrites the stored statuses.
    EXPECT_FALSE(ach()->CheckForAchievementsToBallMatches(7));
    Advance(0.1);
    EXPECT_TRUE(AchievementController::StatusesKnown());
    EXPECT_EQ(AchievementController::Statuses(), StatusesWith({{3, 1}}));
    EXPECT_EQ(Cloud("p1"), "0,0,0,1,0,0,0,0,0,0,0,0,0,0,0") << "a new player's zeros, with the waiting reach";
    EXPECT_EQ(Popups(), 1);

    // A short or damaged text from an older list is padded and repaired; claimed stays claimed.
    AchievementController::ResetForNewPlayer();
    SignIn("p2");
    // Four entries, one unreadable: 2, 1 and the last 1 keep their places, x becomes 0, and eleven
    // zeros fill the rest. The repaired text is also written back.
    db()->SetValue("users/p2/Achievements", "2,1,x,1");
    OpenGame();
    EXPECT_EQ(AchievementController::Statuses(), StatusesWith({{0, 2}, {1, 1}, {3, 1}}));
    EXPECT_EQ(Cloud("p2"), "2,1,0,1,0,0,0,0,0,0,0,0,0,0,0");
    EXPECT_TRUE(Active("Canvas")) << "the game screen stays usable";

    // A failed read is logged; what this device knows of the player is kept.
    db()->failReads = true;
    OpenGame();
    EXPECT_TRUE(Log::Contains("Achievements could not be read: read failed"));
    EXPECT_EQ(AchievementController::Statuses(), StatusesWith({{0, 2}, {1, 1}, {3, 1}}));
}

TEST_F(Achievements, ALostWriteOfADoubleOrNothingMilestoneIsMadeGoodFromTheCounter) {
    SignIn("p3");
    db()->SetValue("users/p3/Achievements", kZeros);
    // Twelve wins pass the thresholds 1 and 10 but not 100, so indexes 7 and 8 are restored and 9
    // is not. The catch-up works from thresholds because the count may have moved past the exact
    // milestone.
    PlayerPrefs::SetInt("DoubleNothingWinCount", 12);
    OpenGame();
    EXPECT_EQ(AchievementController::Statuses(), StatusesWith({{7, 1}, {8, 1}}));
    // Claimed ones are never set back to claimable by a count reached again (a new device).
    db()->SetValue("users/p3/Achievements", "0,0,0,0,0,0,0,2,2,0,0,0,0,0,0");
    AchievementController::ResetForNewPlayer();
    // With the local copy deleted and the counter at 0, the claimed values can come only from the
    // cloud record.
    PlayerPrefs::DeleteKey("AchievementsStatus");
    PlayerPrefs::SetInt("DoubleNothingWinCount", 0);
    OpenGame();
    EXPECT_FALSE(AchievementController::Reach(7));
    EXPECT_EQ(AchievementController::Statuses()[7], 2);
}

TEST_F(Achievements, TheListPanelPutsClaimableRowsFirstAndPaysEachRewardOnce) {
    SignIn("p4");
    // A returning player: today's daily bonus and this week's bonus are already collected.
    PlayerPrefs::SetString("Initial_Timer", Numbers::ToText(DailyLadder::ToBinary(Clock::Now())));
    PlayerPrefs::SetInt("DayCount", 1);
    PlayerPrefs::SetInt("DailyBonusUnclaimed", 0);
    Load("MainMenu");
    gc()->lastWeeklyRewardCollectedTime = DateTime::ToText(Clock::Now() - std::chrono::hours(1));
    Advance(0.1);
    EXPECT_EQ(Cloud("p4"), kZeros);
    EXPECT_FALSE(Active("Canvas/Achievements/Indicator"));
    for (int i : {0, 10, 12}) AchievementController::Reach(i);
    PlayerPrefs::SetString("totalGamesPlayed", "");
    // Feeds the progress texts only: 1234 is capped to "100 / 100" on row 11 and shown in full
    // against 10,000 on row 13. Setting the counter does not itself reach anything, so row 11 is
    // not among the claimable rows at the top.
    PlayerPrefs::SetInt("totalGamesPlayed", 1234);
    EXPECT_TRUE(Active("Canvas/Achievements/Indicator"));
    Advance(13);  // the three pop-ups
    ASSERT_TRUE(Tap("Canvas/Achievements"));
    Advance(1.1);
    const std::string rows = "Canvas/AchievementPanel/Image/Viewport/Content";
    std::vector<std::string> order;
    for (auto& ch : Obj(rows)->children())
        if (!ch->IsDestroyed()) order.push_back(ch->name);
    ASSERT_EQ(order.size(), 15u);
    // Claimable rows come first with the highest index on top (12, 10, 0); the others follow from
    // the lowest index up.
    EXPECT_EQ(order[0], "Achievement 12");
    EXPECT_EQ(order[1], "Achievement 10");
    EXPECT_EQ(order[2], "Achievement 0");
    EXPECT_EQ(order[3], "Achievement 1");
    const std::string row10 = rows + "/Achievement 10";
    EXPECT_EQ(TextAt(row10 + "/Title"), "Play 10 Games");
    EXPECT_EQ(TextAt(row10 + "/Reward"), "5K Credits");
    EXPECT_EQ(TextAt(row10 + "/Button"), "CLAIM");
    EXPECT_EQ(TextAt(rows + "/Achievement 11/Progress"), "100 / 100");
    EXPECT_EQ(TextAt(rows + "/Achievement 13/Progress"), "1,234 / 10,000");
    EXPECT_EQ(TextAt(rows + "/Achievement 13/Button"), "NA");
    EXPECT_FALSE(Active(row10 + "/Disabled"));
    EXPECT_TRUE(Active(rows + "/Achievement 13/Disabled"));

    const double credits = gc()->coins;
    ASSERT_TRUE(Tap(row10 + "/Button"));
    EXPECT_DOUBLE_EQ(gc()->coins, credits + 5000);
    EXPECT_EQ(MainMenu::Current()->CountingUp(), true) << "the menu's label counts up to it";
    EXPECT_EQ(TextAt(row10 + "/Button"), "CLAIMED");
    EXPECT_FALSE(Obj(row10 + "/Button")->GetComponent<Button>()->interactable);
    // Calls the handler directly because the button no longer responds. The guard against paying
    // twice must therefore rest on the status, not on the button being disabled.
    ach()->OnClickToClaimAchievement(10, Obj(row10));  // a second press that got through
    EXPECT_DOUBLE_EQ(gc()->coins, credits + 5000) << "once";
    // Only index 10 has moved to 2. Indexes 0 and 12 are still 1, which keeps the indicator lit
    // until both are claimed.
    EXPECT_EQ(Cloud("p4"), "1,0,0,0,0,0,0,0,0,0,2,0,1,0,0");
    EXPECT_TRUE(Active("Canvas/Achievements/Indicator"));
    ASSERT_TRUE(Tap(rows + "/Achievement 12/Button"));
    ASSERT_TRUE(Tap(rows + "/Achievement 0/Button"));
    // The 100000 is for row 12 and the second 5000 for row 0.
    EXPECT_DOUBLE_EQ(gc()->coins, credits + 5000 + 100000 + 5000);
    EXPECT_FALSE(Active("Canvas/Achievements/Indicator"));
    ASSERT_TRUE(Tap("Canvas/AchievementPanel/Image/Close"));
    Advance(0.5);
    EXPECT_FALSE(Active("Canvas/AchievementPanel"));
}

TEST_F(Achievements, AShortListOfTitlesAndRewardsIsPaddedInsteadOfReadPastItsEnd) {
    OpenGame();
    auto* o = Obj("Canvas")->AddChild("Short");
    auto* c = o->AddComponent<AchievementController>();
    EXPECT_EQ(c->items.size(), 15u);
    auto* d = Obj("Canvas")->AddChild("Short2")->AddComponent<AchievementController>();
    (void)d;
    GameObject* holder = Obj("Canvas")->AddChild("Holder");
    // The holder is inactive while the component is added, which leaves time to set a short list
    // before activation triggers the padding.
    holder->SetActive(false);
    auto* e = holder->AddComponent<AchievementController>();
    e->items = {{0, "Only One", 10, 0}};
    holder->SetActive(true);
    ASSERT_EQ(e->items.size(), 15u);
    EXPECT_EQ(e->items[0].name, "Only One");
    EXPECT_EQ(e->items[14].name, "Play 100,000 Games");
    // Padding supplies the missing titles but a reward of 0, while the entry that was given keeps
    // its own name.
    EXPECT_EQ(e->items[14].amt, 0);
}

}  // namespace
