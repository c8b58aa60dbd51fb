// The expected return of the three bonus games, worked out from their draws and checked by a
// seeded simulation of the same draws. The figures are those of docs/bonus-games.md.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "bonus/DoubleNothingCard.h"
#include "bonus/DoubleNothingCoin.h"
#include "bonus/DoubleOrNothing.h"
#include "engine/Random.h"

namespace {

std::vector<CardFace> FullDeck() {
    std::vector<CardFace> deck;
    for (const char* s : {"spade", "club", "diamond", "heart"}) {
        auto suit = DoubleNothingCard::Suit(s);
        deck.insert(deck.end(), suit.begin(), suit.end());
    }
    return deck;
}

/// The chance of a right call, counted over every possible draw.
double ExactChance(int game) {
    if (game == 0) {  // the ball: 1 .. 98, the player calls even
        int right = 0;
        for (int n = 1; n <= 98; ++n) right += DoubleOrNothing::IsRight(n, true);
        return right / 98.0;
    }
    if (game == 1) {  // the coin: 0 .. 99, the player calls heads
        int right = 0;
        for (int n = 0; n <= 99; ++n) right += DoubleNothing_Coin::IsHeads(n);
        return right / 100.0;
    }
    // The cards: every ordered pair of two different cards; a tie is dealt again, so only the
    // pairs of different ranks count. The player picks the left card.
    const auto deck = FullDeck();
    long right = 0, dealt = 0;
    for (size_t l = 0; l < deck.size(); ++l)
        for (size_t r = 0; r < deck.size(); ++r) {
            if (l == r || DoubleNothingCard::Rank(deck[l]) == DoubleNothingCard::Rank(deck[r])) continue;
            ++dealt;
            right += DoubleNothingCard::IsRight(true, deck[l], deck[r]);
        }
    return static_cast<double>(right) / dealt;
}

/// One call of a game through its own draw.
bool SimulatedCall(int game, const std::vector<CardFace>& deck) {
    if (game == 0) return DoubleOrNothing::IsRight(DoubleOrNothing::DrawNumber(), true);
    if (game == 1) return DoubleNothing_Coin::IsHeads(DoubleNothing_Coin::DrawNumber());
    auto [l, r] = DoubleNothingCard::Deal(deck);
    return DoubleNothingCard::IsRight(true, l, r);
}

/// What collecting after k right calls pays on a stake of 1,000, through the game's own
/// multiplication and rounding.
double PaidAfter(int k) {
    double amount = 1000;
    int factor = 200;
    for (int i = 0; i < k; ++i, factor += 20) amount = DoubleNothingStake::Multiply(amount, factor);
    return amount;
}

TEST(ExpectedReturn, EachCallIsAFairHalfAndPlayingOnPaysMoreThanTheStakeOnAverage) {
    const auto deck = FullDeck();
    const char* names[] = {"ball", "coin", "cards"};
    for (int game = 0; game < 3; ++game) {
        SCOPED_TRACE(names[game]);
        const double p = ExactChance(game);
        EXPECT_DOUBLE_EQ(p, 0.5);
        Random::Seed(20261224 + game);
        const int calls = 200000;
        int right = 0;
        for (int i = 0; i < calls; ++i) right += SimulatedCall(game, deck);
        const double measured = static_cast<double>(right) / calls;
        // 4.5 standard deviations of a fair call over this many draws.
        EXPECT_NEAR(measured, p, 4.5 * std::sqrt(0.25 / calls));
        std::printf("%s: right calls %.4f (exact %.4f)\n", names[game], measured, p);

        // Playing for k right calls, then collecting: the stake comes back times the product of
        // the factors with chance p^k. The simulation plays whole games.
        for (int k = 0; k <= 4; ++k) {
            const double expected = std::pow(p, k) * PaidAfter(k) / 1000;
            const int games = 100000;
            double paid = 0;
            for (int g = 0; g < games; ++g) {
                bool lost = false;
                for (int c = 0; c < k && !lost; ++c) lost = !SimulatedCall(game, deck);
                if (!lost) paid += PaidAfter(k);
            }
            const double measuredReturn = paid / games / 1000;
            const double sd = PaidAfter(k) / 1000 * std::sqrt(std::pow(p, k) * (1 - std::pow(p, k)) / games);
            EXPECT_NEAR(measuredReturn, expected, 4.5 * sd + 1e-12) << k << " right calls";
            std::printf("%s: collect after %d: expected return %.4f, simulated %.4f\n", names[game], k, expected,
                        measuredReturn);
        }
    }
    EXPECT_DOUBLE_EQ(PaidAfter(2), 4400);
    EXPECT_DOUBLE_EQ(PaidAfter(4), 27456);
}

}  // namespace
