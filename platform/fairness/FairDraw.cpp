/*
 * Derives a draw from two seeds and a nonce so that it can be repeated exactly. ByteStream turns
 * the inputs into an endless run of HMAC bytes, and DrawNumbers uses those bytes to shuffle a pool
 * of numbers. Verify simply draws again and compares, so a change to byte order, message format or
 * skipping makes earlier draws fail.
 */
#include "fairness/FairDraw.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <numeric>

namespace fairness {
namespace {

std::string Hex(const unsigned char* bytes, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    // High half first, always two characters per byte: 10 becomes "0a".
    for (size_t i = 0; i < n; ++i) {
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 0xf]);
    }
    return out;
}

/// The byte stream of the draw: HMAC-SHA256(serverSeed, "client:nonce:round") for round 0, 1, 2,
/// ..., each block's 32 bytes in order.
class ByteStream {
public:
    ByteStream(std::string_view key, std::string_view clientSeed, std::uint64_t nonce)
        : key_(key), prefix_(std::string(clientSeed) + ":" + std::to_string(nonce) + ":") {}

    unsigned char Next() {
        // Both start at 0, so the first call fills the block; after that a refill comes every 32
        // bytes. With client seed "abc" and nonce 7 the messages are "abc:7:0", "abc:7:1" and so
        // on.
        if (pos_ == len_) Refill();
        return block_[pos_++];
    }

private:
    void Refill() {
        const std::string message = prefix_ + std::to_string(round_++);
        len_ = 0;
        HMAC(EVP_sha256(), key_.data(), static_cast<int>(key_.size()),
             reinterpret_cast<const unsigned char*>(message.data()), message.size(), block_, &len_);
        pos_ = 0;
    }

    std::string key_;
    std::string prefix_;
    std::uint64_t round_ = 0;
    unsigned char block_[EVP_MAX_MD_SIZE] = {};
    unsigned int len_ = 0;
    unsigned int pos_ = 0;
};

}  // namespace

Draw DrawNumbers(std::string_view serverSeed, std::string_view clientSeed, std::uint64_t nonce) {
    std::array<int, kPoolSize> pool;
    std::iota(pool.begin(), pool.end(), 1);
    ByteStream bytes(serverSeed, clientSeed, nonce);
    // A partial Fisher-Yates shuffle; each index comes from one byte, and bytes at or above the
    // largest multiple of the range are skipped, so every remaining number is equally likely.
    for (int i = 0; i < kDrawCount; ++i) {
        // In the first step range is 80 and limit 240, so bytes 240 to 255 are skipped; a byte of
        // 200 gives 200 % 80 = 40 and swaps pool[40], the number 41, to the front. Slots before i
        // are never touched again, which keeps the numbers distinct.
        const unsigned range = static_cast<unsigned>(kPoolSize - i);
        const unsigned limit = 256 - 256 % range;
        unsigned b = bytes.Next();
        while (b >= limit) b = bytes.Next();
        std::swap(pool[i], pool[i + b % range]);
    }
    Draw out;
    std::copy(pool.begin(), pool.begin() + kDrawCount, out.begin());
    return out;
}

std::string Commitment(std::string_view serverSeed) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    // Hashes the seed's characters as given: a seed from NewSeed goes in as 64 hex characters, not
    // as the 32 bytes they encode.
    SHA256(reinterpret_cast<const unsigned char*>(serverSeed.data()), serverSeed.size(), digest);
    return Hex(digest, sizeof digest);
}

std::string HmacSha256Hex(std::string_view key, std::string_view message) {
    unsigned char out[EVP_MAX_MD_SIZE];
    // HMAC sets len to the digest size, 32 here, so only that part of the larger buffer is turned
    // into text.
    unsigned int len = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
         message.size(), out, &len);
    return Hex(out, len);
}

std::string NewSeed() {
    unsigned char bytes[32];
    // On failure the buffer holds no random data and must not become a seed.
    if (RAND_bytes(bytes, sizeof bytes) != 1) return {};
    return Hex(bytes, sizeof bytes);
}

bool Verify(const Draw& draw, std::string_view serverSeed, std::string_view clientSeed, std::uint64_t nonce) {
    // Compares position by position, so the same numbers in another order do not match.
    return draw == DrawNumbers(serverSeed, clientSeed, nonce);
}

}  // namespace fairness
