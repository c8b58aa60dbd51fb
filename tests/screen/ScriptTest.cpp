// A first-visit player driven through the automation protocol, by taps only: the tutorial,
// the bet pop-up, a game at the chosen bet, and every side pop-up of the screen opened and closed.
#include "ScreenFixture.h"
#include "headless/Automation.h"

namespace {

using nlohmann::json;

class ScriptTest : public ScreenFixture {
protected:
    Automation driver;
    // For commands that are meant to succeed. An answer without "ok" counts as a failure, and both
    // the command and its answer are printed. Tests that expect an error call the driver directly.
    json Run(const json& cmd) {
        json answer = driver.Handle(cmd);
        EXPECT_TRUE(answer.value("ok", false)) << cmd.dump() << " -> " << answer.dump();
        return answer;
    }
    // A tap can be answered with ok and still land on something lying on top. "reached" tells
    // whether the object at the path got it, so a covered button fails here and the message names
    // what covers it.
    void TapPath(const std::string& path) {
        json answer = Run({{"cmd", "tap"}, {"path", path}});
        EXPECT_TRUE(answer.value("reached", false)) << path << " is covered by " << answer["hit"];
    }
    void Wait(double seconds) { Run({{"cmd", "advance"}, {"seconds", seconds}}); }
    json Fields(const char* component) { return Run({{"cmd", "inspect"}, {"component", component}})["fields"]; }
    // An answer without an "active" field reads as not shown.
    bool Shown(const std::string& path) {
        return Run({{"cmd", "query"}, {"path", path}})["object"].value("active", false);
    }
};

TEST_F(ScriptTest, AFirstVisitPlaysAGameAtAChosenBetAndEveryPopUpOpensAndClosesByTaps) {
    // Undoes the fixture's returning player, so that the tutorial stands in the way as on a first
    // visit.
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
    // The bet is taken as soon as the game starts: 20,000 - 2,000.
    EXPECT_EQ(Fields("GameController")["coins"], 18000.0);
    Wait(10);  // the draw, the win pop-up if any and its close
    // A copy of the fields as they are now, taken once the game is over, so that state, bet and
    // win belong to the same moment.
    const json game = Fields("GamePlay");
    EXPECT_EQ(game["state"], "WAITING_FOR_START");
    EXPECT_EQ(game["currentBetAmount"], 2000.0);
    // The test does not assume how the draw ends; it adds the win that the game itself reports.
    // Without a win that is 0 and the credits stay at 18,000.
    EXPECT_EQ(Fields("GameController")["coins"], 18000.0 + game["lastWinAmount"].get<double>());

    // Each pair is the button that opens a pop-up and the one that closes it. Home can be tapped
    // here because the credits are still at least 1,000.
    const std::pair<const char*, const char*> popUps[] = {
        {"Canvas/Cash", "Canvas/Store/Image/Close"},
        {"Canvas/Home", "Canvas/ExitPopUp/Image/Close"},
        {"Canvas/Controls/Bet", "Canvas/SelectBet/Image/Close"},
    };
    for (const auto& [opener, close] : popUps) {
        SCOPED_TRACE(opener);
        TapPath(opener);
        // The pop-up's own path is the part before "/Image/": "Canvas/Store/Image/Close" gives
        // "Canvas/Store". A new pair must therefore have its close button under an Image directly
        // below the pop-up.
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
    // Taking away all present credits and adding 500 ends on exactly 500, whatever the game above
    // has won. It is done in the main menu, so the game screen loaded next starts with the low
    // credits and shows the free-credits button from the beginning.
    GameController::Instance->UpdateCoin(-GameController::Instance->coins + 500);
    Run({{"cmd", "load"}, {"scene", "GamePlay"}});
    Wait(1.1);
    TapPath("Canvas/FreeCredits");
    EXPECT_TRUE(Shown("Canvas/VideoAdsPopUp"));
    TapPath("Canvas/VideoAdsPopUp/Image/Close");
    Wait(0.3);
    EXPECT_FALSE(Shown("Canvas/VideoAdsPopUp"));
}

TEST_F(ScriptTest, EnterAndReturnBothPressTheReturnKey) {
    Run({{"cmd", "load"}, {"scene", "GamePlay"}});
    for (const char* name : {"enter", "return"}) {
        SCOPED_TRACE(name);
        json answer = driver.Handle({{"cmd", "key"}, {"key", name}});
        EXPECT_TRUE(answer.value("ok", false)) << answer.dump();
    }
    // Both are filled in by ParseKey, so its success is asserted before they are compared.
    KeyCode a, b;
    ASSERT_TRUE(Input::ParseKey("enter", a));
    ASSERT_TRUE(Input::ParseKey("return", b));
    EXPECT_EQ(a, KeyCode::Return);
    EXPECT_EQ(b, KeyCode::Return);
    // Two names lead to the key but only one comes back: "enter" is accepted as input and is
    // reported as "return".
    EXPECT_STREQ(Input::KeyName(KeyCode::Return), "return");
}

TEST_F(ScriptTest, AWrongCommandIsAnsweredWithItsOwnErrorAndTheSessionGoesOn) {
    Run({{"cmd", "load"}, {"scene", "GamePlay"}});
    // The texts are compared whole, so rewording a message or adding a key or command means
    // changing this table. The rows cover absent values, values of the wrong type, values out of
    // range and unknown names. The "type" row has two faults, a target that is no input field and
    // a text that is a number, and the answer names the target, so that is checked first.
    const struct {
        json command;
        const char* error;
    } cases[] = {
        {{{"cmd", "key"}, {"key", "f13"}},
         "unknown key: f13 (keys: escape, return, space, tab, backspace, left, right, up, down, enter)"},
        {{{"cmd", "key"}}, "missing \"key\""},
        {{{"cmd", "key"}, {"key", 13}}, "\"key\" must be a text"},
        {{{"cmd", "advance"}, {"seconds", "1"}}, "\"seconds\" must be a number"},
        {{{"cmd", "advance"}, {"seconds", -1}}, "\"seconds\" must be 0 .. 604800"},
        {{{"cmd", "tap"}, {"path", 7}}, "\"path\" must be a text"},
        {{{"cmd", "tap"}, {"x", 10}}, "missing \"y\""},
        {{{"cmd", "tap"}, {"x", "10"}, {"y", 5}}, "\"x\" must be a number"},
        {{{"cmd", "type"}, {"path", "Canvas"}, {"text", 5}}, "not an input field: Canvas"},
        {{{"cmd", "clock"}, {"system", "yes"}}, "\"system\" must be true or false"},
        {{{"cmd", "seed"}, {"seed", -3}}, "\"seed\" must be a whole number from 0 to 18446744073709551615"},
        {{{"cmd", "seed"}, {"seed", 1.5}}, "\"seed\" must be a whole number from 0 to 18446744073709551615"},
        {{{"cmd", "screen"}, {"width", "wide"}}, "\"width\" must be a whole number from 1 to 100000"},
        {{{"cmd", "prefs"}, {"key", 1}}, "\"key\" must be a text"},
        {{{"cmd", "find"}, {"name", false}}, "\"name\" must be a text"},
        {{{"cmd", "inspect"}}, "missing \"component\""},
        {{{"cmd", 3}}, "a command is an object with a \"cmd\" text"},
        {{{"cmd", "dance"}},
         "unknown command: dance (commands: advance, audio, clock, cloud, find, inspect, key, load, logs, prefs, "
         "press, query, quit, release, scene, screen, seed, signin, tap, tree, type)"},
    };
    for (const auto& c : cases) {
        json answer = driver.Handle(c.command);
        // The default is true here, the reverse of Run, so an answer without "ok" fails instead of
        // passing as a refusal.
        EXPECT_FALSE(answer.value("ok", true)) << c.command.dump();
        EXPECT_EQ(answer.value("error", ""), c.error) << c.command.dump();
    }
    // The scene names come from the registry, whatever scenes there are.
    std::string names;
    // Joined with ", " in the registry's order to build the expected message, so a new scene does
    // not break the comparison below.
    for (const auto& n : Engine::SceneNames()) names += (names.empty() ? "" : ", ") + n;
    EXPECT_EQ(driver.Handle({{"cmd", "load"}, {"scene", "Nowhere"}})["error"],
              "unknown scene: Nowhere (scenes: " + names + ")");
    // These three have to stand side by side in this order; other scenes may come before or after
    // them.
    EXPECT_NE(names.find("GamePlay, GamePlay_ipad, MainMenu"), std::string::npos);
    // The refused load has left the earlier scene in place, and the driver still answers after all
    // the errors.
    EXPECT_EQ(Run({{"cmd", "scene"}})["scene"], "GamePlay");
}

TEST_F(ScriptTest, TapCoordinatesAndRectsAreScreenUnitsFromTheTopLeft) {
    Run({{"cmd", "load"}, {"scene", "GamePlay"}});
    Wait(1.1);
    const json canvas = Run({{"cmd", "query"}, {"path", "Canvas"}})["object"];
    // A rect is left, top, width and height, which is why the centre below adds half of the third
    // and fourth values to the first two.
    EXPECT_EQ(canvas["rect"], json::array({0.0, 0.0, 1080.0, 1920.0}));
    const json cell = Run({{"cmd", "query"}, {"path", "Canvas/Board/Top/Cell 12"}})["object"];
    const double x = cell["rect"][0].get<double>() + cell["rect"][2].get<double>() / 2;
    const double y = cell["rect"][1].get<double>() + cell["rect"][3].get<double>() / 2;
    json answer = Run({{"cmd", "tap"}, {"x", x}, {"y", y}});
    EXPECT_EQ(answer["hit"], "Canvas/Board/Top/Cell 12") << "the centre of its rect lands on it";
    // The tap did more than hit the cell: its number is now the player's only choice.
    EXPECT_EQ(Fields("GamePlay")["userNumber"], json::array({12}));
}

}  // namespace
