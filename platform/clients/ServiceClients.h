#pragma once
// The real clients of the hosted services that keno-server provides (sign-in and sessions,
// the JSON-tree database with live listeners, remote configuration, push tokens, the social
// account provider and the leaderboards), behind the seams the game already uses. Every
// completion reaches the game on the main thread; nothing here blocks it.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hosted/Backend.h"
#include "net/Http.h"

namespace ServiceClients {

/// A secret kept in one file of the data folder, readable by this user only (0600). The
/// value is never logged.
class SecretFile {
public:
    explicit SecretFile(std::filesystem::path path) : path_(std::move(path)) {}
    /// The stored secret, when the file holds one of the expected form (43 characters of
    /// A-Z a-z 0-9 - _); a file that others can read is narrowed to 0600 first.
    std::optional<std::string> Load() const;
    /// Replaces the file atomically (written as 0600, then renamed over the old one).
    bool Store(const std::string& secret) const;
    void Erase() const;
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

/// 32 random bytes from the system's source, base64url without padding (43 characters).
std::string NewSecret();

/// The signed-in session shared by the clients: the tokens stay in memory only. Main thread.
class Session : public std::enable_shared_from_this<Session> {
public:
    explicit Session(std::string backendUrl) : base_(std::move(backendUrl)) {}

    const std::string& BaseUrl() const { return base_; }
    bool SignedIn() const { return !idToken_.empty(); }
    const std::string& UserId() const { return userId_; }
    const std::string& DisplayName() const { return displayName_; }

    /// Takes the tokens of a session reply; false when the reply is not one.
    bool Adopt(const nlohmann::json& reply);
    void Clear();

    /// A call to the service: `path` below the backend prefix, `body` sent as JSON unless
    /// empty. Signed calls carry the session token, refreshing it first when it is about to
    /// expire and once more after a 401.
    void Call(const std::string& method, const std::string& path, const std::string& body, bool signedCall,
              std::function<void(const HttpResult&)> done, std::vector<std::string> extraHeaders = {},
              double delaySeconds = 0);
    /// Makes sure the session token is valid for a while yet (`force`: refresh anyway).
    /// `done(false)` when there is no session (or it could not be renewed).
    void EnsureFresh(bool force, std::function<void(bool)> done);
    /// The header that carries the session token (empty when signed out).
    std::string AuthorizationHeader() const;

    /// Refresh when fewer than this many seconds are left (tests shorten sessions).
    std::chrono::seconds refreshMargin{60};
    /// Raised after every sign-in and every sign-out (main thread).
    Event<>& Changed() { return changed_; }

private:
    void Send(const std::string& method, const std::string& path, const std::string& body, bool signedCall,
              std::vector<std::string> headers, std::function<void(const HttpResult&)> done, bool retried,
              double delaySeconds = 0);

    std::string base_;
    std::string userId_, displayName_, provider_;
    std::string idToken_, refreshToken_;
    std::chrono::steady_clock::time_point expires_{};
    uint64_t generation_ = 0;  // grows on every sign-in and sign-out
    bool refreshing_ = false;
    std::vector<std::function<void(bool)>> waiting_;
    Event<> changed_;
};

/// The text of a refusal for logs and results: the service's error code and message, or the
/// transfer's failure. Never the request (it may hold a token).
std::string DescribeFailure(const HttpResult& r);

/// Sign-in: the device's anonymous account (its secret in `deviceSecret`), a social provider
/// token, sign-out.
class ServerAuthentication : public Authentication {
public:
    ServerAuthentication(std::shared_ptr<Session> session, std::filesystem::path deviceSecret);
    std::string CurrentUserId() const override { return session_->UserId(); }
    std::string DisplayName() const override { return session_->DisplayName(); }
    void SignOut() override;
    void SignInAnonymously(std::function<void(AuthResult)> done) override;
    void SignInWithSocialToken(const std::string& accessToken, std::function<void(AuthResult)> done) override;

