#pragma once
#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

/// Ends a subscription when it goes out of scope (or on Reset). Move-only.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    Subscription(Subscription&& o) noexcept : cancel_(std::exchange(o.cancel_, nullptr)) {}
    Subscription& operator=(Subscription&& o) noexcept {
        if (this != &o) {
            Reset();
            cancel_ = std::exchange(o.cancel_, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { Reset(); }
    void Reset() {
        if (cancel_) std::exchange(cancel_, nullptr)();
    }
    bool Active() const { return static_cast<bool>(cancel_); }

private:
    std::function<void()> cancel_;
};

/// A multicast callback. Handlers added or removed while the event is being raised take
/// effect safely: a handler removed during the raise is not called afterwards, one added is
/// called from the next raise on.
template <class... Args>
class Event {
public:
    using Handler = std::function<void(Args...)>;

    Event() : slots_(std::make_shared<std::vector<std::shared_ptr<Slot>>>()) {}
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    [[nodiscard]] Subscription Subscribe(Handler handler) {
        auto slot = std::make_shared<Slot>(Slot{std::move(handler), true});
        slots_->push_back(slot);
        std::weak_ptr<std::vector<std::shared_ptr<Slot>>> weakSlots = slots_;
        std::weak_ptr<Slot> weakSlot = slot;
        return Subscription([weakSlots, weakSlot] {
            auto s = weakSlot.lock();
            if (s) s->alive = false;
            if (auto list = weakSlots.lock()) list->erase(std::remove(list->begin(), list->end(), s), list->end());
        });
    }

    void Invoke(Args... args) const {
        auto snapshot = *slots_;
        for (auto& s : snapshot)
            if (s->alive) s->fn(args...);
    }
    void operator()(Args... args) const { Invoke(args...); }
    size_t HandlerCount() const { return slots_->size(); }

private:
    struct Slot {
        Handler fn;
        bool alive;
    };
    std::shared_ptr<std::vector<std::shared_ptr<Slot>>> slots_;
};
