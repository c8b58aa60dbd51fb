#include "server/store/sqlite/SqliteStore.h"

#include <sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "server/store/ConnectionPool.h"
#include "server/store/SqlDb.h"

namespace keno::store {
namespace {

std::string ToSqliteParams(const char* sql) {
    // Our statements use $N; SQLite's ?N numbers parameters the same way.
    std::string s = sql;
    for (size_t i = 0; i + 1 < s.size(); ++i)
        if (s[i] == '$' && s[i + 1] >= '0' && s[i + 1] <= '9') s[i] = '?';
    return s;
}

class SqliteDb final : public Db {
public:
    SqliteDb(const std::string& path, const std::string& synchronous) {
        // SQLite's memory statistics take one process-wide lock on every allocation, which
        // the server's many handler threads then queue on; nothing here reads them.
        static const bool unmeasured = [] { return sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK; }();
        (void)unmeasured;
        int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
        if (rc != SQLITE_OK) {
            std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            db_ = nullptr;
            throw StoreError("cannot open SQLite database " + path + ": " + msg);
        }
        sqlite3_busy_timeout(db_, 10000);
        Exec("PRAGMA journal_mode = WAL");
        Exec("PRAGMA foreign_keys = ON");
        // Savepoint journals of grouped commits stay in memory instead of temporary files.
        // Pages are read with copies, not through a memory map: a connection that finds the
        // database changed since its last read unmaps the whole file, and with commits arriving
        // all the time that unmapping (a TLB flush on every core the server runs on) cost far
        // more than the copies: lobbies at a fifth of their speed while players were being written.
        Exec("PRAGMA temp_store = MEMORY");
        Exec("PRAGMA cache_size = -32768");
        // Only known words reach the pragma; anything else is refused when options are read.
        Exec("PRAGMA synchronous = " + synchronous);
    }

    ~SqliteDb() override {
        for (auto& [k, st] : cache_) sqlite3_finalize(st);
        sqlite3_close(db_);
    }

    Result Query(const char* sql, const std::vector<Param>& params) override {
        sqlite3_stmt* st = Prepare(sql);
        struct Reset {
            sqlite3_stmt* st;
            ~Reset() {
                sqlite3_reset(st);
                sqlite3_clear_bindings(st);
            }
        } reset{st};
        for (size_t i = 0; i < params.size(); ++i) {
            int idx = static_cast<int>(i + 1);
            int rc = SQLITE_OK;
            if (auto* v = std::get_if<int64_t>(&params[i]))
                rc = sqlite3_bind_int64(st, idx, *v);
            else if (auto* d = std::get_if<double>(&params[i]))
                rc = sqlite3_bind_double(st, idx, *d);
            else {
                const std::string& s = std::get<std::string>(params[i]);
                rc = sqlite3_bind_text(st, idx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
            }
            if (rc != SQLITE_OK) Fail("bind");
        }
        Result r;
        r.columns = static_cast<size_t>(sqlite3_column_count(st));
        for (;;) {
            int rc = sqlite3_step(st);
            if (rc == SQLITE_DONE) break;
            if (rc != SQLITE_ROW) Fail("step");
            for (int c = 0; c < static_cast<int>(r.columns); ++c) {
                switch (sqlite3_column_type(st, c)) {
                    case SQLITE_INTEGER:
                        r.cells.push_back(NumberText(static_cast<int64_t>(sqlite3_column_int64(st, c))));
                        r.nulls.push_back(0);
                        break;
                    case SQLITE_FLOAT:
                        r.cells.push_back(NumberText(sqlite3_column_double(st, c)));
                        r.nulls.push_back(0);
                        break;
                    case SQLITE_NULL:
                        r.cells.emplace_back();
                        r.nulls.push_back(1);
                        break;
                    default: {
                        const unsigned char* t = sqlite3_column_text(st, c);
                        int n = sqlite3_column_bytes(st, c);
                        r.cells.emplace_back(reinterpret_cast<const char*>(t), static_cast<size_t>(n));
                        r.nulls.push_back(0);
                    }
                }
            }
        }
        return r;
    }

    /// Waits for a lock in short naps instead of SQLite's sleeps of a millisecond and more, and
    /// gives up after `limitMs`: for a connection that keeps the writers waiting while it waits.
    void NapWhenBusy(int limitMs) {
        napLimitMs_ = limitMs;
        sqlite3_busy_handler(
            db_,
            [](void* self, int naps) -> int {
                if (naps * kNapMicros >= static_cast<SqliteDb*>(self)->napLimitMs_ * 1000) return 0;
                std::this_thread::sleep_for(std::chrono::microseconds(kNapMicros));
                return 1;
            },
            this);
    }

    void Exec(const std::string& sql) override {
        char* err = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            std::string msg = err ? err : "unknown error";
            sqlite3_free(err);
            throw StoreError("SQLite: " + msg);
        }
    }

private:
    sqlite3_stmt* Prepare(const char* sql) {
        auto it = cache_.find(sql);
        if (it != cache_.end()) return it->second;
        std::string text = ToSqliteParams(sql);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v3(db_, text.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK)
            Fail("prepare");
        cache_.emplace(sql, st);
        return st;
    }

