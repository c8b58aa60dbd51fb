#include "server/http/HttpServer.h"

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <poll.h>
#include <stdexcept>
#include <thread>
#include <unordered_set>

#include "server/Log.h"

namespace keno::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

Reply TextReply(int status, const std::string& text, Outcome outcome) {
    nlohmann::ordered_json j;
    j["response"] = text;
    Reply r;
    r.status = status;
    r.body = j.dump();
    r.outcome = outcome;
    return r;
}

namespace {

int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A malformed escape is kept as written, as the former core did.
std::string Decode(std::string_view s, bool plusIsSpace) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '%' && i + 2 < s.size()) {
            int hi = Hex(s[i + 1]), lo = Hex(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += plusIsSpace && c == '+' ? ' ' : c;
    }
    return out;
}

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return out;
}

bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

/// A fixed set of threads working off a bounded queue. Waking a sleeping thread costs the
/// submitter a system call and the request a scheduling delay, which for a cheap request is
/// more than its work; so a thread that runs out of work first watches the queue for a
/// moment (at most two at a time) and takes what comes without being woken.
class Pool {
public:
    Pool(int threads, size_t maxQueue) : maxQueue_(maxQueue) {
        for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
    }
    ~Pool() { Stop(); }

    /// Jobs waiting for a thread.
    size_t Queued() const { return queued_.load(std::memory_order_relaxed); }

    /// False when the queue is full or the pool has stopped.
    bool Submit(std::function<void()> job) {
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            if (stopping_ || jobs_.size() >= maxQueue_) return false;
            jobs_.push_back(std::move(job));
            queued_.store(jobs_.size(), std::memory_order_release);
            // The watching threads take the first jobs; a sleeper is woken only beyond them.
            wake = jobs_.size() > static_cast<size_t>(spinning_);
        }
        if (wake) cv_.notify_one();
        return true;
    }

    /// Runs what is queued, then joins.
    void Stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        cv_.notify_all();
        for (auto& t : threads_)
            if (t.joinable()) t.join();
        threads_.clear();
    }

private:
    static constexpr int kSpinners = 2;
    static constexpr auto kSpin = std::chrono::microseconds(50);

    void Work() {
        std::unique_lock lock(mutex_);
        while (true) {
            if (jobs_.empty() && !stopping_ && spinning_ < kSpinners) {
                ++spinning_;
                lock.unlock();
                auto until = std::chrono::steady_clock::now() + kSpin;
                while (queued_.load(std::memory_order_acquire) == 0 && std::chrono::steady_clock::now() < until) {
#if defined(__x86_64__) || defined(__i386__)
                    __builtin_ia32_pause();
#endif
                }
                lock.lock();
                --spinning_;
            }
            cv_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) return;
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            queued_.store(jobs_.size(), std::memory_order_release);
            lock.unlock();
            job();
            job = nullptr;  // what it holds goes before the next wait
            lock.lock();
        }
    }

    size_t maxQueue_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    std::atomic<size_t> queued_{0};
    int spinning_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

struct RouteEntry {
    std::string method;
    std::string path;  // the whole path, or the prefix
    bool exact = false;
    bool control = false;  // runs on the control thread
    bool inlined = false;  // cheap and storeless: runs on the event loop itself
    Metrics::Endpoint* ep = nullptr;
    std::function<Reply(Request&)> handler;
};

std::string ReasonText(int status) {
    auto text = bhttp::obsolete_reason(bhttp::int_to_status(static_cast<unsigned>(status)));
    return text.empty() ? "Unknown" : std::string(text);
}

std::string Head(int status, const std::string& contentType, const std::string* length, bool close,
                 const std::vector<std::pair<std::string, std::string>>& extra) {
    std::string h = "HTTP/1.1 " + std::to_string(status) + " " + ReasonText(status) + "\r\n";
    h += "Content-Type: " + contentType + "\r\n";
    if (length)
        h += "Content-Length: " + *length + "\r\n";
    else
        h += "Transfer-Encoding: chunked\r\nCache-Control: no-cache\r\n";
    for (auto& [k, v] : extra) h += k + ": " + v + "\r\n";
    if (close) h += "Connection: close\r\n";
    h += "\r\n";
    return h;
}

}  // namespace

std::map<std::string, std::string> ParseUrlEncoded(const std::string& text) {
    std::map<std::string, std::string> out;
    size_t i = 0;
    while (i <= text.size()) {
        size_t amp = text.find('&', i);
        if (amp == std::string::npos) amp = text.size();
        std::string_view pair(text.data() + i, amp - i);
        if (!pair.empty()) {
            size_t eq = pair.find('=');
            std::string key = Decode(pair.substr(0, eq), true);
            std::string value = eq == std::string_view::npos ? "" : Decode(pair.substr(eq + 1), true);
            out.emplace(std::move(key), std::move(value));  // the first value wins
        }
        i = amp + 1;
    }
    return out;
}

std::string DecodePath(const std::string& path) { return Decode(path, false); }

class Conn;

