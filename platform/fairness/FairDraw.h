#pragma once
// The published draw function: 20 distinct numbers of 1..80 from a server seed, a client seed
// and a nonce, so that anyone holding the three can recompute a game's draw. docs/fairness.md
// states it step by step with an example in a few lines of Python; change nothing here without
// changing that page, the known-answer tests and every stored game that relies on it.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace fairness {

constexpr int kDrawCount = 20;
constexpr int kPoolSize = 80;

using Draw = std::array<int, kDrawCount>;

/// The draw of (serverSeed, clientSeed, nonce), in the order the balls fall.
Draw DrawNumbers(std::string_view serverSeed, std::string_view clientSeed, std::uint64_t nonce);

/// The commitment published before any game of a seed: lower-case hex SHA-256 of the seed text.
std::string Commitment(std::string_view serverSeed);

/// Lower-case hex HMAC-SHA256(key, message), the building block of the draw.
std::string HmacSha256Hex(std::string_view key, std::string_view message);

/// A fresh secret seed: 32 bytes from the operating system's secure random source, as 64
/// lower-case hex characters. Empty if that source fails (the caller must not go on then).
std::string NewSeed();

/// Whether `draw` is the draw of (serverSeed, clientSeed, nonce).
bool Verify(const Draw& draw, std::string_view serverSeed, std::string_view clientSeed, std::uint64_t nonce);

}  // namespace fairness
