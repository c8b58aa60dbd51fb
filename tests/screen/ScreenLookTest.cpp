// What the player sees of the game screen's controls and pages: the controls keep one look
// through auto play, the speed control shows its speed, the rules page, one look for CLOSE.
#include <functional>
#include <set>

#include "ScreenFixture.h"
#include "game/GamePlay.h"

namespace {

class ScreenLookTest : public ScreenFixture, public ::testing::WithParamInterface<const char*> {};

// Between auto-play games the controls come back for a moment; they are drawn dimmed all
// through the run instead of flashing bright, and look normal again once it ends.
TEST_F(ScreenLookTest, ControlsKeepTheirLookThroughAutoPlay) {
    OpenGame();
    TapCells({3, 14, 27, 38, 45});
    Press("Canvas/Controls/Start");
    Advance(2.1);
    ASSERT_TRUE(gp()->bAuto);
    Release("Canvas/Controls/Start");
    Button* bet = gp()->bet;
    bool usableBetweenGames = false, flashed = false;
    for (int frame = 0; frame < 60 * 14; ++frame) {  // a few games at speed 3
        Engine::Step(1.0 / 60);
        usableBetweenGames |= bet->interactable;
        flashed |= bet->interactable && !bet->lookDimmed;
    }
    EXPECT_TRUE(usableBetweenGames) << "the controls do come back between games";
    EXPECT_FALSE(flashed);
    ASSERT_TRUE(Tap("Canvas/Controls/Stop"));
    Advance(5);
    EXPECT_TRUE(bet->interactable);
    EXPECT_FALSE(bet->lookDimmed);
}

// The speed control's bars light up to the speed its label shows, through the whole cycle.
TEST_F(ScreenLookTest, TheSpeedControlShowsItsSpeedInBars) {
    OpenGame();
    auto lit = [this] {
        int n = 0;
        for (int k = 1; k <= 5; ++k)
            n += Obj("Canvas/Controls/AutoSpeed/SpeedIcon/Bar " + std::to_string(k))->GetComponent<Image>()->color.a >
                 0.9f;
        return n;
    };
    Advance(0.05);
    EXPECT_EQ(lit(), 3);
    for (int expected : {4, 5, 1, 2, 3}) {
        ASSERT_TRUE(Tap("Canvas/Controls/AutoSpeed"));
        Advance(0.05);
        EXPECT_EQ(TextAt("Canvas/Controls/AutoSpeed/Speed"), std::to_string(expected) + "x");
        EXPECT_EQ(lit(), expected);
    }
}

// The settings lead to a page of the rules in both layouts, and its CLOSE closes it.
TEST_P(ScreenLookTest, HowToPlayExplainsTheRulesFromTheSettings) {
    OpenGame(GetParam());
    ASSERT_TRUE(Tap("Canvas/Settings"));
    Advance(0.4);
    ASSERT_TRUE(Tap("Canvas/SettingPanel/SidePopUp/HowToPlay"));
    Advance(0.5);
    ASSERT_TRUE(Active("Canvas/SettingPanel/HowToPlay"));
    std::string rules;
    for (int k = 1; k <= 5; ++k) rules += TextAt("Canvas/SettingPanel/HowToPlay/Image/Text" + std::to_string(k)) + " ";
    for (const char* word : {"4 to 10 numbers", "BET", "20 of the 80", "each number of hits pays", "START"})
        EXPECT_NE(rules.find(word), std::string::npos) << word;
    Advance(1.0);  // the page takes taps once it has been open a second
    ASSERT_TRUE(Tap("Canvas/SettingPanel/HowToPlay/Image/Close"));
    Advance(0.5);
    EXPECT_FALSE(Active("Canvas/SettingPanel/HowToPlay"));
    EXPECT_TRUE(Active("Canvas/SettingPanel/SidePopUp")) << "back on the settings";
}

// Every button labelled CLOSE on the game screen, its panels and pop-ups wears the same look.
TEST_P(ScreenLookTest, EveryCloseButtonLooksTheSame) {
    OpenGame(GetParam());
    std::set<std::string> looks;
    std::function<void(const GameObject*)> visit = [&](const GameObject* o) {
        if (o->GetComponent<Button>())
            if (const GameObject* label = o->Child("Text"))
                if (auto* t = label->GetComponent<Text>(); t && t->text == "CLOSE")
                    looks.insert(o->GetComponent<Image>() ? o->GetComponent<Image>()->sprite : "");
        for (const auto& ch : o->children()) visit(ch.get());
    };
    visit(Engine::SceneRoot());
    EXPECT_EQ(looks.size(), 1u) << ::testing::PrintToString(looks);
}

INSTANTIATE_TEST_SUITE_P(Layouts, ScreenLookTest, ::testing::Values("GamePlay", "GamePlay_ipad"));

}  // namespace
