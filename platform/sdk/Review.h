#pragma once
#include <functional>
#include <string>

/// The platform's in-app review service: ask for a review flow, then launch it. This build has
/// no store to ask, so the stand-in logs both steps and answers on the main thread's queue.
class Review {
public:
    /// A flow handed out by a successful request; launching needs it.
    struct ReviewInfo {
        int id = 0;
    };
    using RequestDone = std::function<void(bool ok, ReviewInfo info)>;
    using LaunchDone = std::function<void(bool ok)>;

    static void RequestReviewFlow(RequestDone done);
    static void LaunchReviewFlow(const ReviewInfo& info, LaunchDone done);

    // For tests and scripted runs: make the next requests or launches fail, and read counts.
    static inline bool failRequests = false;
    static inline bool failLaunches = false;
    static int RequestCount();
    static int LaunchCount();
    static void ResetForTests();
};
