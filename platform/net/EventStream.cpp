/*
 * Turns a long-lived HTTP reply into events and keeps the connection going. State runs the cycle:
 * Connect asks the owner for a request, Begin starts the transfer, and Finished counts failures
 * and calls Connect with the next delay. Pieces are parsed on the transfer thread by a parser made
 * for that connection, and whole events are posted to the main thread. The callbacks hold State
 * weakly and compare the connection number, so whatever arrives late from a closed or replaced
 * stream is dropped.
 */
#include "net/EventStream.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>

#include "engine/MainThreadQueue.h"

// ---- the parser ------------------------------------------------------------------------

std::vector<StreamEvent> EventStreamParser::Feed(std::string_view piece) {
    std::vector<StreamEvent> out;
    if (failed_) return out;
    for (char c : piece) {
        // The flag outlives the call, so a CR ending one piece and an LF opening the next still
        // count as one line end, not as an extra empty line that would dispatch the event early.
        if (c == '\n' && lastWasCr_) {  // the LF of a CRLF: the line already ended at the CR
            lastWasCr_ = false;
            continue;
        }
        lastWasCr_ = c == '\r';
        if (c == '\n' || c == '\r') {
            Line(line_, out);
            line_.clear();
            continue;
        }
        // A line of exactly maxLine_ bytes passes, one byte more fails. Events completed earlier
        // in the same piece are still returned.
        if (line_.size() >= maxLine_) {
            failed_ = true;
            line_.clear();
            return out;
        }
        line_ += c;
    }
    return out;
}

void EventStreamParser::Line(std::string_view line, std::vector<StreamEvent>& out) {
    if (line.empty()) {
        // An event without a data line is dropped, but an id it carried stays in lastId_ for the
        // events that follow.
        if (hasData_) {
            StreamEvent e;
            if (!type_.empty()) e.type = type_;
            e.data = std::move(data_);
            e.id = lastId_;
            out.push_back(std::move(e));
        }
        type_.clear();
        data_.clear();
        hasData_ = false;
        return;
    }
    if (line.front() == ':') {
        ++comments_;
        return;
    }
    // Without a colon the whole line is the field name and the value is empty, so a bare "data"
    // line still makes an event.
    std::string_view field = line, value;
    if (auto colon = line.find(':'); colon != std::string_view::npos) {
        field = line.substr(0, colon);
        value = line.substr(colon + 1);
        if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    }
    if (field == "event") {
        type_ = value;
    } else if (field == "data") {
        // The test is hasData_ and not data_.empty(), so an empty first data line still gets its
        // newline before the second.
        if (hasData_) data_ += '\n';
        data_ += value;
        hasData_ = true;
    } else if (field == "id") {
        if (value.find('\0') == std::string_view::npos) lastId_ = value;
    } else if (field == "retry") {
        long ms = 0;
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), ms);
        // The whole value must be a number: "3000" is taken, while "3000ms", "-1" or an
        // overflowing number leaves the earlier delay in place.
        if (ec == std::errc() && end == value.data() + value.size() && ms >= 0) retryMs_ = ms;
    }
    // Other fields are ignored, as the format asks.
}

// ---- the stream ------------------------------------------------------------------------

struct EventStream::State : std::enable_shared_from_this<EventStream::State> {
    Options opt;
    bool started = false;
    bool closed = false;
    uint64_t transfer = 0;   // the running or waiting transfer (0: none)
    int connection = 0;      // number of the current connection
    bool eventSeen = false;  // on the current connection
    int failures = 0;
    std::optional<long> retryMs;
    std::shared_ptr<std::atomic<size_t>> heartbeats = std::make_shared<std::atomic<size_t>>(0);

    // Asks for the request at once; the delay is waited out afterwards by the transfer itself,
    // counted from the moment the answer comes. An answer that comes after Close is ignored.
    void Connect(std::optional<Ended> previous, double delay) {
        std::weak_ptr<State> weak = weak_from_this();
        opt.prepare(previous, [weak, delay](std::optional<HttpRequest> request) {
            auto self = weak.lock();
            if (!self || self->closed) return;
            if (!request) {
                self->closed = true;
                return;
            }
            self->Begin(std::move(*request), delay);
        });
    }

