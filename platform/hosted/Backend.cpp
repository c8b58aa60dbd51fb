/*
 * Holds the installed backend services and implements the in-memory ones used until others replace
 * them. The in-memory services do their work during the call and post only the callback to
 * MainThreadQueue, so a caller is never called back from inside its own request. SetValue is the
 * one place where the database tree changes: RunTransaction writes through it and Increment goes
 * through RunTransaction, so those changes are recorded and announced to listeners as well.
 * Installing or resetting a service destroys the one before it, so references from Auth, Database
 * or Config must not be kept across that.
 */
#include "Backend.h"

#include "FairDraws.h"

#include "engine/MainThreadQueue.h"
#include "engine/Numbers.h"

namespace {
// These three are never null: installers ignore a null argument and ResetToLocal puts new objects
// in, so the accessors dereference them unchecked.
std::unique_ptr<Authentication> gAuth = std::make_unique<LocalAuthentication>();
std::unique_ptr<RealtimeDatabase> gDb = std::make_unique<InProcessDatabase>();
std::unique_ptr<RemoteConfig> gConfig = std::make_unique<InProcessRemoteConfig>();

// Turns a slash-separated path into a JSON pointer, dropping empty parts: "/users//7/" becomes
// "/users/7". A path without any part points at the root.
nlohmann::json::json_pointer Pointer(const std::string& path) {
    std::string p;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!part.empty()) {
            // json_pointer escaping
            std::string esc;
            // "~" starts an escape in a JSON pointer, so a key "a~b" must be written "a~0b" to be
            // found under its own name.
            for (char c : part) {
                if (c == '~')
                    esc += "~0";
                else if (c == '/')
                    esc += "~1";
                else
                    esc += c;
            }
            p += "/" + esc;
        }
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return nlohmann::json::json_pointer(p);
}
bool PathPrefix(const std::string& a, const std::string& b) {
    // true when one path lies inside (or is) the other
    const std::string& s = a.size() < b.size() ? a : b;
    const std::string& l = a.size() < b.size() ? b : a;
    // The character after the shared part must be a slash: "users/7" matches "users/7/credits" but
    // not "users/70".
    return l.compare(0, s.size(), s) == 0 && (l.size() == s.size() || l[s.size()] == '/');
}
}  // namespace

void InProcessDatabase::SetValue(const std::string& path, const nlohmann::json& value) {
    // Recorded before it is applied, so deletions and writes that change nothing are listed too.
    writes.push_back({path, value});
    auto ptr = Pointer(path);
    if (value.is_null()) {
        // Null deletes the node. The check comes first because indexing the parent of an absent
        // node would create it.
        if (root_.contains(ptr)) {
            auto parent = ptr.parent_pointer();
            root_[parent].erase(ptr.back());
        }
    } else {
        // Creates the missing nodes on the way down.
        root_[ptr] = value;
    }
    auto snapshot = *listeners_;
    for (auto& l : snapshot) {
        if (!PathPrefix(l->path, path)) continue;
        // Each listener gets the value at its own path, not the one written: after a write to
        // "users/7/credits", a listener on "users/7" receives the whole user.
        auto v = Peek(l->path);
        // The callback is copied into the posted task, so it stays alive while it runs even if it
        // ends its own subscription.
        auto fn = l->fn;
        std::weak_ptr<Listener> weak = l;
        MainThreadQueue::Post([weak, fn, v] {
            // The list holds the lasting reference to a listener, so a subscription ended before
            // this task runs leaves nothing to lock and the call is dropped.
            if (weak.lock()) fn(v);
        });
    }
}

std::optional<nlohmann::json> InProcessDatabase::Peek(const std::string& path) const {
    auto ptr = Pointer(path);
    // Indexing a constant tree needs an existing node, so absence is settled first. The caller
    // gets a copy.
    if (!root_.contains(ptr)) return std::nullopt;
    return root_[ptr];
}

void InProcessDatabase::GetValueOnce(const std::string& path, std::function<void(std::optional<nlohmann::json>)> done) {
    // Read now, not when the callback runs; a write in between does not change what is delivered.
    auto v = Peek(path);
    MainThreadQueue::Post([done = std::move(done), v] { done(v); });
}

