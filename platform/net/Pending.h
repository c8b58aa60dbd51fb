#pragma once
#include <cassert>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/Routine.h"

/// The result of an asynchronous operation that completes on the main thread.
///
/// A routine waits for it without blocking the frame loop, then reads the value:
///
///   auto reply = HttpClient::Get(url);
///   co_await reply;                 // a WaitUntil under the hood
///   if (reply.Value().ok) ...
///
/// or a caller hands it a callback with Then. Copies share one state; the owner of the work
/// calls Complete exactly once, on the main thread. A routine that dies before completion
/// simply drops its copy, so a late reply touches nothing.
template <class T>
class Pending {
public:
    Pending() : state_(std::make_shared<State>()) {}

    bool Ready() const { return state_->value.has_value(); }
    const T& Value() const {
        assert(Ready() && "Pending::Value before completion: co_await it or use Then");
        return *state_->value;
    }

    /// The wait that `co_await pending` performs inside a routine.
    WaitUntil Wait() const {
        auto s = state_;
        return WaitUntil{[s] { return s->value.has_value(); }};
    }
    operator WaitUntil() const { return Wait(); }

    /// Calls `fn` with the value on completion (at once when it is already complete).
    const Pending& Then(std::function<void(const T&)> fn) const {
        if (Ready())
            fn(*state_->value);
        else
            state_->then.push_back(std::move(fn));
        return *this;
    }

    /// Stores the value and runs the callbacks (main thread only).
    void Complete(T value) const {
        assert(!Ready() && "Pending completed twice");
        state_->value.emplace(std::move(value));
        auto callbacks = std::move(state_->then);
        state_->then.clear();
        for (auto& fn : callbacks) fn(*state_->value);
    }

private:
    struct State {
        std::optional<T> value;
        std::vector<std::function<void(const T&)>> then;
    };
    std::shared_ptr<State> state_;
};
