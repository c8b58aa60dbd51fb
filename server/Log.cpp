/*
 * Turns times and request paths into text for the log and writes the log lines. UtcText and
 * ParseUtcText convert between Unix seconds and UTC text, and LogLine stamps its lines through
 * UtcText. LogLine writes its text as given, so a path has to pass through HidePlayerIds first.
 */
#include "server/Log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "server/backend/Crypto.h"

namespace keno {

std::string HidePlayerIds(const std::string& path, const std::string& key) {
    std::string out;
    size_t i = 0;
    bool afterUsers = false;
    // Runs up to and including path.size(), so the empty piece after a trailing slash is handled
    // too; the last piece moves i past the end.
    while (i <= path.size()) {
        size_t slash = path.find('/', i);
        if (slash == std::string::npos) slash = path.size();
        std::string segment = path.substr(i, slash - i);
        if (afterUsers && !segment.empty()) segment = "~" + backend::HmacSha256Hex(key, segment).substr(0, 12);
        // Tested on the replaced text: in users/users/x the second segment is hashed as an id, so
        // x is left as it is.
        afterUsers = segment == "users";
        out += segment;
        if (slash < path.size()) out += '/';
        i = slash + 1;
    }
    return out;
}

std::string UtcText(long long unixSeconds) {
    // Calendar arithmetic instead of gmtime_r: the C library takes its process-wide time-zone
    // lock even for UTC, and every leaderboard and history row formats several times.
    using namespace std::chrono;
    const sys_seconds t{seconds{unixSeconds}};
    // floor rounds down, not towards zero, so -1 gives 1969-12-31 with 23:59:59 left over.
    const auto day = floor<days>(t);
    const year_month_day ymd{day};
    const hh_mm_ss hms{t - day};
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02d:%02d:%02d", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                  static_cast<int>(hms.seconds().count()));
    return buf;
}

bool ParseUtcText(const std::string& s, long long& out) {
    int y, mo, d, h, mi, se;
    char sep;
    char tail[4] = {0};
    int n = std::sscanf(s.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d%3s", &y, &mo, &d, &sep, &h, &mi, &se, tail);
    if (n < 7 || (sep != ' ' && sep != 'T')) return false;
    // Seven fields mean nothing follows the seconds; an eighth is accepted only as a lone Z.
    if (n == 8 && std::string(tail) != "Z") return false;
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 60 || h < 0 || mi < 0 || se < 0) return false;
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = se;
    // timegm reads the fields as UTC, where mktime would apply the local time zone.
    out = static_cast<long long>(timegm(&tm));
    return true;
}

void LogLine(const std::string& level, const std::string& text) {
    static std::mutex m;
    auto now = std::chrono::system_clock::now();
    long long secs = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    std::lock_guard lock(m);
    std::fprintf(stderr, "%s %s %s\n", UtcText(secs).c_str(), level.c_str(), text.c_str());
    std::fflush(stderr);
}

}  // namespace keno
