#pragma once
// Operator log lines on stderr, one line each, with a UTC time stamp. Never given secrets.

#include <string>

namespace keno {

void LogLine(const std::string& level, const std::string& text);
inline void LogInfo(const std::string& t) { LogLine("info", t); }
inline void LogError(const std::string& t) { LogLine("error", t); }

/// The path with every player id (the key after a "users" key) replaced by "~" and 12 hex
/// digits of its HMAC under `key`: lines of one player can be followed, but the log no longer
/// holds what would let its reader act as that player.
std::string HidePlayerIds(const std::string& path, const std::string& key);

/// "YYYY-MM-DD HH:MM:SS" in UTC, the form every time in the replies uses.
std::string UtcText(long long unixSeconds);

/// Parses "YYYY-MM-DD HH:MM:SS" or "YYYY-MM-DDTHH:MM:SSZ" (UTC); false when malformed.
bool ParseUtcText(const std::string& text, long long& unixSeconds);

}  // namespace keno