    [[noreturn]] void Fail(const char* what) {
        throw StoreError(std::string("SQLite ") + what + ": " + sqlite3_errmsg(db_));
    }

    static constexpr int kNapMicros = 50;
    sqlite3* db_ = nullptr;
    std::unordered_map<const char*, sqlite3_stmt*> cache_;
    int napLimitMs_ = 0;
};

class SqliteStore final : public Store {
public:
    SqliteStore(const std::string& path, const std::string& synchronous, int readers, int64_t restartPages)
        : writer_(path, synchronous), restartPages_(std::max<int64_t>(1, restartPages)) {
        version_ = ApplyMigrations(writer_, "INTEGER PRIMARY KEY AUTOINCREMENT", "BEGIN IMMEDIATE", "", false);
        for (int i = 0; i < readers; ++i) readers_.push_back(std::make_unique<SqliteDb>(path, synchronous));
        for (auto& r : readers_) pool_.Add(r.get());
        // Checkpoints copy the log into the database file and flush it to disk; run inside a
        // commit they stall every writer behind them, so a thread of its own does them.
        writer_.Exec("PRAGMA wal_autocheckpoint = 0");
        // A log started over is cut back to twice its restart size: after a busy spell it does not
        // stay large, and in the usual run it is reused rather than cut and grown again.
        static const char* pageSize = "PRAGMA page_size";
        const int64_t page = writer_.Query(pageSize, {}).Int(0, 0);
        writer_.Exec("PRAGMA journal_size_limit = " + std::to_string(2 * restartPages_ * page));
        checkpointer_ = std::make_unique<SqliteDb>(path, synchronous);
        checkpointer_->NapWhenBusy(kRestartWaitMs);
        checkpointThread_ = std::thread([this] {
            std::unique_lock lock(checkpointMutex_);
            int waitMs = kIdlePassMs;
            while (!stopping_) {
                checkpointCv_.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return stopping_; });
                if (stopping_) break;
                lock.unlock();
                try {
                    // The log starts over (at the next commit) only once every page in it has
                    // been copied and no reader is still in it, which under a steady stream of
                    // commits never happens: new ones arrive while the copy runs, and the log
                    // would grow for as long as the load lasts. Past a size, the writers' turn is
                    // taken for a moment to copy the rest and start it over. Not again while no
                    // commit came since (the log keeps its size until the next one starts it over).
                    Result r = checkpointer_->Query(kPassiveCheckpoint, {});
                    if (r.Rows() == 1) {
                        const int64_t pages = r.Int(0, 1), copied = r.Int(0, 2);
                        const bool unchanged = pages == copied && pages == lastLogPages_;
                        lastLogPages_ = pages;
                        // A commit that meets a pass's flush of the files waits for it (13-28 ms
                        // within passes of 30 ms every 200 ms under results without a pause,
                        // 2-8 ms within passes of 10 ms every 50 ms); passes ten times as often
                        // flush a tenth as much each.
                        waitMs = unchanged ? kIdlePassMs : kBusyPassMs;
                        if (pages >= restartPages_ && !unchanged) {
                            CatchUpBeforeRestart(copied);
                            RestartLog();
                        }
                    }
                } catch (const StoreError&) {
                    // Busy or failed: the log simply keeps the pages until the next round.
                }
                lock.lock();
            }
        });
    }

