#pragma once
// The hosted services the game uses besides the tournament web service: accounts and sessions,
// the JSON-tree database with access rules, versions and live listeners, remote configuration,
// push tokens and named leaderboards. Plain code over the store; server/api/backend_*.cpp puts
// them on HTTP.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "server/http/HttpServer.h"
#include "server/store/Store.h"

namespace keno::backend {

using Json = nlohmann::json;

struct Settings {
    int64_t sessionSeconds = 3600;
    int64_t refreshSeconds = 30 * 86400;
    int64_t providerTokenSeconds = 600;
    bool socialStandIn = true;
    double jackpotBase = 1'000'000;
    double jackpotMaxFeed = 25'000'000;
    int listenHeartbeatMs = 2500;
    size_t maxListenersPerPlayer = 8;
    size_t maxListenersPerAddress = 512;
    double maxWritesPerSecond = 30;               ///< database writes of one player (a burst of as many)
    int64_t maxPlayerBytes = 1 << 20;             ///< stored bytes under users/<id>
    double jackpotFeedsPerSecond = 1;             ///< a real feed is one lost game
    int64_t deletedRetentionSeconds = 7 * 86400;  ///< deleted nodes are kept this long, then pruned
    /// Unix seconds; the system clock when empty.
    std::function<int64_t()> clock;
};

/// A refusal to send to the caller: HTTP status, error code and message.
struct Failure {
    int status = 400;
    std::string code = "bad_request";
    std::string message;
};

// ---- Accounts and sessions ---------------------------------------------------------------

struct Session {
    std::string userId;
    std::string displayName;
    std::string provider;  // "anonymous" or "social"
    int64_t expiresAt = 0;
    std::string accessHash;  // names the session to its live listeners; never sent
};

struct SignIn {
    Session session;
    std::string idToken;
    std::string refreshToken;
    std::string deviceSecret;  // only when an anonymous account was created
    bool created = false;
};

class Accounts {
public:
    Accounts(store::Store& store, const Settings& settings) : store_(store), settings_(settings) {}

    /// No secret: a new anonymous account (and its secret). A secret: that account, or nothing.
    std::optional<SignIn> Anonymous(const std::optional<std::string>& deviceSecret);
    /// The stand-in provider's token for a named account.
    std::string ProviderToken(const std::string& account, const std::string& displayName);
    /// Exchanges a provider token (once) for a session of the account it names.
    std::optional<SignIn> Social(const std::string& providerToken);
    /// A new session for a valid refresh token; the old tokens stop working.
    std::optional<SignIn> Refresh(const std::string& refreshToken);
    /// The session of a bearer token, when valid now.
    std::optional<Session> Verify(const std::string& idToken);
    /// Ends the session of the token; false when it was not valid.
    bool SignOut(const std::string& idToken);
    /// Whether an account has this id.
    bool Exists(const std::string& userId);

    /// Told the access hash of every session that a sign-out or refresh ends.
    std::function<void(const std::string& accessHash)> onSessionEnded;

private:
    int64_t Now() const;
    std::string NewSession(store::Tx& tx, const std::string& userId, std::string& refresh, int64_t now);
    store::Store& store_;
    const Settings& settings_;
};

// ---- The JSON-tree database --------------------------------------------------------------

/// A node's value (null when absent) and version (0 when it never held a value).
struct Node {
    std::string path;
    Json value;
    int64_t version = 0;
};

/// Splits and checks a path; nothing when a key is not allowed or the path is too deep.
std::optional<std::vector<std::string>> ParsePath(const std::string& path);
std::string JoinPath(const std::vector<std::string>& keys, size_t n);

class ListenerHub;

/// Per-key token buckets: `rate` a second, bursts of up to `burst`. Keys idle long enough to be
/// full again are forgotten, so the table holds only recent callers.
class RateLimiter {
public:
    RateLimiter(double rate, double burst) : rate_(rate), burst_(burst) {}
    /// Takes one token for `key` at `nowMs`; false when none is left.
    bool Take(const std::string& key, int64_t nowMs);
    /// Gives back a token taken for an attempt that did not happen (a refused or conflicting write).
    void GiveBack(const std::string& key);

private:
    struct Bucket {
        double tokens = 0;
        int64_t atMs = 0;
    };
    double rate_, burst_;
    std::mutex mutex_;
    std::map<std::string, Bucket> buckets_;
    int64_t lastSweepMs_ = 0;
};

class TreeDatabase {
public:
    TreeDatabase(store::Store& store, const Settings& settings);
    ~TreeDatabase();

