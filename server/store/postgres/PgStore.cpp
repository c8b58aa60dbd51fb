#include "server/store/postgres/PgStore.h"

#include <libpq-fe.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>

#include "server/store/ConnectionPool.h"
#include "server/store/SqlDb.h"

namespace keno::store {
namespace {

class PgDb final : public Db {
public:
    explicit PgDb(const std::string& url) : url_(url) { Connect(); }
    ~PgDb() override {
        if (conn_) PQfinish(conn_);
    }

    /// Thrown at the second statement of a read that runs its first one alone.
    struct SecondStatement {};

    /// How statements run outside a transaction: not at all, or the next one alone, refusing
    /// any after it (a read is run again in a snapshot; a write's second statement is a fault).
    enum class Alone { No, Read, Write };
    void RunAlone(Alone mode) {
        alone_ = mode;
        aloneUsed_ = false;
    }

    Result Query(const char* sql, const std::vector<Param>& params) override {
        TakeLateCommit();
        if (finished_) throw StoreError("PostgreSQL: a statement after the transaction's last one");
        if (alone_ != Alone::No && std::exchange(aloneUsed_, true)) {
            if (alone_ == Alone::Read) throw SecondStatement{};
            throw StoreError("PostgreSQL: a single-statement write made a second statement");
        }
        Command c = Prepared(sql, params);
        if (!begin_ && queued_.empty()) {
            if (c.prepare) {
                PGresult* res = PQprepare(conn_, c.name.c_str(), sql, 0, nullptr);
                if (PQresultStatus(res) != PGRES_COMMAND_OK) prepared_.erase(sql);
                Take(res);
            }
            auto values = c.Values();
            return Take(PQexecPrepared(conn_, c.name.c_str(), static_cast<int>(values.size()), values.data(), nullptr,
                                       nullptr, 0));
        }
        return Pipeline(std::move(c));
    }

    Result Finish(const char* sql, const std::vector<Param>& params) override {
        TakeLateCommit();
        if (!inTx_ || finished_ || alone_ != Alone::No) return Query(sql, params);
        // The statement and the COMMIT in one pipeline: the transaction ends with its reply.
        Result r = Pipeline(Prepared(sql, params), true);
        finished_ = true;
        return r;
    }

    void Send(const char* sql, const std::vector<Param>& params) override {
        TakeLateCommit();
        if (finished_) throw StoreError("PostgreSQL: a statement after the transaction's last one");
        if (alone_ == Alone::Read) throw SecondStatement{};  // a write: never alone in a read
        if (alone_ == Alone::Write) {
            Query(sql, params);  // the one statement: nothing comes after it to send it with
            return;
        }
        queued_.push_back(Prepared(sql, params));
    }

    void Exec(const std::string& sql) override {
        TakeLateCommit();
        const bool ending = sql == "COMMIT" || sql == "ROLLBACK";
        if (ending) inTx_ = false;
        if (ending && std::exchange(finished_, false)) return;  // committed with its last statement
        if (sql == "ROLLBACK") Drop();                          // never sent: nothing of them to undo
        if (begin_ && ending && queued_.empty()) {
            // Nothing ran in the transaction: there is nothing to end either.
            begin_ = nullptr;
            return;
        }
        if (begin_ || !queued_.empty()) {
            Command c;
            c.text = sql;
            Pipeline(std::move(c));
            return;
        }
        Take(PQexec(conn_, sql.c_str()));
    }

    /// Opens a transaction with its first statement: `begin` goes out in one pipeline with that
    /// statement, so starting a transaction costs no round trip of its own. `begin` must have
    /// static storage.
    void Begin(const char* begin) {
        TakeLateCommit();
        begin_ = begin;
        inTx_ = true;
        finished_ = false;
    }

