/*
 * Answers both steps of a review flow from the main-thread queue; the outcome is settled when the
 * call is made, so changing a fail flag afterwards does not alter a queued answer.
 */
#include "Review.h"

#include "engine/Log.h"
#include "engine/MainThreadQueue.h"

namespace {
int gRequests = 0;
int gLaunches = 0;
int gNextId = 1;
}  // namespace

void Review::RequestReviewFlow(RequestDone done) {
    ++gRequests;
    const bool ok = !failRequests;
    // A failed request carries id 0, which LaunchReviewFlow refuses.
    ReviewInfo info{ok ? gNextId++ : 0};
    Log::Info(ok ? "Review: flow requested" : "Review: flow request failed");
    MainThreadQueue::Post([done = std::move(done), ok, info] {
        if (done) done(ok, info);
    });
}

void Review::LaunchReviewFlow(const ReviewInfo& info, LaunchDone done) {
    ++gLaunches;
    const bool ok = !failLaunches && info.id != 0;
    Log::Info(ok ? "Review: flow launched" : "Review: flow launch failed");
    MainThreadQueue::Post([done = std::move(done), ok] {
        if (done) done(ok);
    });
}

int Review::RequestCount() { return gRequests; }
int Review::LaunchCount() { return gLaunches; }
// gNextId keeps counting, so a reset does not bring earlier ids back.
void Review::ResetForTests() {
    gRequests = 0;
    gLaunches = 0;
    failRequests = false;
    failLaunches = false;
}
