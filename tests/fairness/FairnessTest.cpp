// The published draw function and the paytable's exact odds: known answers that docs/fairness.md
// reproduces in Python, the shape of the draws over many nonces, and the return to player
// checked against a simulation that uses nothing but the draw function.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "fairness/FairDraw.h"
#include "fairness/Paytable.h"
#include "game/PaytableOdds.h"
#include "game/Payouts.h"

namespace {

// Input and expected output of one draw. The draw is compared ball by ball in order, and the
// commitment must match as text.
struct KnownAnswer {
    const char* serverSeed;
    const char* clientSeed;
    std::uint64_t nonce;
    fairness::Draw draw;
    const char* commitment;
};

// Computed independently with the Python of docs/fairness.md.
const KnownAnswer kKnown[] = {
    {"server-seed",
     "client-seed",
     0,
     {37, 70, 14, 77, 32, 20, 58, 64, 19, 66, 27, 16, 65, 71, 48, 9, 36, 22, 74, 3},
     "91024ec49c5bec0b689e42892526320fce08337205c91de94c7a588c20d08eeb"},
    {"server-seed",
     "client-seed",
     1,
     {11, 37, 34, 17, 54, 79, 64, 66, 58, 75, 72, 60, 74, 40, 16, 51, 47, 69, 61, 6},
     "91024ec49c5bec0b689e42892526320fce08337205c91de94c7a588c20d08eeb"},
    {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
     "player",
     42,
     {56, 2, 23, 33, 20, 9, 7, 78, 51, 37, 59, 4, 11, 57, 48, 52, 17, 64, 79, 54},
     "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
    {"",
     "",
     0,
     {51, 43, 19, 23, 16, 73, 49, 9, 79, 33, 26, 52, 63, 18, 1, 29, 17, 59, 5, 20},
     "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
};

TEST(FairDraw, KnownAnswersAndCommitments) {
    // The commitment is made from the server seed alone, so the two "server-seed" rows share one
    // although nonces 0 and 1 give different draws.
    for (const auto& k : kKnown) {
        SCOPED_TRACE(std::string(k.serverSeed) + " / " + k.clientSeed + " / " + std::to_string(k.nonce));
        EXPECT_EQ(fairness::DrawNumbers(k.serverSeed, k.clientSeed, k.nonce), k.draw);
        EXPECT_EQ(fairness::Commitment(k.serverSeed), k.commitment);
        EXPECT_TRUE(fairness::Verify(k.draw, k.serverSeed, k.clientSeed, k.nonce));
    }
}

// Each check changes one thing and keeps the rest of row 0, so a failure names the input that
// Verify overlooks.
TEST(FairDraw, ATamperedSeedNonceOrDrawFailsVerification) {
    const auto& k = kKnown[0];
    // Only the case of the last letter differs here and only a trailing space in the next check,
    // so seeds must count byte for byte, without trimming or case folding.
    EXPECT_FALSE(fairness::Verify(k.draw, "server-seeD", k.clientSeed, k.nonce));
    EXPECT_FALSE(fairness::Verify(k.draw, k.serverSeed, "client-seed ", k.nonce));
    EXPECT_FALSE(fairness::Verify(k.draw, k.serverSeed, k.clientSeed, k.nonce + 1));
    // A copy, since the table is const. After the swap it starts 70, 37 instead of 37, 70: the
    // same set of numbers in another order.
    auto swapped = k.draw;
    std::swap(swapped[0], swapped[1]);  // the order of the balls is part of the draw
    EXPECT_FALSE(fairness::Verify(swapped, k.serverSeed, k.clientSeed, k.nonce));
}

TEST(FairDraw, DrawsAreTwentyDistinctNumbersSpreadEvenly) {
    constexpr int kGames = 20000;
    // 81 slots let a ball number be its own index. Slot 0 stays empty and the statistic below
    // starts at 1.
    std::array<int, 81> count{};
    std::array<int, 81> first{};
    for (int n = 0; n < kGames; ++n) {
        const auto d = fairness::DrawNumbers("uniformity", "check", static_cast<std::uint64_t>(n));
        // The set drops duplicates and sorts, so its size proves the balls distinct and its two
        // ends are the lowest and highest ball.
        std::set<int> seen(d.begin(), d.end());
        // These are ASSERTs because the numbers index the count arrays next; a ball outside 1 to
        // 80 must end the test before that.
        ASSERT_EQ(seen.size(), 20u);
        ASSERT_GE(*seen.begin(), 1);
        ASSERT_LE(*seen.rbegin(), 80);
        for (int v : d) ++count[v];
        // The first ball is counted on its own, because a bias tied to the position in the draw
        // could cancel out in the totals of all twenty.
        ++first[d[0]];
    }
    // Chi-square with 79 degrees of freedom; 124.8 is the 0.1 % critical value.
    auto chi = [](const std::array<int, 81>& c, double expected) {
        double s = 0;
        // With 5,000 expected, a number seen 5,100 times adds 100 * 100 / 5,000 = 2 to the sum.
        for (int v = 1; v <= 80; ++v) s += (c[v] - expected) * (c[v] - expected) / expected;
        return s;
    };
    // Expected are 20,000 * 20 / 80 = 5,000 per number here and 250 for the first ball. Balls of
    // one game cannot repeat, which narrows the spread: this sum averages about 60 rather than 79,
    // so the limit is looser here than for the first ball. The seeds are fixed, so the result is
    // the same on every run.
    EXPECT_LT(chi(count, kGames * 20.0 / 80.0), 124.8);
    EXPECT_LT(chi(first, kGames / 80.0), 124.8);
}

TEST(FairDraw, FreshSeedsAreLongAndDifferent) {
    const auto a = fairness::NewSeed(), b = fairness::NewSeed();
    EXPECT_EQ(a.size(), 64u);
    EXPECT_NE(a, b);
}

TEST(PaytableOdds, HitProbabilitiesSumToOne) {
    for (int spots = 1; spots <= 10; ++spots) {
        double sum = 0;
        // 0 to spots covers every possible outcome, so the probabilities must add up to 1.
        for (int h = 0; h <= spots; ++h) sum += PaytableOdds::HitProbability(spots, h);
        EXPECT_NEAR(sum, 1.0, 1e-12) << spots;
    }
    // Impossible hit counts give exactly 0, whether above the number of spots or negative.
    EXPECT_EQ(PaytableOdds::HitProbability(4, 5), 0.0);
    EXPECT_EQ(PaytableOdds::HitProbability(4, -1), 0.0);
}

// Returns a copy of the row for 1 to 10 spots; other values would index outside the array. Entry h
// - 1 pays for h hits, and zero hits has no entry.
std::vector<int> RowOf(const Payouts& p, int spots) {
    const std::vector<int>* rows[] = {&p.valuesPayout1, &p.valuesPayout2, &p.valuesPayout3, &p.valuesPayout4,
                                      &p.valuesPayout5, &p.valuesPayout6, &p.valuesPayout7, &p.valuesPayout8,
                                      &p.valuesPayout9, &p.valuesPayout10};
    return *rows[spots - 1];
}

TEST(PaytableOdds, TheServersPaytableIsTheGames) {
    Payouts p;
    for (int spots = 1; spots <= 10; ++spots) {
        const auto row = RowOf(p, spots);
        // The size is asserted first because the inner loop indexes the row up to spots - 1.
        ASSERT_EQ(row.size(), static_cast<size_t>(spots));
        for (int hits = 1; hits <= spots; ++hits)
            EXPECT_EQ(fairness::Multiplier(spots, hits), row[static_cast<size_t>(hits - 1)]) << spots << "/" << hits;
        EXPECT_EQ(fairness::Multiplier(spots, 0), 0);
    }
}

TEST(PaytableOdds, ReturnOfTheGamesPaytable) {
    // The exact returns, computed independently from the binomial coefficients.
    const std::pair<int, double> expected[] = {
        {4, 0.41626095423563775}, {5, 0.6689829158183589},  {6, 0.26831712591206264}, {7, 0.44235374615121453},
        {8, 0.3050971355115624},  {9, 0.25632450444311033}, {10, 0.4004792763907884}};
    Payouts p;
    for (auto [spots, rtp] : expected) EXPECT_NEAR(PaytableOdds::ReturnToPlayer(spots, RowOf(p, spots)), rtp, 1e-12);
    EXPECT_EQ(PaytableOdds::ReturnToPlayerText(0.6689829158183589), "Return to player: 66.9 %");
    EXPECT_EQ(PaytableOdds::ReturnToPlayerText(0.0), "Return to player: 0.0 %");
    // Odds as shown: three significant digits below 1 in 100, whole and grouped above.
    const std::pair<double, const char*> chances[] = {
        {1.0, "1 in 1.00"},
        {1 / 9.996, "1 in 10.0"},
        {1 / 99.94, "1 in 99.9"},
        {1 / 99.96, "1 in 100"},
        {1 / 1380.4, "1 in 1,380"},
        {1 / 8911711.2, "1 in 8,911,711"},
        {0.0, "-"},
    };
    // 99.94 and 99.96 lie on either side of a rounding step: the second would round to 100.0 at
    // one decimal and must already appear as a whole number. A probability of 0 has no odds and
    // shows a dash.
    for (auto [p, text] : chances) EXPECT_EQ(PaytableOdds::ChanceText(p), text) << p;
}

TEST(PaytableOdds, ASimulationAgreesWithTheExactReturn) {
    Payouts p;
    for (int spots : {4, 8, 10}) {
        const auto row = RowOf(p, spots);
        const double rtp = PaytableOdds::ReturnToPlayer(spots, row);
        // The mean of the squared payout. Zero hits pays nothing and adds nothing, so the sum can
        // start at one hit, which is row[0].
        double second = 0;
        for (size_t k = 0; k < row.size(); ++k)
            second += PaytableOdds::HitProbability(spots, static_cast<int>(k) + 1) * row[k] * row[k];
        // Variance is the mean square less the squared mean; the return is that mean, for a stake
        // of 1.
        const double sd = std::sqrt(second - rtp * rtp);
        constexpr int kGames = 100000;
        double paid = 0;
        for (int n = 0; n < kGames; ++n) {
            // The player's spots are 1..spots; the draw is uniform, so any fixed choice will do.
            const auto d = fairness::DrawNumbers("simulation", std::to_string(spots), static_cast<std::uint64_t>(n));
            int hits = 0;
            // The comparison adds 1 for a ball among the player's spots. With 4 spots, a draw
            // holding 2 and 3 but neither 1 nor 4 gives two hits and pays row[1].
            for (int v : d) hits += v <= spots;
            // The guard keeps hits - 1 from going below the first entry. Balls are distinct, so
            // hits cannot exceed spots either.
            if (hits > 0) paid += row[hits - 1];
        }
        // Four standard errors: a fault in either computation shows far beyond that.
        EXPECT_NEAR(paid / kGames, rtp, 4 * sd / std::sqrt(double(kGames))) << spots << " spots";
    }
}

}  // namespace
