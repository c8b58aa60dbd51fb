/*
 * Runs coroutines that pause on timed waits. Each co_await goes through an await_transform
 * overload, which records in the promise what to wait for and suspends. Step later compares that
 * record with the Time fields, resumes the coroutine when it is due, and steps an awaited inner
 * routine before its outer one.
 */
#include "Routine.h"

#include <exception>
#include <string>

#include "Log.h"
#include "Time.h"

// A small tolerance so that waits which add up exactly (say 9 frames of 1/60 s for 0.15 s)
// are not pushed one frame late by rounding.
static constexpr double kTimeEpsilon = 1e-6;

// Returning normally from here takes the coroutine to its final suspend point, so Step sees it as
// done and an outer routine continues as if the inner one had finished.
void Routine::promise_type::unhandled_exception() {
    // An exception ends this routine only; the game goes on.
    try {
        throw;
    } catch (const std::exception& e) {
        Log::Error(std::string("Unhandled exception in a routine: ") + e.what());
    } catch (...) {
        Log::Error("Unhandled exception in a routine");
    }
}

std::suspend_always Routine::promise_type::await_transform(WaitForSeconds w) {
    kind = WaitKind::GameTime;
    resumeAt = Time::time + w.seconds;
    return {};
}
std::suspend_always Routine::promise_type::await_transform(WaitForSecondsRealtime w) {
    kind = WaitKind::RealTime;
    resumeAt = Time::unscaledTime + w.seconds;
    return {};
}
std::suspend_always Routine::promise_type::await_transform(NextFrame) {
    kind = WaitKind::Frame;
    // Ready needs a larger frameCount, so a second Step within the same frame does not resume it.
    frame = Time::frameCount;
    return {};
}
std::suspend_always Routine::promise_type::await_transform(WaitUntil w) {
    kind = WaitKind::Until;
    predicate = std::move(w.predicate);
    return {};
}
std::suspend_always Routine::promise_type::await_transform(Routine&& inner) {
    if (child) child.destroy();
    // Release empties the temporary Routine, whose destructor would otherwise destroy the frame;
    // the promise now owns it. An empty Routine leaves kind None, and the outer one resumes on the
    // next Step.
    child = inner.Release();
    kind = child ? WaitKind::Child : WaitKind::None;
    return {};
}
Routine::promise_type::~promise_type() {
    if (child) child.destroy();
}

static bool Ready(Routine::promise_type& p) {
    switch (p.kind) {
        case Routine::WaitKind::None:
            return true;
        case Routine::WaitKind::GameTime:
            return Time::time + kTimeEpsilon >= p.resumeAt;
        case Routine::WaitKind::RealTime:
            return Time::unscaledTime + kTimeEpsilon >= p.resumeAt;
        case Routine::WaitKind::Frame:
            return Time::frameCount > p.frame;
        case Routine::WaitKind::Until:
            // An empty predicate counts as fulfilled, so the wait cannot hang.
            return !p.predicate || p.predicate();
        case Routine::WaitKind::Child:
            return false;
    }
    return true;
}

bool Routine::Step(Handle h) {
    if (!h || h.done()) return true;
    for (;;) {
        auto& p = h.promise();
        if (p.kind == WaitKind::Child) {
            // The child gets its turn first. Once it finishes, its frame is freed and the parent
            // resumes within this same call.
            if (!Step(p.child)) return false;
            p.child.destroy();
            p.child = {};
            p.kind = WaitKind::None;
        }
        if (!Ready(p)) return false;
        // The old wait is cleared before resume, because the coroutine writes its next wait into
        // these same fields while it runs.
        p.kind = WaitKind::None;
        p.predicate = nullptr;
        h.resume();
        if (h.done()) return true;
        // A freshly awaited inner routine starts at once, like a routine started directly.
        if (h.promise().kind != WaitKind::Child) return false;
    }
}