    ~SqliteStore() override {
        {
            std::lock_guard lock(checkpointMutex_);
            stopping_ = true;
        }
        checkpointCv_.notify_all();
        if (checkpointThread_.joinable()) checkpointThread_.join();
        // The last connection to the file (of any process) copies the log in and removes it as
        // it closes. A checkpoint that waited for the others here held up the writers of a
        // server still running on the file (each admin command's exit stalled its results for
        // 60-100 ms), so the one made here never waits.
        try {
            checkpointer_->Exec("PRAGMA wal_checkpoint(PASSIVE)");
        } catch (const StoreError&) {
        }
    }

    // Group commit: concurrent writers queue their transactions; the first of them leads and
    // runs everything queued so far in one SQLite transaction, each job inside its own
    // savepoint, and commits once; then it wakes exactly the jobs it ran and hands the lead to
    // the next waiting job. A job that throws is rolled back to its savepoint alone; a failed
    // commit fails every job of the batch. Nobody is answered before the commit.
    void Write(const std::function<void(Tx&)>& fn) override {
        // Shared with the leader that runs it, which wakes it after letting go of the queue's
        // lock: the job must outlive that wake even when its own thread has already returned.
        auto job = std::make_shared<Job>();
        job->fn = &fn;
        std::unique_lock lock(queueMutex_);
        queue_.push_back(job);
        if (leaderBusy_) {
            job->cv.wait(lock, [&] { return job->done || job->leader; });
        } else {
            leaderBusy_ = true;
            job->leader = true;
        }
        if (!job->done) {
            size_t n = std::min(queue_.size(), kMaxBatch);
            std::vector<std::shared_ptr<Job>> batch(queue_.begin(), queue_.begin() + static_cast<long>(n));
            queue_.erase(queue_.begin(), queue_.begin() + static_cast<long>(n));
            lock.unlock();
            RunBatch(batch);
            lock.lock();
            for (auto& j : batch) j->done = true;
            // The next leader goes first, so the next batch starts while this one's writers
            // are still being woken.
            HandOnLead();
            lock.unlock();
            for (auto& j : batch)
                if (j != job) j->cv.notify_one();
        } else {
            lock.unlock();
        }
        if (job->error) std::rethrow_exception(job->error);
    }

    void Read(const std::function<void(Tx&)>& fn) override {
        ConnectionPool<SqliteDb>::Lease reader(pool_);
        Run(*reader, "BEGIN", fn);
    }

    int SchemaVersion() override { return version_; }
    std::string Kind() const override { return "sqlite"; }

private:
    static void Run(SqliteDb& db, const char* begin, const std::function<void(Tx&)>& fn) {
        db.Exec(begin);
        try {
            auto tx = MakeSqlTx(db);
            fn(*tx);
            db.Exec("COMMIT");
        } catch (...) {
            try {
                db.Exec("ROLLBACK");
            } catch (...) {
            }
            throw;
        }
    }

    // With queueMutex_ held, by the holder of the writers' turn: to the checkpointer when it
    // waits for it, else to the first queued job.
    void HandOnLead() {
        if (restartWanted_) {
            restartLead_ = true;
            restartCv_.notify_one();
        } else if (queue_.empty()) {
            leaderBusy_ = false;
        } else {
            queue_.front()->leader = true;
            queue_.front()->cv.notify_one();
        }
    }

    // The restart holds up every writer while it copies what the log gained since the last pass:
    // under a steady stream of results a pass took 40-60 ms and the restart after it 9-12 ms,
    // once a second. A few more passes first, each shorter than the one before (what came while
    // the last one ran), leave it little to copy. Stops early once a pass copied only a few pages.
    void CatchUpBeforeRestart(int64_t copied) {
        for (int pass = 0; pass < kCatchUpPasses; ++pass) {
            Result r = checkpointer_->Query(kPassiveCheckpoint, {});
            if (r.Rows() != 1 || r.Int(0, 2) < 0) return;
            const int64_t now = r.Int(0, 2);
            if (now - copied <= kCatchUpDonePages) return;
            copied = now;
        }
    }

