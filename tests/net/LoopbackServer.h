#pragma once
// A crafted HTTP peer on a loopback port: each path answers with a body and status that the
// test sets, and every request is recorded (raw body, content type, headers) for the test to
// check what went over the wire.

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/Engine.h"
#include "net/Pending.h"

struct RecordedRequest {
    std::string method;
    std::string path;    // as decoded by the server
    std::string target;  // as sent
    std::string body;
    std::string contentType;
    bool hasExpect = false;
    std::thread::id handlerThread;
};

class LoopbackServer {
public:
    struct Reply {
        int status = 200;
        std::string body;
        std::string contentType = "application/json";
    };

    LoopbackServer() {
        server_.new_task_queue = [] { return new httplib::ThreadPool(4); };
        // One request per connection, so stopping never waits for an idle kept-alive client.
        server_.set_keep_alive_max_count(1);
        auto handle = [this](const httplib::Request& req, httplib::Response& res) {
            Reply a;
            {
                std::lock_guard lock(mutex_);
                RecordedRequest r;
                r.method = req.method;
                r.path = req.path;
                r.target = req.target;
                r.body = req.body;
                r.contentType = req.get_header_value("Content-Type");
                r.hasExpect = req.has_header("Expect");
                r.handlerThread = std::this_thread::get_id();
                requests_.push_back(r);
                auto it = answers_.find(req.path);
                if (it == answers_.end())
                    a = Reply{404, "not here", "text/plain"};
                else
                    a = it->second;
            }
            res.status = a.status;
            res.set_content(a.body, a.contentType.c_str());
        };
        server_.Post(".*", handle);
        server_.Get(".*", handle);
        port_ = server_.bind_to_any_port("127.0.0.1");
        EXPECT_GT(port_, 0);
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // Bounded wait until the listener accepts.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!server_.is_running() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    }
    ~LoopbackServer() {
        server_.stop();
        if (thread_.joinable()) thread_.join();
    }

    int Port() const { return port_; }
    std::string Url(const std::string& path = "") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    void Answer(const std::string& path, std::string body, int status = 200) {
        std::lock_guard lock(mutex_);
        answers_[path] = {status, std::move(body), "application/json"};
    }
    void AnswerBytes(const std::string& path, std::string bytes, const std::string& type) {
        std::lock_guard lock(mutex_);
        answers_[path] = {200, std::move(bytes), type};
    }
    std::vector<RecordedRequest> Requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    RecordedRequest Last() const {
        std::lock_guard lock(mutex_);
        return requests_.empty() ? RecordedRequest{} : requests_.back();
    }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::map<std::string, Reply> answers_;
    std::vector<RecordedRequest> requests_;
};

/// Runs frames until `done()` holds: at most 10 s of wall time and a bounded count of frames.
template <class Pred>
bool StepUntil(Pred done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (long i = 0; i < 50'000'000 && !done(); ++i) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        Engine::Step(1.0 / 60);
        std::this_thread::yield();
    }
    return done();
}

/// Waits for the completion and returns a copy of the value (a default one on time-out).
template <class T>
T Await(const Pending<T>& p) {
    EXPECT_TRUE(StepUntil([&] { return p.Ready(); })) << "no completion within the time limit";
    return p.Ready() ? p.Value() : T{};
}

/// A loopback port on which nothing listens: the socket is bound (so nobody else takes the
/// port) but never listening, so connecting is refused.
class ClosedPort {
public:
    ClosedPort();
    ~ClosedPort();
    int Port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};