namespace {

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

/// One event loop and the connections that live on it. Deadlines are not timers: each
/// connection keeps the time it must have made progress by, and one sweep per loop ends those
/// past it, so that a request or a keep-alive turn costs no timer operation.
struct Loop {
    asio::io_context io{1};
    std::optional<asio::steady_timer> sweep;
    std::mutex mutex;  // guards conns and the outbox
    std::unordered_set<Conn*> conns;
    // Stream pieces sent from other threads wait here; one posted drain writes them all, so a
    // change sent to thousands of streams costs one hand-off per loop, not one per stream. A
    // null piece ends its stream (after what was queued before it).
    std::vector<std::pair<std::shared_ptr<Conn>, SharedPiece>> outbox;
    bool drainPosted = false;

    void Drain();
    void Sweep(int periodMs);
};

}  // namespace

SharedPiece PreparePiece(const std::string& piece) {
    char size[20];
    int n = std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    auto out = std::make_shared<std::string>();
    out->reserve(static_cast<size_t>(n) + piece.size() + 2);
    out->append(size, static_cast<size_t>(n)).append(piece).append("\r\n");
    return out;
}

struct HttpServer::Impl : std::enable_shared_from_this<HttpServer::Impl> {
    HttpOptions options;
    Metrics metrics;
    std::vector<RouteEntry> routes;
    std::vector<std::pair<std::string, std::function<Reply(int)>>> fallbacks;

    // One event loop per thread, each with its own queue, so that the loops do not contend for
    // one lock; a connection lives on one loop. The acceptor is on the first.
    std::vector<std::unique_ptr<Loop>> loops;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> work;
    size_t nextLoop = 0;
    std::optional<tcp::acceptor> acceptor;
    std::optional<asio::steady_timer> acceptRetry;
    std::vector<std::thread> ioThreads;
    std::unique_ptr<Pool> pool;
    std::unique_ptr<Pool> control;
    std::atomic<bool> running{false};
    std::atomic<bool> stopping{false};
    std::atomic<size_t> connections{0};

    std::mutex connMutex;
    std::condition_variable connCv;

    void Accept();
    void Reject(tcp::socket socket);
    void ConnEnded() {
        if (connections.fetch_sub(1) == 1) {
            std::lock_guard lock(connMutex);
            connCv.notify_all();
        }
    }
    std::vector<std::shared_ptr<Conn>> Live();
    const RouteEntry* Match(const std::string& method, const std::string& path, std::string& allow) const;
    Reply FallbackReply(const std::string& path, int status) const;
    void Log(const std::string& remote, const std::string& method, const std::string& path, int status,
             size_t size) const {
        if (!options.accessLog) return;
        // Method, path, status and size only: bodies carry the service token and player ids.
        std::string shown = options.logPath ? options.logPath(path) : path;
        std::string safe;
        for (unsigned char c : shown) {
            if (c < 0x21 || c > 0x7e) {
                char esc[4];
                std::snprintf(esc, sizeof esc, "%%%02X", c);
                safe += esc;
            } else {
                safe += static_cast<char>(c);
            }
        }
        options.accessLog(remote + " " + method + " " + safe + " " + std::to_string(status) + " " +
                          std::to_string(size));
    }
};

/// One connection: reads requests one after another, hands each to a handler thread, writes the
/// reply, and may become a stream.
///
/// Who may touch the socket: the connection's loop, except while a request is handled; then the
/// handler thread owns it, writes the reply and, in the usual case (the reply fitted into the
/// socket, the connection stays open), starts the wait for the next request itself, so that a
/// request costs one hand-off (loop to handler) and not two. `own_` is held for that hand-back;
/// what the loop does besides completing its own operations (ending expired connections, the
/// server stopping) takes it too.
class Conn : public Stream, public std::enable_shared_from_this<Conn> {
public:
    Conn(std::shared_ptr<HttpServer::Impl> impl, Loop& loop, tcp::socket socket)
        : impl_(std::move(impl)), loop_(loop), socket_(std::move(socket)) {
        beast::error_code ec;
        auto ep = socket_.remote_endpoint(ec);
        if (!ec) remote_ = ep.address().to_string();
        client_ = remote_;
        socket_.set_option(tcp::no_delay(true), ec);
        // The handler thread's write must never block it.
        socket_.non_blocking(true, ec);
        std::lock_guard lock(loop_.mutex);
        loop_.conns.insert(this);
    }

    ~Conn() override {
        {
            std::lock_guard lock(loop_.mutex);
            loop_.conns.erase(this);
        }
        impl_->ConnEnded();
    }

    void Start() {
        asio::dispatch(loop_.io, [self = shared_from_this()] {
            // A new connection has the request limit for its first request, not the idle one.
            self->state_ = State::Idle;
            self->ArmRead(self->impl_->options.requestTimeoutMs);
        });
    }

    /// The server is stopping: end what is not a request in progress.
    void Shutdown() {
        asio::post(loop_.io, [self = shared_from_this()] {
            std::lock_guard own(self->own_);
            State s = self->state_;
            if (s == State::Idle || s == State::Reading)
                self->CloseSocket();
            else if (s == State::Streaming)
                self->EndStream();
        });
    }

    /// On the loop: the deadline has passed.
    void Expire(int64_t now) {
        std::unique_lock own(own_, std::try_to_lock);
        if (!own.owns_lock() || state_ == State::Handling || state_ == State::Closed) return;
        int64_t d = deadline_.load();
        if (d == 0 || d > now) return;
        CloseSocket();
    }

