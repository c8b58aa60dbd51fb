#pragma once
#include <optional>
#include <string>

/// The parts of an absolute http(s) address, as the transfer layer itself reads it (so a
/// check made on these parts holds for the request that is sent).
struct HttpUrl {
    std::string scheme;  ///< "http" or "https", lower case
    std::string host;    ///< without brackets for IPv6
    bool hasUserInfo = false;
    bool hasQueryOrFragment = false;
};

namespace Url {
/// The parts of `text` when it is an absolute http or https address with a host; nothing for
/// anything else (relative, another scheme, malformed, spaces or control characters).
std::optional<HttpUrl> ParseHttp(const std::string& text);
/// "localhost", 127.0.0.0/8 and ::1.
bool IsLoopbackHost(const std::string& host);
}  // namespace Url
