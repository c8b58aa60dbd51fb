/*
 * Turns six player figures into whole-number scores and sends them in one pass. ReportAll gathers
 * the figures with Values, converts each with Score and pairs it with its board purely by index,
 * so Names and Values must keep the same order.
 */
#include "Leaderboards.h"

#include <cmath>
#include <limits>

#include "GameController.h"
#include "engine/Log.h"
#include "engine/Prefs.h"
#include "sdk/GameServices.h"

namespace Leaderboards {

const std::array<const char*, 6>& Names() {
    static const std::array<const char*, 6> names{MOST_CREDITS, CREDITS_TOTAL,    BIGGEST_WIN,
                                                  BIGGEST_LOSS, GAMES_WON_IN_ROW, GAMES_PLAYED};
    return names;
}

std::optional<int64_t> Score(double value) {
    // This test comes first because NaN fails both comparisons below and would reach the integer
    // cast, which is undefined for it.
    if (!std::isfinite(value)) return std::nullopt;
    if (value <= 0) return 0;
    // 2^63 is the first double past the range; everything below it converts exactly.
    if (value >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
    // 12345.9 becomes 12345, and 0.4 becomes 0.
    return static_cast<int64_t>(std::trunc(value));
}

std::array<double, 6> Values(const GameController& gc) {
    // The played count is read from the store without touching the controller's copy.
    return {static_cast<double>(PlayerPrefs::GetFloat("WIN_COINS", 0)),
            gc.coins,
            static_cast<double>(gc.GetBiggestWin()),
            static_cast<double>(gc.GetBiggestLoss()),
            static_cast<double>(gc.GetGamesWinInRow()),
            static_cast<double>(PlayerPrefs::GetInt("totalGamesPlayed", 1))};
}

void ReportAll(const GameController& gc) {
    if (!GameServices::IsInitialized()) return;
    GameServices::displayName = gc.PlayerName;
    const auto values = Values(gc);
    for (size_t i = 0; i < values.size(); ++i) {
        auto score = Score(values[i]);
        // Only this figure is dropped; the loop goes on with the remaining boards.
        if (!score) {
            Log::Warning(std::string("Leaderboard ") + Names()[i] + ": the figure is not a number, not reported");
            continue;
        }
        GameServices::ReportScore(*score, Names()[i]);
    }
}

}  // namespace Leaderboards
