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

/// A fixed set of threads working off a bounded queue.
class Pool {
public:
    Pool(int threads, size_t maxQueue) : maxQueue_(maxQueue) {
        for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
    }
    ~Pool() { Stop(); }

    /// False when the queue is full or the pool has stopped.
    bool Submit(std::function<void()> job) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_ || jobs_.size() >= maxQueue_) return false;
            jobs_.push_back(std::move(job));
        }
        cv_.notify_one();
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
    void Work() {
        std::unique_lock lock(mutex_);
        while (true) {
            cv_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) return;
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            lock.lock();
        }
    }

    size_t maxQueue_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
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

std::string Chunk(const std::string& piece) {
    char size[20];
    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    return size + piece + "\r\n";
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

struct HttpServer::Impl : std::enable_shared_from_this<HttpServer::Impl> {
    HttpOptions options;
    Metrics metrics;
    std::vector<RouteEntry> routes;
    std::vector<std::pair<std::string, std::function<Reply(int)>>> fallbacks;

    // One event loop per thread, each with its own timers and queue, so that the loops do not
    // contend for one lock; a connection lives on one loop. The acceptor is on the first.
    std::vector<std::unique_ptr<asio::io_context>> loops;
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
    std::unordered_set<Conn*> conns;

    void Accept();
    void Reject(tcp::socket socket);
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
class Conn : public Stream, public std::enable_shared_from_this<Conn> {
public:
    Conn(std::shared_ptr<HttpServer::Impl> impl, tcp::socket socket)
        : impl_(std::move(impl)), stream_(std::move(socket)) {
        beast::error_code ec;
        auto ep = stream_.socket().remote_endpoint(ec);
        if (!ec) remote_ = ep.address().to_string();
        stream_.socket().set_option(tcp::no_delay(true), ec);
        std::lock_guard lock(impl_->connMutex);
        impl_->conns.insert(this);
    }

    ~Conn() override {
        impl_->connections.fetch_sub(1);
        std::lock_guard lock(impl_->connMutex);
        impl_->conns.erase(this);
        impl_->connCv.notify_all();
    }

    void Start() {
        asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->ReadHead(); });
    }

    /// The server is stopping: end what is not a request in progress.
    void Shutdown() {
        asio::post(stream_.get_executor(), [self = shared_from_this()] {
            if (self->state_ == State::Idle || self->state_ == State::Reading)
                self->CloseSocket();
            else if (self->state_ == State::Streaming)
                self->EndStream();
        });
    }

    // ---- Stream ----
    bool Send(std::string piece) override {
        if (closed_.load()) return false;
        asio::post(stream_.get_executor(),
                   [self = shared_from_this(), p = std::move(piece)]() mutable { self->QueueChunk(Chunk(p)); });
        return true;
    }

    void Close() override {
        if (closed_.exchange(true)) return;
        asio::post(stream_.get_executor(), [self = shared_from_this()] { self->EndStream(); });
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
        if (now) asio::post(stream_.get_executor(), std::move(fn));
    }

private:
    enum class State { Idle, Reading, Handling, Writing, Streaming, Closed };

    // Waits for the first byte of the next request under the idle limit; the head and body then
    // have the request limit. A client that sends nothing is dropped at the idle limit, one that
    // sends slowly at the request limit.
    void WaitIdle() {
        state_ = State::Idle;
        if (impl_->stopping.load()) return CloseSocket();
        if (buffer_.size() > 0) return ReadHead();
        buffer_.shrink_to_fit();  // an idle connection keeps no buffer
        stream_.expires_after(std::chrono::milliseconds(impl_->options.idleTimeoutMs));
        stream_.async_read_some(buffer_.prepare(1024), [self = shared_from_this()](beast::error_code ec, size_t n) {
            if (ec) return self->CloseSocket();
            self->buffer_.commit(n);
            self->ReadHead();
        });
    }

    void ReadHead() {
        state_ = State::Reading;
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(impl_->options.maxHead));
        parser_->body_limit(impl_->options.maxBody);
        stream_.expires_after(std::chrono::milliseconds(impl_->options.requestTimeoutMs));
        bhttp::async_read_header(stream_, buffer_, *parser_,
                                 [self = shared_from_this()](beast::error_code ec, size_t) { self->OnHead(ec); });
    }

    void OnHead(beast::error_code ec) {
        if (ec) return Refuse(ec);
        size_t fields = 0;
        for (auto it = parser_->get().begin(); it != parser_->get().end(); ++it) ++fields;
        if (fields > static_cast<size_t>(impl_->options.maxHeaders))
            return WriteFinal(TextReply(431, "Too many request headers", Outcome::Refused));
        if (parser_->is_done()) return Dispatch();
        auto expect = parser_->get()[bhttp::field::expect];
        if (beast::iequals(expect, "100-continue")) {
            static const std::string cont = "HTTP/1.1 100 Continue\r\n\r\n";
            asio::async_write(stream_, asio::buffer(cont), [self = shared_from_this()](beast::error_code e, size_t) {
                if (e) return self->CloseSocket();
                self->ReadBody();
            });
            return;
        }
        ReadBody();
    }

    // The request limit set for the head goes on covering the body.
    void ReadBody() {
        bhttp::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, size_t) {
            if (ec) return self->Refuse(ec);
            self->Dispatch();
        });
    }

    void Refuse(beast::error_code ec) {
        if (ec == bhttp::error::body_limit) return WriteFinal(TextReply(413, "Request too large", Outcome::Refused));
        if (ec == bhttp::error::header_limit)
            return WriteFinal(TextReply(431, "Request headers too large", Outcome::Refused));
        // A peer that went away or was too slow is simply dropped; a malformed request is told so.
        if (ec == bhttp::error::end_of_stream || ec == bhttp::error::partial_message ||
            ec.category() != beast::error_code(bhttp::error::bad_method).category())
            return CloseSocket();
        WriteFinal(TextReply(400, "Bad request", Outcome::Refused));
    }

    void Dispatch() {
        state_ = State::Handling;
        auto& msg = parser_->get();
        auto req = std::make_shared<Request>();
        std::string method(msg.method_string());
        head_ = method == "HEAD";
        if (head_) method = "GET";
        req->method = method;
        std::string_view target(msg.target().data(), msg.target().size());
        size_t q = target.find('?');
        std::string path = DecodePath(std::string(target.substr(0, q)));
        if (q != std::string_view::npos) req->query = ParseUrlEncoded(std::string(target.substr(q + 1)));
        for (auto& f : msg)
            req->headers.emplace(Lower(std::string_view(f.name_string().data(), f.name_string().size())),
                                 std::string(f.value()));
        req->body = std::move(msg.body());
        req->remoteAddress = remote_;
        keepAlive_ = msg.keep_alive();
        logMethod_ = std::string(msg.method_string());
        logPath_ = path;
        parser_.reset();

        std::string allow;
        const RouteEntry* route = impl_->Match(method, path, allow);
        if (!route) {
            Reply r = impl_->FallbackReply(path, allow.empty() ? 404 : 405);
            if (!allow.empty()) r.headers.emplace_back("Allow", allow);
            return WriteReply(std::move(r));
        }
        req->tail = route->exact ? "" : path.substr(route->path.size());
        auto self = shared_from_this();
        auto job = [self, route, req] {
            auto start = std::chrono::steady_clock::now();
            Reply r;
            try {
                r = route->handler(*req);
            } catch (const std::exception& e) {
                LogError("request to " + route->ep->name + " failed: " + e.what());
                r = TextReply(500, "The server could not complete the request, please try again", Outcome::Error);
            }
            double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            self->impl_->metrics.Record(route->ep, r.outcome, secs);
            if (r.stream) return self->BeginStream(std::move(r));
            if (route->inlined)
                self->WriteReply(std::move(r));
            else
                self->ReplyFromHandler(std::move(r));
        };
        if (route->inlined) return job();
        Pool& pool = route->control ? *impl_->control : *impl_->pool;
        if (!pool.Submit(std::move(job))) {
            Reply busy = TextReply(503, "The server is busy, please try again", Outcome::Error);
            busy.headers.emplace_back("Retry-After", "1");
            keepAlive_ = false;
            WriteReply(std::move(busy));
        }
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
        impl_->Log(remote_, logMethod_, logPath_, r.status, r.body.size());
        return close;
    }

    void WriteRest(size_t done, bool close) {
        stream_.expires_after(std::chrono::milliseconds(impl_->options.requestTimeoutMs));
        asio::async_write(
            stream_, asio::buffer(out_.data() + done, out_.size() - done),
            [self = shared_from_this(), close](beast::error_code ec, size_t) { self->AfterReply(ec, close); });
    }

    void AfterReply(beast::error_code ec, bool close) {
        out_.clear();
        out_.shrink_to_fit();
        if (!ec && linger_) return Linger();
        if (ec || close) return CloseSocket();
        WaitIdle();
    }

    // After refusing a request whose rest is still arriving: closing at once would answer that
    // rest with a reset, which can destroy the refusal before the peer reads it. So the sending
    // side closes first and what still comes is read and dropped, for a second at most.
    void Linger() {
        state_ = State::Writing;
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
        buffer_.clear();
        stream_.expires_after(std::chrono::seconds(1));
        stream_.async_read_some(buffer_.prepare(4096), [self = shared_from_this()](beast::error_code e, size_t) {
            if (e) return self->CloseSocket();
            self->Linger();
        });
    }

    // On the handler thread, right after the handler: the connection has no operation pending
    // while its request is handled, so the reply can go out from here without waiting for the
    // event loop, as far as the socket takes it at once (it never blocks this thread); the loop
    // writes any rest and reads the next request.
    void ReplyFromHandler(Reply r) {
        bool close = Serialize(r);
        beast::error_code ec;
        auto& socket = stream_.socket();
        socket.non_blocking(true, ec);
        size_t done = ec ? 0 : socket.write_some(asio::buffer(out_), ec);
        if (ec == asio::error::would_block || ec == asio::error::try_again) ec = {};
        asio::post(stream_.get_executor(), [self = shared_from_this(), done, close, ec] {
            self->state_ = State::Writing;
            if (ec || done == self->out_.size()) return self->AfterReply(ec, close);
            self->WriteRest(done, close);
        });
    }

    // Called on a handler thread: the head goes out first, then whatever the opener sends.
    void BeginStream(Reply r) {
        auto self = shared_from_this();
        std::string head = Head(r.status, r.contentType, nullptr, true, r.headers);
        impl_->Log(remote_, logMethod_, logPath_, r.status, 0);
        asio::post(stream_.get_executor(), [self, head = std::move(head)]() mutable {
            self->state_ = State::Streaming;
            self->WatchPeer();
            self->QueueRaw(std::move(head));
            if (self->impl_->stopping.load()) self->EndStream();
        });
        r.stream(self);
    }

    // The peer sends nothing more on a stream; a read that completes means it has gone.
    void WatchPeer() {
        stream_.expires_never();
        buffer_.clear();
        stream_.async_read_some(buffer_.prepare(64),
                                [self = shared_from_this()](beast::error_code, size_t) { self->CloseSocket(); });
    }

    void QueueChunk(std::string chunk) {
        if (closed_.load() || state_ == State::Closed) return;
        QueueRaw(std::move(chunk));
    }

    void QueueRaw(std::string bytes) {
        if (state_ == State::Closed) return;
        queued_ += bytes.size();
        if (queued_ > impl_->options.maxStreamBacklog) return CloseSocket();  // a peer that does not read
        pending_.push_back(std::move(bytes));
        if (!writing_) WriteNext();
    }

    void WriteNext() {
        if (pending_.empty()) {
            writing_ = false;
            if (ending_) CloseSocket();
            return;
        }
        writing_ = true;
        stream_.expires_after(std::chrono::milliseconds(impl_->options.requestTimeoutMs));
        asio::async_write(stream_, asio::buffer(pending_.front()),
                          [self = shared_from_this()](beast::error_code ec, size_t) {
                              self->writing_ = false;
                              // The bytes of a write stay in place until it completes, even when the socket closed
                              // meanwhile.
                              if (ec || self->state_ == State::Closed) {
                                  self->pending_.clear();
                                  return self->CloseSocket();
                              }
                              self->queued_ -= self->pending_.front().size();
                              self->pending_.pop_front();
                              self->WriteNext();
                          });
    }

    void EndStream() {
        closed_.store(true);
        if (state_ == State::Closed || ending_) return;
        ending_ = true;
        if (state_ != State::Streaming) return CloseSocket();
        pending_.push_back("0\r\n\r\n");
        if (!writing_) WriteNext();
    }

    void CloseSocket() {
        if (state_ == State::Closed) return;
        state_ = State::Closed;
        closed_.store(true);
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
        stream_.close();
        if (!writing_) pending_.clear();
        std::vector<std::function<void()>> callbacks;
        {
            std::lock_guard lock(closeMutex_);
            ended_ = true;
            callbacks.swap(onClose_);
        }
        for (auto& fn : callbacks) fn();
    }

    std::shared_ptr<HttpServer::Impl> impl_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
    std::string remote_;
    std::string logMethod_, logPath_;
    std::string out_;
    State state_ = State::Idle;
    bool keepAlive_ = true;
    bool head_ = false;
    bool linger_ = false;
    // Streams.
    std::atomic<bool> closed_{false};
    std::deque<std::string> pending_;
    size_t queued_ = 0;
    bool writing_ = false;
    bool ending_ = false;
    std::mutex closeMutex_;
    bool ended_ = false;
    std::vector<std::function<void()>> onClose_;
};

