#include "server/http/HttpServer.h"

#include <httplib.h>
#include <sys/socket.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <regex>
#include <stdexcept>
#include <thread>

#include "server/Log.h"

namespace keno::http {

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

// The packaged library listens with a backlog of 5, so a burst of new connections (a load
// balancer's pool, a benchmark's 64 connections) overflows it and waits a second for the SYN
// to be resent. listen() may be called again on a listening socket to raise the backlog.
class Server : public httplib::Server {
public:
    void RaiseBacklog(int backlog) { ::listen(svr_sock_, backlog); }
};

}  // namespace

struct HttpServer::Impl {
    HttpOptions options;
    Server server;
    Metrics metrics;
    std::thread thread;

    void Send(httplib::Response& res, const Reply& r) {
        res.status = r.status;
        if (r.stream) {
            auto stream = r.stream;
            res.set_chunked_content_provider(r.contentType, [stream](size_t, httplib::DataSink& sink) {
                stream([&sink](const std::string& piece) { return sink.write(piece.data(), piece.size()); });
                sink.done();
                return true;
            });
            return;
        }
        res.set_content(r.body, r.contentType.c_str());
    }

    template <class Fn>
    void Timed(Metrics::Endpoint* ep, httplib::Response& res, Fn&& fn) {
        auto start = std::chrono::steady_clock::now();
        Reply r;
        try {
            r = fn();
        } catch (const std::exception& e) {
            LogError("request to " + ep->name + " failed: " + e.what());
            r = TextReply(500, "The server could not complete the request, please try again", Outcome::Error);
        }
        Send(res, r);
        double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        metrics.Record(ep, r.outcome, secs);
    }
};

HttpServer::HttpServer(HttpOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
    auto& svr = impl_->server;
    int threads = impl_->options.threads;
    svr.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
    svr.set_payload_max_length(impl_->options.maxBody);
    svr.set_read_timeout(impl_->options.readTimeoutSeconds, 0);
    svr.set_write_timeout(impl_->options.readTimeoutSeconds, 0);
    svr.set_keep_alive_max_count(static_cast<size_t>(impl_->options.keepAliveMaxCount));
    svr.set_tcp_nodelay(true);
    svr.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return;
        std::string text = res.status == 413 ? "Request too large" : res.status == 404 ? "Not found" : "Bad request";
        nlohmann::ordered_json j;
        j["response"] = text;
        res.set_content(j.dump(), "application/json");
    });
    if (impl_->options.accessLog) {
        auto sink = impl_->options.accessLog;
        // Method, path, status and size only: bodies carry the service token and player ids.
        svr.set_logger([sink](const httplib::Request& req, const httplib::Response& res) {
            sink(req.remote_addr + " " + req.method + " " + req.path + " " + std::to_string(res.status) + " " +
                 std::to_string(res.body.size()));
        });
    }
}

HttpServer::~HttpServer() { Stop(); }

void HttpServer::Post(const std::string& path, const std::string& name, PostHandler handler) {
    Metrics::Endpoint* ep = impl_->metrics.Add(name);
    Impl* impl = impl_.get();
    impl_->server.Post(std::regex_replace(path, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)"),
                       [impl, ep, handler](const httplib::Request& req, httplib::Response& res) {
                           impl->Timed(ep, res, [&] {
                               std::map<std::string, std::string> fields;
                               for (auto& [k, v] : req.params) fields.emplace(k, v);  // first wins
                               return handler(Form(std::move(fields)));
                           });
                       });
}

void HttpServer::GetPrefix(const std::string& prefix, const std::string& name, GetHandler handler) {
    Metrics::Endpoint* ep = impl_->metrics.Add(name);
    Impl* impl = impl_.get();
    std::string pattern = std::regex_replace(prefix, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") + "(.*)";
    impl_->server.Get(pattern, [impl, ep, handler](const httplib::Request& req, httplib::Response& res) {
        impl->Timed(ep, res, [&] { return handler(req.matches[1].str()); });
    });
}

void HttpServer::Route(const std::string& method, const std::string& prefix, const std::string& name,
                       std::function<Reply(const Request&)> handler) {
    Metrics::Endpoint* ep = impl_->metrics.Add(name);
    Impl* impl = impl_.get();
    std::string pattern = std::regex_replace(prefix, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") + "(.*)";
    auto fn = [impl, ep, handler, method](const httplib::Request& req, httplib::Response& res) {
        impl->Timed(ep, res, [&] {
            Request r;
            r.method = method;
            r.tail = req.matches[1].str();
            r.body = req.body;
            for (auto& [k, v] : req.headers) {
                std::string lower = k;
                for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
                r.headers.emplace(lower, v);
            }
            for (auto& [k, v] : req.params) r.query.emplace(k, v);
            return handler(r);
        });
    };
    if (method == "GET")
        impl_->server.Get(pattern, fn);
    else if (method == "POST")
        impl_->server.Post(pattern, fn);
    else if (method == "PUT")
        impl_->server.Put(pattern, fn);
    else if (method == "DELETE")
        impl_->server.Delete(pattern, fn);
    else
        throw std::invalid_argument("unsupported method " + method);
}

void HttpServer::Get(const std::string& path, const std::string& name, std::function<Reply()> handler) {
    Metrics::Endpoint* ep = impl_->metrics.Add(name);
    Impl* impl = impl_.get();
    impl_->server.Get(std::regex_replace(path, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)"),
                      [impl, ep, handler](const httplib::Request&, httplib::Response& res) {
                          impl->Timed(ep, res, [&] { return handler(); });
                      });
}

int HttpServer::Start(const std::string& host, int port) {
    int bound = port;
    if (port == 0) {
        bound = impl_->server.bind_to_any_port(host);
        if (bound < 0) throw std::runtime_error("cannot bind to " + host);
    } else if (!impl_->server.bind_to_port(host, port)) {
        throw std::runtime_error("cannot bind to " + host + ":" + std::to_string(port));
    }
    impl_->server.RaiseBacklog(1024);
    impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
    // stop() only takes effect once the loop runs, so do not hand out a server before that.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!impl_->server.is_running() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return bound;
}

void HttpServer::Stop() {
    if (!impl_->thread.joinable()) return;
    impl_->server.stop();
    impl_->thread.join();
}

bool HttpServer::Running() const { return impl_->thread.joinable() && impl_->server.is_running(); }

Metrics& HttpServer::GetMetrics() { return impl_->metrics; }

}  // namespace keno::http