    /// Runs before the sign-out request revokes the session (push token removal).
    std::function<void(std::function<void()> then)> beforeSignOut;

private:
    std::shared_ptr<Session> session_;
    SecretFile secret_;
};

/// The JSON-tree database: reads, writes in the order they were asked for (the player's own
/// journaled in the preference store until the service answers them), live listeners as event
/// streams, and transactions as conditional writes retried on conflict.
class ServerDatabase : public RealtimeDatabase {
public:
    explicit ServerDatabase(std::shared_ptr<Session> session);
    ~ServerDatabase() override;
    void SetValue(const std::string& path, const nlohmann::json& value) override;
    void GetValueOnce(const std::string& path, std::function<void(std::optional<nlohmann::json>)> done) override;
    Subscription Listen(const std::string& path, std::function<void(std::optional<nlohmann::json>)> changed) override;
    Subscription ListenForChanges(const std::string& path, std::function<void(DbRead)> changed) override;
    void Read(const std::string& path, std::function<void(DbRead)> done) override;
    void SendPending(std::function<void()> done) override;
    std::optional<int64_t> KnownVersion(const std::string& path) const override;
    void RunTransaction(const std::string& path,
                        std::function<std::optional<nlohmann::json>(const std::optional<nlohmann::json>&)> update,
                        std::function<void(bool, std::optional<nlohmann::json>)> done) override;
    void Increment(const std::string& path, double amount,
                   std::function<void(bool, std::optional<nlohmann::json>)> done) override;

    /// Attempts of one transaction before it gives up (each conflict costs one).
    int maxTransactionAttempts = 25;
    /// Back-off of a listener that lost its stream.
    double listenBackoff = 0.5, listenMaxBackoff = 15;
    /// Writes not yet answered, those of other players still waiting for them included.
    size_t PendingWrites() const;
    /// The pause before a write the service refused as too many (1 s) is sent again.
    void SetSlowDownPause(double seconds);

    /// The address of a path: each key percent-encoded on its own.
    static std::string EncodePath(const std::string& path);

private:
    struct Writer;
    std::shared_ptr<Session> session_;
    std::shared_ptr<Writer> writer_;
};

/// Remote configuration from the service's /config.
class ServerRemoteConfig : public RemoteConfig {
public:
    explicit ServerRemoteConfig(std::shared_ptr<Session> session) : session_(std::move(session)) {}
    void FetchAndActivate(std::function<void(bool)> done) override;
    bool HasValue(const std::string& key) const override { return activated_->count(key) != 0; }
    std::optional<double> GetDouble(const std::string& key) const override;
    std::optional<bool> GetBoolean(const std::string& key) const override;
    std::optional<std::string> GetString(const std::string& key) const override;
    std::optional<int64_t> GetInt64(const std::string& key) const override;

private:
    std::shared_ptr<Session> session_;
    std::shared_ptr<std::map<std::string, nlohmann::json>> activated_ =
        std::make_shared<std::map<std::string, nlohmann::json>>();
};

/// Push messaging without a push provider: the device makes its own token once (kept 0600 in
/// the data folder), raises it through Backend::TokenReceived and registers it for the player
/// at every sign-in; sign-out removes it.
class ServerMessaging : public Messaging {
public:
    ServerMessaging(std::shared_ptr<Session> session, std::filesystem::path tokenFile);
    void SetAutoRegistration(bool enabled) override;
    /// Removes the token from the signed-in player, then `then()`.
    void Unregister(std::function<void()> then);
    const std::string& Token() const { return token_; }

private:
    void Register();
    std::shared_ptr<Session> session_;
    SecretFile file_;
    std::string token_;
    bool enabled_ = false;
    bool announced_ = false;
    Subscription sessionSub_;
};

/// Where the clients talk to and keep their files.
struct Options {
    std::string backendUrl;         ///< e.g. http://127.0.0.1:PORT/keno2/backend
    std::filesystem::path dataDir;  ///< device secret, push token, social account
};

/// Installs every client (auth, database, remote configuration, messaging, fair draws, the dependency
/// check, the social provider and the leaderboards) in place of the in-process stand-ins.
/// Returns the shared session (tests look at it).
std::shared_ptr<Session> InstallAll(const Options& options);

/// The leaderboard id the service keeps for a game leaderboard name ("Biggest Win" ->
/// "biggest-win"): lower case, runs of anything else than letters and digits as one '-'.
std::string LeaderboardId(const std::string& name);

}  // namespace ServiceClients
