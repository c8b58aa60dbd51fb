/*
 * Looks up form fields and turns their text into numbers, checking the characters by hand before
 * std::from_chars converts them. Failure of any kind gives nullopt, without a reason.
 */
#include "server/http/Form.h"

#include <charconv>
#include <cmath>

namespace keno::http {

const std::string& Form::Get(const std::string& name) const {
    // Static, so the returned reference stays valid after the call.
    static const std::string empty;
    auto it = fields_.find(name);
    return it == fields_.end() ? empty : it->second;
}

std::optional<int64_t> ParseInteger(const std::string& text, int64_t min, int64_t max) {
    // The 19 characters include the sign; a 19-digit number can still exceed int64_t, which
    // from_chars reports below.
    if (text.empty() || text.size() > 19) return std::nullopt;
    size_t i = text[0] == '-' ? 1 : 0;
    if (i == text.size()) return std::nullopt;
    for (size_t k = i; k < text.size(); ++k)
        if (text[k] < '0' || text[k] > '9') return std::nullopt;
    int64_t v = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc{} || r.ptr != text.data() + text.size()) return std::nullopt;
    if (v < min || v > max) return std::nullopt;
    return v;
}

std::optional<double> ParseDecimal(const std::string& text, bool allowNegative) {
    if (text.empty() || text.size() > 40) return std::nullopt;
    std::string s = text;
    size_t i = 0;
    if (s[0] == '-') {
        if (!allowNegative) return std::nullopt;
        i = 1;
    }
    auto digits = [&](size_t& k) {
        size_t start = k;
        while (k < s.size() && s[k] >= '0' && s[k] <= '9') ++k;
        return k - start;
    };
    if (digits(i) == 0) return std::nullopt;
    if (i < s.size() && (s[i] == '.' || s[i] == ',')) {
        // from_chars knows only '.', so "250,75" is rewritten in the copy to "250.75".
        s[i] = '.';
        ++i;
        if (digits(i) == 0) return std::nullopt;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        size_t n = digits(i);
        // An exponent needs one to three digits: "1E+07" passes, "1E" does not.
        if (n == 0 || n > 3) return std::nullopt;
    }
    // Anything left over, such as a second separator in "1,234,567", rejects the whole text.
    if (i != s.size()) return std::nullopt;
    double v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc{} || r.ptr != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

}  // namespace keno::http
