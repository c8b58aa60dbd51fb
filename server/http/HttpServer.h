#pragma once
// The HTTP layer: routes, form decoding, JSON replies, limits, access log and metrics. An
// event-driven core: a few event-loop threads carry every connection and live stream as a small
// object, and the handlers (which do the store work) run on a bounded pool, so neither a slow
// query nor thousands of open streams hold up the loop. The library stays behind this class.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "server/http/ClientAddress.h"
#include "server/http/Form.h"
#include "server/http/Metrics.h"

namespace keno::http {

/// A piece of a streamed reply made ready once for many streams (the same change for every
/// listener of a path): framed once, then sent to each stream without a copy.
using SharedPiece = std::shared_ptr<const std::string>;
SharedPiece PreparePiece(const std::string& piece);

/// The open end of a streamed reply (chunked). Every call may come from any thread; pieces go
/// out in the order they were sent.
class Stream {
public:
    virtual ~Stream() = default;
    /// Queues a piece; false once the stream has ended.
    virtual bool Send(std::string piece) = 0;
    /// Queues a piece made by PreparePiece; false once the stream has ended.
    virtual bool SendShared(const SharedPiece& piece) = 0;
    /// Ends the reply and the connection; pieces already queued go out first.
    virtual void Close() = 0;
    virtual bool Closed() const = 0;
    /// Runs `fn` once when the stream ends, whoever ends it (the peer, Close, the server
    /// stopping); soon after this call when it has already ended. Never runs inside Send or Close.
    virtual void OnClose(std::function<void()> fn) = 0;
};

struct Reply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    Outcome outcome = Outcome::Success;
    /// Further response headers (for example Allow or Retry-After).
    std::vector<std::pair<std::string, std::string>> headers;
    /// When set, the reply is a stream: the status and headers go out, then this function is
    /// handed the stream to send to (from any thread, for as long as it likes).
    std::function<void(std::shared_ptr<Stream>)> stream;
};

/// A request of any method, for the JSON routes.
struct Request {
    std::string method;
    std::string tail;  // the decoded path after the route's prefix
    std::string body;
    std::map<std::string, std::string> headers;  // names in lower case
    std::map<std::string, std::string> query;
    std::string remoteAddress;  // the client's IP address (see HttpOptions::trustedProxies)
    std::string Header(const std::string& lowerName) const {
        auto it = headers.find(lowerName);
        return it == headers.end() ? std::string() : it->second;
    }
};

struct HttpOptions {
    int threads = 64;                   ///< handler threads: the endpoints (and their store work) run here
    int ioThreads = 0;                  ///< event-loop threads; 0 = one per core, at most 8
    size_t maxBody = 8192;              ///< bytes of a request body, whatever its transfer encoding
    size_t maxHead = 16384;             ///< bytes of the request line and headers together
    int maxHeaders = 64;                ///< request header fields
    int requestTimeoutMs = 10000;       ///< from a request's first byte to its last; slower peers are dropped
    int idleTimeoutMs = 60000;          ///< an idle keep-alive connection is closed after this
    int maxConnections = 10000;         ///< open connections (streams included); beyond: 503
    size_t maxQueue = 8192;             ///< requests waiting for a handler thread; beyond: 503
    size_t maxStreamBacklog = 1 << 20;  ///< bytes queued for a stream its peer does not read; beyond: ended
    /// Proxies whose X-Forwarded-For is believed: for their requests the client address (the
    /// per-address limits, the access log) comes from that header. Empty = the peer, always.
    AddressSet trustedProxies;
    /// Receives one line per request; empty = no access log.
    std::function<void(const std::string&)> accessLog;
    /// Rewrites a request path for the access log (for example to hide player ids); empty = as is.
    std::function<std::string(const std::string&)> logPath;
};

class HttpServer {
public:
    using PostHandler = std::function<Reply(const Form&)>;
    using GetHandler = std::function<Reply(const std::string& tail)>;

    explicit HttpServer(HttpOptions options);
    ~HttpServer();

    /// A form-post endpoint at `path`; `name` labels its metrics.
    void Post(const std::string& path, const std::string& name, PostHandler handler);
    /// A GET of `prefix` followed by any tail, handed to the handler. For files: the handler
    /// runs on the event loop, so it must not touch the store.
    void GetPrefix(const std::string& prefix, const std::string& name, GetHandler handler);
    /// `method` (GET, POST, PUT or DELETE) of `prefix` followed by any tail.
    void Route(const std::string& method, const std::string& prefix, const std::string& name,
               std::function<Reply(const Request&)> handler);
    /// A GET of exactly `path`. These run on a thread of their own, so that health checks and
    /// metrics answer while the handler threads are busy.
    void Get(const std::string& path, const std::string& name, std::function<Reply()> handler);
    /// The reply for a path under `prefix` that no route serves (404), or that routes serve with
    /// other methods only (405, `allow` lists them). Without one: {"response":"Not found"} and
    /// {"response":"Method not allowed"}.
    void Fallback(const std::string& prefix, std::function<Reply(int status)> reply);

    /// Binds and starts serving in the background; returns the port (0 = a free one). Throws
    /// when the address cannot be bound ("port N is in use" when another server holds it).
    int Start(const std::string& host, int port);
    /// Stops accepting, ends streams and idle connections, lets in-flight requests finish, then
    /// returns.
    void Stop();
    bool Running() const;

    Metrics& GetMetrics();
    /// Open connections now, streams included.
    size_t Connections() const;

    struct Impl;  ///< the core's state, shared with its connections

private:
    std::shared_ptr<Impl> impl_;
};

/// A reply with {"response": text}, for refusals and errors.
Reply TextReply(int status, const std::string& text, Outcome outcome);

/// Decodes a URL-encoded form body or query ('+' is a space); the first value of a name wins.
std::map<std::string, std::string> ParseUrlEncoded(const std::string& text);
/// Decodes %XX escapes of a URL path ('+' stays).
std::string DecodePath(const std::string& path);

}  // namespace keno::http