    /// Ends a read-only transaction without waiting for the reply: it was sent, and the
    /// connection takes the reply before its next command. Nothing the caller already has can
    /// change with it.
    void CommitReadOnly() {
        inTx_ = false;
        if (std::exchange(finished_, false)) return;
        if (begin_ && queued_.empty()) {
            begin_ = nullptr;
            return;
        }
        if (begin_ || !queued_.empty() || PQsendQuery(conn_, "COMMIT") != 1) {
            Exec("COMMIT");
            return;
        }
        lateCommit_ = true;
    }

    bool Broken() {
        TakeLateCommit();
        return poisoned_ || PQstatus(conn_) != CONNECTION_OK;
    }
    bool WritableCte() const override { return true; }
    bool RowLocks() const override { return true; }

    void Reconnect() {
        inTx_ = finished_ = false;
        alone_ = Alone::No;
        aloneUsed_ = false;
        prepared_.clear();
        begin_ = nullptr;
        queued_.clear();
        lateCommit_ = false;
        poisoned_ = false;
        PQreset(conn_);
        if (PQstatus(conn_) != CONNECTION_OK) throw StoreError(std::string("PostgreSQL: ") + PQerrorMessage(conn_));
        Settings();  // a new session starts with the server's defaults
    }

private:
    /// One command of a pipeline: a prepared statement with its values (prepared on the way
    /// when the connection has not seen it yet), or a parameterless text.
    struct Command {
        const char* sql = nullptr;
        std::string name;
        bool prepare = false;
        std::vector<std::string> values;
        std::string text;

        std::vector<const char*> Values() const {
            std::vector<const char*> out;
            out.reserve(values.size());
            for (const auto& v : values) out.push_back(v.c_str());
            return out;
        }
    };

    /// Forgets the statements not sent yet, and the names they would have prepared.
    void Drop() {
        for (const Command& c : queued_)
            if (c.prepare) prepared_.erase(c.sql);
        queued_.clear();
    }

    Command Prepared(const char* sql, const std::vector<Param>& params) {
        Command c;
        c.sql = sql;
        auto it = prepared_.find(sql);
        if (it != prepared_.end()) {
            c.name = it->second;
        } else {
            c.name = "k" + std::to_string(++statements_);
            c.prepare = true;
            // Known from now on, so that a second use before this one is sent prepares nothing;
            // forgotten again if its preparation fails.
            prepared_.emplace(sql, c.name);
        }
        c.values.reserve(params.size());
        for (const Param& p : params) {
            if (auto* v = std::get_if<int64_t>(&p))
                c.values.push_back(NumberText(*v));
            else if (auto* d = std::get_if<double>(&p))
                c.values.push_back(NumberText(*d));
            else
                c.values.push_back(std::get<std::string>(p));
        }
        return c;
    }

    void Connect() {
        conn_ = PQconnectdb(url_.c_str());
        if (PQstatus(conn_) != CONNECTION_OK) {
            std::string msg = PQerrorMessage(conn_);
            PQfinish(conn_);
            conn_ = nullptr;
            throw StoreError("cannot connect to PostgreSQL: " + msg);
        }
        Settings();
    }

    void Settings() {
        Exec("SET client_min_messages = warning");
        Exec("SET extra_float_digits = 1");
    }

