#include <algorithm>
#include <chrono>
#include <set>
#include <unordered_map>

#include "server/Log.h"
#include "server/backend/Backend.h"

namespace keno::backend {

namespace {

struct Listener {
    uint64_t id = 0;
    std::shared_ptr<http::Stream> stream;
    std::string path;
    std::string userId;
    std::string accessHash;
    int64_t expiresAt = 0;
    int64_t sent = -1;  // version of the last event sent; events only grow
    ListenerHub::Slot slot;
};

}  // namespace

// Everything the hub shares with the streams' close callbacks, which may outlive the hub object.
struct ListenerHub::Core {
    std::function<Node(const std::string&)> read;
    Limits limits;
    std::function<int64_t()> now;

    mutable std::mutex mutex;
    std::condition_variable cv;
    bool stopping = false;
    // By path: the listeners of that path. A set of dirty paths waits for the reader.
    std::map<std::string, std::set<Listener*>> groups;
    std::set<std::string> dirty;
    std::unordered_map<Listener*, std::unique_ptr<Listener>> all;
    std::unordered_map<uint64_t, Listener*> byId;  // for close callbacks, which may come late
    uint64_t nextId = 1;
    std::unordered_multimap<std::string, Listener*> bySession;
    // Recently ended sessions, so that a stream attaching while its session ends cannot slip by.
    std::map<std::string, int64_t> ended;
    // Counted under their own lock: a slot is released while `mutex` is held.
    std::mutex countMutex;
    std::map<std::string, size_t> perPlayer, perAddress;

