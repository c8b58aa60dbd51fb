#pragma once
// The HTTP layer: routes, form decoding, JSON replies, limits, access log and metrics, on
// cpp-httplib. The library stays behind this class so that code embedding the server does not
// need its compile flags.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "server/http/Form.h"
#include "server/http/Metrics.h"

namespace keno::http {

/// Writes one piece of a streamed reply; false once the peer has gone.
using StreamWrite = std::function<bool(const std::string&)>;

struct Reply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    Outcome outcome = Outcome::Success;
    /// When set, the reply is streamed (chunked) by this function instead of `body`.
    std::function<void(const StreamWrite&)> stream;
};

/// A request of any method, for the JSON routes.
struct Request {
    std::string method;
    std::string tail;  // the decoded path after the route's prefix
    std::string body;
    std::map<std::string, std::string> headers;  // names in lower case
    std::map<std::string, std::string> query;
    std::string Header(const std::string& lowerName) const {
        auto it = headers.find(lowerName);
        return it == headers.end() ? std::string() : it->second;
    }
};

struct HttpOptions {
    int threads = 128;      // each keep-alive connection holds one while it is open
    size_t maxBody = 8192;  // bytes; the game's forms are a few hundred
    int readTimeoutSeconds = 10;
    int keepAliveMaxCount = 100000;
    /// Receives one line per request; empty = no access log.
    std::function<void(const std::string&)> accessLog;
};

class HttpServer {
public:
    using PostHandler = std::function<Reply(const Form&)>;
    using GetHandler = std::function<Reply(const std::string& tail)>;

    explicit HttpServer(HttpOptions options);
    ~HttpServer();

    /// A form-post endpoint at `path`; `name` labels its metrics.
    void Post(const std::string& path, const std::string& name, PostHandler handler);
    /// A GET of `prefix` followed by any tail, handed to the handler.
    void GetPrefix(const std::string& prefix, const std::string& name, GetHandler handler);
    /// `method` (GET, POST, PUT or DELETE) of `prefix` followed by any tail.
    void Route(const std::string& method, const std::string& prefix, const std::string& name,
               std::function<Reply(const Request&)> handler);
    /// A GET of exactly `path`.
    void Get(const std::string& path, const std::string& name, std::function<Reply()> handler);

    /// Binds and starts serving in the background; returns the port (0 = a free one).
    int Start(const std::string& host, int port);
    /// Stops accepting, lets in-flight requests finish, then returns.
    void Stop();
    bool Running() const;

    Metrics& GetMetrics();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

/// A reply with {"response": text}, for refusals and errors.
Reply TextReply(int status, const std::string& text, Outcome outcome);

}  // namespace keno::http
