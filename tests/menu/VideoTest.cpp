/*
 * Checks what a rewarded video pays and when. A request records its purpose, the video plays, and
 * its outcome either pays for that purpose or pays nothing; in both cases the purpose is cleared.
 * The counters of finished videos then decide whether an offer is shown again. The tests make
 * videos available before opening the menu and let about a second pass so that one can load.
 */
#include "MenuFixture.h"
#include "engine/Log.h"
#include "progression/AdsManager.h"

namespace {

class VideoTest : public MenuFixture {
protected:
    // The Close button is tapped after 5.1 s, and the short advance afterwards lets the reward
    // arrive. A failed ASSERT here leaves only this helper, so the calling test goes on to its own
    // checks.
    void WatchToTheEnd() {
        Advance(5.1);
        ASSERT_TRUE(Tap("Canvas/AdVideo/Close"));
        Advance(0.05);
    }
};

TEST_F(VideoTest, ARequestServesOnlyItsOwnPurpose) {
    VideosAvailable();
    StoreCredits(0);
    OpenMenu();
    Advance(1.1);
    gc()->bspinThroughAd = true;  // left over from an earlier press
    AdsManager::Request(AdsManager::Purpose::FreeCredits);
    EXPECT_TRUE(gc()->freeAd);
    EXPECT_FALSE(gc()->bspinThroughAd) << "a new request clears the others";
    WatchToTheEnd();
    EXPECT_EQ(gc()->coins, 2000);
    EXPECT_EQ(TextAt("Canvas/CollectVideoReawrd/Image/winAmount"), "2000 Credits");
    EXPECT_EQ(AdsManager::PendingPurpose(), AdsManager::Purpose::None);
    EXPECT_EQ(gc()->GetAdCountForSpin(), 0) << "no spin was bought";
}

TEST_F(VideoTest, FailedSkippedAndUnfilledVideosPayNothingAndClearThePurpose) {
    struct Case {
        Ads::Settings::Fill fill;
        bool skip;
        const char* name;
    } cases[] = {{Ads::Settings::Fill::Video, true, "skipped"},
                 {Ads::Settings::Fill::Failure, false, "failed"},
                 {Ads::Settings::Fill::NoFill, false, "no fill"}};
    for (const auto& c : cases) {
        VideosAvailable();
        Ads::Config().fill = c.fill;
        OpenMenu();
        // Taking away the current balance starts each case from zero, whatever an earlier case has
        // paid.
        gc()->UpdateCoin(-gc()->coins);
        Advance(1.1);
        // Cleared here so that a warning found below belongs to this request.
        Log::Clear();
        AdsManager::Request(AdsManager::Purpose::FreeCredits);
        if (c.skip) {
            ASSERT_TRUE(Tap("Canvas/AdVideo/Skip"));
        }
        Advance(0.1);
        EXPECT_EQ(gc()->coins, 0) << c.name;
        EXPECT_EQ(AdsManager::PendingPurpose(), AdsManager::Purpose::None) << c.name;
        EXPECT_EQ(gc()->GetNoOfTimeFreeAdViewed(), 0) << c.name << ": only finished videos count";
        if (c.fill == Ads::Settings::Fill::Failure) {
            EXPECT_TRUE(Log::Contains("The ad did not finish due to an error")) << "a warning";
        }
        // A later video with no purpose pays only the standard reward, not the old purpose's.
        Advance(1.1);
        // Only the skipped case has a fill that can play a follow-up video. Show is called
        // directly, without Request, so no purpose is set.
        if (c.fill == Ads::Settings::Fill::Video) {
            Ads::Show(AdsManager::rewardedVideoPlacement);
            WatchToTheEnd();
            EXPECT_EQ(gc()->coins, GameController::VIDEO_COINS_REWARD) << c.name;
        }
    }
}

TEST_F(VideoTest, TheMenuOfferRestsADayAfterThreeFinishedVideos) {
    VideosAvailable();
    StoreCredits(0);
    OpenMenu();
    EXPECT_FALSE(Active("Canvas/VideoAdBtn")) << "no video loaded yet";
    Advance(1.1);
    menu()->CheckForVedioAd();
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(Active("Canvas/VideoAdBtn")) << i;
        ASSERT_TRUE(Tap("Canvas/VideoAdBtn"));
        EXPECT_FALSE(Active("Canvas/VideoAdBtn"));
        WatchToTheEnd();
        ASSERT_TRUE(Tap("Canvas/CollectVideoReawrd/Image/Close"));
        Advance(2.1);  // the pop-up goes, the next video loads and the offer checks again
        EXPECT_EQ(Obj("Canvas/CollectVideoReawrd"), nullptr);
    }
    EXPECT_EQ(gc()->coins, 6000);
    // Three finished videos bring the counter back to 0, so the counter alone does not explain why
    // the offer is hidden; the test moves the clock past 24 hours to bring it back.
    EXPECT_EQ(gc()->GetNoOfTimeFreeAdViewed(), 0);
    EXPECT_FALSE(Active("Canvas/VideoAdBtn")) << "resting";
    SetClock(DateTime::ToText(Clock::Now() + std::chrono::hours(24) + std::chrono::minutes(1)));
    menu()->CheckForVedioAd();
    EXPECT_TRUE(Active("Canvas/VideoAdBtn")) << "a day later";
}

TEST_F(VideoTest, TheCreditsPopUpOfferPaysFiveThousandThroughTheMenu) {
    VideosAvailable();
    StoreCredits(0);
    OpenMenu();
    Advance(1.1);
    ASSERT_TRUE(Tap("Canvas/Credits"));
    Advance(0.1);
    ASSERT_TRUE(Active("Canvas/Store/Image/VideoAdBtn"));
    ASSERT_TRUE(Tap("Canvas/Store/Image/VideoAdBtn"));
    WatchToTheEnd();
    // The full amount is already credited while the label is still counting up.
    EXPECT_EQ(gc()->coins, 5000);
    EXPECT_TRUE(menu()->CountingUp()) << "through the menu's count-up";
    EXPECT_EQ(TextAt("Canvas/CollectVideoReawrd/Image/winAmount"), "5000 Credits");
    EXPECT_EQ(gc()->GetNoOfTimeStoreAdViewed(), 1);
}

}  // namespace
