#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "engine/Clock.h"
#include "engine/Event.h"
#include "engine/GameObject.h"

class PopUp;

/// A calendar date of the local clock.
struct CivilDate {
    int year = 1970;
    unsigned month = 1;  ///< 1..12
    unsigned day = 1;    ///< 1..31
    bool operator==(const CivilDate&) const = default;
};

/// The rules of the seven-day ladder, apart from the screen and the store so that they can be
/// checked across any dates.
namespace DailyLadder {
/// What the day check does on a visit.
struct Decision {
    int announce = 0;      ///< the day to announce (1..7), 0 for none
    int storedDay = -1;    ///< the new "DayCount", -1 to leave it
    bool stamp = false;    ///< write today as the time of the last reward
    bool sameDay = false;  ///< today's reward was already announced
};
/// `last` is the date of the last announced reward (nothing when there is none or it could not
/// be read), `storedDay` the stored "DayCount". Consecutive calendar days climb the ladder; a
/// missed day, a date in the future or an unreadable state starts again at day 1; after day 7
/// the next consecutive day is day 1 again.
Decision Decide(std::optional<CivilDate> last, CivilDate today, int storedDay);
/// Whole days from `a` to `b` (negative when `b` is earlier).
int64_t DaysBetween(CivilDate a, CivilDate b);
/// The local calendar date of an instant.
CivilDate LocalDate(Clock::TimePoint when);
/// The stored binary form of a local date-time: bit 63 set (the local kind), bits 0..61 the
/// instant in 100-nanosecond ticks since 0001-01-01 00:00 UTC.
int64_t ToBinary(Clock::TimePoint when);
/// Reads the binary form back; nothing for 0, another kind or a value out of range.
std::optional<Clock::TimePoint> FromBinary(int64_t value);
}  // namespace DailyLadder

/// The daily login reward: decides once per visit of the main menu, one second after it
/// starts, whether a day of the ladder is due and announces it; the main menu shows the pop-up.
/// An announced day stays claimable until it is claimed, once, even across visits.
class DailyLoginReward : public Component {
public:
    /// Announces the day index to show and the base amount.
    static inline Event<int, int> giveReward;

    static constexpr const char* initialTimer = "Initial_Timer";
    static constexpr const char* dayCount = "DayCount";
    /// The announced day that has not been claimed yet (0: none).
    static constexpr const char* unclaimedKey = "DailyBonusUnclaimed";
    static constexpr int basePriceDailyReward = 2000;

    Clock::TimePoint lastDay{};
    int dayCountIndex = 0;

    void Start() override;
    void OnDestroy() override;
    std::string TypeName() const override { return "DailyLoginReward"; }
    void Inspect(nlohmann::json& out) const override;

    void GetDayCountForDailyLogin();
    void CheckForDailyReawrd();
    bool ReadTimestamp(const std::string& key);
    void WriteTimestamp(const std::string& key);
    void SetDayCountIndex(const std::string& key, int count);
    int GetDayCountIndex(const std::string& key) const;

    /// The day whose reward may still be claimed (0: none).
    static int UnclaimedDay();
    /// Whether the reward of `day` may be claimed now.
    static bool IsClaimable(int day);
    /// Records that the announced reward has been paid.
    static void MarkClaimed();

    /// The daily pop-up's claim: twice the day's reward, or with a video four times. Pays only
    /// for a day still unclaimed.
    void Claim(PopUp& popup, bool withVideo);

private:
    Subscription videoSub_;
    PopUp* waitingForVideo_ = nullptr;
};