    // Holds the writers' turn, so that no transaction of ours is open, while the log is copied
    // and started over; it waits for the readers still inside the log (in short naps, given up
    // after kRestartWaitMs, then tried again at the next round).
    void RestartLog() {
        {
            std::unique_lock lock(queueMutex_);
            if (leaderBusy_) {
                restartWanted_ = true;
                restartCv_.wait(lock, [&] { return restartLead_; });
                restartWanted_ = restartLead_ = false;
            } else {
                leaderBusy_ = true;
            }
        }
        try {
            checkpointer_->Exec("PRAGMA wal_checkpoint(RESTART)");
        } catch (const StoreError&) {
        }
        std::lock_guard lock(queueMutex_);
        HandOnLead();
    }

    struct Job {
        const std::function<void(Tx&)>* fn = nullptr;
        std::exception_ptr error;
        bool done = false;
        bool leader = false;
        std::condition_variable cv;
    };
    static constexpr size_t kMaxBatch = 256;
    static constexpr int kRestartWaitMs = 5;
    static constexpr int kCatchUpPasses = 4;
    static constexpr int kIdlePassMs = 200;  // between passes while nothing is written
    static constexpr int kBusyPassMs = 20;   // and while commits come
    // One literal for every pass: its address keys the checkpointer's statement cache.
    static constexpr const char* kPassiveCheckpoint = "PRAGMA wal_checkpoint(PASSIVE)";
    static constexpr int64_t kCatchUpDonePages = 128;

    // The batch's fixed statements are prepared once (the literal's address keys the cache).
    void Step(const char* sql) { writer_.Query(sql, {}); }

    void RunBatch(const std::vector<std::shared_ptr<Job>>& batch) {
        try {
            Step("BEGIN IMMEDIATE");
        } catch (...) {
            for (auto& j : batch) j->error = std::current_exception();
            return;
        }
        auto tx = MakeSqlTx(writer_);
        bool alone = batch.size() == 1;  // a lone job needs no savepoint: the rollback covers it
        for (auto& j : batch) {
            try {
                if (!alone) Step("SAVEPOINT job");
                (*j->fn)(*tx);
                if (!alone) Step("RELEASE job");
            } catch (...) {
                j->error = std::current_exception();
                if (alone) {
                    try {
                        Step("ROLLBACK");
                    } catch (...) {
                    }
                    return;
                }
                try {
                    Step("ROLLBACK TO job");
                    Step("RELEASE job");
                } catch (...) {
                }
            }
        }
        try {
            Step("COMMIT");
        } catch (...) {
            auto error = std::current_exception();
            try {
                Step("ROLLBACK");
            } catch (...) {
            }
            for (auto& j : batch)
                if (!j->error) j->error = error;
        }
    }

    SqliteDb writer_;
    const int64_t restartPages_;  // pages in the log beyond which it is started over
    int64_t lastLogPages_ = -1;   // as the checkpointer's last round found them
    std::unique_ptr<SqliteDb> checkpointer_;
    std::thread checkpointThread_;
    std::mutex checkpointMutex_;
    std::condition_variable checkpointCv_;
    bool stopping_ = false;
    std::mutex queueMutex_;
    std::deque<std::shared_ptr<Job>> queue_;
    bool leaderBusy_ = false;
    bool restartWanted_ = false;  // the checkpointer waits for the writers' turn
    bool restartLead_ = false;    // and has been given it
    std::condition_variable restartCv_;
    std::vector<std::unique_ptr<SqliteDb>> readers_;
    ConnectionPool<SqliteDb> pool_;
    int version_ = 0;
};

}  // namespace

std::unique_ptr<Store> OpenSqliteStore(const std::string& path, const std::string& synchronous, int readers,
                                       int64_t logRestartPages) {
    return std::make_unique<SqliteStore>(path, synchronous, readers < 1 ? 1 : readers, logRestartPages);
}

}  // namespace keno::store
