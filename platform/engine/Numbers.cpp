/*
 * Converts numbers to text and back with to_chars and from_chars, which ignore the locale. Writing
 * picks plain or exponent form by magnitude, while reading a double first checks the text against
 * a small grammar and then lets from_chars compute the value. Input that is refused gives nullopt.
 */
#include "Numbers.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace Numbers {

std::string ToText(double value) {
    if (std::isnan(value)) return "0";
    // Small values are the long ones in fixed form: 5e-324 takes 326 characters, so 400 leaves
    // room for it and a sign.
    char buf[400];
    // Plain digits (no exponent) for everything an amount can be; the exponent form only
    // for magnitudes no balance reaches.
    auto fmt = std::fabs(value) < 1e21 ? std::chars_format::fixed : std::chars_format::general;
    auto res = std::to_chars(buf, buf + sizeof buf, value, fmt);
    return std::string(buf, res.ptr);
}

std::string ToText(float value) {
    if (std::isnan(value)) return "0";
    char buf[400];
    auto fmt = std::fabs(value) < 1e21f ? std::chars_format::fixed : std::chars_format::general;
    auto res = std::to_chars(buf, buf + sizeof buf, value, fmt);
    return std::string(buf, res.ptr);
}

std::string ToText(int64_t value) { return std::to_string(value); }

// Walks sign, digits, fraction and exponent with one index and accepts only if it ends exactly at
// the end. At least one digit is needed on either side of the point, so "5." and ".5" pass while
// "." and "1e" fail.
static bool LooksNumeric(std::string_view t) {
    if (t.empty()) return false;
    size_t i = 0;
    if (t[i] == '+' || t[i] == '-') ++i;
    bool digits = false;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
        ++i;
        digits = true;
    }
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
            ++i;
            digits = true;
        }
    }
    if (!digits) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        bool exp = false;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
            ++i;
            exp = true;
        }
        if (!exp) return false;
    }
    return i == t.size();
}

std::optional<double> ParseDouble(std::string_view text) {
    if (!LooksNumeric(text)) return std::nullopt;
    std::string_view t = text;
    // from_chars does not accept a leading plus, so it is dropped here.
    if (t.front() == '+') t.remove_prefix(1);
    double v = 0;
    auto res = std::from_chars(t.data(), t.data() + t.size(), v);
    // A text such as 1e999 passes the grammar but is out of range for a double, which ec reports.
    if (res.ec != std::errc() || res.ptr != t.data() + t.size()) return std::nullopt;
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<int64_t> ParseInt(std::string_view text) {
    std::string_view t = text;
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    if (t.empty()) return std::nullopt;
    int64_t v = 0;
    auto res = std::from_chars(t.data(), t.data() + t.size(), v);
    // Overflow, as with 9223372036854775808, sets ec; a leftover, such as ".5" in "1.5", leaves
    // ptr short of the end.
    if (res.ec != std::errc() || res.ptr != t.data() + t.size()) return std::nullopt;
    return v;
}

int64_t ClampToInt64(double value) {
    if (std::isnan(value)) return 0;
    // 2^63 is exactly representable; anything at or above it clamps.
    constexpr double kMax = 9223372036854775808.0;
    if (value >= kMax) return std::numeric_limits<int64_t>::max();
    // The test is strict because -2^63 itself fits. Both limits must be checked before the cast,
    // which is undefined out of range; within range it truncates toward zero, so -2.7 gives -2.
    if (value < -kMax) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

}  // namespace Numbers
