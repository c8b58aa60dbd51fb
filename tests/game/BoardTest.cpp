/*
 * Plays the 80-number board by taps and button calls and checks which spots are chosen, how the
 * cells are marked and what the player is told. Choices made by tap, by quick pick or from storage
 * end up in the same list and count, and subscribers such as the paytable hear of changes through
 * an event. The game state decides whether a change is let through: during a quick pick or a draw
 * the board holds still. Starting a game stores the spots, and the next visit reads them back
 * about a second after loading.
 */
#include <set>

#include "GameFixture.h"
#include "engine/Prefs.h"
#include "ui/Ui.h"
#include "engine/Time.h"
#include "game/WinEffects.h"
#include "scenes/Scenes.h"

using vrb::Keno::CellState;

namespace {

// Gives each test a freshly opened game on the default scene; tests that need another scene or
// stored spots load it again themselves.
class BoardTest : public GameFixture {
protected:
    void SetUp() override {
        GameFixture::SetUp();
        OpenGame();
    }
};

TEST_F(BoardTest, TheEleventhSpotIsRefusedWithTheLimitMessage) {
    TapCells({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    EXPECT_EQ(gp()->userCellSelectionCount, 10);
    EXPECT_FALSE(Active("Canvas/SelectNumbers"));
    // The tap itself lands on the cell, so the refusal comes from the limit of ten and not from a
    // missed tap.
    EXPECT_TRUE(Tap(CellPath(11)));
    EXPECT_TRUE(Active("Canvas/SelectNumbers"));
    EXPECT_EQ(TextAt("Canvas/SelectNumbers/Image/Title"), "Maximum Positions Filled");
    EXPECT_EQ(TextAt("Canvas/SelectNumbers/Image/Message"),
              "You can choose up to 10 spots on the board. Please remove the numbers you wish to replace.");
    EXPECT_EQ(CellState(11), CellState::NOT_SELECTED);
    EXPECT_EQ(gp()->userCellSelectionCount, 10);

    // The message closes; a spot is taken back, and another number fits.
    ASSERT_TRUE(Tap("Canvas/SelectNumbers/Image/Close"));
    Advance(0.3);
    EXPECT_FALSE(Active("Canvas/SelectNumbers"));
    // One call does both: tapping the chosen 5 frees a place, which 11 then takes.
    TapCells({5, 11});
    EXPECT_EQ(CellState(5), CellState::NOT_SELECTED);
    EXPECT_EQ(CellState(11), CellState::SELECTED);
    EXPECT_EQ(gp()->userNumber, (std::vector<int>{1, 2, 3, 4, 6, 7, 8, 9, 10, 11}));
}

TEST_F(BoardTest, EverySpotChangeRaisesTheCountForThePaytable) {
    std::vector<int> counts;
    auto sub = GamePlay::checkPayoutOnCellClicked.Subscribe([&](int c) { counts.push_back(c); });
    TapCells({7, 8, 7});
    // Taking a spot back reports too, so the third tap brings the count down to 1. It also plays
    // the same sound, hence three sounds.
    EXPECT_EQ(counts, (std::vector<int>{1, 2, 1}));
    EXPECT_EQ(OneShots("number_select"), 3);
}

TEST_F(BoardTest, QuickPickPlacesTenDistinctSpotsOnItsTimetable) {
    // These spots are there to be erased: without the erase the first pick would make the count 4,
    // not 1.
    TapCells({1, 2, 3});
    gp()->QuickPick();
    EXPECT_EQ(gp()->state, GameState::QUICK_PICK);
    EXPECT_EQ(gp()->userCellSelectionCount, 1) << "the first pick falls at once, after the erase";
    std::vector<int> countAt;
    for (int i = 1; i < 10; ++i) {
        Advance(0.15, 240);
        countAt.push_back(gp()->userCellSelectionCount);
    }
    // Picks follow at 0.15 s intervals, the first at once, so the tenth falls at 1.35 s and the
    // state returns at 1.5 s.
    EXPECT_EQ(countAt, (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(gp()->state, GameState::QUICK_PICK) << "the state returns 0.15 s after the tenth pick";
    Advance(0.15, 240);
    EXPECT_EQ(gp()->state, GameState::WAITING_FOR_START);
    std::set<int> distinct(gp()->userNumber.begin(), gp()->userNumber.end());
    EXPECT_EQ(distinct.size(), 10u);
    for (int n : gp()->userNumber) EXPECT_EQ(CellState(n), CellState::SELECTED);
    EXPECT_EQ(OneShots("number_select"), 10 + 3) << "ten picks plus the three taps before";
}

TEST_F(BoardTest, DuringAQuickPickTapsEraseAndStartAreRefused) {
    gp()->QuickPick();
    // Long enough for a few picks but well short of the 1.5 s a whole quick pick takes, so the
    // calls below meet a board that is still busy.
    Advance(0.3);
    const auto picked = gp()->userNumber;
    // Finds the lowest number not picked so far. At most ten are taken, so the search ends by 11.
    int free = 1;
    while (std::find(picked.begin(), picked.end(), free) != picked.end()) ++free;
    TapCells({free});
    EXPECT_EQ(CellState(free), CellState::NOT_SELECTED) << "the board holds still while picking";
    gp()->EraseButton();
    EXPECT_EQ(gp()->userNumber, picked);
    gp()->StartGame();
    EXPECT_TRUE(Active("Canvas/SelectNumbers"));
    EXPECT_EQ(TextAt("Canvas/SelectNumbers/Image/Title"), "Select Numbers");
    EXPECT_EQ(gc()->coins, 20000) << "nothing is taken";
}

TEST_F(BoardTest, EraseAfterAGameClearsSpotsMarksAndBalls) {
    TapCells({1, 2, 3, 4});
    ASSERT_TRUE(Tap("Canvas/Controls/Start"));
    Advance(5);
    ASSERT_EQ(gp()->ballsInFlask.size(), 20u);
    gp()->EraseButton();
    Advance(0.02);
    EXPECT_EQ(gp()->userCellSelectionCount, 0);
    EXPECT_TRUE(gp()->ballsInFlask.empty());
    EXPECT_TRUE(Obj("Canvas/Flask")->Child("Ball") == nullptr);
    // ASSERT stops at the first cell still marked instead of reporting up to 80 of them.
    for (int n = 1; n <= 80; ++n) ASSERT_EQ(CellState(n), CellState::NOT_SELECTED) << n;
    EXPECT_FALSE(gp()->ballNumbers.empty()) << "the next start clears the last draw";
}

TEST_F(BoardTest, AfterADrawMarkedCellsIgnoreTapsUntilTheNextStart) {
    TapCells({1, 2, 3, 4});
    ASSERT_TRUE(Tap("Canvas/Controls/Start"));
    Advance(5);
    int drawn = gp()->ballNumbers.front();
    const vrb::Keno::CellState before = CellState(drawn);
    // A drawn number is marked in one of two ways, and either will do here, as the test only needs
    // a marked cell.
    ASSERT_TRUE(before == CellState::CORRECT || before == CellState::STAR);
    TapCells({drawn});
    EXPECT_EQ(CellState(drawn), before);
}

TEST_F(BoardTest, TapsDuringADrawDoNotChangeTheSpots) {
    TapCells({1, 2, 3, 4});
    ASSERT_TRUE(Tap("Canvas/Controls/Start"));
    Advance(0.5);
    int untouched = 5;
    // The draw is already known while the balls fall, so a number outside it can be chosen; a
    // drawn one might get marked and hide the effect of the tap. With twenty balls the search from
    // 5 ends by 25.
    while (std::find(gp()->ballNumbers.begin(), gp()->ballNumbers.end(), untouched) != gp()->ballNumbers.end())
        ++untouched;
    // One tap would add a spot and the other would remove one; both must be ignored.
    TapCells({untouched, 1});
    EXPECT_EQ(gp()->userNumber, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(CellState(untouched), CellState::NOT_SELECTED);
}

TEST_F(BoardTest, StartedSpotsComeBackSilentlyOnTheNextVisit) {
    TapCells({42, 5, 80, 17});
    ASSERT_TRUE(Tap("Canvas/Controls/Start"));
    // Saved at the start of the game, in the order of the taps and not sorted.
    EXPECT_EQ(PlayerPrefs::GetString("SavedNumbers"), "42,5,80,17");
    Advance(5);
    // A win's pop-up would cover the board; the player closes it.
    if (auto* fx = GameObject::FindObjectOfType<WinEffects>()) fx->ClosePopUp();
    Advance(1);
    TapCells({9});  // chosen but never played: not saved
    Load("MainMenu");
    Load("GamePlay");
    std::vector<int> counts;
    auto sub = GamePlay::checkPayoutOnCellClicked.Subscribe([&](int c) { counts.push_back(c); });
    // The spots come back one second after loading: none at 0.9 s, all at 1.1 s.
    Advance(0.9);
    EXPECT_EQ(gp()->userCellSelectionCount, 0);
    // Reads and drops the sounds so far, so that the check below covers only the reload.
    OneShots("number_select");
    Advance(0.2);
    EXPECT_EQ(gp()->userNumber, (std::vector<int>{42, 5, 80, 17}));
    EXPECT_EQ(OneShots("number_select"), 0) << "reloaded spots are silent";
    ASSERT_FALSE(counts.empty());
    // Only the last report counts, since the reload may raise several on the way to four spots.
    EXPECT_EQ(counts.back(), 4) << "the paytable follows the reloaded spots";
}

// Unusable entries are skipped one by one and the rest are kept. Only 1 to 80 is valid, so
// "0,81,-3,7" leaves 7; a repeat counts once, and after ten spots the rest is dropped. An entry
// must be a whole number and nothing else: "4.5", "9x" and " 6" with its leading blank all fail,
// leaving 12.
TEST_F(BoardTest, AStoredSpotListIsReadForWhatIsWhole) {
    struct Case {
        const char* stored;
        std::vector<int> spots;
    } cases[] = {
        {"5,17,42,80", {5, 17, 42, 80}},
        {"", {}},
        {"5,,17", {5, 17}},
        {"0,81,-3,7", {7}},
        {"7,7,8", {7, 8}},
        {"1,2,3,4,5,6,7,8,9,10,11,12", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"abc,4.5, 6,9x,12", {12}},
    };
    for (auto& c : cases) {
        PlayerPrefs::SetString("SavedNumbers", c.stored);
        Load("GamePlay");
        TapCells({60});  // a tap before the reload does not stay beside the saved spots
        Advance(1.1);
        EXPECT_EQ(gp()->userNumber, c.spots) << "stored \"" << c.stored << "\"";
        EXPECT_EQ(gp()->userCellSelectionCount, static_cast<int>(c.spots.size()));
    }
}

TEST_F(BoardTest, TheTabletSceneHasTheSameBoard) {
    // GameScene takes no arguments and goes by these values, so they are set first. 2048 by 1536
    // is a ratio of 1.33.
    Screen::width = 2048;
    Screen::height = 1536;
    EXPECT_EQ(GameScene(), "GamePlay_ipad");
    // At a height of 1,000 the tablet layout applies to widths from 1,200 to 1,500, both ends
    // included; one pixel outside either end gives the normal scene.
    EXPECT_EQ(GameSceneFor(1200, 1000), "GamePlay_ipad");
    EXPECT_EQ(GameSceneFor(1500, 1000), "GamePlay_ipad");
    EXPECT_EQ(GameSceneFor(1501, 1000), "GamePlay");
    EXPECT_EQ(GameSceneFor(1199, 1000), "GamePlay");
    OpenGame("GamePlay_ipad");
    TapCells({1, 40, 41, 80});
    EXPECT_EQ(gp()->userNumber, (std::vector<int>{1, 40, 41, 80}));
}

}  // namespace
