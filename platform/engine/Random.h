#pragma once
#include <cstdint>

/// The engine-wide pseudo-random source. Seedable for tests and scripted runs; every draw is
/// exactly uniform (rejection sampling, no modulo bias) and the same seed gives the same
/// sequence on every machine.
class Random {
public:
    /// A whole number in [minInclusive, maxExclusive); returns minInclusive for an empty range.
    static int Range(int minInclusive, int maxExclusive);
    /// A float in [minInclusive, maxInclusive].
    static float Range(float minInclusive, float maxInclusive);
    static void Seed(uint64_t seed);
    /// Seeds from the operating system's entropy.
    static void SeedFromEntropy();
    static uint64_t NextU64();

private:
    static uint64_t state_[4];
};