    int64_t Deadline() const { return deadline_.load(std::memory_order_relaxed); }

    // ---- Stream ----
    bool Send(std::string piece) override { return SendShared(PreparePiece(piece)); }

    bool SendShared(const SharedPiece& piece) override {
        if (closed_.load()) return false;
        ToOutbox(piece);
        return true;
    }

    void Close() override {
        if (closed_.exchange(true)) return;
        ToOutbox(nullptr);
    }

    bool Closed() const override { return closed_.load(); }

    void OnClose(std::function<void()> fn) override {
        bool now = false;
        {
            std::lock_guard lock(closeMutex_);
            if (ended_)
                now = true;
            else
                onClose_.push_back(std::move(fn));
        }
        if (now) asio::post(loop_.io, std::move(fn));
    }

    /// On the loop, from the outbox.
    void Deliver(SharedPiece piece) {
        if (!piece) return EndStream();
        if (state_ == State::Closed || ending_) return;
        QueueRaw(std::move(piece));
    }

private:
    enum class State { Idle, Reading, Handling, Writing, Streaming, Closed };

    void ToOutbox(SharedPiece piece) {
        bool post = false;
        {
            std::lock_guard lock(loop_.mutex);
            loop_.outbox.emplace_back(shared_from_this(), std::move(piece));
            post = !std::exchange(loop_.drainPosted, true);
        }
        if (post) asio::post(loop_.io, [&loop = loop_] { loop.Drain(); });
    }

    void SetDeadline(int ms) { deadline_.store(ms > 0 ? NowMs() + ms : 0, std::memory_order_relaxed); }

    // Waits for the first byte of the next request under the idle limit; the head and body then
    // have the request limit. A client that sends nothing is dropped at the idle limit, one that
    // sends slowly at the request limit.
    void WaitIdle() {
        state_ = State::Idle;
        if (impl_->stopping.load()) return CloseSocket();
        if (buffer_.size() > 0) return BeginRequest();
        ArmRead(impl_->options.idleTimeoutMs);
    }

