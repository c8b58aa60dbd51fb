#pragma once
// Which address a request comes from when the server sits behind proxies. Only a proxy the
// operator names is believed about the address it forwards for; anyone else could write any
// X-Forwarded-For they like, so for them the header is ignored.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace keno::http {

/// A set of addresses and CIDR ranges (IPv4 and IPv6), for example "10.0.0.0/8, ::1".
class AddressSet {
public:
    /// Parses a list separated by commas or spaces; an empty text is the empty set. Nothing on
    /// a malformed entry; `error` then says which.
    static std::optional<AddressSet> Parse(const std::string& text, std::string* error = nullptr);

    bool Empty() const { return ranges_.empty(); }
    /// Whether `address` (an IP address in text form; IPv4-mapped IPv6 counts as IPv4) is in
    /// the set. False for anything that is not an address.
    bool Contains(const std::string& address) const;
    /// The same for an address in network order, IPv4 as IPv4-mapped IPv6.
    bool Contains(const std::array<uint8_t, 16>& bytes) const;

private:
    struct Range {
        std::array<uint8_t, 16> bytes{};  // IPv4 as IPv4-mapped IPv6
        int prefix = 128;
    };
    std::vector<Range> ranges_;
};

/// The client's address for a request from `peer`: the peer itself unless it is a trusted
/// proxy; then the X-Forwarded-For list (all its header lines joined by commas) walked from
/// the right past trusted proxies to the first address that is not one (or the leftmost when
/// all are). A list with an entry that is not an address falls back to the peer. The result is
/// in canonical text form, so a header can put nothing else into the logs.
std::string ClientAddress(const AddressSet& trusted, const std::string& peer, const std::string& forwardedFor);

}  // namespace keno::http