void HttpServer::Impl::Accept() {
    auto self = shared_from_this();
    auto& loop = *loops[nextLoop++ % loops.size()];
    acceptor->async_accept(loop.get_executor(), [self](beast::error_code ec, tcp::socket socket) {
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
            std::make_shared<Conn>(self, std::move(socket))->Start();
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
        impl_->options.ioThreads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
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
    for (int i = 0; i < im.options.ioThreads; ++i) im.loops.push_back(std::make_unique<asio::io_context>(1));
    asio::io_context& first = *im.loops[0];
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
    for (auto& loop : im.loops) im.work.push_back(asio::make_work_guard(*loop));
    im.stopping = false;
    im.Accept();
    for (auto& loop : im.loops) im.ioThreads.emplace_back([l = loop.get()] { l->run(); });
    im.running = true;
    return bound;
}

void HttpServer::Stop() {
    Impl& im = *impl_;
    if (im.ioThreads.empty()) return;
    im.stopping = true;
    // No connection is accepted from here on (the acceptor's loop closes it; wait for that).
    std::promise<void> closed;
    asio::post(*im.loops[0], [&im, &closed] {
        beast::error_code ec;
        if (im.acceptor) im.acceptor->close(ec);
        if (im.acceptRetry) im.acceptRetry->cancel();
        closed.set_value();
    });
    closed.get_future().wait();
    // Strong references are taken under the lock but used and dropped outside it: the last one
    // to go runs the connection's destructor, which takes the lock.
    auto live = [&im] {
        std::vector<std::shared_ptr<Conn>> out;
        std::lock_guard lock(im.connMutex);
        for (Conn* c : im.conns)
            if (auto p = c->weak_from_this().lock()) out.push_back(std::move(p));
        return out;
    };
    for (auto& c : live()) c->Shutdown();
    // Requests in progress finish and are answered (their connections then close); bounded, so
    // that a peer that never reads cannot hold the stop.
    {
        std::unique_lock lock(im.connMutex);
        im.connCv.wait_for(lock, std::chrono::seconds(10), [&] { return im.conns.empty(); });
    }
    for (auto& c : live()) c->Shutdown();
    im.pool->Stop();
    im.control->Stop();
    im.work.clear();
    for (auto& loop : im.loops) loop->stop();
    for (auto& t : im.ioThreads) t.join();
    im.ioThreads.clear();
    // Handlers still queued hold their connections (and those this server): run them to the end.
    for (auto& loop : im.loops) {
        loop->restart();
        loop->poll();
    }
    im.running = false;
}

bool HttpServer::Running() const { return impl_->running.load(); }

Metrics& HttpServer::GetMetrics() { return impl_->metrics; }

size_t HttpServer::Connections() const { return impl_->connections.load(); }

}  // namespace keno::http