    // Waits for readable data without holding a buffer (an idle connection keeps none), then
    // reads what is there.
    void ArmRead(int deadlineMs) {
        buffer_.shrink_to_fit();
        SetDeadline(deadlineMs);
        socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this()](beast::error_code ec) {
            if (ec) return self->CloseSocket();
            size_t n = self->socket_.read_some(self->buffer_.prepare(4096), ec);
            if (ec == asio::error::would_block || ec == asio::error::try_again) {
                // Woken without data: wait again under the same deadline.
                int64_t left = self->deadline_.load() - NowMs();
                return self->ArmRead(static_cast<int>(std::max<int64_t>(left, 1)));
            }
            if (ec) return self->CloseSocket();
            self->buffer_.commit(n);
            self->BeginRequest();
        });
    }

    void BeginRequest() {
        state_ = State::Reading;
        SetDeadline(impl_->options.requestTimeoutMs);
        NewParser();
        Parse();
    }

    void NewParser() {
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(impl_->options.maxHead));
        parser_->body_limit(impl_->options.maxBody);
        parser_->eager(true);
        headChecked_ = false;
    }

    // Parses what has arrived; reads more while the request is not complete. The request limit
    // set at its first byte goes on covering the body.
    void Parse() {
        beast::error_code ec;
        if (!Feed(ec)) return Refuse(ec);
        if (!headChecked_ && parser_->is_header_done()) {
            headChecked_ = true;
            size_t fields = 0;
            for (auto it = parser_->get().begin(); it != parser_->get().end(); ++it) ++fields;
            if (fields > static_cast<size_t>(impl_->options.maxHeaders))
                return WriteFinal(TextReply(431, "Too many request headers", Outcome::Refused));
            if (!parser_->is_done() && beast::iequals(parser_->get()[bhttp::field::expect], "100-continue")) {
                static const std::string cont = "HTTP/1.1 100 Continue\r\n\r\n";
                asio::async_write(socket_, asio::buffer(cont),
                                  [self = shared_from_this()](beast::error_code e, size_t) {
                                      if (e) return self->CloseSocket();
                                      self->ReadMore();
                                  });
                return;
            }
        }
        if (parser_->is_done()) return Dispatch();
        ReadMore();
    }

    void ReadMore() {
        socket_.async_read_some(buffer_.prepare(4096), [self = shared_from_this()](beast::error_code ec, size_t n) {
            // A peer that went away before its request was complete is simply dropped.
            if (ec) return self->CloseSocket();
            self->buffer_.commit(n);
            self->Parse();
        });
    }

    void Refuse(beast::error_code ec) {
        if (ec == bhttp::error::body_limit) return WriteFinal(TextReply(413, "Request too large", Outcome::Refused));
        if (ec == bhttp::error::header_limit)
            return WriteFinal(TextReply(431, "Request headers too large", Outcome::Refused));
        WriteFinal(TextReply(400, "Bad request", Outcome::Refused));
    }

    void Dispatch() {
        std::shared_ptr<Request> req;
        std::string allow;
        const RouteEntry* route = Prepare(req, allow);
        Route(route, std::move(req), allow);
    }

    // Takes the parsed request out of the parser and finds its route; null when none serves it
    // (`allow` then lists the methods that would).
    const RouteEntry* Prepare(std::shared_ptr<Request>& req, std::string& allow) {
        state_ = State::Handling;
        SetDeadline(0);
        auto& msg = parser_->get();
        req = std::make_shared<Request>();
        std::string method(msg.method_string());
        head_ = method == "HEAD";
        if (head_) method = "GET";
        req->method = method;
        std::string_view target(msg.target().data(), msg.target().size());
        size_t q = target.find('?');
        std::string path = DecodePath(std::string(target.substr(0, q)));
        if (q != std::string_view::npos) req->query = ParseUrlEncoded(std::string(target.substr(q + 1)));
        std::string forwarded;
        for (auto& f : msg) {
            std::string name = Lower(std::string_view(f.name_string().data(), f.name_string().size()));
            // Every X-Forwarded-For line counts, in order: the last proxy's entry is the last one.
            if (name == "x-forwarded-for") forwarded += (forwarded.empty() ? "" : ",") + std::string(f.value());
            req->headers.emplace(std::move(name), std::string(f.value()));
        }
        req->body = std::move(msg.body());
        req->remoteAddress = ClientAddress(impl_->options.trustedProxies, remote_, forwarded);
        client_ = req->remoteAddress;
        keepAlive_ = msg.keep_alive();
        logMethod_ = std::string(msg.method_string());
        parser_.reset();
        const RouteEntry* route = impl_->Match(method, path, allow);
        if (route) req->tail = route->exact ? "" : path.substr(route->path.size());
        logPath_ = std::move(path);
        return route;
    }

    // On the loop: answers at once, runs a storeless route here, or hands the request to a pool.
    void Route(const RouteEntry* route, std::shared_ptr<Request> req, const std::string& allow) {
        if (!route) {
            Reply r = impl_->FallbackReply(logPath_, allow.empty() ? 404 : 405);
            if (!allow.empty()) r.headers.emplace_back("Allow", allow);
            return WriteReply(std::move(r));
        }
        if (route->inlined) return Handle(route, std::move(req));
        Pool& pool = route->control ? *impl_->control : *impl_->pool;
        if (!pool.Submit([self = shared_from_this(), route, req] { self->Handle(route, req); })) {
            Reply busy = TextReply(503, "The server is busy, please try again", Outcome::Error);
            busy.headers.emplace_back("Retry-After", "1");
            keepAlive_ = false;
            WriteReply(std::move(busy));
        }
    }

    // Runs the handler and sends its reply; on a handler thread, also the requests that follow
    // at once on this connection (see NextHere).
    void Handle(const RouteEntry* route, std::shared_ptr<Request> req) {
        while (route) {
            auto start = std::chrono::steady_clock::now();
            Reply r;
            try {
                r = route->handler(*req);
            } catch (const std::exception& e) {
                LogError("request to " + route->ep->name + " failed: " + e.what());
                r = TextReply(500, "The server could not complete the request, please try again", Outcome::Error);
            }
            double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            impl_->metrics.Record(route->ep, r.outcome, secs);
            if (r.stream) return BeginStream(std::move(r));
            if (route->inlined) return WriteReply(std::move(r));
            req.reset();
            // The control thread is one: it does not wait for a connection's next request.
            route = ReplyFromHandler(std::move(r), req, !route->control);
        }
    }

    // Feeds what has arrived to the parser; false (with `ec` set) for a malformed or oversized
    // request.
    bool Feed(beast::error_code& ec) {
        while (buffer_.size() > 0 && !parser_->is_done()) {
            size_t n = parser_->put(buffer_.data(), ec);
            buffer_.consume(n);
            if (ec == bhttp::error::need_more) {
                ec = {};
                break;
            }
            if (ec) return false;
            if (n == 0) break;
        }
        return true;
    }

    void WriteFinal(Reply r) {
        keepAlive_ = false;
        linger_ = true;
        logMethod_ = parser_ ? std::string(parser_->get().method_string()) : "-";
        logPath_ = parser_ ? DecodePath(std::string(parser_->get().target())) : "-";
        parser_.reset();
        WriteReply(std::move(r));
    }

    void WriteReply(Reply r) {
        state_ = State::Writing;
        bool close = Serialize(r);
        WriteRest(0, close);
    }

    // Fills `out_` with the whole reply; true when the connection closes after it.
    bool Serialize(const Reply& r) {
        bool close = !keepAlive_ || impl_->stopping.load();
        std::string length = std::to_string(r.body.size());
        out_ = Head(r.status, r.contentType, &length, close, r.headers);
        if (!head_) out_ += r.body;
        impl_->Log(client_, logMethod_, logPath_, r.status, r.body.size());
        client_ = remote_;  // a refusal of the next request, before its head is read, is the peer's
        return close;
    }

    void WriteRest(size_t done, bool close) {
        SetDeadline(impl_->options.requestTimeoutMs);
        asio::async_write(
            socket_, asio::buffer(out_.data() + done, out_.size() - done),
            [self = shared_from_this(), close](beast::error_code ec, size_t) { self->AfterReply(ec, close); });
    }

    void AfterReply(beast::error_code ec, bool close) {
        ReleaseOut();
        if (!ec && linger_) return Linger();
        if (ec || close) return CloseSocket();
        WaitIdle();
    }

    // A reply buffer is kept for the next one unless an unusually large reply grew it.
    void ReleaseOut() {
        out_.clear();
        if (out_.capacity() > 16384) out_.shrink_to_fit();
    }

    // After refusing a request whose rest is still arriving: closing at once would answer that
    // rest with a reset, which can destroy the refusal before the peer reads it. So the sending
    // side closes first and what still comes is read and dropped, for a second at most.
    void Linger() {
        state_ = State::Writing;
        beast::error_code ec;
        socket_.shutdown(tcp::socket::shutdown_send, ec);
        deadline_.store(NowMs() + 1000);
        DrainInput();
    }

    void DrainInput() {
        buffer_.clear();
        socket_.async_read_some(buffer_.prepare(4096), [self = shared_from_this()](beast::error_code e, size_t) {
            if (e) return self->CloseSocket();
            self->DrainInput();
        });
    }

    // On the handler thread, right after the handler: the connection has no operation pending
    // while its request is handled, so the reply goes out from here as far as the socket takes
    // it at once (it never blocks this thread). When it all went and the connection stays open,
    // the next request is looked for here too (NextHere); otherwise the loop takes over.
    // Returns the route of a next request to run on this thread (`next` is then set).
    const RouteEntry* ReplyFromHandler(Reply r, std::shared_ptr<Request>& next, bool mayWait) {
        bool close = Serialize(r);
        std::unique_lock own(own_);
        beast::error_code ec;
        size_t done = socket_.write_some(asio::buffer(out_), ec);
        if (ec == asio::error::would_block || ec == asio::error::try_again) ec = {};
        if (!ec && !close && done == out_.size() && buffer_.size() == 0 && !linger_) {
            ReleaseOut();
            if (mayWait) return NextHere(next);
            state_ = State::Idle;
            ArmRead(impl_->options.idleTimeoutMs);
            return nullptr;
        }
        own.unlock();
        asio::post(loop_.io, [self = shared_from_this(), done, close, ec] {
            self->state_ = State::Writing;
            if (ec || done == self->out_.size()) return self->AfterReply(ec, close);
            self->WriteRest(done, close);
        });
        return nullptr;
    }

    // Most clients ask again right after a reply. Waiting a moment for that here (a poll of this
    // one socket, only while no other request waits for a handler thread) and running the next
    // request on this thread spares it the trip through the loop and the wake-up of another
    // thread. Anything but a complete request for a handler-thread route goes to the loop, and
    // so does a connection that stays quiet. Called with `own_` held; the state stays Handling
    // (which the loop leaves alone) until the connection is handed back.
    const RouteEntry* NextHere(std::shared_ptr<Request>& next) {
        auto toLoop = [this] {
            state_ = State::Idle;
            ArmRead(impl_->options.idleTimeoutMs);
            return nullptr;
        };
        if (impl_->stopping.load() || impl_->pool->Queued() > 0) return toLoop();
        pollfd p{socket_.native_handle(), POLLIN, 0};
        timespec wait{0, kNextWaitNs};
        if (::ppoll(&p, 1, &wait, nullptr) != 1 || !(p.revents & POLLIN) || impl_->stopping.load()) return toLoop();
        beast::error_code ec;
        size_t got = socket_.read_some(buffer_.prepare(4096), ec);
        if (ec == asio::error::would_block || ec == asio::error::try_again) return toLoop();
        auto self = shared_from_this();
        if (ec) {
            asio::post(loop_.io, [self] { self->CloseSocket(); });
            return nullptr;
        }
        buffer_.commit(got);
        NewParser();
        size_t fields = 0;
        if (Feed(ec) && parser_->is_done()) {
            for (auto it = parser_->get().begin(); it != parser_->get().end(); ++it) ++fields;
            if (fields <= static_cast<size_t>(impl_->options.maxHeaders)) {
                std::string allow;
                const RouteEntry* route = Prepare(next, allow);
                if (route && !route->inlined && !route->control) return route;
                asio::post(loop_.io, [self, route, req = std::move(next), allow] { self->Route(route, req, allow); });
                return nullptr;
            }
        }
        // Refused, incomplete or with too many fields: the loop goes on from where parsing is.
        asio::post(loop_.io, [self, ec] {
            self->state_ = State::Reading;
            self->SetDeadline(self->impl_->options.requestTimeoutMs);
            if (ec) return self->Refuse(ec);
            self->Parse();
        });
        return nullptr;
    }

    // Called on a handler thread, which still owns the socket: the head goes into the outbox
    // before the opener can send anything, so it leaves first.
    void BeginStream(Reply r) {
        auto self = shared_from_this();
        auto head = std::make_shared<const std::string>(Head(r.status, r.contentType, nullptr, true, r.headers));
        impl_->Log(client_, logMethod_, logPath_, r.status, 0);
        {
            std::lock_guard own(own_);
            state_ = State::Streaming;
            WatchPeer();
            ToOutbox(std::move(head));
        }
        if (impl_->stopping.load()) Close();
        r.stream(self);
    }

    // The peer sends nothing more on a stream; a read that completes means it has gone.
    void WatchPeer() {
        SetDeadline(0);
        buffer_.clear();
        buffer_.shrink_to_fit();
        socket_.async_read_some(asio::buffer(peek_),
                                [self = shared_from_this()](beast::error_code, size_t) { self->CloseSocket(); });
    }

    void QueueRaw(SharedPiece bytes) {
        if (state_ == State::Closed) return;
        queued_ += bytes->size();
        if (queued_ > impl_->options.maxStreamBacklog) return CloseSocket();  // a peer that does not read
        pending_.push_back(std::move(bytes));
        if (!writing_) WriteNext();
    }

    // What is queued goes out at once as far as the socket takes it: usually one system call
    // and nothing left to complete later, which matters when one change goes to thousands of
    // streams. When the socket is full, the rest waits for it to take more.
    void WriteNext() {
        while (!pending_.empty()) {
            size_t n = std::min(pending_.size(), kGather);
            std::array<asio::const_buffer, kGather> bufs;
            for (size_t i = 0; i < n; ++i) bufs[i] = asio::buffer(*pending_[i]);
            bufs[0] += frontDone_;
            beast::error_code ec;
            size_t sent = socket_.write_some(std::span<const asio::const_buffer>(bufs.data(), n), ec);
            if (ec == asio::error::would_block || ec == asio::error::try_again) break;
            if (ec) return CloseSocket();
            while (sent > 0) {
                size_t left = pending_.front()->size() - frontDone_;
                if (sent < left) {
                    frontDone_ += sent;
                    break;
                }
                sent -= left;
                queued_ -= pending_.front()->size();
                pending_.pop_front();
                frontDone_ = 0;
            }
        }
        if (pending_.empty()) {
            writing_ = false;
            SetDeadline(0);
            if (ending_) CloseSocket();
            return;
        }
        writing_ = true;
        SetDeadline(impl_->options.requestTimeoutMs);
        socket_.async_wait(tcp::socket::wait_write, [self = shared_from_this()](beast::error_code ec) {
            self->writing_ = false;
            if (ec || self->state_ == State::Closed) return self->CloseSocket();
            self->WriteNext();
        });
    }

    void EndStream() {
        closed_.store(true);
        if (state_ == State::Closed || ending_) return;
        ending_ = true;
        if (state_ != State::Streaming) return CloseSocket();
        static const SharedPiece last = std::make_shared<const std::string>("0\r\n\r\n");
        pending_.push_back(last);
        if (!writing_) WriteNext();
    }

    void CloseSocket() {
        if (state_ == State::Closed) return;
        state_ = State::Closed;
        closed_.store(true);
        SetDeadline(0);
        beast::error_code ec;
        socket_.shutdown(tcp::socket::shutdown_both, ec);
        socket_.close(ec);
        pending_.clear();  // the socket's operations hold no pointer into these
        std::vector<std::function<void()>> callbacks;
        {
            std::lock_guard lock(closeMutex_);
            ended_ = true;
            callbacks.swap(onClose_);
        }
        for (auto& fn : callbacks) fn();
    }

    static constexpr size_t kGather = 16;
    static constexpr long kNextWaitNs = 200'000;

    std::shared_ptr<HttpServer::Impl> impl_;
    Loop& loop_;
    tcp::socket socket_;
    std::mutex own_;
    std::atomic<int64_t> deadline_{0};  // steady ms; 0 = none
    beast::flat_buffer buffer_;
    std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
    std::string remote_;
    std::string client_;  // whom the request being answered comes from, for the access log
    std::string logMethod_, logPath_;
    std::string out_;
    std::atomic<State> state_{State::Idle};
    bool keepAlive_ = true;
    bool head_ = false;
    bool linger_ = false;
    bool headChecked_ = false;
    // Streams.
    std::atomic<bool> closed_{false};
    std::deque<SharedPiece> pending_;
    size_t frontDone_ = 0;  // bytes of the first queued piece already sent
    size_t queued_ = 0;
    bool writing_ = false;
    bool ending_ = false;
    char peek_[16];
    std::mutex closeMutex_;
    bool ended_ = false;
    std::vector<std::function<void()>> onClose_;
};