    /// The pending BEGIN, the statements sent without waiting and `last` in one pipeline (and a
    /// COMMIT after it when `commit`): one round trip for all. The first failure is thrown (the
    /// ones after it were skipped by the server); otherwise `last`'s reply is returned.
    Result Pipeline(Command last, bool commit = false) {
        std::vector<Command> commands;
        commands.reserve(queued_.size() + 2);
        if (begin_) {
            Command b;
            b.text = begin_;
            commands.push_back(std::move(b));
            begin_ = nullptr;
        }
        for (auto& q : queued_) commands.push_back(std::move(q));
        queued_.clear();
        commands.push_back(std::move(last));
        const size_t wanted = commands.size() - 1;
        if (commit) {
            Command c;
            c.text = "COMMIT";
            commands.push_back(std::move(c));
        }
        if (PQenterPipelineMode(conn_) != 1) {
            poisoned_ = true;
            throw StoreError(std::string("PostgreSQL: cannot pipeline: ") + PQerrorMessage(conn_));
        }
        // Which replies to expect, in order: a preparation's, then its statement's.
        struct Expect {
            const Command* command;
            bool preparation;
        };
        const Command* wantedCommand = &commands[wanted];
        std::vector<Expect> expected;
        bool sent = true;
        for (const Command& c : commands) {
            if (!c.text.empty()) {
                sent = PQsendQueryParams(conn_, c.text.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0) == 1;
                expected.push_back({&c, false});
            } else {
                if (c.prepare) {
                    sent = PQsendPrepare(conn_, c.name.c_str(), c.sql, 0, nullptr) == 1;
                    expected.push_back({&c, true});
                    if (!sent) break;
                }
                auto values = c.Values();
                sent = PQsendQueryPrepared(conn_, c.name.c_str(), static_cast<int>(values.size()), values.data(),
                                           nullptr, nullptr, 0) == 1;
                expected.push_back({&c, false});
            }
            if (!sent) break;
        }
        if (!sent || PQpipelineSync(conn_) != 1) {
            std::string msg = PQerrorMessage(conn_);
            poisoned_ = true;  // the pipeline's state is not known: the next use starts afresh
            throw StoreError("PostgreSQL: " + msg);
        }
        std::optional<StoreError> failure;
        PGresult* lastReply = nullptr;
        for (size_t i = 0; i < expected.size(); ++i) {
            PGresult* res = PipelineReply();
            ExecStatusType st = res ? PQresultStatus(res) : PGRES_FATAL_ERROR;
            bool ok = st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK;
            if (!ok && expected[i].preparation) prepared_.erase(expected[i].command->sql);
            if (!ok && !failure && st != PGRES_PIPELINE_ABORTED) failure = Failure(res);
            if (ok && expected[i].command == wantedCommand && !expected[i].preparation) {
                lastReply = res;
            } else if (res) {
                PQclear(res);
            }
        }
        PGresult* sync = PQgetResult(conn_);
        bool synced = sync && PQresultStatus(sync) == PGRES_PIPELINE_SYNC;
        if (sync) PQclear(sync);
        if (!synced || PQexitPipelineMode(conn_) != 1) {
            if (lastReply) PQclear(lastReply);
            poisoned_ = true;
            throw StoreError(std::string("PostgreSQL: pipeline lost: ") + PQerrorMessage(conn_));
        }
        if (failure || !lastReply) {
            if (lastReply) PQclear(lastReply);
            throw failure ? *failure : StoreError("PostgreSQL: a pipelined statement was skipped");
        }
        return Take(lastReply);
    }

    /// One statement's reply in a pipeline, with the null that ends it taken too.
    PGresult* PipelineReply() {
        PGresult* res = PQgetResult(conn_);
        if (!res) return nullptr;
        while (PGresult* extra = PQgetResult(conn_)) PQclear(extra);
        return res;
    }

    /// The reply of a COMMIT sent without waiting. A read-only transaction's commit cannot
    /// fail in a way that matters; a lost connection shows in its status.
    void TakeLateCommit() {
        if (!lateCommit_) return;
        lateCommit_ = false;
        while (PGresult* res = PQgetResult(conn_)) PQclear(res);
    }

    StoreError Failure(PGresult* res) {
        std::string msg = res ? PQresultErrorMessage(res) : PQerrorMessage(conn_);
        const char* state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
        // 40001 serialization failure, 40P01 deadlock detected.
        bool retryable = state && (std::string(state) == "40001" || std::string(state) == "40P01");
        return StoreError("PostgreSQL: " + msg, retryable);
    }

