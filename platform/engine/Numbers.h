#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// Number <-> text conversions that never depend on the machine's locale: '.' as the decimal
/// point, no grouping, and the shortest text that reads back to exactly the same value.
namespace Numbers {
std::string ToText(double value);
std::string ToText(float value);
std::string ToText(int64_t value);
/// Strict parse of a whole text: optional sign, digits, optional fraction and exponent.
/// Leading/trailing spaces, "inf", "nan" and trailing garbage are refused.
std::optional<double> ParseDouble(std::string_view text);
std::optional<int64_t> ParseInt(std::string_view text);
/// Converts to a 64-bit integer, clamping out-of-range values and mapping NaN to 0.
int64_t ClampToInt64(double value);
}  // namespace Numbers
