/*
 * Turns places, names and times into the texts of the tournament screens, without any shared
 * state. A service time stamp goes through ParseUtc to a time point, which LocalEnd prints in the
 * device's time zone. Countdown takes seconds the caller has already worked out.
 */
#include "tournament/TournamentFormats.h"

#include <cstdio>
#include <ctime>

namespace TournamentFormats {

std::string Ordinal(int place) {
    // Adding 100 keeps the result within 0 to 99 for negative places too. 111 gives 11 and keeps
    // "th"; 121 gives 21, then 1, so "st".
    const int mod100 = ((place % 100) + 100) % 100;
    const int mod10 = mod100 % 10;
    const char* suffix = "th";
    if (mod100 < 11 || mod100 > 13) {
        if (mod10 == 1) suffix = "st";
        if (mod10 == 2) suffix = "nd";
        if (mod10 == 3) suffix = "rd";
    }
    return std::to_string(place) + suffix;
}

std::string Initial(const std::string& name) {
    if (name.empty()) return "";
    // The first byte tells the length of the sequence; a byte that cannot start one leaves length
    // at 0.
    const auto lead = static_cast<unsigned char>(name[0]);
    size_t length = 0;
    if (lead < 0x80)
        length = 1;
    else if ((lead & 0xE0) == 0xC0 && lead >= 0xC2)
        length = 2;
    else if ((lead & 0xF0) == 0xE0)
        length = 3;
    else if ((lead & 0xF8) == 0xF0 && lead <= 0xF4)
        length = 4;
    // Tested before the loop, which would otherwise read past the end of a cut-off name.
    if (length == 0 || name.size() < length) return "?";
    for (size_t i = 1; i < length; ++i)
        if ((static_cast<unsigned char>(name[i]) & 0xC0) != 0x80) return "?";
    if (length == 1) {
        char c = name[0];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return std::string(1, c);
    }
    return name.substr(0, length);
}

std::optional<std::chrono::system_clock::time_point> ParseUtc(const std::string& text) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char sep = 0;
    int consumed = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d%n", &y, &mo, &d, &sep, &h, &mi, &s, &consumed) != 7)
        return std::nullopt;
    // consumed comes from %n, so text after the seconds, such as a "Z", is rejected.
    if ((sep != ' ' && sep != 'T') || static_cast<size_t>(consumed) != text.size()) return std::nullopt;
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60 || y < 1970) return std::nullopt;
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    // timegm reads the fields as UTC, where mktime would apply the device's time zone.
    const time_t t = ::timegm(&tm);
    return std::chrono::system_clock::from_time_t(t);
}

std::string Countdown(long long remaining) {
    if (remaining < 0) remaining = 0;
    // 93784 seconds give 1 day, 7384 / 3600 = 2 hours and 184 / 60 = 3 minutes: "1days 02hrs
    // 03mins".
    const long long days = remaining / 86400;
    const int hours = static_cast<int>(remaining % 86400 / 3600);
    const int minutes = static_cast<int>(remaining % 3600 / 60);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%llddays %02dhrs %02dmins", days, hours, minutes);
    return buf;
}

std::string LocalEnd(std::chrono::system_clock::time_point end) {
    const time_t t = std::chrono::system_clock::to_time_t(end);
    std::tm local{};
    ::localtime_r(&t, &local);
    static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char buf[64];
    std::snprintf(buf, sizeof buf, "ends %02d %s %02d:%02d", local.tm_mday, kMonths[local.tm_mon], local.tm_hour,
                  local.tm_min);
    return buf;
}

}  // namespace TournamentFormats