    Result Take(PGresult* res) {
        ExecStatusType st = res ? PQresultStatus(res) : PGRES_FATAL_ERROR;
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
            StoreError error = Failure(res);
            if (res) PQclear(res);
            throw error;
        }
        Result r;
        int rows = PQntuples(res), cols = PQnfields(res);
        r.columns = static_cast<size_t>(cols);
        r.cells.reserve(static_cast<size_t>(rows * cols));
        for (int i = 0; i < rows; ++i)
            for (int c = 0; c < cols; ++c) {
                bool null = PQgetisnull(res, i, c);
                r.nulls.push_back(null ? 1 : 0);
                r.cells.emplace_back(null ? "" : PQgetvalue(res, i, c),
                                     null ? 0 : static_cast<size_t>(PQgetlength(res, i, c)));
            }
        PQclear(res);
        return r;
    }

    std::string url_;
    PGconn* conn_ = nullptr;
    std::unordered_map<const char*, std::string> prepared_;
    size_t statements_ = 0;        // names handed out, so that a name is never used twice
    const char* begin_ = nullptr;  // a BEGIN not sent yet: it goes with the first statement
    std::vector<Command> queued_;  // statements sent without waiting: they go with the next one
    bool lateCommit_ = false;      // a COMMIT sent whose reply is not taken yet
    Alone alone_ = Alone::No;      // a statement to run outside a transaction
    bool aloneUsed_ = false;       // ... which has run
    bool inTx_ = false;            // between Begin and the transaction's end
    bool finished_ = false;        // the transaction was committed with its last statement
    bool poisoned_ = false;        // a pipeline failed half-way: reconnect before the next use
};

// The channel every instance of one database announces its changes on.
constexpr const char* kChannel = "keno_changes";

// The application name of every instance's notifier connection: how the others tell that an
// instance is gone (and may have committed a change it had no time to announce).
constexpr const char* kNotifierName = "keno-notify";

/// One connection that LISTENs for the changes of all instances. When it is lost, notifications
/// sent meanwhile are gone: after reconnecting, `resync` tells the owner to compare what it keeps
/// with the store. Each instance announces its changes right after their commit (see PgNotifier),
/// so an instance that dies between a commit and its announcement leaves a change untold: the
/// watch looks at the notifier connections every second and resyncs as well when one vanished.
class PgWatch final : public ChangeWatch {
public:
    PgWatch(std::string url, ChangeHandler changed, std::function<void()> resync)
        : url_(std::move(url)), changed_(std::move(changed)), resync_(std::move(resync)) {
        if (pipe(wake_) != 0) throw StoreError("cannot make a pipe for the change listener");
        conn_ = Connect();  // the first connection fails loudly; later losses are retried
        if (!conn_) {
            close(wake_[0]);
            close(wake_[1]);
            throw StoreError("cannot listen for changes on PostgreSQL");
        }
        thread_ = std::thread([this] { Run(); });
    }
    ~PgWatch() override {
        stop_ = true;
        char c = 0;
        [[maybe_unused]] auto n = write(wake_[1], &c, 1);
        thread_.join();
        if (conn_) PQfinish(conn_);
        close(wake_[0]);
        close(wake_[1]);
    }

private:
    PGconn* Connect() {
        PGconn* c = PQconnectdb(url_.c_str());
        if (PQstatus(c) == CONNECTION_OK) {
            PGresult* r = PQexec(c, "SET application_name = 'keno-changes'");
            PQclear(r);
            r = PQexec(c, (std::string("LISTEN ") + kChannel).c_str());
            bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
            PQclear(r);
            if (ok) return c;
        }
        PQfinish(c);
        return nullptr;
    }

    /// Waits until the socket is readable, the watch stops or `ms` pass.
    bool Wait(int fd, int ms) {
        pollfd fds[2] = {{wake_[0], POLLIN, 0}, {fd, POLLIN, 0}};
        poll(fds, fd >= 0 ? 2 : 1, ms);
        return !stop_;
    }

