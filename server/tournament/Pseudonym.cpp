/*
 * Turns a tournament id and a player id into a short keyed-hash text, and compares secrets byte by
 * byte without stopping early. For asks the shared cache first and falls back to Compute, whose
 * result depends only on the message and the key, so a cached text can be dropped at no loss.
 */
#include "server/tournament/Pseudonym.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <stdexcept>

namespace keno::tournament {
namespace {

std::string Hex(const unsigned char* p, size_t n) {
    static const char* d = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += d[p[i] >> 4];
        out += d[p[i] & 15];
    }
    return out;
}

}  // namespace

std::string Pseudonyms::For(int64_t tournamentId, const std::string& uid) const {
    // The colon keeps the two parts apart: tournament 1 with uid "23" gives "1:23", tournament 12
    // with uid "3" gives "12:3".
    std::string msg = std::to_string(tournamentId) + ":" + uid;
    {
        std::shared_lock lock(cache_->mutex);
        auto it = cache_->map.find(msg);
        if (it != cache_->map.end()) return it->second;
    }
    // No lock is held here, so two threads may compute the same text; emplace then keeps the
    // first.
    std::string out = Compute(msg);
    std::lock_guard lock(cache_->mutex);
    if (cache_->map.size() >= kCacheLimit) cache_->map.clear();
    cache_->map.emplace(std::move(msg), out);
    return out;
}

std::string Pseudonyms::Compute(const std::string& msg) const {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(EVP_sha256(), key_.data(), static_cast<int>(key_.size()), reinterpret_cast<const unsigned char*>(msg.data()),
         msg.size(), mac, &len);
    // 12 of the 32 MAC bytes are kept, which makes 24 hex digits after the prefix.
    return "anon-" + Hex(mac, 12);
}

std::string Pseudonyms::NewKey() {
    unsigned char buf[32];
    if (RAND_bytes(buf, sizeof buf) != 1) throw std::runtime_error("no random source for the pseudonym key");
    return Hex(buf, sizeof buf);
}

bool SecretEquals(const std::string& a, const std::string& b) {
    // Walk the longer of the two whatever the inputs, so timing tells nothing about either.
    size_t n = std::max(a.size(), b.size());
    // Missing bytes read as 0 below, so without this a text and the same text with a trailing zero
    // byte would be equal.
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        diff |= static_cast<unsigned char>(x ^ y);
    }
    return diff == 0;
}

}  // namespace keno::tournament
