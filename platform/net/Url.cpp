/*
 * Splits an absolute http or https address into the parts that callers check, and recognises
 * loopback hosts by their spelling alone, without a name lookup. ParseHttp lets libcurl do the
 * splitting, then lower-cases scheme and host and strips IPv6 brackets. IsLoopbackHost compares
 * exact text, so it expects a host in that form.
 */
#include "net/Url.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "engine/Numbers.h"

namespace {
struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// libcurl allocates the text it returns, so it is copied and released here. A part the address
// lacks comes back as an error code and reads as nothing.
std::optional<std::string> Part(CURLU* u, CURLUPart what) {
    char* out = nullptr;
    if (curl_url_get(u, what, &out, 0) != CURLUE_OK || !out) return std::nullopt;
    std::string s(out);
    curl_free(out);
    return s;
}

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}
}  // namespace

namespace Url {

std::optional<HttpUrl> ParseHttp(const std::string& text) {
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7f) return std::nullopt;
    std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
    if (!u) return std::nullopt;
    // No guessing of a scheme: the text must say http:// or https:// itself.
    if (curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
    HttpUrl out;
    auto scheme = Part(u.get(), CURLUPART_SCHEME);
    auto host = Part(u.get(), CURLUPART_HOST);
    if (!scheme || !host || host->empty()) return std::nullopt;
    out.scheme = Lower(*scheme);
    if (out.scheme != "http" && out.scheme != "https") return std::nullopt;
    out.host = Lower(*host);
    // [::1] becomes ::1, the spelling IsLoopbackHost compares with.
    if (out.host.size() >= 2 && out.host.front() == '[' && out.host.back() == ']')
        out.host = out.host.substr(1, out.host.size() - 2);
    out.hasUserInfo = Part(u.get(), CURLUPART_USER).has_value() || Part(u.get(), CURLUPART_PASSWORD).has_value();
    out.hasQueryOrFragment =
        Part(u.get(), CURLUPART_QUERY).has_value() || Part(u.get(), CURLUPART_FRAGMENT).has_value();
    return out;
}

bool IsLoopbackHost(const std::string& host) {
    if (host == "localhost" || host == "::1") return true;
    // Dotted IPv4 with the first byte 127 (four whole numbers 0..255).
    int parts = 0;
    size_t start = 0;
    int first = -1;
    while (start <= host.size()) {
        size_t dot = host.find('.', start);
        std::string piece = host.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (piece.empty() || piece.size() > 3 || !std::all_of(piece.begin(), piece.end(), ::isdigit)) return false;
        auto v = Numbers::ParseInt(piece);
        if (!v || *v > 255) return false;
        if (parts == 0) first = static_cast<int>(*v);
        ++parts;
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return parts == 4 && first == 127;
}

}  // namespace Url
