#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/Pending.h"

/// The outcome of one HTTP transfer. `ok` is false only for a failure at network level (no
/// connection, name not resolved, time-out, aborted, reply too large); then `error` holds the
/// transfer layer's text and there is no body. An HTTP error status is not a failure here: the
/// body of an error page arrives like any other.
struct HttpResult {
    bool ok = false;
    std::string error;
    long status = 0;
    std::string body;
};

/// A request of any method with its own headers ("Name: value") and body.
struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::string> headers;
    std::string body;
    double delaySeconds = 0;  ///< the transfer starts this much later (a retry's back-off)
};

/// Form fields in the order they are sent.
using FormFields = std::vector<std::pair<std::string, std::string>>;

/// Limits of every transfer. The game sets no time-out of its own, so a slow but live reply
/// is never cut off; these only end transfers that can no longer succeed.
struct HttpLimits {
    long connectTimeoutMs = 15000;   ///< connecting (name lookup and TLS included)
    long stallSeconds = 60;          ///< abort when under 1 byte/s for this long
    size_t maxBodyBytes = 4u << 20;  ///< replies larger than this are refused (4 MiB)
};

/// HTTP on libcurl. Transfers run on one worker thread (curl multi); every completion is
/// posted to MainThreadQueue, so callbacks and waiting routines only ever see results on the
/// main thread, during the frame's queue phase. Only http and https are spoken; redirects are
/// not followed; loopback addresses never go through a proxy.
class HttpClient {
public:
    /// POSTs `fields` URL-encoded (UTF-8, application/x-www-form-urlencoded), in order.
    static Pending<HttpResult> PostForm(const std::string& url, const FormFields& fields);
    /// GETs the bytes at `url` (pictures).
    static Pending<HttpResult> Get(const std::string& url);
    /// Sends `request` as given (JSON services: PUT, DELETE, an Authorization header...).
    static Pending<HttpResult> Send(const HttpRequest& request);

    /// A long-lived transfer whose body is handed over piece by piece as it arrives: once the
    /// reply's status is 200, `onChunk` gets every piece on the worker thread (returning false
    /// ends the transfer); any other status collects the body as usual for the completion.
    /// The transfer starts after `delaySeconds` and is aborted when no byte at all arrives for
    /// `idleSeconds`. Returns an id for Cancel; the completion says how the transfer ended.
    struct Stream {
        uint64_t id = 0;
        Pending<HttpResult> ended;
    };
    static Stream StartStream(const HttpRequest& request, std::function<bool(std::string_view)> onChunk,
                              double delaySeconds, long idleSeconds);
    /// Ends a transfer (waiting, delayed or running) at once; its completion reports "Cancelled".
    static void Cancel(uint64_t id);
    /// Ends every stream at once (shutting down: a server this process stops need not wait
    /// for them). Their owners see "Cancelled" once frames run again.
    static void CancelStreams();

    /// The form body: name=value pairs joined by '&', each side form-encoded.
    static std::string EncodeForm(const FormFields& fields);
    /// Percent-encodes everything but the unreserved characters (A-Z a-z 0-9 - . _ ~), so the
    /// text is one path segment: '/', '?', '#', '%' and spaces cannot change the address.
    static std::string EncodePathSegment(std::string_view text);

    /// The limits used for transfers started from now on.
    static HttpLimits& Limits();
    /// Transfers started and not yet completed (completion posted counts as completed).
    static int InFlight();
    /// The same without the long-lived streams: requests still waiting for their reply.
    static int RequestsInFlight();
    /// Closes the connections kept open for reuse once no transfer is running (waits at most
    /// 2 s). Call before stopping a server this process talks to, so it need not wait for
    /// idle connections to time out.
    static void CloseIdleConnections();
    /// Stops the transfer worker (the program's shutdown, after the engine is reset and the
    /// streams are cancelled): transfers still running are dropped without a completion, and
    /// later ones fail at once with an error instead of touching a stopped worker.
    static void Shutdown();
};
