#pragma once
#include <coroutine>
#include <cstdint>
#include <functional>
#include <utility>

/// Awaitables of a timed step routine.
struct WaitForSeconds {
    double seconds;  ///< game time (scaled by Time::timeScale)
};
struct WaitForSecondsRealtime {
    double seconds;  ///< unscaled time
};
struct NextFrame {};
struct WaitUntil {
    std::function<bool()> predicate;
};

/// A timed step routine: a C++20 coroutine owned by a component and stepped by the frame loop.
/// Start one with Component::StartCoroutine; it then runs at once up to its first wait. A
/// routine dies with its owner (destroyed or deactivated). Move-only.
///
///   Routine Blink() { for (;;) { Toggle(); co_await WaitForSeconds{0.5}; } }
///
/// A routine may `co_await` another Routine; the inner one runs at once and the outer one
/// resumes when it has finished.
class Routine {
public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    enum class WaitKind { None, GameTime, RealTime, Frame, Until, Child };

    struct promise_type {
        WaitKind kind = WaitKind::None;
        double resumeAt = 0;
        uint64_t frame = 0;
        std::function<bool()> predicate;
        Handle child;  // owned while kind == Child

        Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception();

        std::suspend_always await_transform(WaitForSeconds w);
        std::suspend_always await_transform(WaitForSecondsRealtime w);
        std::suspend_always await_transform(NextFrame);
        std::suspend_always await_transform(WaitUntil w);
        std::suspend_always await_transform(Routine&& inner);
        ~promise_type();
    };

    Routine() = default;
    explicit Routine(Handle h) : h_(h) {}
    Routine(Routine&& o) noexcept : h_(std::exchange(o.h_, {})) {}
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) {
            Reset();
            h_ = std::exchange(o.h_, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() { Reset(); }

    void Reset() {
        if (h_) std::exchange(h_, {}).destroy();
    }
    bool Valid() const { return static_cast<bool>(h_); }
    bool Done() const { return !h_ || h_.done(); }
    Handle Release() { return std::exchange(h_, {}); }

    /// Runs the routine as far as it can go now. Returns true once it has finished.
    static bool Step(Handle h);

private:
    Handle h_;
};