void Loop::Drain() {
    std::vector<std::pair<std::shared_ptr<Conn>, SharedPiece>> batch;
    {
        std::lock_guard lock(mutex);
        batch.swap(outbox);
        drainPosted = false;
    }
    for (auto& [conn, piece] : batch) conn->Deliver(std::move(piece));
}

void Loop::Sweep(int periodMs) {
    int64_t now = NowMs();
    std::vector<std::shared_ptr<Conn>> due;
    {
        std::lock_guard lock(mutex);
        for (Conn* c : conns) {
            int64_t d = c->Deadline();
            if (d != 0 && d <= now)
                if (auto p = c->weak_from_this().lock()) due.push_back(std::move(p));
        }
    }
    for (auto& c : due) c->Expire(now);
    due.clear();
    sweep->expires_after(std::chrono::milliseconds(periodMs));
    sweep->async_wait([this, periodMs](beast::error_code ec) {
        if (!ec) Sweep(periodMs);
    });
}

std::vector<std::shared_ptr<Conn>> HttpServer::Impl::Live() {
    // Strong references are taken under the lock but used and dropped outside it: the last one
    // to go runs the connection's destructor, which takes the lock.
    std::vector<std::shared_ptr<Conn>> out;
    for (auto& loop : loops) {
        std::lock_guard lock(loop->mutex);
        for (Conn* c : loop->conns)
            if (auto p = c->weak_from_this().lock()) out.push_back(std::move(p));
    }
    return out;
}

