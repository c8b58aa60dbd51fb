#pragma once
#include <string>

namespace keno::tournament {

/// A display name as stored: valid UTF-8 only, control characters (C0, DEL, C1, line and
/// paragraph separators) and format characters (Unicode category Cf) removed,
/// surrounding spaces trimmed, cut to `maxChars` code points.
std::string CleanName(const std::string& raw, size_t maxChars);

/// Number of UTF-8 code points (invalid bytes count as one each).
size_t CodePoints(const std::string& s);

/// A file name that stays inside its folder: [A-Za-z0-9._-], not starting with '.', <= 128.
bool SafeFileName(const std::string& name);

}  // namespace keno::tournament
