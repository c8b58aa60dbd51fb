#pragma once
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

#include "GameFixture.h"
#include "engine/Clock.h"
#include "engine/Engine.h"
#include "engine/Numbers.h"
#include "engine/Prefs.h"
#include "player/GameController.h"
#include "progression/DailyLoginReward.h"
#include "sdk/Ads.h"
#include "shell/MainMenu.h"

/// The main menu of a returning player whose weekly bonus is not due, on a set wall clock,
/// with the advertising stand-in reset (no video until a test asks for one).
class MenuFixture : public GameFixture {
protected:
    void SetUp() override {
        // Dates are local: the tests' times are written in UTC, so the local clock is UTC.
        setenv("TZ", "UTC", 1);
        tzset();
        GameFixture::SetUp();
        Ads::ResetForTests();
        SetClock("2026-03-10T12:00:00+00:00");
    }
    void TearDown() override {
        Ads::ResetForTests();
        GameFixture::TearDown();
        Clock::UseSystem();
    }
    static void SetClock(const std::string& when) { Clock::Set(*DateTime::Parse(when)); }
    static void StoreCredits(double credits) { PlayerPrefs::SetString("coin", Numbers::ToText(credits)); }
    /// Opens the menu and runs its first frame; the weekly bonus counts as paid an hour ago
    /// unless `weeklyDue`, and today's daily bonus as collected unless `dailyDue`.
    void OpenMenu(bool weeklyDue = false, bool dailyDue = false) {
        if (!dailyDue) {
            PlayerPrefs::SetString("Initial_Timer", Numbers::ToText(DailyLadder::ToBinary(Clock::Now())));
            PlayerPrefs::SetInt("DayCount", 1);
            PlayerPrefs::SetInt("DailyBonusUnclaimed", 0);
        }
        Load("MainMenu");
        if (!weeklyDue) gc()->lastWeeklyRewardCollectedTime = DateTime::ToText(Clock::Now() - std::chrono::hours(1));
        Engine::Step(1.0 / 60);
    }
    MainMenu* menu() const { return MainMenu::Current(); }
    /// Videos that are ready after the stand-in's load time (and 5 s long).
    static void VideosAvailable() {
        Ads::Config().fill = Ads::Settings::Fill::Video;
        Ads::Config().videoSeconds = 5;
        Ads::Config().loadSeconds = 1;
    }
};
