#pragma once
// A live-listener client for the server tests: one stream read on a thread of its own.

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace keno::test {

/// Reads a server-sent event stream on a thread, keeping everything received.
class StreamReader {
public:
    StreamReader(int port, const std::string& path, const std::string& token) {
        thread_ = std::thread([this, port, path, token] {
            httplib::Client cli("127.0.0.1", port);
            cli.set_read_timeout(30, 0);
            auto r = cli.Get(("/keno2/backend" + path).c_str(), {{"Authorization", "Bearer " + token}},
                             [&](const char* data, size_t len) {
                                 std::lock_guard lock(mutex_);
                                 text_.append(data, len);
                                 cv_.notify_all();
                                 return !stop_;
                             });
            std::lock_guard lock(mutex_);
            if (r) status_ = r->status;
            ended_ = true;
            cv_.notify_all();
        });
    }
    ~StreamReader() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        if (thread_.joinable()) thread_.join();
    }
    /// Waits (bounded) until `pred(text)` holds.
    bool WaitFor(const std::function<bool(const std::string&)>& pred) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return pred(text_) || ended_; }) && pred(text_);
    }
    /// Waits (bounded) until the stream holds `part`.
    bool WaitFor(const std::string& part) {
        return WaitFor([&](const std::string& t) { return t.find(part) != std::string::npos; });
    }
    bool WaitEnded() {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return ended_; });
    }
    std::string Text() {
        std::lock_guard lock(mutex_);
        return text_;
    }
    /// How many times `part` stands in what was received.
    size_t Count(const std::string& part) {
        std::lock_guard lock(mutex_);
        size_t n = 0;
        for (size_t at = text_.find(part); at != std::string::npos; at = text_.find(part, at + 1)) ++n;
        return n;
    }
    int Status() {
        std::lock_guard lock(mutex_);
        return status_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::string text_;
    bool stop_ = false, ended_ = false;
    int status_ = 0;
    std::thread thread_;
};

}  // namespace keno::test