    void Detach(Listener* l) {
        auto it = all.find(l);
        if (it == all.end()) return;
        auto g = groups.find(l->path);
        if (g != groups.end()) {
            g->second.erase(l);
            if (g->second.empty()) groups.erase(g);
        }
        auto [b, e] = bySession.equal_range(l->accessHash);
        for (auto s = b; s != e; ++s)
            if (s->second == l) {
                bySession.erase(s);
                break;
            }
        it->second->stream->Close();
        byId.erase(l->id);
        all.erase(it);  // its slot goes with it
    }
    void DetachId(uint64_t id) {
        auto it = byId.find(id);
        if (it != byId.end()) Detach(it->second);
    }
};

namespace {

struct SlotHolder {
    std::weak_ptr<ListenerHub::Core> core;
    std::string userId, address;
    ~SlotHolder() {
        auto c = core.lock();
        if (!c) return;
        std::lock_guard lock(c->countMutex);
        auto drop = [](std::map<std::string, size_t>& m, const std::string& k) {
            auto it = m.find(k);
            if (it != m.end() && --it->second == 0) m.erase(it);
        };
        drop(c->perPlayer, userId);
        drop(c->perAddress, address);
    }
};

}  // namespace

ListenerHub::ListenerHub(std::function<Node(const std::string&)> read, Limits limits, std::function<int64_t()> now)
    : core_(std::make_shared<Core>()) {
    core_->read = std::move(read);
    core_->limits = limits;
    core_->now = std::move(now);
    worker_ = std::thread([core = core_] {
        // One thread: re-reads changed paths and sends their events, sends the heartbeats, and
        // ends the streams of expired sessions (checked at least every second).
        auto period = std::chrono::milliseconds(core->limits.heartbeatMs);
        auto sweep = std::min<std::chrono::milliseconds>(period, std::chrono::milliseconds(1000));
        auto nextPing = std::chrono::steady_clock::now() + period;
        auto nextSweep = std::chrono::steady_clock::now() + sweep;
        std::unique_lock lock(core->mutex);
        while (true) {
            core->cv.wait_until(lock, std::min(nextPing, nextSweep),
                                [&] { return core->stopping || !core->dirty.empty(); });
            if (core->stopping) return;
            auto batch = std::move(core->dirty);
            core->dirty.clear();
            for (const std::string& path : batch) {
                if (!core->groups.count(path)) continue;
                lock.unlock();
                std::optional<Node> n;
                try {
                    n = core->read(path);
                } catch (const std::exception& e) {
                    LogError("listener read of a database path failed: " + std::string(e.what()));
                }
                lock.lock();
                if (!n) continue;
                auto g = core->groups.find(path);
                if (g == core->groups.end()) continue;
                // Made ready once and shared by every stream of the path.
                http::SharedPiece piece = http::PreparePiece(EventText(*n));
                for (Listener* l : g->second)
                    if (n->version > l->sent) {
                        l->sent = n->version;
                        l->stream->SendShared(piece);
                    }
            }
            auto t = std::chrono::steady_clock::now();
            if (t >= nextSweep) {
                nextSweep = t + sweep;
                int64_t now = core->now();
                std::vector<Listener*> expired;
                for (auto& [p, l] : core->all)
                    if (l->expiresAt <= now || l->stream->Closed()) expired.push_back(p);
                for (Listener* l : expired) core->Detach(l);
                for (auto it = core->ended.begin(); it != core->ended.end();)
                    it = it->second < now ? core->ended.erase(it) : std::next(it);
            }
            if (t >= nextPing) {
                nextPing = t + period;
                static const http::SharedPiece ping = http::PreparePiece(": ping\n\n");
                for (auto& [p, l] : core->all) l->stream->SendShared(ping);
            }
        }
    });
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
    std::lock_guard lock(core_->mutex);
    core_->stopping = true;
    std::vector<Listener*> every;
    for (auto& [p, l] : core_->all) every.push_back(p);
    for (Listener* l : every) core_->Detach(l);
    core_->cv.notify_all();
}

size_t ListenerHub::Listeners() const {
    std::lock_guard lock(core_->mutex);
    return core_->all.size();
}

std::variant<ListenerHub::Slot, Failure> ListenerHub::Reserve(const std::string& userId, const std::string& address) {
    {
        std::lock_guard lock(core_->mutex);
        if (core_->stopping) return Failure{503, "unavailable", "the server is stopping"};
        size_t have = 0;
        {
            std::lock_guard counts(core_->countMutex);
            auto it = core_->perPlayer.find(userId);
            if (it != core_->perPlayer.end()) have = it->second;
        }
        // A player at the limit who listens again is most likely back on a new connection
        // whose old one has not been noticed dead yet: the oldest stream makes room.
        if (have >= core_->limits.perPlayer) {
            Listener* oldest = nullptr;
            for (auto& [p, l] : core_->all)
                if (l->userId == userId && (!oldest || l->id < oldest->id)) oldest = p;
            if (oldest) core_->Detach(oldest);
        }
    }
    std::lock_guard lock(core_->countMutex);
    if (core_->perPlayer[userId] >= core_->limits.perPlayer) {
        if (core_->perPlayer[userId] == 0) core_->perPlayer.erase(userId);
        return Failure{429, "too_many_requests", "too many live listeners for this player"};
    }
    if (core_->perAddress[address] >= core_->limits.perAddress) {
        if (core_->perPlayer[userId] == 0) core_->perPlayer.erase(userId);
        if (core_->perAddress[address] == 0) core_->perAddress.erase(address);
        return Failure{429, "too_many_requests", "too many live listeners from this address"};
    }
    ++core_->perPlayer[userId];
    ++core_->perAddress[address];
    auto holder = std::make_shared<SlotHolder>();
    holder->core = core_;
    holder->userId = userId;
    holder->address = address;
    return Slot(holder);
}

void ListenerHub::Attach(const std::shared_ptr<http::Stream>& stream, const std::string& path, const Session& session,
                         Slot slot) {
    Listener* l = nullptr;
    uint64_t id = 0;
    {
        std::lock_guard lock(core_->mutex);
        if (core_->stopping || core_->ended.count(session.accessHash) || session.expiresAt <= core_->now()) {
            stream->Close();
            return;
        }
        auto owned = std::make_unique<Listener>();
        l = owned.get();
        l->stream = stream;
        l->path = path;
        l->userId = session.userId;
        l->accessHash = session.accessHash;
        l->expiresAt = session.expiresAt;
        l->slot = std::move(slot);
        l->id = core_->nextId++;
        core_->byId.emplace(l->id, l);
        id = l->id;
        core_->all.emplace(l, std::move(owned));
        core_->groups[path].insert(l);
        core_->bySession.emplace(session.accessHash, l);
    }
    std::weak_ptr<Core> weak = core_;
    stream->OnClose([weak, id = l->id] {
        if (auto c = weak.lock()) {
            std::lock_guard lock(c->mutex);
            c->DetachId(id);
        }
    });
    // Registered before the first read: a change from here on reaches the stream, and the first
    // read covers what came before. Sending under the lock keeps the versions in order.
    Node first;
    try {
        first = core_->read(path);
    } catch (const std::exception& e) {
        LogError("listener read of a database path failed: " + std::string(e.what()));
        std::lock_guard lock(core_->mutex);
        core_->DetachId(id);
        return;
    }
    std::lock_guard lock(core_->mutex);
    auto live = core_->byId.find(id);
    if (live == core_->byId.end()) return;
    l = live->second;
    if (first.version > l->sent) {
        l->sent = first.version;
        l->stream->Send(EventText(first));
    }
}

void ListenerHub::Changed(const std::string& path) {
    std::lock_guard lock(core_->mutex);
    if (core_->groups.empty()) return;
    size_t before = core_->dirty.size();
    // Listeners at the path or above it...
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            auto it = core_->groups.find(path.substr(0, i));
            if (it != core_->groups.end()) core_->dirty.insert(it->first);
        }
    }
    // ...and below it.
    std::string below = path + "/";
    for (auto it = core_->groups.lower_bound(below);
         it != core_->groups.end() && it->first.compare(0, below.size(), below) == 0; ++it)
        core_->dirty.insert(it->first);
    if (core_->dirty.size() != before) core_->cv.notify_one();
}

void ListenerHub::ChangedAll() {
    std::lock_guard lock(core_->mutex);
    size_t before = core_->dirty.size();
    for (auto& [path, group] : core_->groups) core_->dirty.insert(path);
    if (core_->dirty.size() != before) core_->cv.notify_one();
}

void ListenerHub::EndSession(const std::string& accessHash) {
    std::lock_guard lock(core_->mutex);
    // Kept a while (a session lives at most its session-seconds; an hour is more than enough to
    // cover an attach that was under way).
    core_->ended[accessHash] = core_->now() + 3600;
    std::vector<Listener*> of;
    auto [b, e] = core_->bySession.equal_range(accessHash);
    for (auto it = b; it != e; ++it) of.push_back(it->second);
    for (Listener* l : of) core_->Detach(l);
}

}  // namespace keno::backend
