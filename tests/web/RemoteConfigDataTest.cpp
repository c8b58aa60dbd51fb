#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "hosted/Backend.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "player/GameController.h"
#include "player/RemoteConfigData.h"

namespace {

class RemoteConfigDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Reset();
        Backend::ResetToLocal();
        ::unsetenv("KENO_BASE_API_URL");
        RemoteConfigData::RestoreDefaults();
        Log::SetEcho(false);
        Log::Clear();
    }
    void TearDown() override {
        ::unsetenv("KENO_BASE_API_URL");
        RemoteConfigData::RestoreDefaults();
        Backend::ResetToLocal();
    }
    InProcessRemoteConfig& Service() { return *Backend::LocalConfig(); }
    /// Init as start-up calls it, then the frame that delivers the completion.
    void Fetch() {
        RemoteConfigData holder;
        holder.Init();
        Engine::Step(1.0 / 60);
    }
    static void ExpectDefaults() {
        EXPECT_EQ(RemoteConfigData::initialCoin, 20000.0f);
        EXPECT_TRUE(RemoteConfigData::isTournamentactive);
        EXPECT_EQ(RemoteConfigData::baseApiUrl, "https://keno.example.org/keno2");
        EXPECT_EQ(RemoteConfigData::defaultBetForTournament, 1000.0f);
        EXPECT_EQ(RemoteConfigData::weeklyBonusAmount, 1000000.0f);
        EXPECT_EQ(RemoteConfigData::secondsTonameChange, 86400.0);
        EXPECT_EQ(RemoteConfigData::firstTimeSocialUserReward, 10000.0f);
        EXPECT_EQ(RemoteConfigData::rewardsForSpin, "100,200,300,400,500,600,700,800");
        EXPECT_EQ(RemoteConfigData::probabilityOfSpinReward, "70,50,30,20,20,10,5,5");
        EXPECT_EQ(RemoteConfigData::noOfTimeCanSeeFreeAd, 3);
        EXPECT_EQ(RemoteConfigData::noOfTimeCanSeeStoreAd, 3);
    }
};

const std::map<std::string, std::string> kServiceValues = {
    {"initial_coins", "15000"},
    {"istournament_active", "false"},
    {"base_api_url_v2", "https://games.example.net/keno2"},
    {"defaultBet_Tournament", "2500"},
    {"vip_BonusAmount", "2000000"},
    {"SecondsToNameChange", "3600"},
    {"firstTimeSocialUserReward", "25000"},
    {"rewardsForSpin", "1,2,3,4,5,6,7,8"},
    {"probabilityOfSpinReward", "8,7,6,5,4,3,2,1"},
    {"noOfTimeCanSeeFreeAd", "5"},
    {"noOfTimeCanSeeStoreAd", "6"},
};

TEST_F(RemoteConfigDataTest, DefaultsHoldUntilTheFetchCompletesThenTheServiceValues) {
    Service().serviceValues = kServiceValues;
    RemoteConfigData holder;
    holder.Init();
    EXPECT_TRUE(Log::Contains("ConfiData :: Init Called"));
    ExpectDefaults();  // the completion waits for the frame's queue
    Engine::Step(1.0 / 60);
    EXPECT_EQ(RemoteConfigData::initialCoin, 15000.0f);
    EXPECT_FALSE(RemoteConfigData::isTournamentactive);
    EXPECT_EQ(RemoteConfigData::baseApiUrl, "https://games.example.net/keno2");
    EXPECT_EQ(RemoteConfigData::defaultBetForTournament, 2500.0f);
    EXPECT_EQ(RemoteConfigData::weeklyBonusAmount, 2000000.0f);
    EXPECT_EQ(RemoteConfigData::secondsTonameChange, 3600.0);
    EXPECT_EQ(RemoteConfigData::firstTimeSocialUserReward, 25000.0f);
    EXPECT_EQ(RemoteConfigData::rewardsForSpin, "1,2,3,4,5,6,7,8");
    EXPECT_EQ(RemoteConfigData::probabilityOfSpinReward, "8,7,6,5,4,3,2,1");
    EXPECT_EQ(RemoteConfigData::noOfTimeCanSeeFreeAd, 5);
    EXPECT_EQ(RemoteConfigData::noOfTimeCanSeeStoreAd, 6);
}

TEST_F(RemoteConfigDataTest, TheNameChangeIntervalAndTheSocialRewardHaveTheirOwnKeys) {
    Service().serviceValues = {{"SecondsToNameChange", "60"}};
    Fetch();
    EXPECT_EQ(RemoteConfigData::secondsTonameChange, 60.0);
    EXPECT_EQ(RemoteConfigData::firstTimeSocialUserReward, 10000.0f);
    // The interval passes through a float, as the service's number form is held.
    Service().serviceValues = {{"SecondsToNameChange", "86400.7"}};
    Fetch();
    EXPECT_EQ(RemoteConfigData::secondsTonameChange, static_cast<double>(86400.7f));
}

