/*
 * Checks how money amounts are turned into text and how the player's state is kept in the
 * preferences and copied to the cloud. The formatting tests call static functions and need no
 * scene, while the others run on the controller that loading MainMenu creates. A typical test
 * calls one method on it, then reads the result from PlayerPrefs, the local backend's list of
 * writes or the log. The stored text is what counts between sessions, so several tests write a
 * preference first and look at what the controller makes of it. Static hooks and the clock outlive
 * a single controller, so tests that change them put them back.
 */
#include <clocale>

#include "GameFixture.h"
#include "hosted/Backend.h"
#include "engine/Clock.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Prefs.h"

namespace {

class GameControllerTest : public GameFixture {
protected:
    void SetUp() override {
        // The base set-up has to come first: it resets the engine and registers the scenes that
        // Load needs.
        GameFixture::SetUp();
        Load("MainMenu");
        ASSERT_NE(gc(), nullptr);
    }
    /// The cloud writes recorded so far, as "path=value" lines.
    std::vector<std::string> CloudWrites() {
        std::vector<std::string> out;
        for (auto& w : Backend::LocalDatabase()->writes) out.push_back(w.path + "=" + w.value.dump());
        return out;
    }
};

TEST(Formats, CompactAmounts) {
    // The unit is chosen before rounding: 999999 is below a million, so 999.999 thousands become
    // "1000.0K" and not "1M". The decimal is dropped for whole multiples but kept when there is a
    // remainder, so 1000 gives "1K" and 1010 gives "1.0K". Billions are the largest unit, and
    // negative amounts are not shortened.
    struct Case {
        double amount;
        const char* text;
    } cases[] = {{999, "999"},
                 {1000, "1K"},
                 {1500, "1.5K"},
                 {1010, "1.0K"},
                 {25000, "25K"},
                 {999999, "1000.0K"},
                 {1000000, "1M"},
                 {500000000, "500M"},
                 {2500000000, "2.5B"},
                 {1050, "1.1K"},
                 {-5000, "-5000"},
                 {12.5, "12.5"},
                 {0, "0"},
                 {7000000000000, "7000B"}};
    for (auto& c : cases) EXPECT_EQ(GameController::CurrencyConvertion_2(c.amount), c.text) << c.amount;
}

TEST(Formats, GroupedAndN0) {
    EXPECT_EQ(GameController::GetGormattedAmount(1234567), "1,234,567");
    EXPECT_EQ(GameController::GetGormattedAmount(100), "100");
    EXPECT_EQ(GameController::GetGormattedAmount(-1234.5), "-1,234.5");
    EXPECT_EQ(GameController::FormatN0(1234567.5), "1,234,568");
    // Halves round away from zero. Rounding half to even would give -1,234 here, so this value
    // tells the two rules apart.
    EXPECT_EQ(GameController::FormatN0(-1234.5), "-1,235");
    EXPECT_EQ(GameController::FormatN0(999), "999");
    EXPECT_EQ(GameController::FormatN0(0.4), "0");
    double v = 0;
    // The parser accepts the group commas that FormatN0 writes, and reports text without a number
    // through its return value.
    ASSERT_TRUE(GameController::ParseN0("15,000", v));
    EXPECT_EQ(v, 15000);
    EXPECT_FALSE(GameController::ParseN0("lots", v));
}

TEST(Formats, NumbersIgnoreTheMachineLocale) {
    // With a null locale the call just asks for the current one. The returned text may be
    // overwritten by the next setlocale call, so it is copied before the locale changes. Skipping
    // needs no restore, because a failed setlocale leaves the locale as it was.
    const char* old = std::setlocale(LC_ALL, nullptr);
    std::string saved = old ? old : "C";
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no locale with a decimal comma installed";
    EXPECT_EQ(GameController::GetGormattedAmount(1234.5), "1,234.5");
    EXPECT_EQ(GameController::CurrencyConvertion_2(1500), "1.5K");
    std::setlocale(LC_ALL, saved.c_str());
}

TEST_F(GameControllerTest, CreditsStartFromTheStoreOrTheDefault) {
    EXPECT_EQ(gc()->coins, 20000);
    // The stored balance is text, so it can hold 9007199254740991 (2^53 - 1) exactly, which a
    // float preference could not. Text that is not a number as a whole, such as "1,5" or an empty
    // string, gives the default of 20000 instead of a partly read value.
    struct Case {
        const char* stored;
        double expect;
    } cases[] = {{"12345", 12345}, {"9007199254740991", 9007199254740991.0},
                 {"0.5", 0.5},     {"garbage", 20000},
                 {"1,5", 20000},   {"", 20000}};
    for (auto& c : cases) {
        // The balance is read when a controller comes up, so each case drops the running one,
        // writes the preference and loads the scene again.
        Engine::Reset();
        PlayerPrefs::DeleteAll();
        PlayerPrefs::SetString("coin", c.stored);
        Load("MainMenu");
        EXPECT_EQ(gc()->coins, c.expect) << "stored \"" << c.stored << "\"";
    }
}

TEST_F(GameControllerTest, UpdateCoinStoresMirrorsAndKeepsTheRecord) {
    Backend::LocalAuth()->userId = "p1";
    int reports = 0;
    // The hook is static and captures a local counter by reference. It is cleared at the end of
    // the test, since a later call would otherwise reach a counter that no longer exists.
    GameController::leaderboardReporter = [&](GameController&) { ++reports; };
    gc()->UpdateCoin(-5000);
    EXPECT_EQ(PlayerPrefs::GetString("coin"), "15000");
    EXPECT_EQ(PlayerPrefs::GetFloat("WIN_COINS"), 15000.0f) << "a first balance is a record";
    EXPECT_EQ(reports, 1);
    gc()->UpdateCoin(-1000);
    EXPECT_EQ(PlayerPrefs::GetFloat("WIN_COINS"), 15000.0f) << "a lower balance leaves the record";
    EXPECT_EQ(reports, 1);
    // Brings the balance from 14,000 to 9,999,999, one short of the limit, so that the next single
    // credit shows the exact threshold.
    gc()->UpdateCoin(10000000 - 14000 - 1);
    EXPECT_FALSE(gc()->IsAbleToPlayWitNewBet());
    gc()->UpdateCoin(1);  // 9,999,999 -> 10,000,000
    EXPECT_TRUE(gc()->IsAbleToPlayWitNewBet());
    gc()->UpdateCoin(-5);
    EXPECT_TRUE(gc()->IsAbleToPlayWitNewBet()) << "dropping below does not clear the big ladder";
    auto writes = CloudWrites();
    // The first write carries the balance after the first update, 20000 - 5000, and dump() prints
    // the floating-point value with its ".0".
    EXPECT_EQ(writes.front(), "users/p1/credits=15000.0");
    EXPECT_NE(std::find(writes.begin(), writes.end(), "users/p1/IsReadyToPlayWithNewBet=1"), writes.end());
    GameController::leaderboardReporter = nullptr;
}

TEST_F(GameControllerTest, WithoutAPlayerIdCloudWritesAreSkippedButLocalOnesHappen) {
    gc()->UpdateCoin(500);
    // The fixture signs nobody in, so there is no user path to write to, yet the local balance
    // still moves from 20000 to 20500.
    EXPECT_TRUE(Backend::LocalDatabase()->writes.empty());
    EXPECT_EQ(PlayerPrefs::GetString("coin"), "20500");
}

TEST_F(GameControllerTest, LevelTenOpensTheBigLadder) {
    // The ladder opens on reaching exactly ten; setting a level on either side of it leaves the
    // flag alone.
    for (int level : {9, 11}) {
        gc()->SetCurrentXpLevel(level);
        EXPECT_FALSE(gc()->IsAbleToPlayWitNewBet()) << level;
    }
    gc()->SetCurrentXpLevel(10);
    EXPECT_TRUE(gc()->IsAbleToPlayWitNewBet());
}

TEST_F(GameControllerTest, GamesPlayedCountFromOneAndLevelGamesFromLevelThirteen) {
    EXPECT_EQ(gc()->GetTotalGamesPlayed(), 1);
    gc()->IncrementTotalGamePlayed();
    EXPECT_EQ(PlayerPrefs::GetInt("totalGamesPlayed"), 2);
    EXPECT_EQ(gc()->GetGameplayCountForXp(), 0) << "below the last table level nothing counts";
    gc()->SetCurrentXpLevel(13);
    gc()->IncrementTotalGamePlayed();
    gc()->IncrementTotalGamePlayed();
    EXPECT_EQ(gc()->GetGameplayCountForXp(), 2);
    // The total starts at one and rises with all three increments, while the level count includes
    // just the two made at level 13.
    EXPECT_EQ(gc()->GetTotalGamesPlayed(), 4);
}

TEST_F(GameControllerTest, TierCountersAndStreaks) {
    // Tier -1 with no win means that nothing was hit, so the "time since" counters checked here go
    // up by one.
    gc()->UpdateStats(-1, false);
    EXPECT_EQ(PlayerPrefs::GetInt("timeSinceBasicWin"), 1);
    EXPECT_EQ(PlayerPrefs::GetInt("timeSinceJackpotWin"), 1);
    // A win in tier 4 resets that tier's waiting counter and adds to its total; another tier goes
    // on waiting, so mega goes from 1 to 2.
    gc()->UpdateStats(4, true);
    EXPECT_EQ(PlayerPrefs::GetInt("timeSinceJackpotWin"), 0);
    EXPECT_EQ(PlayerPrefs::GetInt("totalJackpotWin"), 1);
    EXPECT_EQ(PlayerPrefs::GetInt("timeSinceMegaWin"), 2);
    gc()->IncrementCurrentWinStreak();
    gc()->IncrementCurrentWinStreak();
    gc()->ResetCurrentWinStreak();
    EXPECT_EQ(gc()->GetCurrentWinStreak(), 0);
}

TEST_F(GameControllerTest, TogglesFlipTheirStoredValues) {
    EXPECT_FALSE(gc()->GetIsShowingWinPopuOnAuto());
    gc()->SetShowingWinPopupOnAuto();
    EXPECT_TRUE(gc()->GetIsShowingWinPopuOnAuto());
    EXPECT_TRUE(gc()->CanMiniGamePlay());
    gc()->SetMiniGame();
    EXPECT_FALSE(gc()->CanMiniGamePlay());
    gc()->SetMiniGame();
    EXPECT_TRUE(gc()->CanMiniGamePlay());
}

TEST_F(GameControllerTest, TimeStampsUseOneTextFormAndUnreadableOnesCountAsAbsent) {
    // With the clock fixed, the stamps can be compared exactly: the spin stamp lies one hour ahead
    // of now and the video ad stamp a full day ahead.
    Clock::Set(*DateTime::Parse("2026-12-23T09:00:00Z"));
    gc()->SetTimeOfLastSpin();
    auto spin = DateTime::Parse(gc()->GetTimeOfLastSpin());
    ASSERT_TRUE(spin);
    EXPECT_EQ(*spin, *DateTime::Parse("2026-12-23T10:00:00Z"));
    gc()->SetTimeAfterVideoSAdVisible();
    EXPECT_EQ(*DateTime::Parse(gc()->GetTimeIsVideoAdVisible()), *DateTime::Parse("2026-12-24T09:00:00Z"));
    PlayerPrefs::SetString("VideoAdVisibleTime", "12/24/2026 9:00:00 AM");
    EXPECT_EQ(*DateTime::Parse(gc()->GetTimeIsVideoAdVisible()), Clock::Now()) << "unreadable: the current time";
    PlayerPrefs::SetString("LastSpinTime", "nonsense");
    EXPECT_EQ(gc()->GetTimeOfLastSpin(), "");
    Clock::UseSystem();
}

TEST_F(GameControllerTest, PushTokensAreLoggedWithoutTheWholeToken) {
    Engine::Step(0.01);  // subscriptions are made when the engine starts the component
    Backend::TokenReceived()("abcdefghijklmnop-SECRET-wxyz");
    Backend::MessageReceived()("sender-1");
    EXPECT_TRUE(Log::Contains("Received Registration Token: ...wxyz"));
    EXPECT_TRUE(Log::Contains("Received a new message from: sender-1"));
    // The whole log is searched, not just the expected line, so the token may not slip out through
    // another message either.
    for (auto& l : Log::Peek()) EXPECT_EQ(l.text.find("SECRET"), std::string::npos) << l.text;
}

TEST_F(GameControllerTest, ALaterCopyStaysInert) {
    GameController* first = gc();
    // A stored balance that differs from the default: a copy that loaded the state would show it.
    PlayerPrefs::SetString("coin", "12345");
    GameObject* holder = Engine::SceneRoot()->AddChild("Copy");
    auto* copy = holder->AddComponent<GameController>();
    // One frame gives the copy the chance to start, so the checks below also cover what it might
    // do at that point.
    Engine::Step(0.01);
    EXPECT_EQ(GameController::Instance, first);
    EXPECT_EQ(copy->coins, GameConstants::INITIAL_CHIPS) << "the copy read nothing";
    nlohmann::json fields;
    copy->Inspect(fields);
    EXPECT_EQ(fields["isInstance"], false);
    EXPECT_FALSE(holder->IsDestroyed()) << "it stays where it was made";
    EXPECT_EQ(holder->parent(), Engine::SceneRoot()) << "and is not kept across scene loads";
    // The copy hangs under the scene root and goes with its scene, while the first controller is
    // kept across the load.
    Load("MainMenu");
    EXPECT_EQ(GameController::Instance, first) << "the first one outlives the copy's scene";
    EXPECT_EQ(GameObject::FindByPath("Copy"), nullptr);
}

TEST_F(GameControllerTest, SignOutEndsTheSessionAndReturnsToStartUp) {
    Backend::LocalAuth()->userId = "p1";
    Engine::RegisterScene("Splash", [](GameObject& root) { root.AddChild("SplashMarker"); });
    gc()->SignOut();
    // The scene change is checked after a frame has run, once the request made by SignOut has been
    // carried out.
    Engine::Step(0.01);
    EXPECT_EQ(Backend::Auth().CurrentUserId(), "");
    EXPECT_EQ(Engine::ActiveSceneName(), "Splash");
    EXPECT_NE(GameController::Instance, nullptr) << "the state store survives the scene change";
}

}  // namespace
