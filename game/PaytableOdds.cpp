/*
 * Computes keno chances from exact integer binomials and turns them into text. ChanceText and
 * ReturnToPlayerText build their digits from rounded integers, which keeps the machine's locale
 * out of the result. Counts outside the accepted range give probability 0 instead of an error.
 */
#include "game/PaytableOdds.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace PaytableOdds {
namespace {

constexpr int kPool = 80;
constexpr int kDrawn = 20;

/// Binomial coefficient, exact: every value used here is at most C(80, 20) < 2^62.
std::uint64_t Choose(int n, int k) {
    if (k < 0 || k > n) return 0;
    if (k > n - k) k = n - k;
    unsigned __int128 r = 1;
    // After step i, r is C(n - k + i, i), so each division is exact as long as the product comes
    // first: C(5, 2) runs 4, then 4 * 5 / 2 = 10.
    for (int i = 1; i <= k; ++i) r = r * static_cast<unsigned>(n - k + i) / static_cast<unsigned>(i);
    return static_cast<std::uint64_t>(r);
}

}  // namespace

double HitProbability(int spots, int hits) {
    if (spots < 0 || spots > kDrawn || hits < 0 || hits > spots) return 0.0;
    const long double ways =
        static_cast<long double>(Choose(spots, hits)) * static_cast<long double>(Choose(kPool - spots, kDrawn - hits));
    return static_cast<double>(ways / static_cast<long double>(Choose(kPool, kDrawn)));
}

double ReturnToPlayer(int spots, const std::vector<int>& multipliers) {
    double rtp = 0.0;
    for (size_t k = 0; k < multipliers.size(); ++k)
        rtp += HitProbability(spots, static_cast<int>(k) + 1) * multipliers[k];
    return rtp;
}

std::string ReturnToPlayerText(double rtp) {
    // snprintf with %f would follow LC_NUMERIC; build the digits by hand.
    const long tenths = std::lround(rtp * 1000.0);
    return "Return to player: " + std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " %";
}

std::string ChanceText(double probability) {
    if (!(probability > 0)) return "-";
    const double odds = 1.0 / probability;
    // The limits are rounding points: 9.996 would round to 10.00, so it is printed with one
    // decimal as 10.0.
    if (odds < 99.95) {
        // Three significant digits: 1.00 .. 9.99 with two decimals, 10.0 .. 99.9 with one.
        const int decimals = odds < 9.995 ? 2 : 1;
        const long scale = decimals == 2 ? 100 : 10;
        const long v = std::lround(odds * static_cast<double>(scale));
        std::string frac = std::to_string(v % scale);
        while (static_cast<int>(frac.size()) < decimals) frac.insert(frac.begin(), '0');
        return "1 in " + std::to_string(v / scale) + "." + frac;
    }
    std::string digits = std::to_string(std::llround(odds));
    // Commas go in from the right and stop before the front: 1380 becomes 1,380 and 326 stays
    // whole.
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<size_t>(i), ",");
    return "1 in " + digits;
}

}  // namespace PaytableOdds
