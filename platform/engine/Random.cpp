/*
 * Produces pseudo-random numbers from one shared static state, which Seed fills and NextU64
 * advances. Both Range forms draw from it, so each call shifts the sequence for later callers.
 */
#include "Random.h"

#include <random>

// xoshiro256** state, seeded through splitmix64.
uint64_t Random::state_[4] = {0x9E3779B97F4A7C15ull, 0xBF58476D1CE4E5B9ull, 0x94D049BB133111EBull,
                              0x2545F4914F6CDD1Dull};

// Advances x through the reference, so the four calls in Seed give four different words. Even seed
// 0 therefore avoids the all-zero state, from which xoshiro never leaves.
static uint64_t SplitMix(uint64_t& x) {
    uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

static inline uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

void Random::Seed(uint64_t seed) {
    for (auto& s : state_) s = SplitMix(seed);
}

void Random::SeedFromEntropy() {
    std::random_device rd;
    uint64_t seed = (static_cast<uint64_t>(rd()) << 32) ^ rd();
    Seed(seed);
}

uint64_t Random::NextU64() {
    const uint64_t result = Rotl(state_[1] * 5, 7) * 9;
    const uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = Rotl(state_[3], 45);
    return result;
}

int Random::Range(int minInclusive, int maxExclusive) {
    if (maxExclusive <= minInclusive) return minInclusive;
    // Widened before subtracting, since INT_MAX minus a negative minimum would overflow int.
    const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(maxExclusive) - minInclusive);
    // Reject the top sliver of the 64-bit range that would favour small results.
    const uint64_t limit = UINT64_MAX - (UINT64_MAX % span) - 1;
    // For span 10, UINT64_MAX ends in 5 and limit in 9, so 0..limit holds each remainder equally
    // often.
    uint64_t r;
    do {
        r = NextU64();
    } while (r > limit);
    return static_cast<int>(minInclusive + static_cast<int64_t>(r % span));
}

float Random::Range(float minInclusive, float maxInclusive) {
    // The top 53 bits fit a double exactly, giving a unit in [0, 1); only rounding can make the
    // result reach the maximum.
    double unit = static_cast<double>(NextU64() >> 11) / static_cast<double>(1ull << 53);
    return static_cast<float>(minInclusive + (maxInclusive - minInclusive) * unit);
}
