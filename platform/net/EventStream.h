#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/Http.h"

/// One server-sent event.
struct StreamEvent {
    std::string type = "message";  ///< the "event:" field; "message" when the event names none
    std::string data;              ///< the "data:" lines joined by "\n"
    std::string id;                ///< the last "id:" seen on the stream
};

/// Reads the event-stream format from pieces of text as they arrive: lines end in LF, CRLF or
/// CR (also split across pieces); "field: value" (one space after the colon is dropped);
/// lines starting with ':' are comments (heartbeats); an empty line ends an event, which is
/// dispatched when it has data. A line longer than the limit makes the stream unusable.
class EventStreamParser {
public:
    explicit EventStreamParser(size_t maxLineBytes = 1u << 20) : maxLine_(maxLineBytes) {}

    /// Feeds a piece; returns the events completed by it. After an overlong line it returns
    /// nothing more and Failed() holds.
    std::vector<StreamEvent> Feed(std::string_view piece);
    bool Failed() const { return failed_; }
    /// Comment lines seen so far (": ping").
    size_t Comments() const { return comments_; }
    /// The reconnection delay the server asked for ("retry:" in milliseconds), if any.
    std::optional<long> RetryMs() const { return retryMs_; }

private:
    void Line(std::string_view line, std::vector<StreamEvent>& out);

    size_t maxLine_;
    std::string line_;
    bool lastWasCr_ = false;
    bool failed_ = false;
    size_t comments_ = 0;
    std::optional<long> retryMs_;
    std::string type_, data_, lastId_;
    bool hasData_ = false;
};

/// A live event stream: a long-lived GET whose events reach the main thread as they arrive.
/// When the stream ends or fails it connects again after a back-off that doubles from
/// `initialBackoff` up to `maxBackoff` (reset once an event has arrived; a "retry:" from the
/// server sets the first delay). A stream that is silent, heartbeats included, for
/// `idleSeconds` is taken as dead and replaced. Close (or the destructor) ends it at once; no
/// callback runs after that.
class EventStream {
public:
    struct Ended {
        bool ok = false;    ///< the transfer completed (the server closed the stream)
        long status = 0;    ///< the HTTP status (0 when no reply came)
        std::string error;  ///< the transfer's failure, or the body of a refusal
        int failures = 0;   ///< consecutive attempts without an event, this one included
    };
    struct Options {
        /// Called before every connection (main thread) with how the previous one ended
        /// (nothing for the first): hand `connect` the request to send, or nothing to stop.
        /// It may answer later (after refreshing a session, say).
        std::function<void(const std::optional<Ended>& previous,
                           std::function<void(std::optional<HttpRequest>)> connect)>
            prepare;
        std::function<void(const StreamEvent&)> onEvent;
        std::function<void(const Ended&)> onEnded;  ///< every end of a connection (optional)
        double initialBackoff = 0.5;
        double maxBackoff = 30;
        long idleSeconds = 15;
        /// Stop after this many consecutive connections without an event (0: never stop).
        int maxFailures = 0;
    };

    explicit EventStream(Options options);
    ~EventStream();
    EventStream(const EventStream&) = delete;
    EventStream& operator=(const EventStream&) = delete;

    void Start();
    void Close();
    bool Closed() const;
    /// Connections made so far (the first one included).
    int Connections() const;
    /// Comment lines (heartbeats) received on all connections.
    size_t Heartbeats() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};
