#pragma once
// Exact odds of a keno game: 20 of 80 numbers are drawn, the player marks `spots` of them. The
// number of hits follows the hypergeometric distribution; the return to player of a paytable
// row is the sum over hit counts of probability times multiplier.

#include <string>
#include <vector>

namespace PaytableOdds {

/// Probability of exactly `hits` hits with `spots` marked numbers (0 outside 0..spots).
double HitProbability(int spots, int hits);

/// Expected return per unit bet of `multipliers` (entry k pays k + 1 hits; 0 hits pay nothing)
/// for `spots` marked numbers; e.g. 0.624 for 62.4 %.
double ReturnToPlayer(int spots, const std::vector<int>& multipliers);

/// "Return to player: 62.4 %", one decimal, whatever the machine's locale.
std::string ReturnToPlayerText(double rtp);

/// A probability as the odds a player reads: "1 in 3.86" (three significant digits below 100),
/// "1 in 1,380" (whole and grouped above), "-" for an impossible outcome. Locale-free.
std::string ChanceText(double probability);

}  // namespace PaytableOdds
