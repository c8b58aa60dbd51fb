#pragma once
#include <chrono>
#include <optional>
#include <string>

/// The texts of the tournament screens that need no engine: places, initials, countdowns.
namespace TournamentFormats {

/// A place as an English ordinal: 1st, 2nd, 3rd, 4th, 11th, 12th, 13th, 21st, 22nd, 101st, 111th.
std::string Ordinal(int place);

/// A player's initial: the first Unicode code point of the name (a whole UTF-8 sequence, never
/// half of one), upper-cased when it is an ASCII letter; empty for an empty name. A name that
/// starts with a broken sequence gives "?".
std::string Initial(const std::string& name);

/// A service time stamp "YYYY-MM-DD HH:MM:SS" (also with a "T"), read as UTC.
std::optional<std::chrono::system_clock::time_point> ParseUtc(const std::string& text);

/// The row countdown for `remaining` seconds: "{days}days {hh}hrs {mm}mins", seconds dropped.
std::string Countdown(long long remainingSeconds);

/// The end of a tournament in the player's local time, "ends DD Mon HH:MM".
std::string LocalEnd(std::chrono::system_clock::time_point end);

}  // namespace TournamentFormats
