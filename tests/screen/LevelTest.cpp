// Experience levels: the level check with its tables and the after-table rule, the level bar,
// and the level-up pop-up at the screen start and during a start.
#include "ScreenFixture.h"
#include "progression/XpLevelManager.h"

namespace {

class LevelTest : public ScreenFixture {
protected:
    XpLevelManager* xp() const { return GameObject::FindObjectOfType<XpLevelManager>(); }
    // Writes the stored values directly. The level check reads them anew on each call, so a test
    // can change the progress while the screen is already open.
    static void StoreProgress(int level, int games, int afterTableGames = 0) {
        PlayerPrefs::SetInt("CurrentXpLevel", level);
        PlayerPrefs::SetInt("totalGamesPlayed", games);
        PlayerPrefs::SetInt("GetTotalGamesPlayedForXp", afterTableGames);
    }
    float Fill() const { return Obj("Canvas/XpBar/Fill")->GetComponent<Image>()->fillAmount; }
};

struct CheckCase {
    int level, games, afterTable;
    bool levelUp;
    int levelAfter;
    float reward;          // when levelUp
    float fill;            // when not
    int gamesStillNeeded;  // when not
};

// The bar shows the share of the present level's own span. At level 4 with 450 games, 150 are
// still needed, so the next step is at 600; a fill of 0.25 puts the start of the level at 400:
// (450 - 400) / (600 - 400).
TEST_F(LevelTest, OneCheckAppliesAtMostOneDueLevelUpOrDrawsTheBar) {
    OpenGame();
    const CheckCase cases[] = {
        {1, 99, 0, false, 1, 0, 0.99f, 1},
        {1, 100, 0, true, 2, 2000, 0, 0},
        {2, 450, 0, true, 3, 3000, 0, 0},  // a profile from the cloud: one level per check
        {3, 450, 0, true, 4, 4000, 0, 0},
        {4, 450, 0, false, 4, 0, 0.25f, 150},
        {9, 4000, 0, true, 10, 40000, 0, 0},
        {11, 10000, 0, true, 12, 200000, 0, 0},
        {12, 15000, 0, true, 13, 300000, 0, 0},
        // From level 13 on, 5,000 further games per level.
        {13, 15000, 4999, false, 13, 0, 0.9998f, 1},
        {13, 15200, 5000, true, 14, 300000, 0, 0},
        {14, 30000, 4999, false, 14, 0, 0.9998f, 1},
        {14, 30000, 5000, true, 15, 300000, 0, 0},
        {0, 150, 0, true, 2, 2000, 0, 0},  // a damaged level reads as level 1
    };
    // One screen serves all the cases; each overwrites all three stored values, so nothing carries
    // over from the case before.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << ", " << c.games << " games, " << c.afterTable);
        StoreProgress(c.level, c.games, c.afterTable);
        EXPECT_EQ(xp()->CalculateCurrentXpLevel(), c.levelUp);
        EXPECT_EQ(gc()->GetCurrentXpLevel(), c.levelAfter);
        if (c.levelUp) {
            EXPECT_EQ(xp()->currentWinAmount, c.reward);
            // From level 13 on only the after-table count decides: 30,000 games in total with
            // 4,999 counted leave level 14 as it is. If the count were not set back to 0, the next
            // check would find 5,000 again and raise the level once more.
            if (c.level >= 13) {
                EXPECT_EQ(gc()->GetGameplayCountForXp(), 0) << "the after-table count restarts";
            }
        } else {
            EXPECT_NEAR(Fill(), c.fill, 1e-4);
            EXPECT_EQ(TextAt("Canvas/XpBar/Label"), "Level " + std::to_string(c.levelAfter));
            EXPECT_EQ(xp()->gamesNeededForNextXpLevel, c.gamesStillNeeded);
        }
    }
}

TEST_F(LevelTest, GamesAtLevelThirteenCountTowardsLeavingIt) {
    StoreProgress(13, 15000, 0);
    OpenGame();
    gc()->IncrementTotalGamePlayed();
    EXPECT_EQ(gc()->GetGameplayCountForXp(), 1);
    EXPECT_FALSE(xp()->CalculateCurrentXpLevel());
    // One of the 5,000 further games has been played, which leaves 4,999.
    EXPECT_EQ(xp()->totalgamesForNextLevel, 5000);
    EXPECT_EQ(xp()->gamesNeededForNextXpLevel, 4999);
}

TEST_F(LevelTest, WithoutALevelBarTheCheckStillAppliesLevelUps) {
    OpenGame();
    // Both outcomes are tried without the bar: 99 games take the path that would draw it, 100
    // games the path that raises the level.
    xp()->xpBar = nullptr;
    StoreProgress(1, 99);
    EXPECT_FALSE(xp()->CalculateCurrentXpLevel());
    StoreProgress(1, 100);
    EXPECT_TRUE(xp()->CalculateCurrentXpLevel());
    EXPECT_EQ(gc()->GetCurrentXpLevel(), 2);
}

TEST_F(LevelTest, APendingLevelUpAtTheScreenStartIsShownAndPaidWithoutStartingAGame) {
    StoreProgress(1, 100);
    StoreCredits(20000);
    // Only 0.1 s passes after loading, so the pop-up is caught near the start of its five seconds.
    Load("GamePlay");
    Advance(0.1);
    EXPECT_EQ(gc()->GetCurrentXpLevel(), 2);
    ASSERT_TRUE(Active("Canvas/LevelUpPopUp"));
    EXPECT_EQ(TextAt("Canvas/LevelUpPopUp/Image/Level"), "2");
    EXPECT_EQ(TextAt("Canvas/LevelUpPopUp/Image/Credits"), "+ 2000 Credits");
    // 20,000 stored credits plus the 2,000 for reaching level 2.
    EXPECT_EQ(gc()->coins, 22000);
    EXPECT_EQ(TextAt("Canvas/XpBar/Label"), "Level 2");
    Advance(5);
    EXPECT_EQ(Obj("Canvas/LevelUpPopUp"), nullptr) << "gone after 5 s";
    // Closing the pop-up must not start a game when no start was asked for: no balls are drawn,
    // and the credits show neither a bet taken nor a second reward.
    EXPECT_EQ(gp()->state, GameState::WAITING_FOR_START);
    EXPECT_TRUE(gp()->ballNumbers.empty());
    EXPECT_EQ(gc()->coins, 22000);
}

TEST_F(LevelTest, ALevelUpDuringAStartPostponesThatStartByFiveSeconds) {
    StoreProgress(1, 99);
    OpenGame();
    TapCells({1, 2, 3, 4});
    // Stored after the screen has opened, so the check at the screen start saw 99 games and the
    // level-up is left for the tap on Start.
    PlayerPrefs::SetInt("totalGamesPlayed", 100);  // the hundredth game has just been played
    ASSERT_TRUE(Tap("Canvas/Controls/Start"));
    EXPECT_TRUE(Active("Canvas/LevelUpPopUp"));
    EXPECT_EQ(gc()->coins, 22000) << "the reward is paid, no bet is taken yet";
    EXPECT_EQ(gp()->state, GameState::WAITING_FOR_START);
    // 4.9 s and then 5.1 s bracket the postponement. The start then goes ahead by itself, without
    // a second tap.
    Advance(4.9);
    EXPECT_EQ(gp()->state, GameState::WAITING_FOR_START);
    Advance(0.2);
    EXPECT_EQ(gp()->state, GameState::BALLS_STARTED_FALLING);
    // 22,000 minus the default bet of 5,000, taken only when the postponed game really starts.
    EXPECT_EQ(gc()->coins, 17000);
}

}  // namespace
