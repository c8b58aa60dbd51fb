#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

/// The one wall clock every date-time stamp of the game reads. It follows the system clock
/// unless a test or the automation driver sets it; a set clock then moves only when advanced.
class Clock {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    static TimePoint Now();
    /// Fixes the clock at the given instant (it then moves only through Advance).
    static void Set(TimePoint when);
    /// Moves a set clock forward; does nothing while the clock follows the system.
    static void Advance(double seconds);
    /// Returns to the system clock.
    static void UseSystem();
    static bool IsSet();

private:
    static std::optional<TimePoint> fixed_;
};

/// The single text form of date-time stamps: ISO 8601 local time to the whole second with its
/// UTC offset, e.g. "2026-12-23T09:22:10+01:00". Stamps are compared as instants.
namespace DateTime {
std::string ToText(Clock::TimePoint when);
/// Reads the form above (also "Z" for UTC); anything else gives nothing.
std::optional<Clock::TimePoint> Parse(std::string_view text);
Clock::TimePoint AddMinutes(Clock::TimePoint when, double minutes);
}  // namespace DateTime