    void Begin(HttpRequest request, double delay) {
        const bool hasAccept = std::any_of(request.headers.begin(), request.headers.end(),
                                           [](const std::string& h) { return h.rfind("Accept:", 0) == 0; });
        if (!hasAccept) request.headers.push_back("Accept: text/event-stream");
        const int number = ++connection;
        eventSeen = false;
        std::weak_ptr<State> weak = weak_from_this();
        auto parser = std::make_shared<EventStreamParser>();
        // Shared apart from State, because the transfer thread adds to the count without holding
        // State.
        auto beats = heartbeats;
        // Runs on the transfer thread: parse there, hand whole events to the main thread.
        auto onChunk = [weak, parser, beats, number](std::string_view piece) {
            const size_t before = parser->Comments();
            auto events = parser->Feed(piece);
            beats->fetch_add(parser->Comments() - before);
            if (!events.empty()) {
                MainThreadQueue::Post([weak, number, events = std::move(events)] {
                    auto self = weak.lock();
                    if (!self || self->closed || self->connection != number) return;
                    self->eventSeen = true;
                    self->failures = 0;
                    for (const auto& e : events) {
                        // A handler may close the stream in the middle of a batch. The shared
                        // pointer taken above keeps State, and with it the handler, alive until
                        // the loop ends.
                        if (self->closed || self->connection != number) return;
                        if (self->opt.onEvent) self->opt.onEvent(e);
                    }
                });
            }
            return !parser->Failed();
        };
        auto stream = HttpClient::StartStream(request, std::move(onChunk), delay, opt.idleSeconds);
        transfer = stream.id;
        stream.ended.Then([weak, number, parser](const HttpResult& r) {
            auto self = weak.lock();
            if (!self || self->closed || self->connection != number) return;
            self->transfer = 0;
            // The transfer is over, so its thread no longer writes to the parser. A connection
            // that sent no "retry:" keeps the value from an earlier one.
            if (auto retry = parser->RetryMs()) self->retryMs = retry;
            self->Finished(r, parser->Failed());
        });
    }

    void Finished(const HttpResult& r, bool unreadable) {
        Ended e;
        e.ok = r.ok && r.status == 200;
        e.status = r.status;
        if (!r.ok)
            e.error = r.error;
        else if (r.status != 200)
            e.error = r.body;
        if (unreadable) e.error = "event stream line too long";
        failures = eventSeen ? 0 : failures + 1;
        e.failures = failures;
        if (opt.onEnded) opt.onEnded(e);
        if (closed) return;  // onEnded may close
        if (opt.maxFailures > 0 && failures >= opt.maxFailures) {
            closed = true;
            return;
        }
        // With the default options failures 1, 2 and 3 wait 0.5, 1 and 2 seconds; the 7th would
        // wait 32 and is cut to 30. The cut applies to a server's "retry:" as well, and capping
        // the exponent keeps the power finite.
        double delay = retryMs ? *retryMs / 1000.0 : opt.initialBackoff;
        if (failures > 1) delay *= std::pow(2.0, std::min(failures - 1, 30));
        delay = std::min(delay, opt.maxBackoff);
        Connect(e, delay);
    }
};

EventStream::EventStream(Options options) : state_(std::make_shared<State>()) { state_->opt = std::move(options); }

EventStream::~EventStream() { Close(); }

void EventStream::Start() {
    if (state_->started || state_->closed) return;
    state_->started = true;
    state_->Connect(std::nullopt, 0);
}

void EventStream::Close() {
    if (state_->closed) return;
    // Set before cancelling, so the completion of the cancelled transfer is ignored and does not
    // reconnect.
    state_->closed = true;
    if (state_->transfer) HttpClient::Cancel(std::exchange(state_->transfer, 0));
}

bool EventStream::Closed() const { return state_->closed; }
int EventStream::Connections() const { return state_->connection; }
size_t EventStream::Heartbeats() const { return state_->heartbeats->load(); }
