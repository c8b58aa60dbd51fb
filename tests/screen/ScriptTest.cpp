// A first-visit player driven through the automation protocol, by taps only: the tutorial,
// the bet pop-up, a game at the chosen bet, and every side pop-up of the screen opened and closed.
#include "ScreenFixture.h"
#include "headless/Automation.h"

namespace {

using nlohmann::json;

class ScriptTest : public ScreenFixture {
protected:
    Automation driver;
    json Run(const json& cmd) {
        json answer = driver.Handle(cmd);
        EXPECT_TRUE(answer.value("ok", false)) << cmd.dump() << " -> " << answer.dump();
        return answer;
    }
    void TapPath(const std::string& path) {
        json answer = Run({{"cmd", "tap"}, {"path", path}});
        EXPECT_TRUE(answer.value("reached", false)) << path << " is covered by " << answer["hit"];
    }
    void Wait(double seconds) { Run({{"cmd", "advance"}, {"seconds", seconds}}); }
    json Fields(const char* component) { return Run({{"cmd", "inspect"}, {"component", component}})["fields"]; }
    bool Shown(const std::string& path) {
        return Run({{"cmd", "query"}, {"path", path}})["object"].value("active", false);
    }
};

TEST_F(ScriptTest, AFirstVisitPlaysAGameAtAChosenBetAndEveryPopUpOpensAndClosesByTaps) {
    PlayerPrefs::SetInt("IsSpeedTutorialShowed", 0);
    Run({{"cmd", "load"}, {"scene", "GamePlay"}});
    Wait(1.1);
    ASSERT_TRUE(Shown("Canvas/SpeedAndAutoTutorial"));
    TapPath("Canvas/SpeedAndAutoTutorial/Image/Close");

    TapPath("Canvas/Controls/Bet");
    EXPECT_TRUE(Shown("Canvas/SelectBet"));
    TapPath("Canvas/SelectBet/Image/Grid/Bet 2");  // 2K
    Wait(0.3);
    EXPECT_FALSE(Shown("Canvas/SelectBet"));
    for (const char* cell : {"Canvas/Board/Top/Cell 3", "Canvas/Board/Top/Cell 14", "Canvas/Board/Bottom/Cell 45",
                             "Canvas/Board/Bottom/Cell 77"})
        TapPath(cell);
    TapPath("Canvas/Controls/Start");
    EXPECT_EQ(Fields("GameController")["coins"], 18000.0);
    Wait(10);  // the draw, the win pop-up if any and its close
    const json game = Fields("GamePlay");
    EXPECT_EQ(game["state"], "WAITING_FOR_START");
    EXPECT_EQ(game["currentBetAmount"], 2000.0);
    EXPECT_EQ(Fields("GameController")["coins"], 18000.0 + game["lastWinAmount"].get<double>());

    const std::pair<const char*, const char*> popUps[] = {
        {"Canvas/Cash", "Canvas/Store/Image/Close"},
        {"Canvas/Home", "Canvas/ExitPopUp/Image/Close"},
        {"Canvas/Controls/Bet", "Canvas/SelectBet/Image/Close"},
    };
    for (const auto& [opener, close] : popUps) {
        SCOPED_TRACE(opener);
        TapPath(opener);
        const std::string popup = std::string(close).substr(0, std::string(close).find("/Image/"));
        EXPECT_TRUE(Shown(popup));
        TapPath(close);
        Wait(0.3);
        EXPECT_FALSE(Shown(popup));
    }
    // The settings slide in from the side and out again.
    TapPath("Canvas/Settings");
    Wait(0.4);
    EXPECT_TRUE(Shown("Canvas/SettingPanel"));
    TapPath("Canvas/SettingPanel/SidePopUp/Menu");
    Wait(0.8);
    EXPECT_FALSE(Shown("Canvas/SettingPanel"));
    // The free-credits button and its offer appear once the credits are below 1,000.
    Run({{"cmd", "load"}, {"scene", "MainMenu"}});
    GameController::Instance->UpdateCoin(-GameController::Instance->coins + 500);
    Run({{"cmd", "load"}, {"scene", "GamePlay"}});
    Wait(1.1);
    TapPath("Canvas/FreeCredits");
    EXPECT_TRUE(Shown("Canvas/VideoAdsPopUp"));
    TapPath("Canvas/VideoAdsPopUp/Image/Close");
    Wait(0.3);
    EXPECT_FALSE(Shown("Canvas/VideoAdsPopUp"));
}

}  // namespace
