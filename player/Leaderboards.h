#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>

class GameController;

/// The six leaderboards the player's figures are reported to, by the names the game services
/// know them under, and the scores the player state store reports to them.
namespace Leaderboards {
inline constexpr const char* MOST_CREDITS = "Most Keno Credits Wins";
inline constexpr const char* CREDITS_TOTAL = "Credits Total";
inline constexpr const char* BIGGEST_WIN = "Biggest Win";
inline constexpr const char* BIGGEST_LOSS = "Biggest Loss";
inline constexpr const char* GAMES_WON_IN_ROW = "Games Won in Row";
inline constexpr const char* GAMES_PLAYED = "Games Played";

/// The six names in the order they are reported.
const std::array<const char*, 6>& Names();

/// A figure as a leaderboard score: its fraction dropped, a negative figure as 0, one beyond
/// the 64-bit range as the largest score; nothing for a figure that is not finite.
std::optional<int64_t> Score(double value);

/// The six figures of the player state store now, in the order of Names().
std::array<double, 6> Values(const GameController& gc);

/// Reports the six scores when the game services are signed in; does nothing otherwise (the
/// next trigger reports the values of that moment). Figures that are not finite are skipped.
void ReportAll(const GameController& gc);
}  // namespace Leaderboards
