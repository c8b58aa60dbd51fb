#pragma once
// Secrets for sign-in: random tokens from the kernel, kept only as hashes, compared in constant
// time.

#include <string>

namespace keno::backend {

/// 32 random bytes as 43 characters of base64url (no padding).
std::string RandomToken();
/// `n` random characters of A-Z a-z 0-9: player ids.
std::string RandomId(size_t n = 24);
/// SHA-256 of `text`, as 64 lower-case hex digits.
std::string Sha256Hex(const std::string& text);
/// HMAC-SHA256 of `text` under `key`, as 64 lower-case hex digits.
std::string HmacSha256Hex(const std::string& key, const std::string& text);
/// Equal contents, in time that depends only on the lengths.
bool ConstantTimeEqual(const std::string& a, const std::string& b);
/// A token as the sign-in routes hand them out (so that malformed ones never reach the store).
bool WellFormedToken(const std::string& t);

}  // namespace keno::backend
