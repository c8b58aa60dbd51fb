/*
 * Drives the main menu the way a player does: objects are tapped by their canvas path, engine time
 * is advanced, and labels, active flags, the game controller and stored preferences are read back.
 * Stored credits are put in place before the menu opens, because the opening menu is what picks
 * them up. Timing matters throughout: closing panels get a fraction of a second to go, and credits
 * change at once while their label follows later.
 */
#include "MenuFixture.h"
#include "engine/Log.h"
#include "engine/Time.h"
#include "shell/PopUp.h"

namespace {

class MenuTest : public MenuFixture {};

TEST_F(MenuTest, TheMenuShowsCreditsLevelAvatarAndTheFreeSpinState) {
    StoreCredits(123456);
    PlayerPrefs::SetInt("CurrentXpLevel", 7);
    OpenMenu();
    // The name is set once the menu is already open, so LoadIcon is called to bring the avatar up
    // to date; "zed" must come out as the upper-case letter Z.
    gc()->PlayerName = "zed";
    menu()->LoadIcon();
    EXPECT_EQ(TextAt("Canvas/Credits/Text"), "123,456");
    EXPECT_EQ(TextAt("Canvas/Level"), "Level 7");
    EXPECT_EQ(TextAt("Canvas/Avatar/Letter"), "Z");
    EXPECT_EQ(TextAt("Canvas/SpinTime"), "READY") << "no free spin taken yet";
    EXPECT_TRUE(menu()->bReadyTospin);
}

TEST_F(MenuTest, EveryButtonOfTheMenuOpensItsScreen) {
    OpenMenu();
    ASSERT_TRUE(Tap("Canvas/Achievements"));
    EXPECT_TRUE(Active("Canvas/AchievementPanel")) << "the achievements list";
    Advance(1.1);
    ASSERT_TRUE(Tap("Canvas/AchievementPanel/Image/Close"));
    Advance(0.3);
    ASSERT_TRUE(Tap("Canvas/Tournaments"));
    EXPECT_TRUE(Active("Canvas/TournamentLobby")) << "the tournaments button opens the lobby";
    Advance(1.1);
    ASSERT_TRUE(Tap("Canvas/TournamentLobby/Rules/Image/Close"));
    ASSERT_TRUE(Tap("Canvas/TournamentLobby/Image/Close"));
    Advance(0.3);
    EXPECT_FALSE(Active("Canvas/TournamentLobby"));
    // The statistics and the profile (from its button and from the avatar) open their panels.
    ASSERT_TRUE(Tap("Canvas/Statistics"));
    ASSERT_TRUE(Active("Canvas/StatsPanel"));
    ASSERT_TRUE(Tap("Canvas/StatsPanel/Image/Close"));
    Advance(0.3);
    for (const char* opener : {"Canvas/Profile", "Canvas/Avatar"}) {
        ASSERT_TRUE(Tap(opener)) << opener;
        ASSERT_TRUE(Active("Canvas/ProfilePanel")) << opener;
        Advance(0.3);
        ASSERT_TRUE(Tap("Canvas/ProfilePanel/Image/Cancel"));
        // This panel is destroyed, not just hidden, and the object is gone only after the
        // end-of-frame work has run. The second opener therefore has to create a new panel.
        Engine::FlushEndOfFrame();
        EXPECT_EQ(Obj("Canvas/ProfilePanel"), nullptr);
    }
    ASSERT_TRUE(Tap("Canvas/Credits"));
    EXPECT_TRUE(Active("Canvas/Store"));
    ASSERT_TRUE(Tap("Canvas/Store/Image/Close"));
    Advance(0.3);
    Key("escape");
    EXPECT_TRUE(Active("Canvas/Exit")) << "the back key asks before quitting";
    ASSERT_TRUE(Tap("Canvas/Exit/Image/Close"));
    Advance(0.3);
    Key("escape");
    EXPECT_TRUE(Active("Canvas/Exit")) << "every time";
}

TEST_F(MenuTest, PlayOpensTheGameScreenThatFitsTheScreen) {
    // The choice follows width divided by height: 1.2, 1.33 and 1.5 get the tablet scene, while
    // 1.19, 1.78 and the portrait 0.56 get the other one. 1200x1000 against 1190x1000 pins the
    // lower edge, with 1.2 itself included.
    struct Case {
        int w, h;
        const char* scene;
    } cases[] = {{1024, 768, "GamePlay_ipad"}, {1200, 1000, "GamePlay_ipad"}, {1500, 1000, "GamePlay_ipad"},
                 {1920, 1080, "GamePlay"},     {1190, 1000, "GamePlay"},      {1080, 1920, "GamePlay"}};
    for (const auto& c : cases) {
        Screen::width = c.w;
        Screen::height = c.h;
        OpenMenu();
        // Set again in each round, so that the check below proves that the tap on Play cleared it.
        gc()->isShowTournamentpanelinHome = true;
        ASSERT_TRUE(Tap("Canvas/Play"));
        EXPECT_EQ(Engine::ActiveSceneName(), c.scene) << c.w << "x" << c.h;
        EXPECT_FALSE(gc()->isShowTournamentpanelinHome);
    }
}

TEST_F(MenuTest, AScreenThatChangesShapeGetsTheLayoutThatFillsIt) {
    OpenMenu();
    EXPECT_EQ(Obj("Canvas")->transform.size.x, 1080);
    Screen::width = 2048;
    Screen::height = 1536;
    Advance(0.1);
    // The scene name is the same for both layouts, so the canvas size is what tells them apart.
    EXPECT_EQ(Engine::ActiveSceneName(), "MainMenu");
    EXPECT_EQ(Obj("Canvas")->transform.size.x, 2048) << "the tablet layout";
    EXPECT_EQ(Obj("Canvas")->transform.size.y, 1536);
    Screen::width = 1080;
    Screen::height = 1920;
    Advance(0.1);
    EXPECT_EQ(Obj("Canvas")->transform.size.x, 1080);
}

TEST_F(MenuTest, ACountUpCommitsTheCreditsAtOnceAndOnlyTheLabelCatchesUp) {
    StoreCredits(20000);
    OpenMenu();
    menu()->UpdateCoin(10000);
    EXPECT_EQ(gc()->coins, 30000) << "the credits are the player's at once";
    EXPECT_EQ(PlayerPrefs::GetString("coin"), "30000");
    EXPECT_EQ(TextAt("Canvas/Credits/Text"), "20000") << "the label waits 1.1 s";
    // 1.35 s after the call the label is past its 1.1 s wait but still counting; 0.3 s later it
    // has finished and regains its thousands separator.
    Advance(1.1 + 0.25);
    const auto mid = Numbers::ParseDouble(TextAt("Canvas/Credits/Text"));
    ASSERT_TRUE(mid.has_value()) << "plain numbers while counting";
    EXPECT_GT(*mid, 20000);
    EXPECT_LT(*mid, 30000);
    Advance(0.3);
    EXPECT_EQ(TextAt("Canvas/Credits/Text"), "30,000");

    // Leaving during a count-up neither loses nor repeats the amount.
    menu()->UpdateCoin(5000);
    // Still inside the 1.1 s wait, so the scene changes before the label has moved. The total must
    // stay at 30000 + 5000 after two more seconds.
    Advance(0.5);
    Load("GamePlay");
    Advance(2);
    EXPECT_EQ(gc()->coins, 35000);
    EXPECT_EQ(PlayerPrefs::GetString("coin"), "35000");
}

TEST_F(MenuTest, GuestPlayLeavesNoSocialFlagBehind) {
    OpenMenu();
    // Both flags start opposite to what guest play must leave behind.
    gc()->isfirstTimeSocialUserIn = true;
    gc()->isGuest = false;
    menu()->PlayAsGuest();
    Engine::FlushEndOfFrame();
    EXPECT_EQ(Engine::ActiveSceneName(), "GamePlay");
    EXPECT_TRUE(gc()->isGuest);
    EXPECT_FALSE(gc()->isfirstTimeSocialUserIn);
}

TEST_F(MenuTest, TheWeeklyAndLoginBonusesArePaidOnArrivalOnce) {
    StoreCredits(1000);
    Load("MainMenu");
    // Set between loading and the next step, so that the flag is in place when that step pays the
    // login bonus.
    gc()->isfirstTimeSocialUserIn = true;
    Engine::Step(1.0 / 60);
    EXPECT_EQ(gc()->coins, 1000 + 1000000 + 10000) << "weekly bonus (never had) and the social login bonus";
    EXPECT_FALSE(gc()->isfirstTimeSocialUserIn);
    EXPECT_FALSE(gc()->lastWeeklyRewardCollectedTime.empty());
    // Both pop-ups carry the same name, so they are gathered from the canvas children; the path
    // lookup further down reaches just one of them, the login bonus.
    std::vector<std::string> titles;
    std::vector<float> ys;
    for (auto& ch : Obj("Canvas")->children())
        if (ch->name == "RewardPopup") {
            titles.push_back(ch->Find("Image/Title")->GetComponent<Text>()->text);
            ys.push_back(ch->Child("Image")->transform.localPosition.y);
        }
    ASSERT_EQ(titles.size(), 2u);
    EXPECT_EQ(titles[0], "Login Bonus");
    EXPECT_NE(ys[0], ys[1]) << "one below the other";
    EXPECT_EQ(TextAt("Canvas/RewardPopup/Image/Amount"), "+10,000 Credits");
    // By now the social flag is cleared and the weekly time is recorded, so a second arrival finds
    // nothing due.
    Load("MainMenu");
    Engine::Step(1.0 / 60);
    EXPECT_EQ(gc()->coins, 1011000) << "nothing twice";
}

}  // namespace