Subscription InProcessDatabase::Listen(const std::string& path,
                                       std::function<void(std::optional<nlohmann::json>)> changed) {
    auto l = std::make_shared<Listener>(Listener{path, changed});
    listeners_->push_back(l);
    auto v = Peek(path);
    std::weak_ptr<Listener> weak = l;
    MainThreadQueue::Post([weak, changed, v] {
        if (weak.lock()) changed(v);
    });
    // Held weakly because a subscription may outlive the database, for example after ResetToLocal;
    // ending it then does nothing.
    std::weak_ptr<std::vector<std::shared_ptr<Listener>>> list = listeners_;
    return Subscription([list, weak] {
        if (auto ls = list.lock()) std::erase(*ls, weak.lock());
    });
}

void RealtimeDatabase::Increment(const std::string& path, double amount,
                                 std::function<void(bool, std::optional<nlohmann::json>)> done) {
    RunTransaction(
        path,
        [amount](const std::optional<nlohmann::json>& current) -> std::optional<nlohmann::json> {
            // A missing node is not taken as zero: nothing is written and `done` gets false.
            // Otherwise the sum is stored as a double, so an integer 100 plus 5 becomes 105.0.
            if (!current || !current->is_number()) return std::nullopt;
            return nlohmann::json(current->get<double>() + amount);
        },
        std::move(done));
}

void RealtimeDatabase::SendPending(std::function<void()> done) {
    MainThreadQueue::Post([done = std::move(done)] {
        if (done) done();
    });
}

void LocalAuthentication::SignInAnonymously(std::function<void(AuthResult)> done) {
    AuthResult r;
    if (failNext) {
        // Taking the status also clears failNext, so one setting fails one sign-in. The player
        // signed in before stays.
        r.status = *std::exchange(failNext, std::nullopt);
        r.error = "sign-in refused";
    } else {
        // The account changes at once, before `done` runs.
        userId = anonymousId;
        displayName.clear();
        r.status = AuthResult::Status::Ok;
        r.userId = userId;
    }
    MainThreadQueue::Post([done = std::move(done), r] { done(r); });
}

void LocalAuthentication::SignInWithSocialToken(const std::string& accessToken, std::function<void(AuthResult)> done) {
    AuthResult r;
    // An empty token is refused even when no failure is set, with the status Faulted; a status in
    // failNext takes precedence and is used up.
    if (failNext || accessToken.empty()) {
        r.status = failNext ? *std::exchange(failNext, std::nullopt) : AuthResult::Status::Faulted;
        r.error = "credential refused";
    } else {
        userId = "social-" + accessToken;
        displayName = "Social Player";
        r.status = AuthResult::Status::Ok;
        r.userId = userId;
    }
    MainThreadQueue::Post([done = std::move(done), r] { done(r); });
}

void InProcessDatabase::Read(const std::string& path, std::function<void(DbRead)> done) {
    DbRead r;
    // Stays in force until it is cleared, unlike failNext. GetValueOnce and Peek do not look at
    // it.
    if (failReads) {
        r.error = "read failed";
    } else {
        r.ok = true;
        r.value = Peek(path);
    }
    MainThreadQueue::Post([done = std::move(done), r] { done(r); });
}

void InProcessDatabase::RunTransaction(
    const std::string& path, std::function<std::optional<nlohmann::json>(const std::optional<nlohmann::json>&)> update,
    std::function<void(bool, std::optional<nlohmann::json>)> done) {
    // One thread owns this store, so the first attempt always commits.
    auto next = update(Peek(path));
    // An empty result writes nothing and wakes no listener. A JSON null is still a result: it
    // deletes the node and counts as committed.
    if (next) SetValue(path, *next);
    auto v = Peek(path);
    const bool committed = next.has_value();
    if (done) MainThreadQueue::Post([done = std::move(done), committed, v] { done(committed, v); });
}

namespace {
Backend::DependencyCheck gDependencyCheck;
std::unique_ptr<Messaging> gMessaging;
}  // namespace

void Backend::InstallDependencyCheck(DependencyCheck check) { gDependencyCheck = std::move(check); }
void Backend::InstallMessaging(std::unique_ptr<Messaging> messaging) { gMessaging = std::move(messaging); }
Messaging* Backend::InstalledMessaging() { return gMessaging.get(); }

