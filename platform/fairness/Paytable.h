#pragma once
// The paytable's multipliers as plain data, for code that must price a drawn game without the
// game's screen (the server checks tournament wins against the draws it issued). The game's
// paytable panel holds the same numbers; a test keeps the two equal.

#include <array>

namespace fairness {

/// kMultipliers[spots - 1][hits - 1]: the multiplier for that many hits with that many spots.
inline constexpr std::array<std::array<int, 10>, 10> kMultipliers{{
    {0},
    {1, 4},
    {0, 3, 5},
    {0, 1, 4, 10},
    {0, 1, 3, 10, 40},
    {0, 0, 1, 3, 15, 50},
    {0, 0, 1, 3, 10, 30, 100},
    {0, 0, 0, 2, 5, 15, 75, 700},
    {0, 0, 0, 1, 3, 5, 20, 100, 1000},
    {0, 0, 0, 1, 3, 5, 20, 40, 600, 1500},
}};

/// The multiplier of `hits` hits with `spots` spots; 0 outside the table (0 hits pay nothing).
constexpr int Multiplier(int spots, int hits) {
    if (spots < 1 || spots > 10 || hits < 1 || hits > spots) return 0;
    return kMultipliers[static_cast<size_t>(spots - 1)][static_cast<size_t>(hits - 1)];
}

}  // namespace fairness
