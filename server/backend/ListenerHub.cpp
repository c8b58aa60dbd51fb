#include <chrono>

#include "server/Log.h"
#include "server/backend/Backend.h"

namespace keno::backend {

struct ListenerHub::Group {
    std::string path;
    size_t users = 0;
    bool dirty = false;
    int64_t seq = 0;       // grows with every new event of this path
    int64_t version = -1;  // of `event`
    std::string event;
    std::condition_variable cv;
};

ListenerHub::ListenerHub(std::function<Node(const std::string&)> read) : read_(std::move(read)) {
    worker_ = std::thread([this] { Work(); });
}

ListenerHub::~ListenerHub() {
    Shutdown();
    if (worker_.joinable()) worker_.join();
}

std::string ListenerHub::EventText(const Node& n) {
    Json j;
    j["path"] = n.path;
    j["value"] = n.value;
    j["version"] = n.version;
    return "event: value\ndata: " + j.dump() + "\n\n";
}

void ListenerHub::Shutdown() {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (auto& [p, g] : groups_) g->cv.notify_all();
    workCv_.notify_all();
}

size_t ListenerHub::Listeners() const {
    std::lock_guard lock(mutex_);
    return listeners_;
}

void ListenerHub::Changed(const std::string& path) {
    std::lock_guard lock(mutex_);
    if (groups_.empty()) return;
    auto mark = [&](const std::shared_ptr<Group>& g) {
        if (!g->dirty) {
            g->dirty = true;
            dirty_.push_back(g);
        }
    };
    // Listeners at the path or above it...
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            auto it = groups_.find(path.substr(0, i));
            if (it != groups_.end()) mark(it->second);
        }
    }
    // ...and below it.
    std::string below = path + "/";
    for (auto it = groups_.lower_bound(below); it != groups_.end() && it->first.compare(0, below.size(), below) == 0;
         ++it)
        mark(it->second);
    if (!dirty_.empty()) workCv_.notify_one();
}

void ListenerHub::Work() {
    std::unique_lock lock(mutex_);
    while (true) {
        workCv_.wait(lock, [&] { return stopping_ || !dirty_.empty(); });
        if (stopping_) return;
        auto batch = std::move(dirty_);
        dirty_.clear();
        for (auto& g : batch) {
            g->dirty = false;
            std::string path = g->path;
            lock.unlock();
            std::optional<Node> n;
            try {
                n = read_(path);
            } catch (const std::exception& e) {
                LogError("listener read of a database path failed: " + std::string(e.what()));
            }
            lock.lock();
            if (n && n->version > g->version) {
                g->version = n->version;
                g->event = EventText(*n);
                ++g->seq;
                g->cv.notify_all();
            }
        }
    }
}

void ListenerHub::Stream(const std::string& path, int heartbeatMs, const std::function<bool()>& stillValid,
                         const std::function<bool(const std::string&)>& write) {
    std::shared_ptr<Group> g;
    int64_t seen = 0;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        auto& slot = groups_[path];
        if (!slot) {
            slot = std::make_shared<Group>();
            slot->path = path;
        }
        g = slot;
        ++g->users;
        ++listeners_;
        seen = g->seq;  // changes from here on reach this stream; the first read covers earlier ones
    }
    struct Leave {
        ListenerHub* hub;
        std::shared_ptr<Group> g;
        ~Leave() {
            std::lock_guard lock(hub->mutex_);
            --hub->listeners_;
            if (--g->users == 0) {
                auto it = hub->groups_.find(g->path);
                if (it != hub->groups_.end() && it->second == g) hub->groups_.erase(it);
            }
        }
    } leave{this, g};

    Node first = read_(path);
    int64_t sent = first.version;
    if (!write(EventText(first))) return;
    auto period = std::chrono::milliseconds(heartbeatMs);
    auto nextPing = std::chrono::steady_clock::now() + period;
    std::unique_lock lock(mutex_);
    while (true) {
        g->cv.wait_until(lock, nextPing, [&] { return stopping_ || g->seq != seen; });
        if (stopping_) return;
        std::string text;
        if (g->seq != seen) {
            seen = g->seq;
            if (g->version > sent) {
                sent = g->version;
                text = g->event;
            }
        } else {
            text = ": ping\n\n";
        }
        if (text.empty()) continue;
        bool ping = text[0] == ':';
        lock.unlock();
        bool ok = write(text) && (!ping || stillValid());
        lock.lock();
        if (!ok) return;
        nextPing = std::chrono::steady_clock::now() + period;
    }
}

}  // namespace keno::backend