void Backend::CheckDependencies(std::function<void(bool, std::string)> done) {
    if (gDependencyCheck) {
        // The installed check takes over `done` completely, including the duty to call it on the
        // main thread.
        gDependencyCheck(std::move(done));
        return;
    }
    // Copied now, so that changing the flag before the task runs does not alter this answer.
    const bool ok = dependenciesAvailable;
    MainThreadQueue::Post([done = std::move(done), ok] { done(ok, ok ? "Available" : "UnavailableOther"); });
}

Authentication& Backend::Auth() { return *gAuth; }
RealtimeDatabase& Backend::Database() { return *gDb; }
void Backend::Install(std::unique_ptr<Authentication> auth, std::unique_ptr<RealtimeDatabase> db) {
    // A null argument keeps the present service, so either one can be replaced alone.
    if (auth) gAuth = std::move(auth);
    if (db) gDb = std::move(db);
}
// Leaves dependenciesAvailable and the token registration setting as they are; a test that changed
// them restores them itself.
void Backend::ResetToLocal() {
    gAuth = std::make_unique<LocalAuthentication>();
    gDb = std::make_unique<InProcessDatabase>();
    gConfig = std::make_unique<InProcessRemoteConfig>();
    gDependencyCheck = nullptr;
    gMessaging.reset();
    FairDraws::Install(nullptr);  // the stand-ins have no fair-draw service
}
// Null once another kind of service is installed, which is how callers tell the in-memory one
// apart.
LocalAuthentication* Backend::LocalAuth() { return dynamic_cast<LocalAuthentication*>(gAuth.get()); }
InProcessDatabase* Backend::LocalDatabase() { return dynamic_cast<InProcessDatabase*>(gDb.get()); }

Event<const std::string&>& Backend::TokenReceived() {
    // Created on first use and kept for the rest of the program, so handlers may be added at any
    // time, even during static initialisation.
    static Event<const std::string&> e;
    return e;
}
Event<const std::string&>& Backend::MessageReceived() {
    static Event<const std::string&> e;
    return e;
}

RemoteConfig& Backend::Config() { return *gConfig; }
void Backend::InstallConfig(std::unique_ptr<RemoteConfig> config) {
    if (config) gConfig = std::move(config);
}
InProcessRemoteConfig* Backend::LocalConfig() { return dynamic_cast<InProcessRemoteConfig*>(gConfig.get()); }

void InProcessRemoteConfig::FetchAndActivate(std::function<void(bool)> done) {
    ++fetches;
    const bool ok = !failFetch;
    // Replaces the whole set, so a key no longer in serviceValues disappears. A failed fetch is
    // counted but keeps the old values.
    if (ok) activated_ = serviceValues;
    MainThreadQueue::Post([done = std::move(done), ok] {
        if (done) done(ok);
    });
}

std::optional<std::string> InProcessRemoteConfig::GetString(const std::string& key) const {
    auto it = activated_.find(key);
    if (it == activated_.end()) return std::nullopt;
    return it->second;
}

std::optional<double> InProcessRemoteConfig::GetDouble(const std::string& key) const {
    auto v = GetString(key);
    // Text that is not a number gives nothing, just like a missing key; HasValue tells the two
    // apart.
    return v ? Numbers::ParseDouble(*v) : std::nullopt;
}

std::optional<int64_t> InProcessRemoteConfig::GetInt64(const std::string& key) const {
    auto v = GetString(key);
    return v ? Numbers::ParseInt(*v) : std::nullopt;
}

std::optional<bool> InProcessRemoteConfig::GetBoolean(const std::string& key) const {
    auto v = GetString(key);
    if (!v) return std::nullopt;
    // The match is exact: "True" or "yes" gives nothing rather than false.
    if (*v == "true" || *v == "1") return true;
    if (*v == "false" || *v == "0") return false;
    return std::nullopt;
}

namespace {
bool gTokenRegistrationOnInit = false;
}
const Backend::App* Backend::DefaultApp() {
    static const App app{"default"};
    // Follows the flag alone; the result of an installed dependency check is not consulted.
    return dependenciesAvailable ? &app : nullptr;
}
void Backend::SetTokenRegistrationOnInitEnabled(bool enabled) {
    gTokenRegistrationOnInit = enabled;
    // The setting is kept even without a client; one installed later can read it through
    // TokenRegistrationOnInitEnabled.
    if (gMessaging) gMessaging->SetAutoRegistration(enabled);
}
bool Backend::TokenRegistrationOnInitEnabled() { return gTokenRegistrationOnInit; }
