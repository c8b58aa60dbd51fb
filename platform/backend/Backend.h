#pragma once
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "engine/Event.h"

/// The hosted backend as the game sees it. Every completion is delivered on the main thread.
/// Until a real service is installed, an in-process stand-in keeps the data in memory and
/// records every write (tests read them back).

class Authentication {
public:
    virtual ~Authentication() = default;
    /// The signed-in player's id; empty when nobody is signed in.
    virtual std::string CurrentUserId() const = 0;
    virtual std::string DisplayName() const = 0;
    virtual void SignOut() = 0;
};

class RealtimeDatabase {
public:
    virtual ~RealtimeDatabase() = default;
    /// Replaces the value at a path ("users/<id>/credits"); fire and forget.
    virtual void SetValue(const std::string& path, const nlohmann::json& value) = 0;
    /// Reads a path once; the callback gets nothing when the path is absent or the read failed.
    virtual void GetValueOnce(const std::string& path,
                              std::function<void(std::optional<nlohmann::json>)> done) = 0;
    /// Calls `changed` with the value now and after every change, until the subscription ends.
    virtual Subscription Listen(const std::string& path,
                                std::function<void(std::optional<nlohmann::json>)> changed) = 0;
};

/// The stand-in: a signed-in id that tests or the start-up set directly.
class LocalAuthentication : public Authentication {
public:
    std::string userId;
    std::string displayName;
    std::string CurrentUserId() const override { return userId; }
    std::string DisplayName() const override { return displayName; }
    void SignOut() override {
        userId.clear();
        displayName.clear();
    }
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
    Subscription Listen(const std::string& path,
                        std::function<void(std::optional<nlohmann::json>)> changed) override;

    std::vector<Write> writes;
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

/// Where the game finds its backend services.
class Backend {
public:
    static Authentication& Auth();
    static RealtimeDatabase& Database();
    static void Install(std::unique_ptr<Authentication> auth, std::unique_ptr<RealtimeDatabase> db);
    /// Back to fresh in-process stand-ins (tests).
    static void ResetToLocal();
    /// The stand-ins, when they are the installed services (nullptr otherwise).
    static LocalAuthentication* LocalAuth();
    static InProcessDatabase* LocalDatabase();

    /// Push messaging: a new registration token, and the sender of an incoming message.
    static Event<const std::string&>& TokenReceived();
    static Event<const std::string&>& MessageReceived();
};
