/*
 * Takes the daily ladder from stored state to payout: a second after the start the day check reads
 * the time stamp and day count, lets the date rules decide, stores the outcome and raises
 * giveReward, and a later Claim settles the announced day. The stamp, the count and the unclaimed
 * day live in PlayerPrefs, so they outlast the component. The unclaimed day must be stored before
 * giveReward is raised, because Claim refuses a day without that record. While a video runs,
 * waitingForVideo_ holds the pop-up and blocks further claims until videoEnded arrives.
 */
#include "DailyLoginReward.h"

#include <chrono>
#include <ctime>
#include <nlohmann/json.hpp>

#include "engine/Log.h"
#include "engine/Numbers.h"
#include "engine/Prefs.h"
#include "player/GameController.h"
#include "progression/AdsManager.h"
#include "shell/MainMenu.h"
#include "shell/PopUp.h"
#include "ui/Ui.h"

namespace DailyLadder {

namespace {
// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(CivilDate d) {
    using namespace std::chrono;
    return sys_days{year{d.year} / month{d.month} / day{d.day}}.time_since_epoch().count();
}
constexpr int64_t kLocalKind = static_cast<int64_t>(UINT64_C(0x8000000000000000));
constexpr int64_t kTicksMask = INT64_C(0x3FFFFFFFFFFFFFFF);
// Ticks from 0001-01-01 to 1970-01-01: 719162 days of 864000000000 ticks. Added when writing,
// subtracted when reading.
constexpr int64_t kUnixEpochTicks = INT64_C(621355968000000000);
constexpr int64_t kMaxTicks = INT64_C(3155378975999999999);  // 9999-12-31 23:59:59.9999999
}  // namespace

// Counts calendar dates, not elapsed hours: a login at 23:59 and another at 00:01 are one day
// apart.
int64_t DaysBetween(CivilDate a, CivilDate b) { return DaysFromCivil(b) - DaysFromCivil(a); }

Decision Decide(std::optional<CivilDate> last, CivilDate today, int storedDay) {
    Decision restart;
    restart.announce = 1;
    restart.storedDay = 1;
    restart.stamp = true;
    if (!last) return restart;
    const int64_t days = DaysBetween(*last, today);
    if (days == 0) {
        // The defaults stand for "change nothing": announce 0, storedDay -1 and no new stamp.
        Decision none;
        none.sameDay = true;
        return none;
    }
    // Only the next calendar day continues the ladder, and only from a day it can hold.
    if (days != 1 || storedDay < 0 || storedDay > 6) return restart;
    Decision next;
    next.announce = storedDay + 1;
    // A stored 6 announces day 7 and stores 0; on the following day that 0 announces day 1.
    next.storedDay = next.announce >= 7 ? 0 : next.announce;
    next.stamp = true;
    return next;
}

CivilDate LocalDate(Clock::TimePoint when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm tm{};
    localtime_r(&t, &tm);
    // std::tm counts years from 1900 and months from 0, hence the two corrections.
    return {tm.tm_year + 1900, static_cast<unsigned>(tm.tm_mon + 1), static_cast<unsigned>(tm.tm_mday)};
}

int64_t ToBinary(Clock::TimePoint when) {
    using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10000000>>;
    const int64_t ticks = std::chrono::duration_cast<Ticks>(when.time_since_epoch()).count() + kUnixEpochTicks;
    return kLocalKind | (ticks & kTicksMask);
}

std::optional<Clock::TimePoint> FromBinary(int64_t value) {
    if (value == 0) return std::nullopt;
    // Shifted as unsigned so that no sign bits come in: bit 63 set and bit 62 clear give exactly
    // 2, the kind ToBinary writes.
    const auto kind = static_cast<uint64_t>(value) >> 62;
    if (kind != 2) return std::nullopt;
    const int64_t ticks = value & kTicksMask;
    if (ticks > kMaxTicks) return std::nullopt;
    using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10000000>>;
    return Clock::TimePoint(std::chrono::duration_cast<Clock::TimePoint::duration>(Ticks(ticks - kUnixEpochTicks)));
}

}  // namespace DailyLadder

void DailyLoginReward::Start() {
    Invoke("GetDayCountForDailyLogin", 1.0, [this] { GetDayCountForDailyLogin(); });
    videoSub_ = AdsManager::videoEnded.Subscribe([this](AdsManager::Purpose purpose, bool finished) {
        if (purpose != AdsManager::Purpose::DailyBonus || !waitingForVideo_) return;
        PopUp* pop = waitingForVideo_;
        waitingForVideo_ = nullptr;
        if (finished) {
            pop->DisableObject();
            return;
        }
        // Not watched to the end: the day can still be claimed, either way.
        for (const char* b : {"Image/Collect", "Image/CollectDouble"})
            if (GameObject* o = pop->gameObject->Find(b))
                if (auto* btn = o->GetComponent<Button>()) btn->interactable = true;
    });
}

// The event is static and outlives this component, while the handler captures this; the
// subscription has to end here.
void DailyLoginReward::OnDestroy() { videoSub_.Reset(); }