void HttpServer::Impl::Accept() {
    auto self = shared_from_this();
    Loop& loop = *loops[nextLoop++ % loops.size()];
    acceptor->async_accept(loop.io.get_executor(), [self, &loop](beast::error_code ec, tcp::socket socket) {
        if (!self->acceptor || !self->acceptor->is_open()) return;
        if (self->stopping.load()) return;  // the socket closes as it goes
        if (ec) {
            if (ec == asio::error::operation_aborted) return;
            // Out of file descriptors (or another passing failure): wait a little rather than spin.
            static std::atomic<int64_t> lastLog{0};
            int64_t now =
                std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
                    .count();
            if (lastLog.exchange(now) != now) LogError("accepting a connection failed: " + ec.message());
            self->acceptRetry->expires_after(std::chrono::milliseconds(50));
            self->acceptRetry->async_wait([self](beast::error_code e) {
                if (!e) self->Accept();
            });
            return;
        }
        if (self->connections.fetch_add(1) >= static_cast<size_t>(self->options.maxConnections)) {
            self->connections.fetch_sub(1);
            self->Reject(std::move(socket));
        } else {
            std::make_shared<Conn>(self, loop, std::move(socket))->Start();
        }
        self->Accept();
    });
}

// Beyond the connection limit a peer learns why at once, at the cost of one small write.
void HttpServer::Impl::Reject(tcp::socket socket) {
    static const std::string reply = [] {
        std::string body = TextReply(503, "The server is busy, please try again", Outcome::Error).body;
        std::string length = std::to_string(body.size());
        return Head(503, "application/json", &length, true, {{"Retry-After", "1"}}) + body;
    }();
    auto s = std::make_shared<tcp::socket>(std::move(socket));
    asio::async_write(*s, asio::buffer(reply), [s](beast::error_code, size_t) {
        beast::error_code ec;
        s->shutdown(tcp::socket::shutdown_both, ec);
        s->close(ec);
    });
}

