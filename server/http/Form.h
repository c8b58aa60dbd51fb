#pragma once
// Decoding of URL-encoded form fields with strict parsing: a value is accepted only when the
// whole text is a well-formed number of the expected kind, independent of the locale.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace keno::http {

/// The fields of one form post (first value of each name).
class Form {
public:
    Form() = default;
    explicit Form(std::map<std::string, std::string> fields) : fields_(std::move(fields)) {}
    /// The field's text, or empty text when it is absent.
    const std::string& Get(const std::string& name) const;
    bool Has(const std::string& name) const { return fields_.count(name) != 0; }

private:
    std::map<std::string, std::string> fields_;
};

/// Plain decimal digits, optionally with a leading '-', within [min, max].
std::optional<int64_t> ParseInteger(const std::string& text, int64_t min, int64_t max);

/// A non-negative or signed decimal number in plain or general/exponent form ("1234567",
/// "1.234568E+07", "250.75"); '.' or ',' as the decimal separator, since the game writes numbers
/// with the device's separator. No spaces, signs other than a leading '-', NaN or infinity.
std::optional<double> ParseDecimal(const std::string& text, bool allowNegative);

}  // namespace keno::http
