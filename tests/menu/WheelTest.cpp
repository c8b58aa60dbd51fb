/*
 * Covers the fortune wheel from its pure rules to whole spins in the menu. The rules are the
 * weighted pick, the sector angles, the easing curve and the parsing of remote lists. The spin
 * tests then follow one path: the tap fixes the sector, the wheel turns for about six seconds, and
 * the prize is credited when it stops or when the scene is left. Free spins depend on a stored
 * time, and video spins fill the wait between them up to a limit.
 */
#include <cmath>

#include "MenuFixture.h"
#include "bonus/FortuneWheelManager.h"
#include "engine/Log.h"
#include "engine/Random.h"
#include "player/RemoteConfigData.h"

namespace {

using W = FortuneWheelManager;

TEST(WheelRules, ThePickCoversEverySectorByItsWeightAndNeverAZeroOne) {
    // The running sums are 0, 1, 4, 4, 5, and the pick is the first sector whose sum reaches r: 1
    // gives sector 1, 2 to 4 give sector 2, and 5 gives sector 4.
    const std::vector<int> w{0, 1, 3, 0, 1};
    // Every r from 1 to the total, in order: the sectors by their weights.
    std::vector<int> picks;
    for (int r = 1; r <= 5; ++r) picks.push_back(W::PickSector(w, r));
    EXPECT_EQ(picks, (std::vector<int>{1, 2, 2, 2, 4}));
    EXPECT_EQ(W::PickSector({1}, 1), 0);
    EXPECT_EQ(W::SectorAngles(8), (std::vector<int>{45, 90, 135, 180, 225, 270, 315, 360}));
    // 360 / 7 is cut to 51 before it is multiplied, so the third angle is 153 and the last one
    // 357, not 360.
    EXPECT_EQ(W::SectorAngles(7), (std::vector<int>{51, 102, 153, 204, 255, 306, 357}));
    EXPECT_FLOAT_EQ(W::Ease(0), 0);
    EXPECT_FLOAT_EQ(W::Ease(0.5f), 0.5f);
    EXPECT_FLOAT_EQ(W::Ease(1), 1);
}

TEST(WheelRules, RemoteListsMustFitTheWheel) {
    // A list needs exactly eight whole numbers, none negative. Leading spaces are accepted, a
    // trailing comma leaves an empty last item, and 99999999999 does not fit a 32-bit int.
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {{"100,200,300,400,500,600,700,800", true},
                 {" 1, 2,3,4,5,6,7,8", true},
                 {"100,200,300", false},
                 {"1,2,3,4,5,6,7,8,9", false},
                 {"1,2,3,4,5,6,7,-8", false},
                 {"1,2,3,4,5,6,7,8.5", false},
                 {"1,2,3,4,5,6,7,x", false},
                 {"1,2,3,4,5,6,7,", false},
                 {"", false},
                 {"1,2,3,4,5,6,7,99999999999", false}};
    for (const auto& c : cases) EXPECT_EQ(W::ParseList(c.text, 8).has_value(), c.ok) << c.text;
}

class WheelTest : public MenuFixture {
protected:
    // The remote lists are static and outlive a test, so the defaults are put back before the next
    // test builds a wheel from them.
    void TearDown() override {
        RemoteConfigData::RestoreDefaults();
        MenuFixture::TearDown();
    }
    W* wheel() const { return menu()->wheel; }
    void OpenWheel() {
        ASSERT_TRUE(Tap("Canvas/Wheel"));
        Advance(0.35);
    }
};

TEST_F(WheelTest, TheObservedSectorsFollowTheWeights) {
    OpenMenu();
    // The weights add up to 210, so r has to run from 1 to 210. With 210000 draws, sector 0 is
    // expected 70000 times and the last sector 5000 times. The fixed seed repeats the same draws
    // on each run.
    const std::vector<int> weights{70, 50, 30, 20, 20, 10, 5, 5};
    std::vector<int> counts(8, 0);
    Random::Seed(2026);
    const int n = 210000;
    for (int i = 0; i < n; ++i) ++counts[static_cast<size_t>(W::PickSector(weights, Random::Range(1, 211)))];
    double chi2 = 0;
    for (size_t j = 0; j < 8; ++j) {
        const double expected = n * weights[j] / 210.0;
        chi2 += (counts[j] - expected) * (counts[j] - expected) / expected;
    }
    EXPECT_LT(chi2, 24.32) << "7 degrees of freedom, p = 0.001";
    EXPECT_GT(counts[7], 0) << "the last sector comes up";
}

TEST_F(WheelTest, RemoteSectorsAreUsedWhenTheyFitAndTheDefaultsOtherwise) {
    RemoteConfigData::rewardsForSpin = "1000,2,3,4,5,6,7,8";
    // This list has the right length and no negative entry, but a total of zero leaves nothing to
    // pick. Only the weights fall back; the remote rewards stay in use.
    RemoteConfigData::probabilityOfSpinReward = "0,0,0,0,0,0,0,0";
    OpenMenu();
    EXPECT_EQ(wheel()->winAmount, (std::vector<int>{1000, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(wheel()->Sectors[0].Probability, 70) << "all-zero weights fall back";
    bool warned = false;
    for (const auto& l : Log::Peek())
        warned |= l.level == Log::Level::Warning && l.text.find("using the built-in weights") != std::string::npos;
    EXPECT_TRUE(warned);
    // Object names count from 1, so Sector 1 shows winAmount[0].
    EXPECT_EQ(TextAt("Canvas/SpinPanel/Circle/Sector 1"), "1,000");
}

TEST_F(WheelTest, AFreeSpinStopsOnThePickedSectorAndPaysItOnceWhenTheWheelStops) {
    StoreCredits(0);
    OpenMenu();
    OpenWheel();
    EXPECT_TRUE(Active("Canvas/SpinPanel/FreeSpin"));
    EXPECT_FALSE(Active("Canvas/SpinPanel/VideoSpin"));
    EXPECT_NE(PlayerPrefs::GetString("LastSpinTime"), "") << "the next free spin is an hour away";
    ASSERT_TRUE(Tap("Canvas/SpinPanel/FreeSpin"));
    EXPECT_TRUE(wheel()->_isStarted);
    EXPECT_FALSE(Active("Canvas/SpinPanel/FreeSpin"));
    EXPECT_FALSE(wheel()->closeBtn->interactable);
    // The result is fixed at the tap, and the turning only plays it out. The two advances then
    // bracket the stop: nothing is paid at 5.9 s, and the prize is there at 6.1 s.
    const int picked = wheel()->finalSector;
    Advance(5.9);
    EXPECT_EQ(gc()->coins, 0);
    Advance(0.2);
    const double won = wheel()->winAmount[static_cast<size_t>(picked)];
    EXPECT_EQ(gc()->coins, won) << "credited as the wheel stops";
    // Each sector spans 45 degrees and 1800 adds five full turns, which the remainder removes:
    // sector 2 stops at 135, and sector 7 at 360, which becomes 0.
    EXPECT_FLOAT_EQ(wheel()->_startAngle, static_cast<float>((45 * (picked + 1) + 1800) % 360));
    EXPECT_EQ(TextAt("Canvas/SpinPanel/WinPopUp/Image/Amount"), GameController::FormatN0(won));
    Advance(4);
    EXPECT_FALSE(Active("Canvas/SpinPanel/WinPopUp"));
    EXPECT_FALSE(menu()->bReadyTospin);
    EXPECT_EQ(TextAt("Canvas/SpinTime").substr(0, 8), "Free 59:") << TextAt("Canvas/SpinTime");
    Advance(2.1);
    EXPECT_TRUE(Active("Canvas/SpinPanel/Countdown")) << "no video: the countdown";
    EXPECT_EQ(gc()->coins, won) << "once";
    ASSERT_TRUE(Tap("Canvas/SpinPanel/Close"));
    Advance(0.35);
    EXPECT_FALSE(Active("Canvas/SpinBg"));
}

TEST_F(WheelTest, LeavingDuringASpinStillPaysIt) {
    StoreCredits(0);
    OpenMenu();
    OpenWheel();
    ASSERT_TRUE(Tap("Canvas/SpinPanel/FreeSpin"));
    const int picked = wheel()->finalSector;
    const double won = wheel()->winAmount[static_cast<size_t>(picked)];
    // Two seconds is well before the stop, so the payment must come from leaving the scene.
    Advance(2);
    Load("GamePlay");
    EXPECT_EQ(gc()->coins, won);
}

TEST_F(WheelTest, UpToThreeVideoSpinsWaitBetweenFreeSpins) {
    VideosAvailable();
    StoreCredits(0);
    // Despite its key, the stored value is the time at which the next free spin is due, so it lies
    // in the future here.
    PlayerPrefs::SetString("LastSpinTime", DateTime::ToText(Clock::Now() + std::chrono::minutes(50)));
    OpenMenu();
    Advance(1.1);  // a video loads
    OpenWheel();
    for (int spin = 1; spin <= 3; ++spin) {
        ASSERT_TRUE(Active("Canvas/SpinPanel/VideoSpin")) << spin;
        ASSERT_TRUE(Tap("Canvas/SpinPanel/VideoSpin"));
        Advance(5.1);
        const double before = gc()->coins;
        ASSERT_TRUE(Tap("Canvas/AdVideo/Close"));
        Advance(0.05);
        EXPECT_EQ(gc()->GetAdCountForSpin(), spin);
        EXPECT_TRUE(wheel()->_isStarted) << "the video buys a spin";
        EXPECT_EQ(gc()->coins, before) << "and no credits";
        // Time for the spin, for the win pop-up to go, and for the wheel to choose its next
        // button.
        Advance(6.1 + 4 + 2.1);
    }
    EXPECT_FALSE(Active("Canvas/SpinPanel/VideoSpin")) << "three is the limit";
    EXPECT_TRUE(Active("Canvas/SpinPanel/Countdown"));
    SetClock(DateTime::ToText(Clock::Now() + std::chrono::minutes(51)));
    Advance(1.1);
    EXPECT_EQ(TextAt("Canvas/SpinTime"), "READY");
    EXPECT_EQ(gc()->GetAdCountForSpin(), 0) << "a new waiting period";
    EXPECT_TRUE(Active("Canvas/SpinPanel/FreeSpin"));
}

}  // namespace