const RouteEntry* HttpServer::Impl::Match(const std::string& method, const std::string& path,
                                          std::string& allow) const {
    // The longest matching path wins, so that a route is never shadowed by a shorter prefix.
    const RouteEntry* best = nullptr;
    size_t bestLen = 0;
    std::vector<std::string> methods;
    for (const auto& r : routes) {
        bool hit = r.exact ? path == r.path : StartsWith(path, r.path);
        if (!hit) continue;
        if (r.method != method) {
            if (std::find(methods.begin(), methods.end(), r.method) == methods.end()) methods.push_back(r.method);
            continue;
        }
        if (!best || r.path.size() > bestLen || (r.exact && !best->exact && r.path.size() == bestLen)) {
            best = &r;
            bestLen = r.path.size();
        }
    }
    if (!best)
        for (const auto& m : methods) allow += (allow.empty() ? "" : ", ") + m;
    return best;
}

Reply HttpServer::Impl::FallbackReply(const std::string& path, int status) const {
    const std::function<Reply(int)>* best = nullptr;
    size_t bestLen = 0;
    for (const auto& [prefix, fn] : fallbacks)
        if (StartsWith(path, prefix) && (!best || prefix.size() > bestLen)) {
            best = &fn;
            bestLen = prefix.size();
        }
    if (best) return (*best)(status);
    return TextReply(status, status == 405 ? "Method not allowed" : "Not found", Outcome::Refused);
}

HttpServer::HttpServer(HttpOptions options) : impl_(std::make_shared<Impl>()) {
    impl_->options = std::move(options);
    if (impl_->options.ioThreads <= 0)
        impl_->options.ioThreads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
}

HttpServer::~HttpServer() { Stop(); }

void HttpServer::Post(const std::string& path, const std::string& name, PostHandler handler) {
    RouteEntry r;
    r.method = "POST";
    r.path = path;
    r.exact = true;
    r.ep = impl_->metrics.Add(name);
    r.handler = [handler](Request& req) {
        // Fields of the query and of a form body, the query's first, as forms always were read.
        std::map<std::string, std::string> fields = req.query;
        if (Lower(req.Header("content-type")).rfind("application/x-www-form-urlencoded", 0) == 0)
            for (auto& [k, v] : ParseUrlEncoded(req.body)) fields.emplace(k, v);
        return handler(Form(std::move(fields)));
    };
    impl_->routes.push_back(std::move(r));
}

void HttpServer::GetPrefix(const std::string& prefix, const std::string& name, GetHandler handler) {
    RouteEntry r;
    r.method = "GET";
    r.path = prefix;
    r.ep = impl_->metrics.Add(name);
    r.inlined = true;
    r.handler = [handler](Request& req) { return handler(req.tail); };
    impl_->routes.push_back(std::move(r));
}

