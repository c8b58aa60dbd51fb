#pragma once
// Calls that arrive together, run as groups: where each call would pay a round trip or a flush to
// disk of its own, a group pays one for all of its members.

#include <atomic>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace keno::tournament {

/// Jobs queue; a few of the waiting callers lead, each taking its own job and those queued behind
/// it (up to `most`, one per key) and running them with one call. A job whose key is in a group
/// already waits for a later group. The others sleep until their group has run.
template <typename Job, typename Key>
class Groups {
public:
    using Run = std::function<void(const std::vector<Job*>& group)>;

    /// `inFlight` groups run at once: one forms while the others wait for their reply.
    Groups(int inFlight, size_t most) : inFlight_(inFlight), most_(most) {}

    /// Returns once `job` has been run in a group, by this thread or another. What `run` throws
    /// is thrown to every caller of the group.
    void Join(Job& job, const Key& key, const Run& run) {
        // Shared with the leader that runs it, which wakes it after letting go of the lock: the
        // waiter must outlive that wake even when its own thread has already returned.
        auto me = std::make_shared<Waiter>(job, key);
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(me);
            Promote();
        }
        // Woken without the lock: a group's members wake at once rather than one after another.
        me->state.wait(kWaiting, std::memory_order_acquire);
        if (me->state.load(std::memory_order_acquire) == kLeading) Lead(me, run);
        if (me->error) std::rethrow_exception(me->error);
    }

private:
    static constexpr int kWaiting = 0, kLeading = 1, kDone = 2;

    struct Waiter {
        Waiter(Job& j, const Key& k) : job(j), key(k) {}
        Job& job;
        Key key;
        std::exception_ptr error;  // set before `state` becomes kDone
        std::atomic<int> state{kWaiting};
    };

    void Lead(const std::shared_ptr<Waiter>& me, const Run& run) {
        std::vector<std::shared_ptr<Waiter>> group{me};
        {
            std::lock_guard lock(mutex_);
            std::unordered_set<Key> seen{me->key};
            for (auto it = queue_.begin(); it != queue_.end();) {
                const std::shared_ptr<Waiter>& w = *it;
                if (w == me) {
                    it = queue_.erase(it);
                } else if (w->state.load(std::memory_order_relaxed) == kWaiting && group.size() < most_ &&
                           seen.insert(w->key).second) {
                    group.push_back(w);
                    it = queue_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        std::vector<Job*> jobs;
        jobs.reserve(group.size());
        for (const auto& w : group) jobs.push_back(&w->job);
        std::exception_ptr error;
        try {
            run(jobs);
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard lock(mutex_);
            --leaders_;
            Promote();
        }
        for (const auto& w : group) {
            w->error = error;
            w->state.store(kDone, std::memory_order_release);
            if (w != me) w->state.notify_one();
        }
    }

    // With mutex_ held: the first waiting jobs lead while fewer than inFlight_ groups run.
    void Promote() {
        for (const auto& w : queue_) {
            if (leaders_ >= inFlight_) return;
            if (w->state.load(std::memory_order_relaxed) != kWaiting) continue;
            w->state.store(kLeading, std::memory_order_release);
            ++leaders_;
            w->state.notify_one();
        }
    }

    const int inFlight_;
    const size_t most_;
    std::mutex mutex_;
    std::deque<std::shared_ptr<Waiter>> queue_;
    int leaders_ = 0;
};

}  // namespace keno::tournament
