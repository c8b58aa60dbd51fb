#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

/// The one-time value of a platform-vendor sign-in: a random text the game keeps, and its
/// SHA-256 digest, which goes with the sign-in request so the reply can be tied to it.

/// `length` characters drawn from a cryptographic random source over the alphabet
/// "0123456789ABCDEFGHIJKLMNOPQRSTUVXYZabcdefghijklmnopqrstuvwxyz-._" (64 characters, no "W").
/// Throws std::invalid_argument("Expected nonce to have positive length") for a length of 0
/// or less, and std::runtime_error when the system has no random source to give.
std::string GenerateRandomString(int length);

/// The SHA-256 digest of the nonce's UTF-8 bytes as lower-case hexadecimal (64 digits).
std::string GenerateSHA256NonceFromRawNonce(std::string_view rawNonce);

/// SHA-256 of a byte string.
std::array<uint8_t, 32> Sha256(std::string_view bytes);

/// Fills a buffer from the operating system's cryptographic random source (getrandom, else
/// /dev/urandom). Throws std::runtime_error when neither gives the bytes.
void CryptoRandomBytes(uint8_t* out, size_t count);
