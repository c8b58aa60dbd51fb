#pragma once
#include <functional>
#include <mutex>
#include <vector>

/// Completions from other threads (network, backend) are posted here and run on the main
/// thread during the frame's queue phase, before they touch any game state.
class MainThreadQueue {
public:
    static void Post(std::function<void()> fn);
    /// Runs everything posted so far (called by the frame loop). Returns how many ran.
    static int Drain();
    static size_t Pending();
    static void Clear();

private:
    static std::mutex mutex_;
    static std::vector<std::function<void()>> items_;
};
