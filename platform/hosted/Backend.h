#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "engine/Event.h"

/// The hosted backend as the game sees it. Every completion is delivered on the main thread.
/// Until a real service is installed, an in-process stand-in keeps the data in memory and
/// records every write (tests read them back).

/// The outcome of a sign-in.
struct AuthResult {
    enum class Status { Ok, Cancelled, Faulted } status = Status::Faulted;
    std::string userId;
    std::string error;
};

class Authentication {
public:
    virtual ~Authentication() = default;
    /// The signed-in player's id; empty when nobody is signed in.
    virtual std::string CurrentUserId() const = 0;
    virtual std::string DisplayName() const = 0;
    virtual void SignOut() = 0;
    /// Signs in as the device's anonymous account (the same account every time on a device).
    virtual void SignInAnonymously(std::function<void(AuthResult)> done) = 0;
    /// Signs in with a credential made from the social network's access token.
    virtual void SignInWithSocialToken(const std::string& accessToken, std::function<void(AuthResult)> done) = 0;
};

/// The outcome of a read: ok with a value (absent when the path holds nothing), or a failure.
struct DbRead {
    bool ok = false;
    std::string error;
    std::optional<nlohmann::json> value;
    /// The node's version when the service keeps versions (it grows with every write there;
    /// 0 for a node that never held a value); nothing from a service without them.
    std::optional<int64_t> version = std::nullopt;
};

class RealtimeDatabase {
public:
    virtual ~RealtimeDatabase() = default;
    /// Replaces the value at a path ("users/<id>/credits"); fire and forget.
    virtual void SetValue(const std::string& path, const nlohmann::json& value) = 0;
    /// Reads a path once; the callback gets nothing when the path is absent or the read failed.
    virtual void GetValueOnce(const std::string& path, std::function<void(std::optional<nlohmann::json>)> done) = 0;
    /// Calls `changed` with the value now and after every change, until the subscription ends.
    virtual Subscription Listen(const std::string& path,
                                std::function<void(std::optional<nlohmann::json>)> changed) = 0;
    /// The same, also reporting a failure of the listener (ok false with its error message);
    /// clients that can tell such failures apart override it.
    virtual Subscription ListenForChanges(const std::string& path, std::function<void(DbRead)> changed) {
        return Listen(path, [changed = std::move(changed)](std::optional<nlohmann::json> v) {
            changed(DbRead{true, {}, std::move(v), std::nullopt});
        });
    }
    /// Reads a path once, telling a failed read from an absent value.
    virtual void Read(const std::string& path, std::function<void(DbRead)> done) = 0;
    /// Sends what is still waiting of earlier writes of the signed-in player (an earlier run's
    /// unanswered writes among them), then `done()` on the main thread once none is on its way.
    /// Writes that fail stay for a later try.
    virtual void SendPending(std::function<void()> done);
    /// The version of a node that this device last wrote there or read from it; nothing when
    /// it never did, or the service keeps no versions.
    virtual std::optional<int64_t> KnownVersion(const std::string& path) const {
        (void)path;
        return std::nullopt;
    }
    /// Changes a value from what it is now: `update` gets the current value and returns the new
    /// one (or nothing to give up). It may run more than once when others change the value at
    /// the same time; `done` gets whether a change was committed and the value then stored.
    virtual void RunTransaction(
        const std::string& path,
        std::function<std::optional<nlohmann::json>(const std::optional<nlohmann::json>&)> update,
        std::function<void(bool committed, std::optional<nlohmann::json>)> done) = 0;
    /// Adds `amount` to the number at the path without losing a concurrent addition; `done`
    /// gets whether it was added and the value then stored. Nothing is written when the node
    /// holds no number. By default a transaction; a service that can add on its side does so
    /// in one request.
    virtual void Increment(const std::string& path, double amount,
                           std::function<void(bool added, std::optional<nlohmann::json>)> done);
};

/// The stand-in: a signed-in id that tests or the start-up set directly. The anonymous
/// account is "local-guest" unless set; `failNext` makes the next sign-in fail.
class LocalAuthentication : public Authentication {
public:
    std::string userId;
    std::string displayName;
    std::string anonymousId = "local-guest";
    std::optional<AuthResult::Status> failNext;
    std::string CurrentUserId() const override { return userId; }
    std::string DisplayName() const override { return displayName; }
    void SignOut() override {
        userId.clear();
        displayName.clear();
    }
    void SignInAnonymously(std::function<void(AuthResult)> done) override;
    void SignInWithSocialToken(const std::string& accessToken, std::function<void(AuthResult)> done) override;
};

