// The paytable's numbers and the tier rule, without the engine.
#include <gtest/gtest.h>

#include <cmath>

#include "game/Payouts.h"

namespace {

double Choose(int n, int k) {
    if (k < 0 || k > n) return 0;
    double r = 1;
    for (int i = 1; i <= k; ++i) r = r * (n - k + i) / i;
    return r;
}

/// The exact probability of `hits` hits among `spots` spots when 20 of 80 numbers are drawn.
double HitProbability(int spots, int hits) {
    return Choose(spots, hits) * Choose(80 - spots, 20 - hits) / Choose(80, 20);
}

const std::vector<int>& Column(const Payouts& p, int spots) {
    const std::vector<int>* all[] = {&p.valuesPayout1, &p.valuesPayout2, &p.valuesPayout3, &p.valuesPayout4,
                                     &p.valuesPayout5, &p.valuesPayout6, &p.valuesPayout7, &p.valuesPayout8,
                                     &p.valuesPayout9, &p.valuesPayout10};
    return *all[spots - 1];
}

}  // namespace

// The return to player of every playable spot count, from the hit distribution and the
// table's own multipliers. The expected figures were worked out once, exactly, from the
// published table; any changed entry moves its column's figure.
TEST(Paytable, ReturnToPlayerPerSpotCountMatchesThePublishedTable) {
    Payouts p;
    const double expected[11] = {0,
                                 0,
                                 0,
                                 0,
                                 0.416260954235638,
                                 0.668982915818359,
                                 0.268317125912063,
                                 0.442353746151215,
                                 0.305097135511562,
                                 0.256324504443110,
                                 0.400479276390788};
    for (int spots = 4; spots <= 10; ++spots) {
        const auto& col = Column(p, spots);
        ASSERT_EQ(col.size(), static_cast<size_t>(spots)) << "one entry per hit count, " << spots << " spots";
        double rtp = 0, total = HitProbability(spots, 0);
        for (int hits = 1; hits <= spots; ++hits) {
            rtp += HitProbability(spots, hits) * col[hits - 1];
            total += HitProbability(spots, hits);
        }
        EXPECT_NEAR(total, 1.0, 1e-12);
        EXPECT_NEAR(rtp, expected[spots], 1e-12) << spots << " spots";
    }
    // The columns nobody can play are there too, as the enlarged view and the map list them.
    EXPECT_EQ(p.valuesPayout1, (std::vector<int>{0}));
    EXPECT_EQ(p.valuesPayout2, (std::vector<int>{1, 4}));
    EXPECT_EQ(p.valuesPayout3, (std::vector<int>{0, 3, 5}));
}

TEST(Paytable, TierFollowsTheMultiplierAndNineHitsAreAlwaysJackpot) {
    struct Case {
        const char* what;
        int multiplier, hits;
        Payouts::WinTier tier;
    };
    const Case cases[] = {
        {"8 of 8 (700)", 700, 8, Payouts::JackpotTier},
        {"8 of 9 (100)", 100, 8, Payouts::Mega},
        {"8 of 10 (40)", 40, 8, Payouts::Mega},
        {"7 of 7 (100)", 100, 7, Payouts::Mega},
        {"4 of 4 (10)", 10, 4, Payouts::Big},
        {"5 of 6 (15)", 15, 5, Payouts::Huge},
        {"9 of 9 (1000)", 1000, 9, Payouts::JackpotTier},
        {"9 of 10 (600)", 600, 9, Payouts::JackpotTier},
        {"2 of 4 (1)", 1, 2, Payouts::Basic},
        {"multiplier 2", 2, 3, Payouts::Basic},
        {"multiplier 3", 3, 3, Payouts::Big},
        {"multiplier 11", 11, 5, Payouts::Huge},
        {"multiplier 25", 25, 5, Payouts::Huge},
        {"multiplier 26", 26, 6, Payouts::Mega},
        {"multiplier 250", 250, 8, Payouts::Mega},
        {"multiplier 251", 251, 8, Payouts::JackpotTier},
        {"9 hits with a small multiplier", 3, 9, Payouts::JackpotTier},
    };
    for (const Case& c : cases) {
        const Payouts::WinTier t = Payouts::TierFor(c.multiplier, c.hits);
        EXPECT_EQ(t.popUpIndex, c.tier.popUpIndex) << c.what;
        EXPECT_EQ(t.counterTier, c.tier.counterTier) << c.what;
    }
    // The pop-up order is Basic, Jackpot, Big, Huge, Mega; the counters run Basic .. Jackpot.
    EXPECT_EQ(Payouts::JackpotTier, (Payouts::WinTier{1, 4}));
    EXPECT_EQ(Payouts::Big, (Payouts::WinTier{2, 1}));
    EXPECT_EQ(Payouts::kJackpotShare, 0.05000000074505806);
}
