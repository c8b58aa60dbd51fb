// Server-side increments of a number in the JSON-tree database. The shared jackpot is the one node
// that every running game adds to; a read, a computed sum and a conditional write per feed make
// the clients collide and retry, so the server adds instead. Increments of one path that arrive
// together are applied in one transaction and one commit, which keeps the row lock of a busy node
// (held through the commit's flush to disk) from limiting the rate to one feed per commit.

#include <cmath>
#include <exception>

#include "server/backend/Backend.h"
#include "server/store/SqlDb.h"

namespace keno::backend {

struct TreeDatabase::PendingIncrement {
    double delta = 0;
    bool done = false;
    WriteResult result;
    std::exception_ptr error;
};

struct TreeDatabase::IncrementQueue {
    std::mutex mutex;
    std::condition_variable cv;
    bool running = false;
    size_t users = 0;  // guarded by incrementMutex_
    std::vector<PendingIncrement*> waiting;
};

namespace {

struct NotANumber {};

}  // namespace

TreeDatabase::WriteResult TreeDatabase::Increment(const std::string& userId, const std::vector<std::string>& keys,
                                                  double delta) {
    WriteResult out;
    bool own = keys.size() >= 3 && keys[0] == "users" && keys[1] == userId;
    bool jackpot = keys.size() == 2 && keys[0] == "jackpot" && keys[1] == "amount";
    if (!own && !jackpot) {
        out.failure = Failure{403, "forbidden", "this path is not writable by the player"};
        return out;
    }
    if (!std::isfinite(delta)) {
        out.failure = Failure{400, "bad_request", "the increment must be a finite number"};
        return out;
    }
    if (jackpot) {
        // The same bounds as a feed written as a new amount (see CheckJackpot).
        double slack = settings_.jackpotMaxFeed * 1e-6;
        if (delta < 0) {
            out.failure = Failure{403, "forbidden", "the jackpot can only grow or be reset"};
            return out;
        }
        if (delta > settings_.jackpotMaxFeed + slack) {
            out.failure = Failure{403, "forbidden", "the jackpot grew by more than one feed"};
            return out;
        }
    }

    // The same limits as a write: one player cannot flood the store nor feed the jackpot
    // faster than games are lost. A feed that did not happen does not count.
    const int64_t nowMs = NowMs();
    if (own && !writes_.Take(userId, nowMs)) {
        out.failure = Failure{429, "too_many_requests", "too many writes; slow down"};
        return out;
    }
    if (jackpot && !feeds_.Take(userId, nowMs)) {
        out.failure = Failure{429, "too_many_requests", "the jackpot was fed by this player a moment ago"};
        return out;
    }
    try {
        out = Enqueue(keys, delta, nowMs / 1000);
    } catch (...) {
        if (jackpot) feeds_.GiveBack(userId);
        throw;
    }
    if (jackpot && out.failure) feeds_.GiveBack(userId);
    return out;
}

TreeDatabase::WriteResult TreeDatabase::Enqueue(const std::vector<std::string>& keys, double delta, int64_t now) {
    const std::string path = JoinPath(keys, keys.size());
    std::shared_ptr<IncrementQueue> queue;
    {
        std::lock_guard lock(incrementMutex_);
        auto& slot = incrementQueues_[path];
        if (!slot) slot = std::make_shared<IncrementQueue>();
        queue = slot;
        ++queue->users;
    }
    struct Leave {
        TreeDatabase* db;
        const std::string& path;
        std::shared_ptr<IncrementQueue>& queue;
        ~Leave() {
            std::lock_guard lock(db->incrementMutex_);
            if (--queue->users == 0) db->incrementQueues_.erase(path);
        }
    } leave{this, path, queue};

    PendingIncrement me;
    me.delta = delta;
    std::unique_lock lock(queue->mutex);
    queue->waiting.push_back(&me);
    while (!me.done) {
        if (queue->running) {
            queue->cv.wait(lock);
            continue;
        }
        // Nobody is writing this path: take everything waiting, this one included.
        queue->running = true;
        std::vector<PendingIncrement*> batch = std::move(queue->waiting);
        queue->waiting.clear();
        lock.unlock();
        RunIncrements(keys, batch, now);
        lock.lock();
        for (PendingIncrement* p : batch) p->done = true;
        queue->running = false;
        queue->cv.notify_all();
    }
    lock.unlock();
    if (me.error) std::rethrow_exception(me.error);
    return me.result;
}

void TreeDatabase::RunIncrements(const std::vector<std::string>& keys, std::vector<PendingIncrement*>& batch,
                                 int64_t now) {
    const std::string path = JoinPath(keys, keys.size());
    const auto n = static_cast<int64_t>(batch.size());
    try {
        store_.Write([&](store::Tx& tx) {
            store::Db& db = tx.Sql();
            static const char* lockRow = "SELECT version, value, present FROM db_nodes WHERE path = $1 FOR UPDATE";
            static const char* readRow = "SELECT version, value, present FROM db_nodes WHERE path = $1";
            static const char* bump = "UPDATE db_nodes SET version = version + $2 WHERE path = $1";
            static const char* setLeaf =
                "UPDATE db_nodes SET version = version + $2, value = $3, changed_at = $4 WHERE path = $1";
            // The ancestors are locked from the top down, as every write locks them, so an
            // increment and a write of the same chain never deadlock; they are objects already
            // (the leaf holds a number), and each change below them moves their version on.
            for (size_t i = 1; i < keys.size(); ++i) {
                auto r = db.Query(db.RowLocks() ? lockRow : readRow, {JoinPath(keys, i)});
                if (r.Rows() == 0 || r.Int(0, 2) == 0) throw NotANumber{};
            }
            auto leaf = db.Query(db.RowLocks() ? lockRow : readRow, {path});
            if (leaf.Rows() == 0 || leaf.Int(0, 2) == 0 || leaf.Null(0, 1)) throw NotANumber{};
            Json current = Json::parse(leaf.Text(0, 1), nullptr, false);
            if (!current.is_number()) throw NotANumber{};
            double value = current.get<double>();
            const int64_t version = leaf.Int(0, 0);
            for (int64_t i = 0; i < n; ++i) {
                value += batch[static_cast<size_t>(i)]->delta;
                Node node;
                node.path = path;
                node.value = value;
                node.version = version + i + 1;
                batch[static_cast<size_t>(i)]->result = WriteResult{node, std::nullopt, std::nullopt};
            }
            if (!std::isfinite(value)) throw NotANumber{};
            for (size_t i = 1; i < keys.size(); ++i) db.Query(bump, {JoinPath(keys, i), n});
            db.Query(setLeaf, {path, n, Json(value).dump(), now});
            store_.Publish(tx, "db", path);
        });
    } catch (const NotANumber&) {
        for (PendingIncrement* p : batch)
            p->result = WriteResult{std::nullopt, Failure{409, "not_a_number", "the node holds no number to add to"},
                                    std::nullopt};
        return;
    } catch (...) {
        // Nothing was committed: every increment of the batch reports the failure.
        for (PendingIncrement* p : batch) {
            p->result = WriteResult{};
            p->error = std::current_exception();
        }
        return;
    }
    hub_->Changed(path);
}

}  // namespace keno::backend