    bool MayRead(const std::vector<std::string>& keys, const std::string& userId) const;
    Node Read(const std::string& path);
    /// Replaces the value at the path for the player (null deletes). With `ifVersion`, only when
    /// the node's version is still that. Returns the node as stored, or a refusal; a conflict
    /// carries the current node in `current`.
    struct WriteResult {
        std::optional<Node> node;
        std::optional<Failure> failure;
        std::optional<Node> current;
    };
    WriteResult Write(const std::string& userId, const std::vector<std::string>& keys, const Json& value,
                      std::optional<int64_t> ifVersion);
    /// Removes deleted nodes older than the retention; returns how many.
    int64_t PruneDeleted();
    /// Adds `delta` to the number at the path in one step on the server, so that concurrent
    /// increments never lose one another. The node must hold a number; the jackpot takes only
    /// what one feed may add. Concurrent increments of one path share one transaction; each is
    /// answered with the value and version right after its own addition.
    WriteResult Increment(const std::string& userId, const std::vector<std::string>& keys, double delta);

    ListenerHub& Hub() { return *hub_; }

private:
    std::optional<Failure> CheckJackpot(const Json& current, const Json& next) const;
    WriteResult Apply(const std::string& userId, const std::vector<std::string>& keys, const Json& next,
                      std::optional<int64_t> ifVersion, bool own, bool jackpot, int64_t nowMs, bool* fed);
    int64_t NowMs() const;
    store::Store& store_;
    const Settings& settings_;
    std::unique_ptr<ListenerHub> hub_;
    RateLimiter writes_;
    RateLimiter feeds_;
    struct IncrementQueue;
    struct PendingIncrement;
    WriteResult Enqueue(const std::vector<std::string>& keys, double delta, int64_t now);
    void RunIncrements(const std::vector<std::string>& keys, std::vector<PendingIncrement*>& batch, int64_t now);
    std::mutex incrementMutex_;
    std::map<std::string, std::shared_ptr<IncrementQueue>> incrementQueues_;
    std::unique_ptr<store::ChangeWatch> watch_;  // other instances' changes, on a shared store
};

/// Live listeners, grouped by path: a change wakes one reader per affected path, which re-reads
/// the node once and sends the new event to every listener of that path. Listeners are cheap
/// (a stream and a few fields); one thread does the reads, the heartbeats and the expiries.
class ListenerHub {
public:
    struct Limits {
        int heartbeatMs = 2500;
        size_t perPlayer = 8;
        size_t perAddress = 512;
    };
    ListenerHub(std::function<Node(const std::string&)> read, Limits limits, std::function<int64_t()> now);
    ~ListenerHub();

    /// A place for one more listener of the player from the address, held until the returned
    /// object goes; a refusal (429) when either has its most.
    using Slot = std::shared_ptr<void>;
    std::variant<Slot, Failure> Reserve(const std::string& userId, const std::string& address);
    /// Sends `path`'s events to `stream` until it ends, the session ends or expires, or Shutdown.
    /// Runs the first read on the calling thread.
    void Attach(const std::shared_ptr<http::Stream>& stream, const std::string& path, const Session& session,
                Slot slot);
    /// A change was committed at `path`.
    void Changed(const std::string& path);
    /// Ends at once the streams of a session that was signed out or refreshed away.
    void EndSession(const std::string& accessHash);
    /// Some changes may have been missed (another instance's, while the store's change feed was
    /// down): every listened path is read again, and only newer versions are sent.
    void ChangedAll();
    /// Ends every stream and refuses new ones.
    void Shutdown();
    size_t Listeners() const;

    static std::string EventText(const Node& n);

    struct Core;  ///< shared with the streams' close callbacks, which may outlive the hub

private:
    std::shared_ptr<Core> core_;
    std::thread worker_;
};

// ---- Remote configuration, push tokens, leaderboards -------------------------------------

bool ValidConfigKey(const std::string& key);
/// The operator's text as JSON when it parses as JSON, else as a string.
Json TypedConfigValue(const std::string& text);
std::map<std::string, std::string> ListConfig(store::Store& store);
void SetConfig(store::Store& store, const std::string& key, const std::string& value, int64_t now);
bool UnsetConfig(store::Store& store, const std::string& key);

bool ValidPushToken(const std::string& token);
void RegisterPushToken(store::Store& store, const std::string& userId, const std::string& token, int64_t now);
void RemovePushToken(store::Store& store, const std::string& userId, const std::string& token);
std::vector<std::string> PushTokens(store::Store& store, const std::string& userId);

/// Account names, leaderboard names and config keys: 1-64 (128 for keys) of [A-Za-z0-9._-].
bool ValidName(const std::string& name, size_t maxLen = 64);

struct ScoreRow {
    int64_t rank = 0;
    std::string userId;
    std::string displayName;
    double score = 0;
};
struct ReportResult {
    double best = 0;
    bool improved = false;
    int64_t rank = 0;
};
ReportResult ReportScore(store::Store& store, const std::string& board, const std::string& userId, double score,
                         const std::string& displayName);
std::vector<ScoreRow> TopScores(store::Store& store, const std::string& board, int limit);
std::optional<ScoreRow> OwnScore(store::Store& store, const std::string& board, const std::string& userId);

/// Everything above, for one server.
struct Backend {
    Backend(store::Store& store, Settings s);
    store::Store& store;
    Settings settings;
    Accounts accounts;
    TreeDatabase tree;
    int64_t Now() const;
};

}  // namespace keno::backend
