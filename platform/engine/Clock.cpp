/*
 * Supplies the game's time and converts it to and from text. Now returns the fixed instant when
 * one is set and the system clock otherwise; fixed_ is the only state behind that choice. The
 * DateTime functions keep no state: ToText writes local time with its offset and Parse subtracts
 * that offset again, so an instant survives the round trip to the whole second.
 */
#include "Clock.h"

#include <cstdio>
#include <ctime>

std::optional<Clock::TimePoint> Clock::fixed_;

Clock::TimePoint Clock::Now() {
    if (fixed_) return *fixed_;
    return std::chrono::system_clock::now();
}

void Clock::Set(TimePoint when) { fixed_ = when; }

void Clock::Advance(double seconds) {
    if (!fixed_) return;
    *fixed_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(seconds));
}

void Clock::UseSystem() { fixed_.reset(); }
bool Clock::IsSet() { return fixed_.has_value(); }

namespace DateTime {

std::string ToText(Clock::TimePoint when) {
    // Rounds down rather than towards zero, so an instant before 1970 also lands on the start of
    // its own second.
    std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(when));
    std::tm local{};
    localtime_r(&t, &local);
    long off = local.tm_gmtoff;  // seconds east of UTC
    char sign = off < 0 ? '-' : '+';
    // The sign is printed apart, so the amount must be positive: -12600 gives '-', 3 hours and 30
    // minutes, "-03:30".
    if (off < 0) off = -off;
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, sign, off / 3600, (off % 3600) / 60);
    return buf;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
static long long DaysFromCivil(long long y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day last. 1970-01-01 becomes year 1969,
    // era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

static bool Digits(std::string_view s, size_t pos, size_t n, int& out) {
    if (pos + n > s.size()) return false;
    int v = 0;
    for (size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    out = v;
    return true;
}

std::optional<Clock::TimePoint> Parse(std::string_view s) {
    int Y, M, D, h, m, sec;
    // Both accepted forms have at least 20 characters, so the fixed positions up to s[19] can be
    // read below.
    if (s.size() < 20) return std::nullopt;
    if (!Digits(s, 0, 4, Y) || s[4] != '-' || !Digits(s, 5, 2, M) || s[7] != '-' || !Digits(s, 8, 2, D) ||
        s[10] != 'T' || !Digits(s, 11, 2, h) || s[13] != ':' || !Digits(s, 14, 2, m) || s[16] != ':' ||
        !Digits(s, 17, 2, sec))
        return std::nullopt;
    if (M < 1 || M > 12 || D < 1 || D > 31 || h > 23 || m > 59 || sec > 60) return std::nullopt;
    long offset = 0;
    if (s.size() == 20 && s[19] == 'Z') {
        offset = 0;
    } else if (s.size() == 25 && (s[19] == '+' || s[19] == '-') && s[22] == ':') {
        int oh, om;
        if (!Digits(s, 20, 2, oh) || !Digits(s, 23, 2, om) || oh > 23 || om > 59) return std::nullopt;
        offset = (oh * 3600L + om * 60L) * (s[19] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    long long days = DaysFromCivil(Y, static_cast<unsigned>(M), static_cast<unsigned>(D));
    // Local time minus its offset is UTC: 09:22:10+01:00 counts as 08:22:10.
    long long secs = days * 86400LL + h * 3600LL + m * 60LL + sec - offset;
    return Clock::TimePoint(std::chrono::seconds(secs));
}

Clock::TimePoint AddMinutes(Clock::TimePoint when, double minutes) {
    return when + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                      std::chrono::duration<double>(minutes * 60.0));
}

}  // namespace DateTime
