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
#include <vector>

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

    ListenerHub& Hub() { return *hub_; }

private:
    std::optional<Failure> CheckJackpot(const Json& current, const Json& next) const;
    store::Store& store_;
    const Settings& settings_;
    std::unique_ptr<ListenerHub> hub_;
};

/// Live listeners, grouped by path: a change wakes one reader per affected path, which re-reads
/// the node once and hands the new event to every listener of that path.
class ListenerHub {
public:
    explicit ListenerHub(std::function<Node(const std::string&)> read);
    ~ListenerHub();

    /// Streams events for `path` until the peer goes, `stillValid` turns false or Shutdown.
    void Stream(const std::string& path, int heartbeatMs, const std::function<bool()>& stillValid,
                const std::function<bool(const std::string&)>& write);
    /// A change was committed at `path`.
    void Changed(const std::string& path);
    /// Ends every stream and refuses new ones.
    void Shutdown();
    size_t Listeners() const;

    static std::string EventText(const Node& n);

private:
    struct Group;
    void Work();
    std::function<Node(const std::string&)> read_;
    mutable std::mutex mutex_;
    std::condition_variable workCv_;
    std::map<std::string, std::shared_ptr<Group>> groups_;
    std::vector<std::shared_ptr<Group>> dirty_;
    bool stopping_ = false;
    size_t listeners_ = 0;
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