// Sets lastDay only on success and leaves it untouched otherwise. A missing key reads as "0",
// which is the normal first run and therefore gives no warning.
bool DailyLoginReward::ReadTimestamp(const std::string& key) {
    const std::string text = PlayerPrefs::GetString(key, "0");
    const auto value = Numbers::ParseInt(text);
    if (!value) {
        Log::Warning("The daily reward's time stamp could not be read; the ladder starts again");
        return false;
    }
    const auto when = DailyLadder::FromBinary(*value);
    if (!when) {
        if (*value != 0) Log::Warning("The daily reward's time stamp could not be read; the ladder starts again");
        return false;
    }
    lastDay = *when;
    return true;
}

// Stores whatever lastDay holds, so the caller sets lastDay first.
void DailyLoginReward::WriteTimestamp(const std::string& key) {
    const std::string text = Numbers::ToText(DailyLadder::ToBinary(lastDay));
    GameController::WriteCloud(initialTimer, text);
    PlayerPrefs::SetString(key, text);
    PlayerPrefs::Save();
}

void DailyLoginReward::SetDayCountIndex(const std::string& key, int count) {
    GameController::WriteCloud(dayCount, count);
    PlayerPrefs::SetInt(key, count);
    PlayerPrefs::Save();
}

int DailyLoginReward::GetDayCountIndex(const std::string& key) const { return PlayerPrefs::GetInt(key, 0); }

int DailyLoginReward::UnclaimedDay() {
    const int d = PlayerPrefs::GetInt(unclaimedKey, 0);
    return d >= 1 && d <= 7 ? d : 0;
}

// The lower bound matters: without it day 0 would equal the "nothing unclaimed" answer and count
// as claimable.
bool DailyLoginReward::IsClaimable(int day) { return day >= 1 && UnclaimedDay() == day; }

void DailyLoginReward::MarkClaimed() {
    PlayerPrefs::SetInt(unclaimedKey, 0);
    PlayerPrefs::Save();
}

void DailyLoginReward::GetDayCountForDailyLogin() {
    Log::Info("Inside the Daily Login");
    const Clock::TimePoint now = Clock::Now();
    std::optional<CivilDate> last;
    if (ReadTimestamp(initialTimer)) last = DailyLadder::LocalDate(lastDay);
    const auto d = DailyLadder::Decide(last, DailyLadder::LocalDate(now), GetDayCountIndex(dayCount));
    if (d.sameDay) {
        // Announced earlier today but not claimed (the player left the pop-up): still due.
        if (const int day = UnclaimedDay()) {
            dayCountIndex = day;
            giveReward(day, basePriceDailyReward);
        }
        return;
    }
    if (d.announce == 0) return;
    dayCountIndex = d.announce;
    lastDay = now;
    WriteTimestamp(initialTimer);
    // The claim is recorded as due before anyone hears of it, so it survives leaving the screen.
    PlayerPrefs::SetInt(unclaimedKey, dayCountIndex);
    // The save inside this call also flushes the unclaimed day set just before it.
    SetDayCountIndex(dayCount, d.storedDay);
    giveReward(dayCountIndex, basePriceDailyReward);
}

void DailyLoginReward::CheckForDailyReawrd() {
    int day = UnclaimedDay();
    if (day == 0) {
        // Nothing due: show where the ladder stands (a finished week shows its seventh day).
        day = GetDayCountIndex(dayCount);
        // Decide stores 0 only after day 7, so 0 with a readable stamp means a finished week.
        // Without a stamp the day stays 0 and is announced as 0.
        if (day == 0 && ReadTimestamp(initialTimer)) day = 7;
    }
    dayCountIndex = day;
    giveReward(dayCountIndex, basePriceDailyReward);
}

void DailyLoginReward::Claim(PopUp& popup, bool withVideo) {
    const int amount = popup.dailyLoginRewardAmount;
    // Stops a second tap during a video, a pop-up without an amount, and a day that was already
    // claimed or never announced.
    if (waitingForVideo_ || amount <= 0 || !IsClaimable(popup.dailyBonusDayIndex)) return;
    MainMenu* menu = MainMenu::Current();
    // With no video ready, a video claim falls through to the plain payout below.
    if (withVideo && AdsManager::isRewardedVideoReady()) {
        if (auto* gc = GameController::Instance) gc->DailyBonusAmount = 2 * amount;
        // The buttons rest while the video plays; it pays (once) when watched to the end.
        for (const char* b : {"Image/Collect", "Image/CollectDouble"})
            if (GameObject* o = popup.gameObject->Find(b))
                if (auto* btn = o->GetComponent<Button>()) btn->interactable = false;
        // Set before the request, so that an end reported during the call already finds its
        // pop-up.
        waitingForVideo_ = &popup;
        AdsManager::Request(AdsManager::Purpose::DailyBonus);
        return;
    }
    // The record is cleared before the coins are added, so a repeated claim finds nothing due. An
    // amount of 2000 pays 4000 here.
    MarkClaimed();
    if (menu) {
        menu->UpdateCoin(2.0 * amount);
        menu->ShowDailyBonusRewardCollectPopup(amount);
    } else if (auto* gc = GameController::Instance) {
        // Without a main menu the coins go straight to the controller and no collect pop-up is
        // shown.
        gc->UpdateCoin(2.0 * amount);
    }
    popup.DisableObject();
}

void DailyLoginReward::Inspect(nlohmann::json& out) const {
    out["dayCountIndex"] = dayCountIndex;
    out["DayCount"] = GetDayCountIndex(dayCount);
    out["unclaimedDay"] = UnclaimedDay();
}
