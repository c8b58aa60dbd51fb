#pragma once
// The connections a store lends to its transactions, handed out in the order they were asked for.

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace keno::store {

/// A fixed set of connections lent one transaction at a time. Callers that find none free wait
/// in line, and a connection given back goes straight to the first of them: with a plain
/// condition, whoever asked just then took it before the one woken for it, which then waited
/// again, and the slowest replies were those that lost that race a few times. Thread-safe.
template <typename Conn>
class ConnectionPool {
public:
    /// Adds a connection (before the pool is used).
    void Add(Conn* conn) { free_.push_back(conn); }

    /// A free connection, or the first one given back once every earlier caller has one.
    Conn* Take() {
        std::unique_lock lock(mutex_);
        if (waiters_.empty() && !free_.empty()) {
            // The one given back last: its caches are the warmest.
            Conn* conn = free_.back();
            free_.pop_back();
            return conn;
        }
        // Shared with the giver, which tells it after letting go of the lock (the woken thread
        // then need not wait for that lock), and so may still hold it when this call returns.
        auto self = std::make_shared<Waiter>();
        waiters_.push_back(self);
        self->cv.wait(lock, [&] { return self->conn != nullptr; });
        return self->conn;
    }

    void Give(Conn* conn) {
        std::unique_lock lock(mutex_);
        if (waiters_.empty()) {
            free_.push_back(conn);
            return;
        }
        std::shared_ptr<Waiter> first = std::move(waiters_.front());
        waiters_.pop_front();
        first->conn = conn;
        lock.unlock();
        first->cv.notify_one();
    }

    /// How many callers wait for a connection.
    size_t Waiting() {
        std::lock_guard lock(mutex_);
        return waiters_.size();
    }

    /// A connection for one scope.
    class Lease {
    public:
        explicit Lease(ConnectionPool& pool) : pool_(pool), conn_(pool.Take()) {}
        ~Lease() { pool_.Give(conn_); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Conn& operator*() const { return *conn_; }
        Conn* operator->() const { return conn_; }

    private:
        ConnectionPool& pool_;
        Conn* conn_;
    };

private:
    struct Waiter {
        std::condition_variable cv;
        Conn* conn = nullptr;
    };

    std::mutex mutex_;
    std::vector<Conn*> free_;
    std::deque<std::shared_ptr<Waiter>> waiters_;
};

}  // namespace keno::store