    /// Compares the instances' notifier connections with those seen last time; true when one of
    /// those is gone. `fresh` only takes note of them.
    bool NotifierGone(bool fresh) {
        static const std::string q = std::string(
                                         "SELECT pid::text || ' ' || backend_start::text FROM pg_stat_activity "
                                         "WHERE application_name = '") +
                                     kNotifierName + "'";
        PGresult* r = PQexec(conn_, q.c_str());
        if (PQresultStatus(r) != PGRES_TUPLES_OK) {
            PQclear(r);
            return false;  // a lost connection is noticed by the loop
        }
        std::set<std::string> now;
        for (int i = 0; i < PQntuples(r); ++i) now.insert(PQgetvalue(r, i, 0));
        PQclear(r);
        bool gone = !fresh && std::any_of(notifiers_.begin(), notifiers_.end(),
                                          [&](const std::string& n) { return now.count(n) == 0; });
        instances_ = std::max<int>(1, static_cast<int>(now.size()));
        notifiers_ = std::move(now);
        return gone;
    }

    void Run() {
        int backoffMs = 50;
        auto lastCheck = std::chrono::steady_clock::now();
        if (conn_) NotifierGone(true);
        while (!stop_) {
            if (!conn_) {
                if (!Wait(-1, backoffMs)) return;
                conn_ = Connect();
                if (!conn_) {
                    backoffMs = std::min(backoffMs * 2, 2000);
                    continue;
                }
                backoffMs = 50;
                NotifierGone(true);
                Deliver([&] { resync_(); });
            }
            if (!Wait(PQsocket(conn_), 1000)) return;
            if (!PQconsumeInput(conn_) || PQstatus(conn_) != CONNECTION_OK) {
                PQfinish(conn_);
                conn_ = nullptr;
                continue;
            }
            if (auto now = std::chrono::steady_clock::now(); now - lastCheck >= std::chrono::seconds(1)) {
                lastCheck = now;
                if (NotifierGone(false)) Deliver([&] { resync_(); });
            }
            while (PGnotify* n = PQnotifies(conn_)) {
                std::string payload = n->extra ? n->extra : "";
                PQfreemem(n);
                auto space = payload.find(' ');
                if (space == std::string::npos) continue;
                Deliver([&] { changed_(payload.substr(0, space), payload.substr(space + 1)); });
            }
        }
    }

    template <typename F>
    void Deliver(F&& f) {
        try {
            f();
        } catch (...) {
            // A failing owner must not end the listening; it hears the next change again.
        }
    }

    std::string url_;
    ChangeHandler changed_;
    std::function<void()> resync_;
    PGconn* conn_ = nullptr;
    std::set<std::string> notifiers_;  // "pid start" of every instance's notifier, last seen
    std::atomic<int> instances_{1};

public:
    int Instances() const override { return instances_; }
    int wake_[2] = {-1, -1};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

/// Sends the announcements of committed changes, in batches, on a connection of its own. A
/// NOTIFY inside the writing transaction would have PostgreSQL serialise the commits of all
/// announcing transactions (it holds a database-wide lock from the notification until the end of
/// the commit, flush to disk included), so changes are announced after their commit instead.
/// A batch that fails is sent again on a new connection; the listeners compare versions, so an
/// announcement heard twice changes nothing.
class PgNotifier {
public:
    explicit PgNotifier(std::string url) : url_(std::move(url)) {
        conn_ = Connect();  // before the store takes any write, so the others can see it go
        if (!conn_) throw StoreError("cannot open the change notifier's connection to PostgreSQL");
        thread_ = std::thread([this] { Run(); });
    }
    ~PgNotifier() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        cv_.notify_all();
        thread_.join();
        if (conn_) PQfinish(conn_);
    }

