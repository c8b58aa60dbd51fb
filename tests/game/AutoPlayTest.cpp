// Auto play's stop conditions: the options pop-up in both layouts, what it stores, and scripted
// auto runs that end (or go on) as the stored conditions say.
#include <optional>

#include "GameFixture.h"
#include "engine/Engine.h"
#include "engine/Prefs.h"
#include "game/AutoPlayOptions.h"
#include "ui/Ui.h"

namespace {

class AutoPlayTest : public GameFixture {
protected:
    /// Holds START into auto play, then plays until auto play ends or `games` games have started.
    void RunAuto(int games) {
        Press("Canvas/Controls/Start");
        Advance(2.05);
        Release("Canvas/Controls/Start");
        // An ASSERT in a helper leaves only the helper; the calling test goes on with its own
        // checks.
        ASSERT_TRUE(gp()->bAuto);
        // The count rises when a game starts, so with a limit of 12 the loop ends as the
        // thirteenth begins. The 4,000 steps of 0.25 s cap the run at 1,000 s of game time, so a
        // game that hangs fails the test instead of blocking it.
        for (int i = 0; i < 4000 && gp()->bAuto && gp()->autoGamesPlayed <= games; ++i) Advance(0.25);
    }
    std::string Message() const { return TextAt("Canvas/SelectNumbers/Image/Message"); }
    AutoPlayOptions* Options() const { return Obj("Canvas/AutoPlayOptions")->GetComponent<AutoPlayOptions>(); }
};

// One set of stored conditions and the expected end of the run. An empty optional or a null
// pointer leaves the key unset, which is a different case from a stored 0.
struct RunCase {
    const char* name;
    std::optional<int> games;
    const char* stopOnWin;  // stored text, or nullptr for absent
    const char* stopBelow;
    double credits;
    bool stops;
    const char* message;  // the start of the reason shown
};

TEST_F(AutoPlayTest, StoredConditionsEndScriptedRunsAndSayWhy) {
    const RunCase cases[] = {
        {"ten games", 10, nullptr, nullptr, 1e9, true, "Auto play stopped after 10 games."},
        {"a single win of 5,000", std::nullopt, "5000", nullptr, 1e9, true, "Auto play stopped: a win of "},
        {"credits below 15,000", std::nullopt, nullptr, "15000", 30000, true,
         "Auto play stopped: your credits fell below 15,000."},
        {"nothing stored", std::nullopt, nullptr, nullptr, 1e9, false, ""},
        {"0 is off", 0, "0", "0", 1e9, false, ""},
        {"unreadable values", 7, "lots", "-5", 1e9, false, ""},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous row stored. The keys are written before the game opens, so the
        // conditions are in place from its start.
        PlayerPrefs::DeleteAll();
        PlayerPrefs::SetInt("IsSpeedTutorialShowed", 1);
        PlayerPrefs::SetString("SavedNumbers", "1,2,3,4");
        if (c.games) PlayerPrefs::SetInt(AutoPlayLimits::kGamesKey, *c.games);
        if (c.stopOnWin) PlayerPrefs::SetString(AutoPlayLimits::kWinKey, c.stopOnWin);
        if (c.stopBelow) PlayerPrefs::SetString(AutoPlayLimits::kCreditsKey, c.stopBelow);
        // Adds text under a key that otherwise holds a number. The same row stores 7 games, yet
        // its run must pass 12, so 7 has to count as no limit rather than as a short one.
        if (std::string(c.name) == "unreadable values") PlayerPrefs::SetString(AutoPlayLimits::kJackpotKey, "yes");
        OpenGame();
        // Set after opening, on the live game. Rows that are not about credits get 1e9, so that
        // running out cannot end their run.
        gc()->coins = c.credits;
        gp()->currentBetAmount = 5000;
        // For a stopping row 100 is only an upper bound, since its condition has to end the run
        // first. The others need just enough games to show that they go on.
        RunAuto(c.stops ? 100 : 12);
        if (!c.stops) {
            EXPECT_TRUE(gp()->bAuto) << "runs on past 12 games";
            EXPECT_GT(gp()->autoGamesPlayed, 12);
            EXPECT_FALSE(Active("Canvas/SelectNumbers"));
            continue;
        }
        ASSERT_FALSE(gp()->bAuto);
        EXPECT_TRUE(Active("Canvas/SelectNumbers"));
        EXPECT_EQ(TextAt("Canvas/SelectNumbers/Image/Title"), "Auto Play");
        // Only the start is compared, because the amount of the win that ended the run is not
        // known beforehand.
        EXPECT_EQ(Message().rfind(c.message, 0), 0u) << Message();
        EXPECT_TRUE(Active("Canvas/Controls/Start")) << "START is back, STOP gone";
        EXPECT_FALSE(Active("Canvas/Controls/Stop"));
        const auto& h = gp()->histories;
        ASSERT_FALSE(h.empty());
        // The history holds finished games and the counter started ones; if they are equal, no
        // further game was begun.
        EXPECT_EQ(static_cast<int>(h.size()), gp()->autoGamesPlayed) << "the game that met the condition was the last";
        if (c.games) {
            EXPECT_EQ(gp()->autoGamesPlayed, *c.games);
        }
        if (c.stopOnWin) {
            EXPECT_GE(h.back().WinAmount, 5000);
            // i + 1 < size leaves out the last game, the only one allowed to reach the limit.
            // Together with the check above, this shows that the run ended at the first such win.
            for (size_t i = 0; i + 1 < h.size(); ++i) EXPECT_LT(h[i].WinAmount, 5000) << i;
        }
        if (c.stopBelow) {
            EXPECT_LT(gc()->coins, 15000);
        }
        // Nothing more starts.
        const size_t played = h.size();
        // h refers to the live list, so its size was copied before time moves on.
        Advance(10);
        EXPECT_EQ(gp()->histories.size(), played);
    }
}

// Successive rows take away the condition that spoke before, so the next in line shows: jackpot,
// win, credits, games. The first row meets the first three at once and must name only the jackpot.
// The edges differ: a win of exactly 100,000 stops and so does game 25, but credits of exactly
// 50,000 do not. Default limits never stop, even on a jackpot with no credits left.
TEST(AutoPlayLimits, StopReasonsInOrderOfPrecedence) {
    AutoPlayLimits all;
    all.games = 25;
    all.stopOnWin = 100000;
    all.stopBelow = 50000;
    all.stopOnJackpot = true;
    struct Case {
        AutoPlayLimits limits;
        AutoPlayLimits::Run run;
        const char* reason;  // nullptr: go on
    } cases[] = {
        {all, {3, 2'000'000, true, 10}, "Auto play stopped on a jackpot win."},
        {all, {3, 150000, false, 10}, "Auto play stopped: a win of 150,000 reached your limit of 100,000."},
        {all, {3, 100000, false, 10}, "Auto play stopped: a win of 100,000 reached your limit of 100,000."},
        {all, {3, 99999, false, 49999}, "Auto play stopped: your credits fell below 50,000."},
        {all, {25, 0, false, 50000}, "Auto play stopped after 25 games."},
        {all, {24, 99999, false, 50000}, nullptr},
        {AutoPlayLimits{}, {1000, 1e12, true, 0}, nullptr},
    };
    for (const auto& c : cases) {
        auto r = c.limits.StopReason(c.run);
        // A null reason expects an empty result; *r is evaluated only when that check fails, and
        // then r holds a value.
        if (!c.reason)
            EXPECT_FALSE(r) << *r;
        else
            EXPECT_EQ(r.value_or("(none)"), c.reason);
    }
}

TEST_F(AutoPlayTest, ThePopUpStoresEveryChoiceInBothLayouts) {
    for (const char* scene : {"GamePlay", "GamePlay_ipad"}) {
        SCOPED_TRACE(scene);
        PlayerPrefs::DeleteAll();
        PlayerPrefs::SetInt("IsSpeedTutorialShowed", 1);
        // Stored before the scene opens, so the pop-up has to cope with it when it first shows.
        PlayerPrefs::SetString(AutoPlayLimits::kWinKey, "not a number");
        OpenGame(scene);
        TapCells({5, 6, 7, 8});
        ASSERT_TRUE(Tap("Canvas/Controls/AutoOptions"));
        Advance(1.1);
        ASSERT_TRUE(Active("Canvas/AutoPlayOptions"));
        const std::string b = "Canvas/AutoPlayOptions/Image/";
        EXPECT_EQ(TextAt(b + "WinValue"), "OFF") << "an unreadable amount is no condition";
        EXPECT_EQ(Obj(b + "GamesUnlimited")->GetComponent<Image>()->sprite, "button_green");
        ASSERT_TRUE(Tap(b + "Games25"));
        EXPECT_EQ(PlayerPrefs::GetInt(AutoPlayLimits::kGamesKey), 25);
        // Green marks the current choice, so picking 25 must also turn the former choice back to
        // blue.
        EXPECT_EQ(Obj(b + "Games25")->GetComponent<Image>()->sprite, "button_green");
        EXPECT_EQ(Obj(b + "GamesUnlimited")->GetComponent<Image>()->sprite, "button_blue");
        ASSERT_TRUE(Tap(b + "WinMore"));
        ASSERT_TRUE(Tap(b + "WinMore"));
        // Two steps up from OFF. The display groups the digits, while the stored text is plain so
        // that it can be read back as a number.
        EXPECT_EQ(TextAt(b + "WinValue"), "25,000");
        EXPECT_EQ(PlayerPrefs::GetString(AutoPlayLimits::kWinKey), "25000");
        ASSERT_TRUE(Tap(b + "CreditsMore"));
        ASSERT_TRUE(Tap(b + "CreditsMore"));
        ASSERT_TRUE(Tap(b + "CreditsLess"));
        // Two steps up and one down end on 1,000, so that is the first step above OFF. The next
        // tap down reaches OFF and the one after it must stay there, not wrap round to the highest
        // amount.
        EXPECT_EQ(TextAt(b + "CreditsValue"), "1,000");
        ASSERT_TRUE(Tap(b + "CreditsLess"));
        ASSERT_TRUE(Tap(b + "CreditsLess"));
        EXPECT_EQ(TextAt(b + "CreditsValue"), "OFF") << "the lowest step is off";
        ASSERT_TRUE(Tap(b + "Jackpot"));
        EXPECT_EQ(TextAt(b + "Jackpot"), "ON");
        EXPECT_EQ(PlayerPrefs::GetInt(AutoPlayLimits::kJackpotKey), 1);
        ASSERT_TRUE(Tap(b + "Close"));
        Advance(0.5);
        EXPECT_FALSE(Active("Canvas/AutoPlayOptions"));

        // Opened again, it shows what is stored; PLAY starts auto play like a held START.
        ASSERT_TRUE(Tap("Canvas/Controls/AutoOptions"));
        Advance(1.1);
        EXPECT_EQ(TextAt(b + "WinValue"), "25,000");
        EXPECT_EQ(TextAt(b + "Jackpot"), "ON");
        ASSERT_TRUE(Tap(b + "Play"));
        Advance(0.5);
        EXPECT_TRUE(gp()->bAuto);
        EXPECT_EQ(gp()->state, GameState::BALLS_STARTED_FALLING);
        EXPECT_TRUE(Active("Canvas/Controls/Stop"));
        // The first game already counts while its balls are falling.
        EXPECT_EQ(gp()->autoGamesPlayed, 1);
    }
}

}  // namespace
