// The screen's displays and side pop-ups: the credits count and the home / free-credits swap,
// the win display, the tutorial, the video offer, the credits pop-up and the navigation.
#include "ScreenFixture.h"
#include "engine/Log.h"
#include "shell/PopUp.h"

namespace {

constexpr const char* kCash = "Canvas/Cash/Amount";

class DisplaysTest : public ScreenFixture {};

TEST_F(DisplaysTest, TheCreditsCountUpOverHalfASecondAndEndOnTheTrueCredits) {
    OpenGame();
    ASSERT_EQ(TextAt(kCash), "20,000");
    // Cleared first so that the one coin_collect counted below can only come from the UpdateCoin
    // that follows.
    AudioEvents::Clear();
    gc()->UpdateCoin(10000);
    EXPECT_EQ(Plays("coin_collect"), 1);
    Advance(0.25);
    double shown = 0;
    ASSERT_TRUE(GameController::ParseN0(TextAt(kCash), shown));
    // Halfway through the half second an even count from 20,000 to 30,000 would stand near 25,000.
    // The wide bounds only ask that the label has clearly left the old value and not yet reached
    // the new one.
    EXPECT_GT(shown, 22000);
    EXPECT_LT(shown, 28000);
    // A second change while the first count runs: both end on the true credits.
    gc()->UpdateCoin(-500);
    // Longer than a whole count, so both have run out by now: 20,000 + 10,000 - 500 = 29,500. A
    // first count that ended on its own target would leave 30,000 here.
    Advance(0.6);
    EXPECT_EQ(TextAt(kCash), "29,500");
}

TEST_F(DisplaysTest, HomeAndFreeCreditsSwapAtAThousandCredits) {
    // Exactly 1,000 still counts as enough for Home; 999 is the first value that brings up the
    // free-credits button. The credits have to be stored before the screen opens, because they are
    // picked up at its start.
    StoreCredits(1000);
    OpenGame();
    EXPECT_TRUE(Active("Canvas/Home"));
    EXPECT_FALSE(Active("Canvas/FreeCredits"));
    gc()->UpdateCoin(-1);
    EXPECT_FALSE(Active("Canvas/Home"));
    EXPECT_TRUE(Active("Canvas/FreeCredits"));
    gc()->UpdateCoin(1);
    EXPECT_TRUE(Active("Canvas/Home"));
    EXPECT_FALSE(Active("Canvas/FreeCredits"));
}

TEST_F(DisplaysTest, AWinTakesTheJackpotDisplaysPlaceForThreeSecondsAndNoWinLeavesIt) {
    OpenGame();
    // A win of 0 is still recorded and written to the label, but the display stays hidden and the
    // jackpot keeps its place.
    gp()->UpdateWin(0);
    EXPECT_FALSE(Active("Canvas/Win"));
    EXPECT_EQ(Obj("Canvas/Jackpot")->transform.localScale.x, 1);
    EXPECT_EQ(gp()->lastWinAmount, 0);
    EXPECT_EQ(TextAt("Canvas/Win/Amount"), "0");

    gp()->UpdateWin(12500);
    EXPECT_TRUE(Active("Canvas/Win"));
    EXPECT_EQ(TextAt("Canvas/Win/Amount"), "12,500");
    // The jackpot display is hidden by scaling it to 0, so its scale is checked here and not
    // whether it is active.
    EXPECT_EQ(Obj("Canvas/Jackpot")->transform.localScale.x, 0);
    // The two steps bracket the three seconds: still shown at 2.9 s, gone at 3.1 s.
    Advance(2.9);
    EXPECT_TRUE(Active("Canvas/Win"));
    Advance(0.2);
    EXPECT_FALSE(Active("Canvas/Win"));
    EXPECT_EQ(Obj("Canvas/Jackpot")->transform.localScale.x, 1);
    // The amount outlives its display; hiding the win does not reset it.
    EXPECT_EQ(gp()->lastWinAmount, 12500);
}

TEST_F(DisplaysTest, TheTutorialShowsUntilItsButtonStoresTheFlagAndTheSettingsHelpStillShowsIt) {
    // The fixture marks the tutorial as seen, so this has to be undone before the screen opens.
    PlayerPrefs::SetInt("IsSpeedTutorialShowed", 0);
    OpenGame();
    ASSERT_TRUE(Active("Canvas/SpeedAndAutoTutorial"));
    // It explains without stopping play: the board still takes taps.
    TapCells({1, 2});
    EXPECT_EQ(gp()->userCellSelectionCount, 2);
    ASSERT_TRUE(Tap("Canvas/SpeedAndAutoTutorial/Image/Close"));
    EXPECT_EQ(PlayerPrefs::GetInt("IsSpeedTutorialShowed"), 1);
    // Closing removes the tutorial object instead of hiding it, and the removal is complete only
    // at the end of the frame.
    Engine::FlushEndOfFrame();
    EXPECT_EQ(Obj("Canvas/SpeedAndAutoTutorial"), nullptr);

    OpenGame();
    EXPECT_EQ(Obj("Canvas/SpeedAndAutoTutorial"), nullptr) << "not again at the next screen start";
    ASSERT_TRUE(Tap("Canvas/Settings"));
    Advance(0.4);
    ASSERT_TRUE(Tap("Canvas/SettingPanel/SidePopUp/Help"));
    // Help ignores the stored flag, which is still 1 at this point.
    EXPECT_TRUE(Active("Canvas/SpeedAndAutoTutorial"));
}

TEST_F(DisplaysTest, TheVideoOfferNamesTheRewardAndAsksForAVideoThatIsNotThere) {
    // Below 1,000 credits, because the free-credits button is not there to be tapped otherwise.
    StoreCredits(500);
    OpenGame();
    ASSERT_TRUE(Tap("Canvas/FreeCredits"));
    ASSERT_TRUE(Active("Canvas/VideoAdsPopUp"));
    EXPECT_EQ(TextAt("Canvas/VideoAdsPopUp/Image/Message"), "Watch Ads to Get\nFree 5000 credits");
    Log::Clear();
    ASSERT_TRUE(Tap("Canvas/VideoAdsPopUp/Image/Watch"));
    EXPECT_EQ(Ads::ShowRequestCount(), 1);
    EXPECT_TRUE(Log::Contains("Ads: no video ready for rewardedVideo"));
    // Leaves time for a reward that might arrive late before the credits are compared.
    Advance(1);
    EXPECT_EQ(gc()->coins, 500) << "no video, no reward";
    ASSERT_TRUE(Tap("Canvas/VideoAdsPopUp/Image/Close"));
    Advance(0.3);
    EXPECT_FALSE(Active("Canvas/VideoAdsPopUp"));
}

TEST_F(DisplaysTest, TheCreditsPopUpOpensToNinetyPercentWithoutAVideoButtonWhileNoVideoIsReady) {
    OpenGame();
    ASSERT_TRUE(Tap("Canvas/Cash"));
    ASSERT_TRUE(Active("Canvas/Store"));
    Advance(1.2);
    EXPECT_NEAR(Obj("Canvas/Store/Image")->transform.localScale.x, 0.9, 1e-4);
    EXPECT_FALSE(Active("Canvas/Store/Image/VideoAdBtn"));
    ASSERT_TRUE(Tap("Canvas/Store/Image/Close"));
    Advance(0.3);
    EXPECT_FALSE(Active("Canvas/Store"));
}

TEST_F(DisplaysTest, LeaderboardsSignInFirstAndTheSignInReportsTheLeaderboards) {
    int reports = 0;
    GameController::leaderboardReporter = [&](GameController&) { ++reports; };
    OpenGame();
    // Drops whatever was reported while the screen opened, so that only the sign-in is counted.
    reports = 0;
    // Signed out, the tap only starts the sign-in and shows no leaderboard. The player has to tap
    // again once signed in, and that second tap does not sign in anew.
    ASSERT_TRUE(Tap("Canvas/Leaderboard"));
    EXPECT_EQ(GameServices::InitializeCount(), 1);
    EXPECT_EQ(GameServices::LeaderboardShowCount(), 0);
    Advance(0.1);  // the sign-in answers on the main thread
    EXPECT_TRUE(GameServices::IsInitialized());
    EXPECT_EQ(reports, 1);
    ASSERT_TRUE(Tap("Canvas/Leaderboard"));
    EXPECT_EQ(GameServices::LeaderboardShowCount(), 1);
    EXPECT_EQ(GameServices::InitializeCount(), 1);

    // A failed sign-in reports nothing.
    GameServices::ResetForTests();
    // The reset above has ended the earlier sign-in, so the next tap takes the sign-in path again
    // and is refused this time.
    GameServices::failSignIn = true;
    reports = 0;
    ASSERT_TRUE(Tap("Canvas/Leaderboard"));
    Advance(0.1);
    EXPECT_FALSE(GameServices::IsInitialized());
    EXPECT_EQ(reports, 0);
    // The reporter is static while its lambda refers to the local counter, so it must not stay set
    // after this test returns.
    GameController::leaderboardReporter = nullptr;
}

TEST_F(DisplaysTest, TheTournamentButtonAndTheExitAnswerLeadToTheMainMenu) {
    OpenGame();
    ASSERT_TRUE(Tap("Canvas/Tournament"));
    // The change of scene takes effect at the end of the frame; without the flush the old scene's
    // name could still be read.
    Engine::FlushEndOfFrame();
    EXPECT_EQ(Engine::ActiveSceneName(), "MainMenu");
    EXPECT_TRUE(gc()->isShowTournamentpanelinHome);

    OpenGame();
    ASSERT_TRUE(Tap("Canvas/Home"));
    ASSERT_TRUE(Active("Canvas/ExitPopUp"));
    Advance(1.1);
    ASSERT_TRUE(Tap("Canvas/ExitPopUp/Image/Close"));  // "NO"
    Advance(0.3);
    EXPECT_FALSE(Active("Canvas/ExitPopUp"));
    EXPECT_EQ(Engine::ActiveSceneName(), "GamePlay");
    ASSERT_TRUE(Tap("Canvas/Home"));
    ASSERT_TRUE(Tap("Canvas/ExitPopUp/Image/Yes"));
    Engine::FlushEndOfFrame();
    EXPECT_EQ(Engine::ActiveSceneName(), "MainMenu");
}

TEST_F(DisplaysTest, TheSettingsPanelOpensAndClosesByTaps) {
    OpenGame("GamePlay_ipad");
    ASSERT_TRUE(Tap("Canvas/Settings"));
    ASSERT_TRUE(Active("Canvas/SettingPanel"));
    Advance(0.4);
    ASSERT_TRUE(Tap("Canvas/SettingPanel/SidePopUp/Menu"));
    Advance(0.8);
    EXPECT_FALSE(Active("Canvas/SettingPanel"));
}

}  // namespace