    void Send(std::vector<std::string> payloads) {
        {
            std::lock_guard lock(mutex_);
            for (auto& p : payloads) queue_.push_back(std::move(p));
        }
        cv_.notify_one();
    }

private:
    PGconn* Connect() {
        PGconn* c = PQconnectdb(url_.c_str());
        if (PQstatus(c) == CONNECTION_OK) {
            PGresult* r = PQexec(c, (std::string("SET application_name = '") + kNotifierName + "'").c_str());
            bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
            PQclear(r);
            if (ok) return c;
        }
        PQfinish(c);
        return nullptr;
    }

    bool Deliver(const std::vector<std::string>& batch) {
        if (!conn_) conn_ = Connect();
        if (!conn_) return false;
        const std::string array = TextArray(batch);
        const char* values[] = {array.c_str()};
        PGresult* r = PQexecParams(conn_, "SELECT pg_notify('keno_changes', n) FROM unnest($1::text[]) AS n", 1,
                                   nullptr, values, nullptr, nullptr, 0);
        bool ok = PQresultStatus(r) == PGRES_TUPLES_OK;
        PQclear(r);
        if (!ok) {
            PQfinish(conn_);
            conn_ = nullptr;
        }
        return ok;
    }

    void Run() {
        std::unique_lock lock(mutex_);
        int backoffMs = 50;
        for (;;) {
            cv_.wait(lock, [&] { return stop_ || !queue_.empty(); });
            if (queue_.empty()) return;  // stopping with nothing left to tell
            // Everything queued goes in one statement, each payload once.
            std::vector<std::string> batch;
            std::set<std::string> seen;
            while (!queue_.empty() && batch.size() < 1000) {
                if (seen.insert(queue_.front()).second) batch.push_back(std::move(queue_.front()));
                queue_.pop_front();
            }
            const bool stopping = stop_;
            lock.unlock();
            bool sent = Deliver(batch);
            lock.lock();
            if (sent) {
                backoffMs = 50;
                continue;
            }
            if (stopping) return;  // best effort at shutdown
            // Sent again, ahead of what came meanwhile, once a connection is back.
            queue_.insert(queue_.begin(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
            cv_.wait_for(lock, std::chrono::milliseconds(backoffMs), [&] { return stop_; });
            backoffMs = std::min(backoffMs * 2, 2000);
        }
    }

    std::string url_;
    PGconn* conn_ = nullptr;  // the notifier thread's only, once it runs
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::string> queue_;
    bool stop_ = false;
    std::thread thread_;
};

// The announcements a transaction of this thread makes, sent once it has committed.
struct Announcements {
    const Tx* tx;
    std::vector<std::string> payloads;
    Announcements* outer;
};
thread_local Announcements* tAnnouncements = nullptr;

/// Collects what the transaction `tx` publishes while it runs on this thread.
class Telling {
public:
    explicit Telling(const Tx* tx) : told_{tx, {}, tAnnouncements} { tAnnouncements = &told_; }
    ~Telling() { tAnnouncements = told_.outer; }
    Telling(const Telling&) = delete;
    Telling& operator=(const Telling&) = delete;

    void SendTo(PgNotifier& notifier) {
        if (!told_.payloads.empty()) notifier.Send(std::move(told_.payloads));
    }

private:
    Announcements told_;
};

class PgStore final : public Store {
public:
    PgStore(const std::string& url, int poolSize) : url_(url) {
        for (int i = 0; i < poolSize; ++i) conns_.push_back(std::make_unique<PgDb>(url));
        for (auto& c : conns_) pool_.Add(c.get());
        // Instances starting together serialise on an advisory lock, so each migration runs once.
        version_ = ApplyMigrations(*conns_.front(), "BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY", "BEGIN",
                                   "SELECT pg_advisory_xact_lock(581203)", true);
        notifier_ = std::make_unique<PgNotifier>(url);
    }

    void Write(const std::function<void(Tx&)>& fn) override {
        // A deadlock (a result report meeting the closing of its tournament, for instance)
        // aborts one side; that side simply runs again.
        for (int attempt = 1;; ++attempt) {
            try {
                Run("BEGIN", fn, false);
                return;
            } catch (const StoreError& e) {
                if (!e.Retryable() || attempt == 3) throw;
            }
        }
    }
    void Read(const std::function<void(Tx&)>& fn) override {
        Run("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", fn, true);
    }
    void Glance(const std::function<void(Tx&)>& fn) override {
        try {
            Run(nullptr, fn, true);
        } catch (const PgDb::SecondStatement&) {
            Read(fn);
        }
    }
    void WriteOne(const std::function<void(Tx&)>& fn) override {
        for (int attempt = 1;; ++attempt) {
            try {
                Run(nullptr, fn, false);
                return;
            } catch (const StoreError& e) {
                if (!e.Retryable() || attempt == 3) throw;
            }
        }
    }
    int SchemaVersion() override { return version_; }
    std::string Kind() const override { return "postgresql"; }
    bool Remote() const override { return true; }

    void Publish(Tx& tx, const std::string& topic, const std::string& key) override {
        if (tAnnouncements && tAnnouncements->tx == &tx) {
            tAnnouncements->payloads.push_back(topic + " " + key);
            return;
        }
        // Not a transaction of this store's own (none is made elsewhere): told with its commit.
        static const char* notify = "SELECT pg_notify('keno_changes', $1)";
        tx.Sql().Query(notify, {topic + " " + key});
    }
    std::unique_ptr<ChangeWatch> Watch(ChangeHandler changed, std::function<void()> resync) override {
        return std::make_unique<PgWatch>(url_, std::move(changed), std::move(resync));
    }

private:
    /// Runs `fn` in a transaction opened by `begin`, or with its one statement alone when
    /// `begin` is null (a read's second statement throws PgDb::SecondStatement).
    void Run(const char* begin, const std::function<void(Tx&)>& fn, bool readOnly) {
        ConnectionPool<PgDb>::Lease lease(pool_);
        PgDb* db = &*lease;
        if (db->Broken()) db->Reconnect();
        if (!begin) {
            // One statement alone: nothing to commit or roll back.
            db->RunAlone(readOnly ? PgDb::Alone::Read : PgDb::Alone::Write);
            struct End {
                PgDb* db;
                ~End() { db->RunAlone(PgDb::Alone::No); }
            } end{db};
            auto tx = MakeSqlTx(*db);
            Telling telling(tx.get());
            try {
                fn(*tx);
            } catch (...) {
                // A write's statement may have taken effect before its function failed.
                telling.SendTo(*notifier_);
                throw;
            }
            telling.SendTo(*notifier_);
            return;
        }
        db->Begin(begin);
        try {
            auto tx = MakeSqlTx(*db);
            Telling telling(tx.get());
            fn(*tx);
            if (readOnly) {
                db->CommitReadOnly();
                telling.SendTo(*notifier_);
                return;
            }
            try {
                db->Exec("COMMIT");
            } catch (...) {
                // Whether a commit that failed on the way (a lost connection) happened is not
                // known: told all the same, the listeners find nothing newer if it did not.
                telling.SendTo(*notifier_);
                throw;
            }
            telling.SendTo(*notifier_);
        } catch (...) {
            try {
                db->Exec("ROLLBACK");
            } catch (...) {
            }
            throw;
        }
    }

    std::string url_;
    std::vector<std::unique_ptr<PgDb>> conns_;
    ConnectionPool<PgDb> pool_;
    int version_ = 0;
    std::unique_ptr<PgNotifier> notifier_;
};

}  // namespace

std::unique_ptr<Store> OpenPgStore(const std::string& url, int poolSize) {
    return std::make_unique<PgStore>(url, poolSize < 1 ? 1 : poolSize);
}

}  // namespace keno::store
