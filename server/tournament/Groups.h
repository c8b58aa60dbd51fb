#pragma once
// Calls that arrive together, run as groups: where each call would pay a round trip or a flush to
// disk of its own, a group pays one for all of its members.

#include <condition_variable>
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
        std::unique_lock lock(mutex_);
        queue_.push_back(me);
        Promote();
        me->cv.wait(lock, [&] { return me->done || me->leader; });
        std::vector<std::shared_ptr<Waiter>> group;
        if (!me->done) {
            group.push_back(me);
            std::unordered_set<Key> seen{me->key};
            for (auto it = queue_.begin(); it != queue_.end();) {
                const std::shared_ptr<Waiter>& w = *it;
                if (w == me) {
                    it = queue_.erase(it);
                } else if (!w->leader && group.size() < most_ && seen.insert(w->key).second) {
                    group.push_back(w);
                    it = queue_.erase(it);
                } else {
                    ++it;
                }
            }
            lock.unlock();
            std::vector<Job*> jobs;
            jobs.reserve(group.size());
            for (const auto& w : group) jobs.push_back(&w->job);
            std::exception_ptr error;
            try {
                run(jobs);
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            for (const auto& w : group) {
                w->error = error;
                w->done = true;
            }
            --leaders_;
            Promote();
        }
        lock.unlock();
        for (const auto& w : group)
            if (w != me) w->cv.notify_one();
        if (me->error) std::rethrow_exception(me->error);
    }

private:
    struct Waiter {
        Waiter(Job& j, const Key& k) : job(j), key(k) {}
        Job& job;
        Key key;
        bool leader = false;
        bool done = false;
        std::exception_ptr error;
        std::condition_variable cv;
    };

    // With mutex_ held: the first waiting jobs lead while fewer than inFlight_ groups run.
    void Promote() {
        for (const auto& w : queue_) {
            if (leaders_ >= inFlight_) return;
            if (w->leader) continue;
            w->leader = true;
            ++leaders_;
            w->cv.notify_one();
        }
    }

    const int inFlight_;
    const size_t most_;
    std::mutex mutex_;
    std::deque<std::shared_ptr<Waiter>> queue_;
    int leaders_ = 0;
};

}  // namespace keno::tournament
