/*
 * Makes random tokens and ids from the kernel's generator, hashes text to hex with OpenSSL, and
 * compares or checks the results. Both generators draw their bytes through one helper, which fills
 * the whole buffer or throws, so neither can return text built from unfilled bytes. The digest
 * functions also throw on failure instead of returning an empty string.
 */
#include "server/backend/Crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/random.h>

#include <cerrno>
#include <stdexcept>

namespace keno::backend {
namespace {

void Fill(unsigned char* p, size_t n) {
    size_t got = 0;
    while (got < n) {
        // getrandom may deliver fewer bytes than asked or be interrupted by a signal, hence the
        // loop and the retry on EINTR.
        ssize_t r = getrandom(p + got, n - got, 0);
        if (r < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("getrandom failed");
        }
        got += static_cast<size_t>(r);
    }
}

}  // namespace

std::string RandomToken() {
    static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    unsigned char b[33];
    Fill(b, 32);
    // A zero pad byte makes 33 bytes, which split evenly into 11 groups of three, each giving four
    // characters.
    b[32] = 0;
    std::string out;
    for (size_t i = 0; i < 33; i += 3) {
        unsigned v =
            (unsigned(b[i]) << 16) | (i + 1 < 33 ? unsigned(b[i + 1]) << 8 : 0) | (i + 2 < 33 ? unsigned(b[i + 2]) : 0);
        out += a[(v >> 18) & 63];
        out += a[(v >> 12) & 63];
        out += a[(v >> 6) & 63];
        out += a[v & 63];
    }
    // Of the 44 characters, the last comes from the pad byte alone and is constantly 'A', so it is
    // cut.
    out.resize(43);  // 256 bits
    return out;
}

std::string RandomId(size_t n) {
    static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string out;
    while (out.size() < n) {
        // Bytes 248 to 255 are thrown away, so one block may not be enough and the outer loop
        // draws another.
        unsigned char b[32];
        Fill(b, sizeof b);
        for (unsigned char c : b)
            if (c < 248 && out.size() < n) out += a[c % 62];  // 248 = 4 * 62: no bias
    }
    return out;
}

std::string Sha256Hex(const std::string& text) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!EVP_Digest(text.data(), text.size(), md, &len, EVP_sha256(), nullptr))
        throw std::runtime_error("sha256 failed");
    static const char* d = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < len; ++i) {
        // High half first: byte 0x3f becomes "3f".
        out += d[md[i] >> 4];
        out += d[md[i] & 15];
    }
    return out;
}

std::string HmacSha256Hex(const std::string& key, const std::string& text) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(text.data()), text.size(), md, &len))
        throw std::runtime_error("hmac failed");
    static const char* d = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < len; ++i) {
        out += d[md[i] >> 4];
        out += d[md[i] & 15];
    }
    return out;
}

bool ConstantTimeEqual(const std::string& a, const std::string& b) {
    // The length test must come first, because CRYPTO_memcmp reads the same number of bytes from
    // both strings.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool WellFormedToken(const std::string& t) {
    // Checks shape alone, matching the length and alphabet of RandomToken.
    if (t.size() != 43) return false;
    for (char c : t)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return false;
    return true;
}

}  // namespace keno::backend
