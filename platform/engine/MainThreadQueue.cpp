/*
 * Hands work from other threads to the thread that calls Drain: Post appends a callback under the
 * mutex, and Drain takes the whole list and runs it in posting order.
 */
#include "MainThreadQueue.h"

#include <exception>

#include "Log.h"

std::mutex MainThreadQueue::mutex_;
std::vector<std::function<void()>> MainThreadQueue::items_;

void MainThreadQueue::Post(std::function<void()> fn) {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(fn));
}

int MainThreadQueue::Drain() {
    std::vector<std::function<void()>> batch;
    {
        std::lock_guard lock(mutex_);
        // Swapping under the lock and running outside it lets a callback call Post without
        // deadlock; what it posts waits for the next Drain.
        batch.swap(items_);
    }
    for (auto& fn : batch) {
        try {
            fn();
        } catch (const std::exception& e) {
            Log::Error(std::string("Unhandled exception in a completion: ") + e.what());
        }
    }
    return static_cast<int>(batch.size());
}

size_t MainThreadQueue::Pending() {
    std::lock_guard lock(mutex_);
    return items_.size();
}

void MainThreadQueue::Clear() {
    std::lock_guard lock(mutex_);
    items_.clear();
}