void HttpServer::Route(const std::string& method, const std::string& prefix, const std::string& name,
                       std::function<Reply(const Request&)> handler) {
    if (method != "GET" && method != "POST" && method != "PUT" && method != "DELETE")
        throw std::invalid_argument("unsupported method " + method);
    RouteEntry r;
    r.method = method;
    r.path = prefix;
    r.ep = impl_->metrics.Add(name);
    r.handler = [handler](Request& req) { return handler(req); };
    impl_->routes.push_back(std::move(r));
}

void HttpServer::Get(const std::string& path, const std::string& name, std::function<Reply()> handler) {
    RouteEntry r;
    r.method = "GET";
    r.path = path;
    r.exact = true;
    r.control = true;
    r.ep = impl_->metrics.Add(name);
    r.handler = [handler](Request&) { return handler(); };
    impl_->routes.push_back(std::move(r));
}

void HttpServer::Fallback(const std::string& prefix, std::function<Reply(int status)> reply) {
    impl_->fallbacks.emplace_back(prefix, std::move(reply));
}

int HttpServer::Start(const std::string& host, int port) {
    Impl& im = *impl_;
    for (int i = 0; i < im.options.ioThreads; ++i) im.loops.push_back(std::make_unique<Loop>());
    asio::io_context& first = im.loops[0]->io;
    tcp::endpoint endpoint;
    beast::error_code ec;
    auto address = asio::ip::make_address(host == "localhost" ? "127.0.0.1" : host, ec);
    if (ec) {
        tcp::resolver resolver(first);
        auto results = resolver.resolve(host, std::to_string(port), ec);
        if (ec || results.empty()) throw std::runtime_error("cannot resolve host " + host);
        endpoint = results.begin()->endpoint();
    } else {
        endpoint = tcp::endpoint(address, static_cast<unsigned short>(port));
    }
    im.acceptor.emplace(first);
    im.acceptor->open(endpoint.protocol());
    // Address reuse lets a restarted server bind while old connections linger in TIME_WAIT; it
    // does not let two servers share a port (no SO_REUSEPORT), so a second one is refused.
    im.acceptor->set_option(tcp::acceptor::reuse_address(true));
    im.acceptor->bind(endpoint, ec);
    if (ec == asio::error::address_in_use)
        throw std::runtime_error("port " + std::to_string(port) + " is in use (address in use)");
    if (ec) throw std::runtime_error("cannot bind to " + host + ":" + std::to_string(port) + ": " + ec.message());
    im.acceptor->listen(1024, ec);
    if (ec) throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port) + ": " + ec.message());
    int bound = im.acceptor->local_endpoint().port();

    im.pool = std::make_unique<Pool>(std::max(1, im.options.threads), im.options.maxQueue);
    im.control = std::make_unique<Pool>(1, 1024);
    im.acceptRetry.emplace(first);
    for (auto& loop : im.loops) im.work.push_back(asio::make_work_guard(loop->io));
    im.stopping = false;
    im.Accept();
    // Deadlines are checked a few times within the shortest of them.
    int period = std::clamp(std::min(im.options.requestTimeoutMs, im.options.idleTimeoutMs) / 10, 10, 250);
    for (auto& loop : im.loops) {
        loop->sweep.emplace(loop->io);
        asio::post(loop->io, [l = loop.get(), period] { l->Sweep(period); });
    }
    for (auto& loop : im.loops) im.ioThreads.emplace_back([l = loop.get()] { l->io.run(); });
    im.running = true;
    return bound;
}

void HttpServer::Stop() {
    Impl& im = *impl_;
    if (im.ioThreads.empty()) return;
    im.stopping = true;
    // No connection is accepted from here on (the acceptor's loop closes it; wait for that).
    std::promise<void> closed;
    asio::post(im.loops[0]->io, [&im, &closed] {
        beast::error_code ec;
        if (im.acceptor) im.acceptor->close(ec);
        if (im.acceptRetry) im.acceptRetry->cancel();
        closed.set_value();
    });
    closed.get_future().wait();
    for (auto& c : im.Live()) c->Shutdown();
    // Requests in progress finish and are answered (their connections then close); bounded, so
    // that a peer that never reads cannot hold the stop.
    {
        std::unique_lock lock(im.connMutex);
        im.connCv.wait_for(lock, std::chrono::seconds(10), [&] { return im.connections.load() == 0; });
    }
    for (auto& c : im.Live()) c->Shutdown();
    im.pool->Stop();
    im.control->Stop();
    im.work.clear();
    for (auto& loop : im.loops) {
        asio::post(loop->io, [l = loop.get()] { l->sweep->cancel(); });
        loop->io.stop();
    }
    for (auto& t : im.ioThreads) t.join();
    im.ioThreads.clear();
    // Handlers still queued hold their connections (and those this server): run them to the end.
    for (auto& loop : im.loops) {
        loop->io.restart();
        loop->sweep->cancel();
        loop->io.poll();
    }
    im.running = false;
}

bool HttpServer::Running() const { return impl_->running.load(); }

Metrics& HttpServer::GetMetrics() { return impl_->metrics; }

size_t HttpServer::Connections() const { return impl_->connections.load(); }

}  // namespace keno::http
