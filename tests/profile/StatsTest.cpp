// The statistics panel: from stored counters to the panel's texts, the number format of the
// records, and the panel's opening and closing from the settings.
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "GameFixture.h"
#include "engine/Engine.h"
#include "engine/Prefs.h"
#include "player/Stats.h"
#include "scenes/ShellPanels.h"
#include "ui/Ui.h"

namespace {

// Tests the panel at three depths: the number formatter alone, the panel fed from PlayerPrefs, and
// the panel reached by taps in a running game. The middle tests write their counters first and
// then call OpenPanel, which builds the panel, runs one frame and returns what Inspect reports as
// JSON. The last test goes through the settings instead and moves the game's clock, because
// growing and closing take time.
TEST(StatsFormat, RecordsUseSevenSignificantDigitsAndTheExponentFromTenMillion) {
    // The limits sit on both sides of each switch: 9999999 is the last plain seven-digit integer,
    // and 0.0001 stays plain while 0.00001 turns to an exponent. 12345678 has eight digits, so
    // 1.2345678 rounds to 1.234568. NaN and infinity must come out as "0", not as words.
    const std::pair<float, const char*> cases[] = {
        {0, "0"},
        {5000, "5000"},
        {1500000, "1500000"},
        {9999999, "9999999"},
        {10000000, "1E+07"},
        {15000000, "1.5E+07"},
        {12345678, "1.234568E+07"},
        {500000000, "5E+08"},
        {3.4028235e38f, "3.402823E+38"},
        {2500.5f, "2500.5"},
        {0.25f, "0.25"},
        {0.0001f, "0.0001"},
        {0.00001f, "1E-05"},
        {-2500, "-2500"},
        {std::numeric_limits<float>::quiet_NaN(), "0"},
        {std::numeric_limits<float>::infinity(), "0"},
    };
    for (auto [value, text] : cases) EXPECT_EQ(Stats::GeneralFormat(value), text) << value;
}

class StatsTest : public GameFixture {
protected:
    /// The panel made on the main menu's canvas, after its first frame.
    nlohmann::json OpenPanel() {
        // The scene comes first because the panel's parent, Canvas, is looked up in it.
        Load("MainMenu");
        GameObject* panel = GameObject::Instantiate(ShellPanels::StatsTemplate({1080, 1920}), Obj("Canvas"));
        Engine::Step(1.0 / 60);
        nlohmann::json out;
        panel->GetComponent<Stats>()->Inspect(out);
        return out;
    }
};

TEST_F(StatsTest, StoredCountersBecomeThePanelsTexts) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, int>> ints;
        std::vector<std::pair<const char*, float>> floats;
        // Holds just the keys a case cares about; the others go unchecked.
        nlohmann::json expect;
    };
    // Progress counts down: 30 games at level 1 leave 100 - 30 = 70, and at level 14 the count of
    // 1200 leaves 5000 - 1200 = 3800, whatever the total of games. Lost is played minus won, 30 -
    // 12 = 18, and 5 - 9 gives 0, not -4. An empty store shows one game played and lost, hence
    // 99/100.
    const Case cases[] = {
        {"a new player",
         {},
         {},
         {{"level", "1"},
          {"progression", "99/100"},
          {"played", "1"},
          {"won", "0"},
          {"lost", "1"},
          {"biggestWin", "0"},
          {"biggestLoss", "0"},
          {"tournamentWins", "0"},
          {"tournamentLosses", "0"},
          {"luckiest", "-"},
          {"unluckiest", "-"}}},
        {"30 of 100 games played",
         {{"totalGamesPlayed", 30}, {"TotalGamesWinCoun", 12}},
         {{"BigWin", 1500000}},
         {{"level", "1"},
          {"progression", "70/100"},
          {"played", "30"},
          {"won", "12"},
          {"lost", "18"},
          {"biggestWin", "1500000"}}},
        {"very large figures",
         {{"totalGamesPlayed", 2147483647},
          {"TotalGamesWinCoun", 2000000000},
          {"CurrentXpLevel", 14},
          {"GetTotalGamesPlayedForXp", 1200},
          {"TournamentsWinCount", 12},
          {"TournamentLossCount", 34}},
         {{"BigWin", 15000000}, {"BigLoss", 500000000}},
         {{"level", "14"},
          {"progression", "3800/5000"},
          {"played", "2147483647"},
          {"won", "2000000000"},
          {"lost", "147483647"},
          {"biggestWin", "1.5E+07"},
          {"biggestLoss", "5E+08"},
          {"tournamentWins", "12"},
          {"tournamentLosses", "34"}}},
        {"more wins than games in a damaged store",
         {{"totalGamesPlayed", 5}, {"TotalGamesWinCoun", 9}},
         {},
         {{"played", "5"}, {"won", "9"}, {"lost", "0"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from an empty store, or a counter set by an earlier one, such as level
        // 14, would carry over.
        Engine::Reset();
        PlayerPrefs::DeleteAll();
        for (auto& [k, v] : c.ints) PlayerPrefs::SetInt(k, v);
        for (auto& [k, v] : c.floats) PlayerPrefs::SetFloat(k, v);
        const nlohmann::json shown = OpenPanel();
        for (auto& [k, v] : c.expect.items()) EXPECT_EQ(shown[k], v) << k;
    }
}

TEST_F(StatsTest, TheBarsShowWhatRemainsAndTheLuckyNumbersComeFromTheDraws) {
    PlayerPrefs::SetInt("totalGamesPlayed", 30);
    // A level field of 4 draws for each number makes 12 the single most drawn, and 33 and 40 tie
    // as the rarest.
    for (int n = 1; n <= 80; ++n) PlayerPrefs::SetInt(std::to_string(n), 4);
    PlayerPrefs::SetInt("12", 9);
    PlayerPrefs::SetInt("33", 1);
    PlayerPrefs::SetInt("40", 1);
    const nlohmann::json shown = OpenPanel();
    EXPECT_FLOAT_EQ(shown["fill"].get<float>(), 0.7f) << "70 games of 100 still to go";
    // The JSON gives one fill value, so the other bar is read from the component itself.
    auto* stats = GameObject::FindObjectOfType<Stats>();
    EXPECT_FLOAT_EQ(stats->progressLevelFiller->fillAmount, 0.7f) << "both bars show the same";
    EXPECT_EQ(shown["luckiest"], "12");
    EXPECT_EQ(shown["unluckiest"], "33") << "the lower of two equally rare numbers";
}

TEST_F(StatsTest, TheSettingsOpenThePanelGrownToNinetyPercentAndItsCloseRemovesIt) {
    OpenGame();
    ASSERT_TRUE(Tap("Canvas/Settings"));
    Advance(0.5);
    ASSERT_TRUE(Tap("Canvas/SettingPanel/SidePopUp/Stats"));
    ASSERT_NE(Obj("Canvas/SettingPanel/StatsPanel"), nullptr) << "made as a child of the settings panel";
    // Long enough for the growth to have ended, so the scale is read at rest.
    Advance(1.2);
    EXPECT_NEAR(Obj("Canvas/SettingPanel/StatsPanel/Image")->transform.localScale.x, 0.9, 1e-4);
    EXPECT_EQ(TextAt("Canvas/SettingPanel/StatsPanel/Image/Figures/Played/Value"), "1");
    ASSERT_TRUE(Tap("Canvas/SettingPanel/StatsPanel/Image/Close"));
    // 0.15 s falls short of the 0.2 s delay; the next 0.1 s makes 0.25 s and passes it.
    Advance(0.15);
    EXPECT_NE(Obj("Canvas/SettingPanel/StatsPanel"), nullptr) << "it goes 0.2 s after the tap";
    Advance(0.1);
    // Runs the end-of-frame work before the lookup, so a removal left for that point has taken
    // effect.
    Engine::FlushEndOfFrame();
    EXPECT_EQ(Obj("Canvas/SettingPanel/StatsPanel"), nullptr);
    EXPECT_TRUE(Active("Canvas/SettingPanel")) << "the settings stay open";
}

}  // namespace
