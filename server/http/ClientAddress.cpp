/*
 * Works out which address a request counts as coming from, by matching addresses against a set of
 * CIDR ranges. Everything is compared as 16 bytes: ToBytes turns text into that form,
 * AddressSet::Parse stores ranges in it, and Contains compares leading bits. ClientAddress checks
 * the peer first, then parses the whole forwarded list, and only then walks it from the right. The
 * chosen entry is printed again from its bytes by ToText, so its original spelling, port included,
 * is dropped.
 */
#include "server/http/ClientAddress.h"

#include <arpa/inet.h>

#include <cstring>

namespace keno::http {
namespace {

using Bytes = std::array<uint8_t, 16>;

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// IPv4 goes in as IPv4-mapped IPv6, so that one range matches a peer however the socket
// reports it. `v4` says whether the text was IPv4 (or mapped IPv4).
bool ToBytes(const std::string& text, Bytes& out, bool& v4) {
    in_addr a4{};
    if (inet_pton(AF_INET, text.c_str(), &a4) == 1) {
        // Callers may pass an uninitialised array, so the ten leading bytes must be cleared before
        // the mapped marker and the address go in.
        out = {};
        out[10] = out[11] = 0xff;
        std::memcpy(out.data() + 12, &a4, 4);
        v4 = true;
        return true;
    }
    in6_addr a6{};
    if (inet_pton(AF_INET6, text.c_str(), &a6) != 1) return false;
    std::memcpy(out.data(), &a6, 16);
    static const uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    v4 = std::memcmp(out.data(), kMapped, 12) == 0;
    return true;
}

// With `v4` set only the last four bytes are printed, so a mapped address comes out in dotted
// form.
std::string ToText(const Bytes& b, bool v4) {
    char buf[INET6_ADDRSTRLEN];
    if (v4) return inet_ntop(AF_INET, b.data() + 12, buf, sizeof buf) ? buf : "";
    return inet_ntop(AF_INET6, b.data(), buf, sizeof buf) ? buf : "";
}

// One X-Forwarded-For entry: an address, optionally with a port ("1.2.3.4:80", "[::1]:80"),
// which some proxies add.
bool ParseEntry(std::string e, Bytes& out, bool& v4) {
    e = Trim(e);
    // Checks the shape only, one to five digits, since the port's value is thrown away.
    auto portOk = [](const std::string& p) {
        if (p.empty() || p.size() > 5) return false;
        for (char c : p)
            if (c < '0' || c > '9') return false;
        return true;
    };
    if (!e.empty() && e[0] == '[') {
        auto close = e.find(']');
        if (close == std::string::npos) return false;
        std::string rest = e.substr(close + 1);
        if (!rest.empty() && (rest[0] != ':' || !portOk(rest.substr(1)))) return false;
        // Brackets are accepted around IPv6 only.
        return ToBytes(e.substr(1, close - 1), out, v4) && !v4;
    }
    auto colon = e.find(':');
    if (colon != std::string::npos && e.find(':', colon + 1) == std::string::npos) {
        if (!portOk(e.substr(colon + 1))) return false;
        e.erase(colon);
        return ToBytes(e, out, v4) && v4;
    }
    return ToBytes(e, out, v4);
}

}  // namespace

std::optional<AddressSet> AddressSet::Parse(const std::string& text, std::string* error) {
    AddressSet set;
    std::string item;
    auto add = [&](const std::string& entry) {
        if (entry.empty()) return true;
        Range r;
        bool v4 = false;
        auto slash = entry.find('/');
        if (!ToBytes(entry.substr(0, slash), r.bytes, v4)) return false;
        int max = v4 ? 32 : 128;
        int prefix = max;
        if (slash != std::string::npos) {
            std::string p = entry.substr(slash + 1);
            // At most three digits keeps the sum below within 999, so it cannot overflow.
            if (p.empty() || p.size() > 3) return false;
            prefix = 0;
            for (char c : p) {
                if (c < '0' || c > '9') return false;
                prefix = prefix * 10 + (c - '0');
            }
            if (prefix > max) return false;
        }
        r.prefix = v4 ? prefix + 96 : prefix;
        set.ranges_.push_back(r);
        return true;
    };
    // The extra pass past the end acts as a final comma and flushes the last item; the empty items
    // that ", " produces are skipped by `add`.
    for (size_t i = 0; i <= text.size(); ++i) {
        char c = i < text.size() ? text[i] : ',';
        if (c == ',' || c == ' ' || c == '\t') {
            if (!add(item)) {
                if (error) *error = "not an address or CIDR range: " + item;
                return std::nullopt;
            }
            item.clear();
        } else {
            item += c;
        }
    }
    return set;
}

bool AddressSet::Contains(const Bytes& b) const {
    for (const Range& r : ranges_) {
        // Prefix 104 gives 13 whole bytes and no rest; 108 gives 13 and 4, so mask 0xf0 is applied
        // to byte 13. At 128 the rest is 0, so byte 16, past the end, is not read.
        int full = r.prefix / 8, bits = r.prefix % 8;
        if (std::memcmp(b.data(), r.bytes.data(), static_cast<size_t>(full)) != 0) continue;
        if (bits) {
            auto mask = static_cast<uint8_t>(0xff << (8 - bits));
            if ((b[static_cast<size_t>(full)] & mask) != (r.bytes[static_cast<size_t>(full)] & mask)) continue;
        }
        return true;
    }
    return false;
}

bool AddressSet::Contains(const std::string& address) const {
    Bytes b;
    bool v4 = false;
    return !ranges_.empty() && ToBytes(address, b, v4) && Contains(b);
}

std::string ClientAddress(const AddressSet& trusted, const std::string& peer, const std::string& forwardedFor) {
    if (forwardedFor.empty() || !trusted.Contains(peer)) return peer;
    std::vector<std::pair<Bytes, bool>> chain;
    size_t start = 0;
    // `<=` makes a trailing comma yield an empty entry, which fails to parse and so returns the
    // peer.
    while (start <= forwardedFor.size()) {
        size_t comma = forwardedFor.find(',', start);
        if (comma == std::string::npos) comma = forwardedFor.size();
        Bytes b;
        bool v4 = false;
        if (!ParseEntry(forwardedFor.substr(start, comma - start), b, v4)) return peer;
        chain.emplace_back(b, v4);
        start = comma + 1;
    }
    // Entries further left than the first untrusted one are ignored, as that sender could have
    // made them up. For "A, B, C" with only C trusted, the result is B.
    for (size_t i = chain.size(); i-- > 0;)
        if (i == 0 || !trusted.Contains(chain[i].first)) return ToText(chain[i].first, chain[i].second);
    return peer;
}

}  // namespace keno::http