/// The stand-in database: a JSON tree in memory.
class InProcessDatabase : public RealtimeDatabase {
public:
    struct Write {
        std::string path;
        nlohmann::json value;
    };
    void SetValue(const std::string& path, const nlohmann::json& value) override;
    void GetValueOnce(const std::string& path, std::function<void(std::optional<nlohmann::json>)> done) override;
    Subscription Listen(const std::string& path, std::function<void(std::optional<nlohmann::json>)> changed) override;
    void Read(const std::string& path, std::function<void(DbRead)> done) override;
    void RunTransaction(const std::string& path,
                        std::function<std::optional<nlohmann::json>(const std::optional<nlohmann::json>&)> update,
                        std::function<void(bool, std::optional<nlohmann::json>)> done) override;

    std::vector<Write> writes;
    /// Makes the next reads fail (tests of the failure paths).
    bool failReads = false;
    std::optional<nlohmann::json> Peek(const std::string& path) const;

private:
    nlohmann::json root_ = nlohmann::json::object();
    struct Listener {
        std::string path;
        std::function<void(std::optional<nlohmann::json>)> fn;
    };
    std::shared_ptr<std::vector<std::shared_ptr<Listener>>> listeners_ =
        std::make_shared<std::vector<std::shared_ptr<Listener>>>();
};

/// Remote configuration: values the service tunes, fetched and activated once per run. Typed
/// lookups read the activated values and say whether the key is there in that form.
class RemoteConfig {
public:
    virtual ~RemoteConfig() = default;
    /// Fetches the service's current values and activates them; `done(succeeded)` on the main
    /// thread. A failed fetch leaves the activated values as they were.
    virtual void FetchAndActivate(std::function<void(bool)> done) = 0;
    virtual bool HasValue(const std::string& key) const = 0;
    virtual std::optional<double> GetDouble(const std::string& key) const = 0;
    virtual std::optional<bool> GetBoolean(const std::string& key) const = 0;
    virtual std::optional<std::string> GetString(const std::string& key) const = 0;
    virtual std::optional<int64_t> GetInt64(const std::string& key) const = 0;
};

/// The stand-in: `serviceValues` are what the service would hand out (tests set them), the
/// fetch copies them into the activated set; `failFetch` makes fetches fail. Values are text,
/// read strictly in each typed form (numbers locale-free; booleans true/false/1/0).
class InProcessRemoteConfig : public RemoteConfig {
public:
    std::map<std::string, std::string> serviceValues;
    bool failFetch = false;
    int fetches = 0;

    void FetchAndActivate(std::function<void(bool)> done) override;
    bool HasValue(const std::string& key) const override { return activated_.count(key) != 0; }
    std::optional<double> GetDouble(const std::string& key) const override;
    std::optional<bool> GetBoolean(const std::string& key) const override;
    std::optional<std::string> GetString(const std::string& key) const override;
    std::optional<int64_t> GetInt64(const std::string& key) const override;

private:
    std::map<std::string, std::string> activated_;
};

/// Push messaging as installed: the client that obtains the device's token and registers it.
class Messaging {
public:
    virtual ~Messaging() = default;
    /// Registration on start-up switched on (or off); a client raises Backend::TokenReceived
    /// once it has a token.
    virtual void SetAutoRegistration(bool enabled) = 0;
};

/// Where the game finds its backend services.
class Backend {
public:
    static Authentication& Auth();
    static RealtimeDatabase& Database();
    static void Install(std::unique_ptr<Authentication> auth, std::unique_ptr<RealtimeDatabase> db);
    /// Back to fresh in-process stand-ins (tests); the fair-draw client goes too.
    static void ResetToLocal();
    /// The stand-ins, when they are the installed services (nullptr otherwise).
    static LocalAuthentication* LocalAuth();
    static InProcessDatabase* LocalDatabase();
    /// Remote configuration (an in-process stand-in until a client is installed).
    static RemoteConfig& Config();
    static void InstallConfig(std::unique_ptr<RemoteConfig> config);
    static InProcessRemoteConfig* LocalConfig();

    /// The dependency check at start-up: `done(available, status text)` on the main thread.
    static void CheckDependencies(std::function<void(bool, std::string)> done);
    static inline bool dependenciesAvailable = true;  ///< the stand-in's answer (tests)
    /// A check of the installed services that replaces the stand-in's answer; it must call
    /// its argument once, on the main thread.
    using DependencyCheck = std::function<void(std::function<void(bool, std::string)>)>;
    static void InstallDependencyCheck(DependencyCheck check);
    /// The push-messaging client (none with the stand-ins: no token is ever raised).
    static void InstallMessaging(std::unique_ptr<Messaging> messaging);
    static Messaging* InstalledMessaging();

    /// The backend's default application, once the dependency check has found it available.
    struct App {
        std::string name;
    };
    static const App* DefaultApp();
    /// Push messaging: whether the device registers for a token as soon as messaging starts.
    static void SetTokenRegistrationOnInitEnabled(bool enabled);
    static bool TokenRegistrationOnInitEnabled();

    /// Push messaging: a new registration token, and the sender of an incoming message.
    static Event<const std::string&>& TokenReceived();
    static Event<const std::string&>& MessageReceived();
};