TEST_F(RemoteConfigDataTest, AFailedFetchOverwritesNothing) {
    Service().serviceValues = kServiceValues;
    Service().failFetch = true;
    Fetch();
    ExpectDefaults();
    EXPECT_EQ(Service().fetches, 1);
}

TEST_F(RemoteConfigDataTest, MissingOrUnreadableValuesKeepTheDefault) {
    struct Case {
        const char* key;
        const char* value;
    } cases[] = {
        {"initial_coins", "lots"},
        {"initial_coins", "1e39"},  // beyond a float
        {"initial_coins", "20,000"},
        {"istournament_active", "maybe"},
        {"defaultBet_Tournament", ""},
        {"vip_BonusAmount", "nan"},
        {"SecondsToNameChange", "1 day"},
        {"firstTimeSocialUserReward", "0x10"},
        {"rewardsForSpin", ""},
        {"rewardsForSpin", "100, 200"},
        {"rewardsForSpin", "100,,300"},
        {"probabilityOfSpinReward", "a,b,c"},
        {"probabilityOfSpinReward", "1,2,99999999999"},
        {"noOfTimeCanSeeFreeAd", "3.5"},
        {"noOfTimeCanSeeStoreAd", "three"},
        {"base_api_url_v2", ""},
    };
    for (auto& c : cases) {
        RemoteConfigData::RestoreDefaults();
        Service().serviceValues = {{c.key, c.value}};
        Fetch();
        SCOPED_TRACE(std::string(c.key) + " = " + c.value);
        ExpectDefaults();
    }
    // No value at all for any key.
    Service().serviceValues.clear();
    Fetch();
    ExpectDefaults();
    EXPECT_EQ(RemoteConfigData::GetRemoteIntegerValue("noOfTimeCanSeeFreeAd"), 0);
    EXPECT_EQ(RemoteConfigData::GetRemoteStringValue("base_api_url_v2"), "");
}

TEST_F(RemoteConfigDataTest, TheServiceMayOnlyPointAtHttpsOrALoopbackHost) {
    struct Case {
        const char* url;
        bool taken;
    } cases[] = {
        {"https://games.example.net/keno2", true},
        {"HTTPS://games.example.net:8443/keno2", true},
        {"http://127.0.0.1:8080/keno2", true},
        {"http://localhost:8080/keno2", true},
        {"http://[::1]:8080/keno2", true},
        {"http://games.example.net/keno2", false},
        {"http://127.0.0.1.games.example.net/keno2", false},
        {"http://127.0.0.1@games.example.net/keno2", false},
        {"https://user:secret@games.example.net/keno2", false},
        {"https://games.example.net/keno2?x=1", false},
        {"games.example.net/keno2", false},
        {"/keno2", false},
        {"ftp://games.example.net/keno2", false},
        {"javascript:alert(1)", false},
    };
    for (auto& c : cases) {
        RemoteConfigData::RestoreDefaults();
        Service().serviceValues = {{"base_api_url_v2", c.url}};
        Fetch();
        EXPECT_EQ(RemoteConfigData::baseApiUrl, c.taken ? c.url : "https://keno.example.org/keno2") << c.url;
    }
}

TEST_F(RemoteConfigDataTest, AdCountsAreTruncatedToTheirLow32Bits) {
    struct Case {
        const char* value;
        int32_t held;
    } cases[] = {
        {"7", 7}, {"2147483647", 2147483647}, {"2147483648", -2147483647 - 1}, {"4294967301", 5}, {"-1", -1},
    };
    for (auto& c : cases) {
        Service().serviceValues = {{"noOfTimeCanSeeFreeAd", c.value}, {"noOfTimeCanSeeStoreAd", c.value}};
        Fetch();
        EXPECT_EQ(RemoteConfigData::noOfTimeCanSeeFreeAd, c.held) << c.value;
        EXPECT_EQ(RemoteConfigData::noOfTimeCanSeeStoreAd, c.held) << c.value;
    }
}

TEST_F(RemoteConfigDataTest, TheBuiltInBaseAddressIsASetting) {
    ::setenv("KENO_BASE_API_URL", "http://192.168.1.20:8080/keno2", 1);
    RemoteConfigData::RestoreDefaults();
    EXPECT_EQ(RemoteConfigData::baseApiUrl, "http://192.168.1.20:8080/keno2");
    ::setenv("KENO_BASE_API_URL", "not an address", 1);
    RemoteConfigData::RestoreDefaults();
    EXPECT_EQ(RemoteConfigData::baseApiUrl, "https://keno.example.org/keno2");
}

TEST_F(RemoteConfigDataTest, ThePlayerStateStoreCreatesTheHolder) {
    auto* gc = Engine::SceneRoot()->AddChild("GameController")->AddComponent<GameController>();
    Engine::Step(1.0 / 60);
    ASSERT_NE(gc->configData, nullptr);
    EXPECT_EQ(GameController::Instance, gc);
}

}  // namespace
