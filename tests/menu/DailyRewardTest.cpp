#include <cstdlib>
#include <ctime>

#include "MenuFixture.h"
#include "engine/Log.h"
#include "progression/AdsManager.h"
#include "progression/DailyLoginReward.h"
#include "shell/PopUp.h"

namespace {

using DailyLadder::Decide;

CivilDate D(int y, unsigned m, unsigned d) { return {y, m, d}; }

TEST(DailyLadder, DaysAreCalendarDatesAcrossMonthsYearsAndLeapDays) {
    struct Case {
        std::optional<CivilDate> last;
        CivilDate today;
        int stored;
        int announce;
        int storedAfter;
    } cases[] = {
        {std::nullopt, D(2026, 3, 10), 0, 1, 1},    // first visit ever
        {D(2026, 3, 10), D(2026, 3, 11), 1, 2, 2},  // the next day
        {D(2026, 1, 31), D(2026, 2, 1), 3, 4, 4},   // a month end
        {D(2024, 2, 28), D(2024, 2, 29), 2, 3, 3},  // onto a leap day
        {D(2024, 2, 29), D(2024, 3, 1), 3, 4, 4},   // off a leap day
        {D(2025, 12, 31), D(2026, 1, 1), 5, 6, 6},  // New Year is the next day too
        {D(2026, 3, 10), D(2026, 3, 11), 6, 7, 0},  // day 7, then the week starts again
        {D(2026, 3, 10), D(2026, 3, 11), 0, 1, 1},  // the day after day 7
        {D(2026, 3, 10), D(2026, 3, 12), 4, 1, 1},  // a missed day
        {D(2026, 3, 10), D(2027, 3, 11), 2, 1, 1},  // a year and a day later
        {D(2026, 3, 10), D(2026, 3, 9), 3, 1, 1},   // a stamp in the future (clock moved back)
        {D(2026, 3, 10), D(2026, 3, 11), 7, 1, 1},  // a day count the ladder cannot hold
        {D(2026, 3, 10), D(2026, 3, 11), -2, 1, 1},
    };
    for (const auto& c : cases) {
        const auto d = Decide(c.last, c.today, c.stored);
        EXPECT_EQ(d.announce, c.announce) << c.today.year << "-" << c.today.month << "-" << c.today.day;
        EXPECT_EQ(d.storedDay, c.storedAfter);
        EXPECT_TRUE(d.stamp);
    }
    const auto same = Decide(D(2026, 3, 10), D(2026, 3, 10), 3);
    EXPECT_TRUE(same.sameDay);
    EXPECT_EQ(same.announce, 0);
    EXPECT_FALSE(same.stamp);
}

TEST(DailyLadder, TheDateIsTheLocalClocksDate) {
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);  // five hours behind UTC in winter, four in summer
    tzset();
    EXPECT_EQ(DailyLadder::LocalDate(*DateTime::Parse("2026-03-11T03:00:00+00:00")), D(2026, 3, 10));
    EXPECT_EQ(DailyLadder::LocalDate(*DateTime::Parse("2026-03-11T05:00:00+00:00")), D(2026, 3, 11));
    // Across the spring clock change a calendar day is 23 hours long and still one day.
    EXPECT_EQ(DailyLadder::DaysBetween(DailyLadder::LocalDate(*DateTime::Parse("2026-03-08T04:30:00+00:00")),
                                       DailyLadder::LocalDate(*DateTime::Parse("2026-03-09T03:30:00+00:00"))),
              1);
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(DailyLadder, TheStoredStampKeepsItsBinaryForm) {
    // Written by earlier versions and peers: the local kind in the top bits, ticks since year 1.
    const auto when = DailyLadder::FromBinary(-8585000000000000000LL);
    ASSERT_TRUE(when.has_value());
    EXPECT_EQ(DailyLadder::ToBinary(*when), -8585000000000000000LL);
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    EXPECT_EQ(DailyLadder::FromBinary(DailyLadder::ToBinary(now)), now);
    EXPECT_LT(DailyLadder::ToBinary(now), 0) << "the text starts with '-'";
    EXPECT_FALSE(DailyLadder::FromBinary(0));
    EXPECT_FALSE(DailyLadder::FromBinary(638000000000000000LL)) << "no kind bits";
    EXPECT_FALSE(DailyLadder::FromBinary(-1)) << "out of range";
}

class DailyRewardTest : public MenuFixture {
protected:
    void Visit() {
        OpenMenu(false, true);
        Advance(1.05);
    }
    bool PopUpShown() const { return Active("Canvas/DailyBonusPopUp"); }
    void Collect(const char* button = "Collect") {
        ASSERT_TRUE(Tap(std::string("Canvas/DailyBonusPopUp/Image/") + button));
    }
};

TEST_F(DailyRewardTest, TheFirstVisitAnnouncesDayOneAndTheClaimPaysTwiceItOnce) {
    StoreCredits(1000);
    Visit();
    ASSERT_TRUE(PopUpShown()) << "1 second after the menu starts";
    EXPECT_TRUE(Log::Contains("Inside the Daily Login"));
    EXPECT_EQ(PlayerPrefs::GetInt("DayCount"), 1);
    const char* tiles[] = {"2K", "4K", "6K", "8K", "10K", "12K", "14K"};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(TextAt("Canvas/DailyBonusPopUp/Image/Days/Day " + std::to_string(i + 1) + "/Amount/Text"), tiles[i]);
    Collect();
    Collect();  // a second tap while it closes
    EXPECT_EQ(gc()->coins, 1000 + 4000);
    EXPECT_EQ(TextAt("Canvas/DailyBonusRewardPopup/Image/Amount"), "+2000 Credits");
    EXPECT_EQ(TextAt("Canvas/DailyBonusRewardPopup/Image/Bonus"), "+2000 Bonus Credits");
    Advance(3.1);
    EXPECT_EQ(Obj("Canvas/DailyBonusRewardPopup"), nullptr) << "the collect pop-up goes after 3 s";

    // The daily bonus button shows the ladder again, but the day pays once.
    ASSERT_TRUE(Tap("Canvas/DailyBonus"));
    ASSERT_TRUE(PopUpShown());
    ASSERT_TRUE(Tap("Canvas/DailyBonusPopUp/Image/Days/Day 1/Amount"));
    EXPECT_FALSE(Obj("Canvas/DailyBonusPopUp/Image/Collect")->GetComponent<Button>()->interactable);
    EXPECT_EQ(gc()->coins, 5000);

    Visit();  // the same day again
    EXPECT_FALSE(PopUpShown());
    EXPECT_EQ(gc()->coins, 5000);
}

TEST_F(DailyRewardTest, TheNextDayPaysDayTwoAndAMissedDayStartsAgain) {
    StoreCredits(0);
    SetClock("2026-03-10T23:59:00+00:00");
    Visit();
    Collect();
    SetClock("2026-03-11T00:01:00+00:00");  // two minutes later, but the next calendar day
    Visit();
    ASSERT_TRUE(PopUpShown());
    EXPECT_EQ(PlayerPrefs::GetInt("DayCount"), 2);
    Collect();
    EXPECT_EQ(gc()->coins, 4000 + 8000);
    SetClock("2026-03-13T09:00:00+00:00");
    Visit();
    EXPECT_EQ(PlayerPrefs::GetInt("DayCount"), 1) << "a missed day";
}

TEST_F(DailyRewardTest, AnUnreadableOrFutureStampRestartsAtDayOneWithoutAFreeClaim) {
    for (const char* stamp : {"banana", "12", "-1"}) {
        StoreCredits(0);
        PlayerPrefs::SetString("Initial_Timer", stamp);
        PlayerPrefs::SetInt("DayCount", 5);
        OpenMenu(false, true);
        PlayerPrefs::SetString("Initial_Timer", stamp);  // (OpenMenu leaves a due day as it is)
        Advance(1.05);
        EXPECT_EQ(PlayerPrefs::GetInt("DayCount"), 1) << stamp;
        EXPECT_EQ(gc()->coins, 0) << "announced, not paid";
    }
    // A stamp a week ahead of the clock.
    StoreCredits(0);
    PlayerPrefs::SetString("Initial_Timer",
                           Numbers::ToText(DailyLadder::ToBinary(Clock::Now() + std::chrono::hours(24 * 7))));
    PlayerPrefs::SetInt("DayCount", 5);
    PlayerPrefs::SetInt("DailyBonusUnclaimed", 0);
    Visit();
    EXPECT_TRUE(PopUpShown());
    EXPECT_EQ(PlayerPrefs::GetInt("DayCount"), 1);
}

TEST_F(DailyRewardTest, LeavingDuringThePopUpKeepsTheDayClaimableOnce) {
    StoreCredits(0);
    Visit();
    ASSERT_TRUE(PopUpShown());
    Load("GamePlay");  // left without claiming
    Visit();
    ASSERT_TRUE(PopUpShown()) << "the unclaimed day comes back the same day";
    EXPECT_EQ(PlayerPrefs::GetInt("DayCount"), 1) << "the ladder did not move on";
    Collect();
    EXPECT_EQ(gc()->coins, 4000);
    Visit();
    EXPECT_FALSE(PopUpShown());
}

TEST_F(DailyRewardTest, TheVideoClaimPaysFourTimesOnceAndASkippedVideoPaysNothing) {
    VideosAvailable();
    StoreCredits(0);
    SetClock("2026-03-10T10:00:00+00:00");
    Visit();
    Collect();  // day 1
    SetClock("2026-03-11T10:00:00+00:00");
    Visit();
    ASSERT_TRUE(PopUpShown());
    Collect("CollectDouble");
    ASSERT_TRUE(Active("Canvas/AdVideo"));
    ASSERT_TRUE(Tap("Canvas/AdVideo/Skip"));
    Advance(0.1);
    EXPECT_EQ(gc()->coins, 4000) << "skipped: nothing";
    EXPECT_FALSE(gc()->adForDailyBonus) << "and the purpose is gone";
    ASSERT_TRUE(PopUpShown()) << "the day can still be claimed";
    Advance(1.0);  // the next video loads
    Collect("CollectDouble");
    Advance(5.1);
    ASSERT_TRUE(Tap("Canvas/AdVideo/Close"));
    Advance(0.1);
    EXPECT_EQ(gc()->coins, 4000 + 16000) << "day 2 by video: 4 x 4,000";
    EXPECT_EQ(TextAt("Canvas/DailyBonusRewardPopup/Image/Amount"), "+8000 Credits");
    Advance(0.5);
    EXPECT_FALSE(PopUpShown());
    // A later video for the daily bonus pays nothing more.
    gc()->adForDailyBonus = true;
    gc()->DailyBonusAmount = 8000;
    AdsManager::Instance->HandleShowResult(AdsManager::rewardedVideoPlacement, Ads::ShowResult::Finished);
    EXPECT_EQ(gc()->coins, 20000);
}

}  // namespace
