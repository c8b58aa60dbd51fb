/*
 * Connects the game's sign-in, database, configuration, messaging, social log-in, leaderboards and
 * fair draws to one HTTP service. InstallAll makes a single Session and shares it among them;
 * signed requests pass through Session::Call, which renews a token close to its end, and Send,
 * which renews once more after a 401. Sign-in replies go to Session::Adopt, which announces a new
 * player; the database writer then sends its waiting writes and messaging registers its token.
 * Writes of player state are journaled in the preference store, so they outlast a run. Many reply
 * handlers hold weak pointers, since a reply may come after its client was replaced.
 */
#include "clients/ServiceClients.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <deque>
#include <fstream>
#include <limits>
#include <random>
#include <utility>

#include "clients/FairDrawClient.h"
#include "engine/Log.h"
#include "engine/MainThreadQueue.h"
#include "engine/Numbers.h"
#include "engine/Prefs.h"
#include "net/EventStream.h"
#include "net/Json.h"
#include "sdk/GameServices.h"
#include "sdk/Social.h"

namespace ServiceClients {

using nlohmann::json;

namespace {

// The cast matters: isalnum is undefined for the negative values a plain char can hold.
bool IsTokenChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; }

// Accepts exactly the form NewSecret produces: 32 bytes at 6 bits a character take 43 characters
// (256 / 6, rounded up). A cut or edited file fails here and counts as no secret.
bool LooksLikeSecret(const std::string& s) {
    if (s.size() != 43) return false;
    for (char c : s)
        if (!IsTokenChar(c)) return false;
    return true;
}

// A missing field and one that is not a string both read as empty, so callers need just one test.
std::string Text(const json& v, const char* key) {
    const json* f = JsonReader::Find(v, key);
    return f && f->is_string() ? f->get<std::string>() : std::string();
}

/// The value of a database reply: nothing for null.
std::optional<json> NodeValue(const json& reply) {
    const json* v = JsonReader::Find(reply, "value");
    if (!v || v->is_null()) return std::nullopt;
    return *v;
}

// The version is what a later If-Match is compared with; a reply without a whole number there
// gives nothing.
std::optional<int64_t> NodeVersion(const json& reply) {
    const json* v = JsonReader::Find(reply, "version");
    if (v && v->is_number_integer()) return v->get<int64_t>();
    return std::nullopt;
}

}  // namespace

// ---- secrets ---------------------------------------------------------------------------

std::string NewSecret() {
    unsigned char bytes[32];
    size_t got = 0;
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
    // on from the bytes it already has.
    while (got < sizeof bytes) {
        ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Throwing leaves the caller without a secret, where going on would give it a
            // predictable one.
            throw std::runtime_error("no random source for a device secret");
        }
        got += static_cast<size_t>(n);
    }
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    for (unsigned char b : bytes) {
        // At most 12 bits are waiting at a time: the first byte leaves 2 after one character, the
        // second 4, the third none after two characters. Older bits run off the top of the 32-bit
        // value, which does no harm because the mask reads the lowest waiting ones.
        acc = (acc << 8) | b;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out += kAlphabet[(acc >> bits) & 63];
        }
    }
    // 256 bits fill 42 characters and leave 4 bits; two zero bits are added to make the 43rd.
    if (bits > 0) out += kAlphabet[(acc << (6 - bits)) & 63];
    return out;
}

// Gives nothing when the file is absent and also when its first line is not a well-formed secret,
// so callers treat a damaged file like a first run.
std::optional<std::string> SecretFile::Load() const {
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0) return std::nullopt;
    // The mask 077 covers the rights of group and others: a file found with 0644 is brought back
    // to 0600 before it is read.
    if ((st.st_mode & 077) != 0) ::chmod(path_.c_str(), 0600);
    std::ifstream in(path_);
    std::string s;
    std::getline(in, s);
    if (!LooksLikeSecret(s)) return std::nullopt;
    return s;
}

// Writes a neighbour file and renames it over the target. A run that ends halfway leaves the old
// secret in place, not half of a new one. False means the new secret was not put in place.
bool SecretFile::Store(const std::string& secret) const {
    std::error_code ec;
    if (path_.has_parent_path()) std::filesystem::create_directories(path_.parent_path(), ec);
    const std::string tmp = path_.string() + ".new";
    ::unlink(tmp.c_str());
    // O_EXCL makes the open fail if something already has this name, so the secret goes into a
    // file created here with these rights. That is why a leftover from an ended run is unlinked
    // first.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::fchmod(fd, 0600);  // whatever the umask
    const std::string line = secret + "\n";
    bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    // The call stands left of `&& ok` so that it runs even after a failed write; the same order in
    // the next line keeps the descriptor from leaking.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    // The rename comes after fsync and close, so the final name cannot point at contents that have
    // not been written out.
    if (ok) ok = ::rename(tmp.c_str(), path_.c_str()) == 0;
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

void SecretFile::Erase() const { ::unlink(path_.c_str()); }

// ---- the session -----------------------------------------------------------------------

std::string DescribeFailure(const HttpResult& r) {
    // Without `ok` there was no HTTP answer and the status means nothing, so the transport's own
    // text is used.
    if (!r.ok) return r.error.empty() ? "network failure" : r.error;
    if (auto body = JsonReader::ParseObject(r.body)) {
        if (const json* err = JsonReader::Find(*body, "error")) {
            const std::string code = Text(*err, "code"), message = Text(*err, "message");
            // Gives for example "unauthenticated: not signed in", or the bare code when the
            // service sent no message.
            if (!code.empty()) return code + (message.empty() ? "" : ": " + message);
        }
    }
    return "HTTP " + std::to_string(r.status);
}

// Takes over the reply of a sign-in or a refresh. If the id, a token or the lifetime is absent, it
// returns false before touching any field, so the present session stays as it was.
bool Session::Adopt(const json& reply) {
    const std::string id = Text(reply, "userId"), token = Text(reply, "idToken"), refresh = Text(reply, "refreshToken");
    const json* expires = JsonReader::Find(reply, "expiresIn");
    if (id.empty() || token.empty() || refresh.empty() || !expires || !expires->is_number()) return false;
    // Compared before the id is overwritten; afterwards the two would always be equal.
    const bool sameUser = id == userId_;
    userId_ = id;
    displayName_ = Text(reply, "displayName");
    provider_ = Text(reply, "provider");
    idToken_ = token;
    refreshToken_ = refresh;
    // A negative lifetime counts as 0, so the next signed call renews at once. The steady clock
    // keeps the expiry right when the device's wall clock is changed.
    const double seconds = std::max(0.0, expires->get<double>());
    expires_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
    // A refresh for the same player keeps the generation, so requests on their way still belong to
    // the session. Another player, or the same one after Clear emptied the id, starts a new
    // generation, which makes older refresh answers void.
    if (!sameUser || generation_ == 0) {
        ++generation_;
        // A refresh of the previous session still on its way is answered by this sign-in.
        refreshing_ = false;
        // Moved out before the calls, because a callback may ask for a fresh token again and
        // append to `waiting_` while the loop runs.
        auto waiting = std::move(waiting_);
        waiting_.clear();
        for (auto& w : waiting) w(true);
        changed_();
    }
    return true;
}

// Ends the session on this device without a request. The generation rises even when nobody was
// signed in, so the answer to a refresh still under way is ignored.
void Session::Clear() {
    const bool was = SignedIn() || !userId_.empty();
    userId_.clear();
    displayName_.clear();
    provider_.clear();
    idToken_.clear();
    refreshToken_.clear();
    ++generation_;
    auto waiting = std::move(waiting_);
    waiting_.clear();
    refreshing_ = false;
    for (auto& w : waiting) w(false);
    // Announced last, when the fields are empty and the waiting callers have their answer, and
    // only if there was something to clear.
    if (was) changed_();
}

std::string Session::AuthorizationHeader() const {
    return idToken_.empty() ? std::string() : "Authorization: Bearer " + idToken_;
}

// Calls `done` with true when the token can be used. With no refresh token or with a token still
// good for long enough, `done` runs before this method returns; otherwise it waits for the
// refresh. `force` skips the look at the clock, for a token the service has already refused.
void Session::EnsureFresh(bool force, std::function<void(bool)> done) {
    if (refreshToken_.empty()) {
        done(false);
        return;
    }
    // The margin renews a token early, so it does not run out on the way: with a margin of 60 s, a
    // token with 50 s left is renewed.
    if (!force && std::chrono::steady_clock::now() + refreshMargin < expires_) {
        done(true);
        return;
    }
    waiting_.push_back(std::move(done));
    if (refreshing_) return;  // one refresh answers every caller waiting for it
    refreshing_ = true;
    const uint64_t generation = generation_;
    std::weak_ptr<Session> weak = weak_from_this();
    const json body = {{"refreshToken", refreshToken_}};
    // Sent as an unsigned call: a signed one answered with 401 would come back to EnsureFresh and
    // wait for itself.
    Send(
        "POST", "/auth/refresh", body.dump(), false, {},
        [weak, generation](const HttpResult& r) {
            auto self = weak.lock();
            // Nobody is left waiting by this return, because the Adopt or Clear that raised the
            // generation has already answered the callers queued before it.
            if (!self || self->generation_ != generation) return;  // signed out or in again meanwhile
            self->refreshing_ = false;
            bool ok = false;
            if (r.ok && r.status == 200) {
                if (auto reply = JsonReader::ParseObject(r.body)) ok = self->Adopt(*reply);
            }
            if (!ok) {
                Log::Warning("Backend session could not be renewed: " + DescribeFailure(r));
                // A refused refresh ends the session; a network failure keeps it for a later try.
                if (r.ok && r.status == 401) {
                    // Clear answers the waiting callers with false itself, hence the return.
                    self->Clear();
                    return;
                }
            }
            // Reached after a renewal and after a failure that keeps the session; in the second
            // case the callers hear false and a later call may try again.
            auto waiting = std::move(self->waiting_);
            self->waiting_.clear();
            for (auto& w : waiting) w(ok);
        },
        true);
}

void Session::Call(const std::string& method, const std::string& path, const std::string& body, bool signedCall,
                   std::function<void(const HttpResult&)> done, std::vector<std::string> extraHeaders,
                   double delaySeconds) {
    // Sign-in, refresh and configuration requests take this way: they need no token and must not
    // wait for one.
    if (!signedCall) {
        Send(method, path, body, false, std::move(extraHeaders), std::move(done), false, delaySeconds);
        return;
    }
    std::weak_ptr<Session> weak = weak_from_this();
    // The result of the renewal is deliberately not looked at. Without a session Send answers with
    // its own 401, and after a network failure the old token is still tried, so `done` gets an
    // ordinary HttpResult in both cases.
    EnsureFresh(false, [weak, method, path, body, extraHeaders = std::move(extraHeaders), done = std::move(done),
                        delaySeconds](bool) mutable {
        auto self = weak.lock();
        if (!self) return;
        self->Send(method, path, body, true, std::move(extraHeaders), std::move(done), false, delaySeconds);
    });
}

void Session::Send(const std::string& method, const std::string& path, const std::string& body, bool signedCall,
                   std::vector<std::string> headers, std::function<void(const HttpResult&)> done, bool retried,
                   double delaySeconds) {
    HttpRequest req{method, base_ + path, headers, body, delaySeconds};
    if (!body.empty()) req.headers.push_back("Content-Type: application/json");
    if (signedCall) {
        if (!SignedIn()) {
            // Stands in for the service's refusal, so callers handle "not signed in" in one place.
            // It is posted, not called directly, so that `done` does not run inside the caller's
            // own call.
            HttpResult r;
            r.ok = true;
            r.status = 401;
            r.body = R"({"error":{"code":"unauthenticated","message":"not signed in"}})";
            MainThreadQueue::Post([done = std::move(done), r] {
                if (done) done(r);
            });
            return;
        }
        // Added to the request and not to `headers`: the retry below reuses `headers`, and would
        // otherwise carry the refused token beside the new one.
        req.headers.push_back(AuthorizationHeader());
    }
    std::weak_ptr<Session> weak = weak_from_this();
    // Remembered to tell, when a 401 comes, whether it concerns the present session; a refusal of
    // an earlier one must not force a renewal of this one.
    const uint64_t generation = generation_;
    HttpClient::Send(req).Then([weak, generation, method, path, body, signedCall, headers = std::move(headers),
                                done = std::move(done), retried](const HttpResult& r) mutable {
        auto self = weak.lock();
        // A session token that stopped working (revoked, expired early) is renewed once.
        if (self && signedCall && !retried && r.ok && r.status == 401 && self->generation_ == generation &&
            self->SignedIn()) {
            self->EnsureFresh(true, [weak, method, path, body, headers = std::move(headers), done = std::move(done),
                                     r](bool ok) mutable {
                auto s = weak.lock();
                if (!s || !ok) {
                    // When the renewal fails, the caller gets the first 401 and not the refresh's
                    // own error.
                    if (done) done(r);
                    return;
                }
                // The last argument marks the request as retried, so a second 401 goes to the
                // caller and the renewal cannot loop.
                s->Send(method, path, body, true, std::move(headers), std::move(done), true);
            });
            return;
        }
        if (done) done(r);
    });
}

// ---- sign-in ---------------------------------------------------------------------------

namespace {
AuthResult Faulted(std::string error) {
    AuthResult r;
    r.status = AuthResult::Status::Faulted;
    r.error = std::move(error);
    return r;
}
}  // namespace

ServerAuthentication::ServerAuthentication(std::shared_ptr<Session> session, std::filesystem::path deviceSecret)
    : session_(std::move(session)), secret_(std::move(deviceSecret)) {}

namespace {
// Free of the client object: a sign-in may complete after the client was replaced.
void AnonymousSignIn(const std::shared_ptr<Session>& session, SecretFile secretFile, bool withSecret,
                     std::function<void(AuthResult)> done) {
    // Begins as an object, so a device without a secret sends "{}" and not "null".
    json body = json::object();
    std::optional<std::string> secret = withSecret ? secretFile.Load() : std::nullopt;
    if (secret) body["deviceSecret"] = *secret;
    // From here on the flag says whether a secret was really sent. A 401 for a request without one
    // is then a plain failure, which limits the new start below to one.
    withSecret = secret.has_value();
    std::weak_ptr<Session> weak = session;
    session->Call(
        "POST", "/auth/anonymous", body.dump(), false,
        [secret_ = secretFile, weak, withSecret, done = std::move(done)](const HttpResult& r) mutable {
            auto session = weak.lock();
            if (!session) return;
            if (withSecret && r.ok && r.status == 401) {
                // The service no longer knows this device (its store was replaced):
                // the device starts over as a new guest.
                Log::Warning("The device's guest account is unknown to the service; creating a new one");
                AnonymousSignIn(session, secret_, false, std::move(done));
                return;
            }
            std::optional<json> reply;
            if (r.ok && r.status == 200) reply = JsonReader::ParseObject(r.body);
            // Adopt announces the change of player before it returns, so subscribers of the
            // session run ahead of `done`.
            if (!reply || !session->Adopt(*reply)) {
                if (done) done(Faulted("anonymous sign-in failed: " + DescribeFailure(r)));
                return;
            }
            // The field is read when the service sends one; without it the stored secret stays.
            // Failing to store it does not undo the sign-in, as this run can go on with its
            // tokens.
            if (const std::string secret = Text(*reply, "deviceSecret"); !secret.empty()) {
                if (!LooksLikeSecret(secret) || !secret_.Store(secret))
                    Log::Error("The device's guest secret could not be kept; the next run signs in as a new guest");
            }
            AuthResult ok;
            ok.status = AuthResult::Status::Ok;
            ok.userId = session->UserId();
            if (done) done(ok);
        });
}
}  // namespace

void ServerAuthentication::SignInAnonymously(std::function<void(AuthResult)> done) {
    AnonymousSignIn(session_, secret_, true, std::move(done));
}

void ServerAuthentication::SignInWithSocialToken(const std::string& accessToken, std::function<void(AuthResult)> done) {
    if (accessToken.empty()) {
        // Posted so that the failure arrives after this method has returned, like the answer to a
        // request.
        MainThreadQueue::Post([done = std::move(done)] {
            if (done) done(Faulted("no access token"));
        });
        return;
    }
    const json body = {{"accessToken", accessToken}};
    std::weak_ptr<Session> weak = session_;
    // Follows the guest sign-in but handles no device secret, so the guest secret on the device
    // stays untouched.
    session_->Call("POST", "/auth/social", body.dump(), false, [weak, done = std::move(done)](const HttpResult& r) {
        auto session = weak.lock();
        if (!session) return;
        std::optional<json> reply;
        if (r.ok && r.status == 200) reply = JsonReader::ParseObject(r.body);
        if (!reply || !session->Adopt(*reply)) {
            if (done) done(Faulted("social sign-in failed: " + DescribeFailure(r)));
            return;
        }
        AuthResult ok;
        ok.status = AuthResult::Status::Ok;
        ok.userId = session->UserId();
        if (done) done(ok);
    });
}

void ServerAuthentication::SignOut() {
    if (!session_->SignedIn()) {
        // Even with nobody signed in, this answers callers waiting for a renewal and voids a
        // refresh still on its way.
        session_->Clear();
        return;
    }
    // The request goes out with the session's token; the player is signed out here at once.
    const std::string header = session_->AuthorizationHeader();
    // Header and address are copied because the session is cleared before the request goes out,
    // and its token with it.
    const std::string base = session_->BaseUrl();
    auto revoke = [header, base] {
        HttpClient::Send(HttpRequest{"POST", base + "/auth/signout", {header, "Content-Type: application/json"}, "{}"})
            .Then([](const HttpResult& r) {
                if (!r.ok || r.status != 200) Log::Warning("Sign-out at the service failed: " + DescribeFailure(r));
            });
    };
    // The hook must start its signed calls before it returns, since Clear follows at once and
    // wipes the token. If such a call is still waiting for a renewal, Clear answers it with false,
    // the call ends in a local 401, and the hook can still go on to `revoke`, which holds its own
    // copy of the header.
    if (beforeSignOut) {
        beforeSignOut([revoke, session = session_] { revoke(); });
        session_->Clear();
    } else {
        session_->Clear();
        revoke();
    }
}

// ---- the database ----------------------------------------------------------------------

std::string ServerDatabase::EncodePath(const std::string& path) {
    // Encodes segment by segment so that the slashes stay separators. An empty segment inside or
    // at the end is kept ("a//b" stays "a//b"), while a leading slash is dropped: "/a" becomes
    // "a".
    std::string out;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        if (!out.empty()) out += '/';
        out += HttpClient::EncodePathSegment(std::string_view(path).substr(start, slash - start));
        start = slash + 1;
    }
    return out;
}

namespace {
constexpr const char* kJournalKey = "CloudWriteJournal";
// rfind with position 0 looks at the start alone, so this is a prefix test that does not search
// the whole path.
bool IsPlayerPath(const std::string& path) { return path.rfind("users/", 0) == 0; }
}  // namespace

/// Fire-and-forget writes go out one at a time in the order they were made, so a later value
/// of a key can never be overtaken by an earlier one on another connection; a write waiting
/// to go out takes the value of a later write of its path.
///
/// Writes of the player's state ("users/...") are journaled in the preference store before
/// they are sent, with the version of the node this device last saw there, and leave the
/// journal when the service answers. What an ended run left unanswered is sent again as a
/// conditional write on that version: when another device has written the node since, its
/// value stands and the old write is dropped. A first attempt in the run that made it is a
/// plain replacement.
struct ServerDatabase::Writer : std::enable_shared_from_this<ServerDatabase::Writer> {
    struct Entry {
        // Answers find their entry by this number, because places in the queue shift while a
        // request is on its way.
        uint64_t id = 0;
        std::string path;
        json value;
        std::optional<int64_t> base;  // the version this device last saw at the path
        std::vector<json> mine;       // values of this device that may already be there, at base + 1
        bool journaled = false;
        bool fresh = true;  // made in this run and never sent: a plain replacement
        // An entry on its way is not changed by Add; a newer value for its path gets an entry of
        // its own behind it.
        bool inFlight = false;
    };

    std::shared_ptr<Session> session;
    std::deque<Entry> queue;
    std::map<std::string, int64_t> seen;  // path -> version last written or read by this device
    uint64_t nextId = 1;
    bool busy = false;
    bool stalled = false;  // the last attempt went unanswered: wait for a new write or sign-in
    double pause = 0;      // the service asked to slow down: the next attempt waits this long
    double slowDownSeconds = 1;
    // Callers of Flush, answered when nothing more can be sent for now, which is not the same as
    // everything being stored.
    std::vector<std::function<void()>> flushWaiters;
    Subscription sessionSub;

    // Brings back what an earlier run left. Entries without a path or value, or outside the
    // players' paths, are skipped one by one; an unreadable journal as a whole gives an empty
    // queue.
    void Load() {
        const std::string text = PlayerPrefs::GetString(kJournalKey, "");
        if (text.empty()) return;
        auto j = JsonReader::ParseObject(text);
        if (!j) {
            Log::Warning("The cloud write journal could not be read; it starts empty");
            return;
        }
        if (const json* s = JsonReader::Find(*j, "seen"); s && s->is_object())
            for (auto it = s->begin(); it != s->end(); ++it)
                if (it.value().is_number_integer()) seen[it.key()] = it.value().get<int64_t>();
        for (const json* e : JsonReader::Elements(JsonReader::Find(*j, "pending"))) {
            const json* path = JsonReader::Find(*e, "path");
            const json* value = JsonReader::Find(*e, "value");
            if (!path || !path->is_string() || !value || !IsPlayerPath(path->get<std::string>())) continue;
            Entry entry;
            entry.id = nextId++;
            entry.path = path->get<std::string>();
            entry.value = *value;
            if (const json* b = JsonReader::Find(*e, "base"); b && b->is_number_integer())
                entry.base = b->get<int64_t>();
            for (const json* m : JsonReader::Elements(JsonReader::Find(*e, "mine"))) entry.mine.push_back(*m);
            entry.journaled = true;
            entry.fresh = false;  // sent or not before the run ended, nobody knows
            // One entry per path: the newest value, at the place of the newest write, and the
            // older one among the values that may already have arrived.
            auto older = std::find_if(queue.begin(), queue.end(), [&](const Entry& o) { return o.path == entry.path; });
            // Example: 5 and then 7 were left for one path, both with base 3. One entry remains
            // with value 7, base 3 and `mine` [5], so finding 5 at version 4 later is recognised
            // as this device's own write.
            if (older != queue.end()) {
                std::vector<json> mine = older->mine;
                mine.push_back(older->value);
                mine.insert(mine.end(), entry.mine.begin(), entry.mine.end());
                entry.mine = std::move(mine);
                // The older base wins, because `mine` is matched against the version right after
                // the one known before the first of these writes.
                if (older->base) entry.base = older->base;
                queue.erase(older);
            }
            queue.push_back(std::move(entry));
        }
    }

    /// Keeps the journal in the preference store; `save` writes the store to disk at once.
    void Persist(bool save) {
        // Rebuilds the whole journal from `seen` and the queue. Writes outside "users/" are left
        // out and end with the run; entries on their way are included, since their fate is still
        // unknown.
        json j = json::object();
        json s = json::object();
        for (const auto& [path, version] : seen) s[path] = version;
        json pending = json::array();
        for (const Entry& e : queue) {
            if (!e.journaled) continue;
            json m = json::array();
            for (const json& v : e.mine) m.push_back(v);
            pending.push_back(
                {{"path", e.path}, {"value", e.value}, {"base", e.base ? json(*e.base) : json(nullptr)}, {"mine", m}});
        }
        j["seen"] = s;
        j["pending"] = pending;
        PlayerPrefs::SetString(kJournalKey, j.dump());
        if (save) PlayerPrefs::Save();
    }

    std::optional<int64_t> Seen(const std::string& path) const {
        auto it = seen.find(path);
        return it == seen.end() ? std::nullopt : std::optional<int64_t>(it->second);
    }

    bool HasPending(const std::string& path) const {
        return std::any_of(queue.begin(), queue.end(), [&](const Entry& e) { return e.path == path; });
    }

    /// A read tells the version this device now knows, unless its own write is still on its way.
    void SawVersion(const std::string& path, int64_t version) {
        if (!IsPlayerPath(path) || HasPending(path)) return;
        auto it = seen.find(path);
        // Repeated reads of an unchanged node would otherwise rewrite the journal each time.
        if (it != seen.end() && it->second == version) return;
        seen[path] = version;
        Persist(false);  // carried by the next save: a version lost here only lets the cloud win
    }

    // A waiting write of the same path takes the new value and moves to the end: with A=1, B=2 in
    // the queue, A=3 leaves B=2, A=3. A write already on its way is not touched, so its path then
    // has a second entry.
    void Add(const std::string& path, const json& value) {
        auto waiting =
            std::find_if(queue.begin(), queue.end(), [&](const Entry& e) { return e.path == path && !e.inFlight; });
        Entry entry;
        if (waiting != queue.end()) {
            // The reused entry keeps its id, base and earlier values; those still matter if one of
            // its values has already reached the service.
            entry = std::move(*waiting);
            queue.erase(waiting);
            if (!entry.fresh) entry.mine.push_back(entry.value);  // it may have arrived
        } else {
            entry.id = nextId++;
            entry.path = path;
            entry.base = Seen(path);
            entry.journaled = IsPlayerPath(path);
        }
        entry.value = value;
        queue.push_back(std::move(entry));
        // Journaled before it leaves: a run that ends now still has it.
        if (queue.back().journaled) Persist(true);
        // A new write is a reason to try the connection again, for older entries in the queue as
        // well.
        stalled = false;
        Next();
    }

    bool Sendable(const Entry& e) const {
        if (e.inFlight) return false;
        if (!IsPlayerPath(e.path)) return true;
        // A player's writes wait for that player's session.
        const std::string& uid = session->UserId();
        // 6 is the length of "users/". Entries of another player, left by an earlier run or
        // session, stay in the queue until that player signs in.
        if (!session->SignedIn() || uid.empty() || e.path.compare(6, uid.size(), uid) != 0) return false;
        // The id must end there or be followed by a slash; otherwise player "ab" would send the
        // writes under "users/abc". The comparison above proves that the path is long enough for
        // this index.
        return e.path.size() == 6 + uid.size() || e.path[6 + uid.size()] == '/';
    }

    void Next() {
        if (busy) return;
        // Takes the first entry that may go, not simply the front one, so writes waiting for
        // another player do not block the queue.
        auto it = std::find_if(queue.begin(), queue.end(), [&](const Entry& e) { return Sendable(e); });
        if (it == queue.end() || stalled) return Flushed();
        busy = true;
        it->inFlight = true;
        const uint64_t id = it->id;
        std::vector<std::string> headers;
        // With base 4 the service is to replace the node only while it is at version 4. 0 stands
        // for a node this device has never seen.
        if (!it->fresh) headers.push_back("If-Match: " + std::to_string(it->base.value_or(0)));
        std::weak_ptr<Writer> weak = weak_from_this();
        // Just the id goes into the handler, since the entry may move. The pause is taken and
        // reset in one step, so it delays this request and not the following ones.
        session->Call(
            "PUT", "/db/" + EncodePath(it->path), it->value.dump(), true,
            [weak, id](const HttpResult& r) {
                if (auto self = weak.lock()) self->Answered(id, r);
            },
            std::move(headers), std::exchange(pause, 0.0));
    }

    // Decides what becomes of the one write on its way: done, dropped, or kept for another try.
    // `busy` is released first, since Next would otherwise return at once.
    void Answered(uint64_t id, const HttpResult& r) {
        busy = false;
        auto it = std::find_if(queue.begin(), queue.end(), [&](const Entry& e) { return e.id == id; });
        if (it == queue.end()) return Next();
        Entry& e = *it;
        e.inFlight = false;
        auto reply = r.ok ? JsonReader::ParseObject(r.body) : std::nullopt;
        bool keep = false;
        if (r.ok && r.status == 200 && reply) {
            Acknowledged(e.path, NodeVersion(*reply));
        } else if (r.ok && r.status == 409 && reply && !e.fresh) {
            const auto version = NodeVersion(*reply);
            const auto current = NodeValue(*reply);
            // Example with base 3, value 7 and `mine` [5]. Version 4 holding 7 means the write had
            // arrived, and it is done. Version 4 holding 5 means the earlier one arrived, so 7
            // goes again on base 4. Another version or value comes from elsewhere, and 7 is
            // dropped.
            const int64_t expected = e.base.value_or(0) + 1;
            const bool ours =
                version && *version == expected && current &&
                (*current == e.value || std::find(e.mine.begin(), e.mine.end(), *current) != e.mine.end());
            if (ours && *current == e.value) {
                Acknowledged(e.path, version);
            } else if (ours) {
                // An earlier value of this device arrived; this one follows it.
                seen[e.path] = *version;
                e.base = *version;
                e.mine.clear();
                keep = true;
            } else {
                Log::Warning("Cloud write of " + e.path + " dropped: another device changed it since");
            }
        } else if (r.ok && r.status == 429) {
            // Refused before it was applied (this player wrote too much in too short a time): the
            // same write goes again after a pause, not only with the player's next write, so the
            // last one of a busy moment does not wait in the journal until the next run.
            Log::Warning("Cloud write of " + e.path + " deferred: " + DescribeFailure(r));
            // `fresh` stays as it was, because a write known not to be applied needs no condition.
            // `stalled` is not set, so the Next below sends again, after the pause.
            keep = true;
            pause = slowDownSeconds;
        } else if (!r.ok || r.status == 401 || r.status == 408 || r.status >= 500) {
            // No answer, or none that says what became of it: kept, and from now on sent only
            // where the node still holds what this device last saw.
            Log::Warning("Cloud write of " + e.path + " failed: " + DescribeFailure(r));
            e.fresh = false;
            keep = true;
            stalled = true;
            // A newer write of the path makes sending this one pointless, so it is folded in: the
            // newer entry takes over the base and the values that may have arrived, and becomes
            // conditional.
            auto later = std::find_if(std::next(it), queue.end(), [&](const Entry& o) { return o.path == e.path; });
            if (later != queue.end()) {
                later->mine.insert(later->mine.begin(), e.mine.begin(), e.mine.end());
                later->mine.push_back(e.value);
                later->base = e.base;
                later->fresh = false;
                keep = false;
            }
        } else {
            Log::Warning("Cloud write of " + e.path + " refused: " + DescribeFailure(r));
        }
        it = std::find_if(queue.begin(), queue.end(), [&](const Entry& o) { return o.id == id; });
        // Read before the erase, which makes the iterator invalid.
        const bool journaled = it->journaled;
        if (!keep) queue.erase(it);
        // Carried to disk by the next save: an answer lost with the run costs a conditional
        // write that finds the value already there.
        if (journaled) Persist(false);
        // After an unanswered attempt `stalled` is set, so this sends nothing and releases the
        // callers of Flush.
        Next();
    }

    // Passes the new version on to waiting writes of the path too. If one of them later has to be
    // sent as a conditional write, it then builds on this device's own last value and does not
    // take it for another device's.
    void Acknowledged(const std::string& path, std::optional<int64_t> version) {
        if (!version) return;
        if (IsPlayerPath(path)) seen[path] = *version;
        for (Entry& o : queue)
            if (o.path == path) o.base = *version;
    }

    // Clears a stall and tries once more. `done` also runs when the attempt goes unanswered or the
    // rest waits for another player, so it is no proof that everything was stored.
    void Flush(std::function<void()> done) {
        flushWaiters.push_back(std::move(done));
        stalled = false;
        Next();
    }

    /// Nothing more can go now: whoever waits for the pending writes goes on.
    void Flushed() {
        if (busy || flushWaiters.empty()) return;
        // The list is emptied before the callbacks run, so a Flush made from one of them waits for
        // its own round.
        auto waiting = std::move(flushWaiters);
        flushWaiters.clear();
        MainThreadQueue::Post([waiting = std::move(waiting)] {
            for (auto& w : waiting)
                if (w) w();
        });
    }
};

ServerDatabase::ServerDatabase(std::shared_ptr<Session> session)
    : session_(std::move(session)), writer_(std::make_shared<Writer>()) {
    writer_->session = session_;
    // Loaded before the subscription below, so the first sign-in already finds the writes of
    // earlier runs. Loading itself sends nothing.
    writer_->Load();
    // The writer holds this subscription, so a strong pointer inside it would keep the writer
    // alive for good.
    std::weak_ptr<Writer> weak = writer_;
    // A sign-in lets that player's waiting writes go.
    writer_->sessionSub = session_->Changed().Subscribe([weak] {
        if (auto w = weak.lock()) {
            w->stalled = false;
            w->Next();
        }
    });
}

ServerDatabase::~ServerDatabase() = default;

// Includes the write on its way and those waiting for another player.
size_t ServerDatabase::PendingWrites() const { return writer_->queue.size(); }

void ServerDatabase::SetSlowDownPause(double seconds) { writer_->slowDownSeconds = seconds; }

void ServerDatabase::SetValue(const std::string& path, const json& value) { writer_->Add(path, value); }

void ServerDatabase::SendPending(std::function<void()> done) { writer_->Flush(std::move(done)); }

std::optional<int64_t> ServerDatabase::KnownVersion(const std::string& path) const { return writer_->Seen(path); }

// `ok` without a value means the node is empty; without `ok`, `error` says why nothing was read.
void ServerDatabase::Read(const std::string& path, std::function<void(DbRead)> done) {
    std::weak_ptr<Writer> weak = writer_;
    session_->Call("GET", "/db/" + EncodePath(path), "", true,
                   [weak, path, done = std::move(done)](const HttpResult& r) {
                       DbRead out;
                       std::optional<json> reply;
                       if (r.ok && r.status == 200) reply = JsonReader::ParseObject(r.body);
                       if (!reply) {
                           out.error = DescribeFailure(r);
                       } else {
                           out.ok = true;
                           out.value = NodeValue(*reply);
                           out.version = NodeVersion(*reply);
                           // Noted before `done` runs, so a write made in the callback already
                           // starts from this version.
                           if (auto w = weak.lock(); w && out.version) w->SawVersion(path, *out.version);
                       }
                       if (done) done(out);
                   });
}

void ServerDatabase::GetValueOnce(const std::string& path, std::function<void(std::optional<json>)> done) {
    Read(path, [done = std::move(done)](const DbRead& r) {
        // An empty node and a failed read look the same here; Read tells them apart.
        if (done) done(r.ok ? r.value : std::nullopt);
    });
}

Subscription ServerDatabase::Listen(const std::string& path, std::function<void(std::optional<json>)> changed) {
    return ListenForChanges(path, [changed = std::move(changed)](const DbRead& r) {
        // Failures are swallowed in this form; a caller that must know that listening has ended
        // uses ListenForChanges.
        if (r.ok && changed) changed(r.value);
    });
}

Subscription ServerDatabase::ListenForChanges(const std::string& path, std::function<void(DbRead)> changed) {
    struct Listener {
        std::unique_ptr<EventStream> stream;
        // Starts below the service's versions as a mark for "nothing shown yet".
        int64_t lastVersion = -1;
    };
    auto listener = std::make_shared<Listener>();
    // The stream belongs to the listener and holds the handlers below. A strong pointer in them
    // would close a circle, and the stream would outlive its subscription.
    std::weak_ptr<Listener> weakListener = listener;
    std::weak_ptr<Session> weakSession = session_;
    const std::string url = session_->BaseUrl() + "/listen/" + EncodePath(path);
    auto fail = [weakListener, changed](std::string error) {
        if (auto l = weakListener.lock()) l->stream->Close();
        if (changed) changed(DbRead{false, std::move(error), std::nullopt, std::nullopt});
    };

    EventStream::Options o;
    o.initialBackoff = listenBackoff;
    o.maxBackoff = listenMaxBackoff;
    o.prepare = [weakSession, url, fail](const std::optional<EventStream::Ended>& previous, auto connect) {
        auto session = weakSession.lock();
        if (!session) return connect(std::nullopt);
        // These refusals would come again at the next attempt, so the listener ends with an error
        // and does not reconnect.
        if (previous && (previous->status == 403 || previous->status == 400 || previous->status == 404)) {
            connect(std::nullopt);
            return fail("listener refused: " + previous->error);
        }
        // An ended stream is often an expired session: renew it when the server said so.
        const bool force = previous && previous->status == 401;
        session->EnsureFresh(force, [weakSession, url, connect, fail](bool ok) {
            auto s = weakSession.lock();
            if (!s || !ok || !s->SignedIn()) {
                connect(std::nullopt);
                return fail("listener needs a signed-in player");
            }
            // The header is built for each connection, so a reconnect carries the token of that
            // moment and not the one from when listening began.
            connect(HttpRequest{"GET", url, {s->AuthorizationHeader()}, ""});
        });
    };
    o.onEvent = [weakListener, changed](const StreamEvent& e) {
        auto l = weakListener.lock();
        if (!l || e.type != "value") return;
        auto data = JsonReader::ParseObject(e.data);
        if (!data) return;
        // A reconnected stream starts with the value already shown: not a change.
        if (auto v = NodeVersion(*data)) {
            // Holds for events with a version; one without it is passed on, as there is nothing to
            // compare.
            if (*v == l->lastVersion) return;
            l->lastVersion = *v;
        }
        if (changed) changed(DbRead{true, {}, NodeValue(*data), NodeVersion(*data)});
    };
    listener->stream = std::make_unique<EventStream>(std::move(o));
    listener->stream->Start();
    // The returned subscription owns the listener; ending it closes the stream.
    return Subscription([listener] { listener->stream->Close(); });
}

// Reads the node, lets `update` compute the new value and writes it on condition that the version
// is unchanged. After a conflict `update` runs again on the newer value, so it should have no side
// effects beyond its result. If it returns nothing, the transaction ends uncommitted.
void ServerDatabase::RunTransaction(const std::string& path,
                                    std::function<std::optional<json>(const std::optional<json>&)> update,
                                    std::function<void(bool, std::optional<json>)> done) {
    // The reply handlers share this object and keep it alive from step to step. It holds the
    // session strongly, so a transaction under way can finish after the database client was
    // replaced.
    struct Tx {
        std::shared_ptr<Session> session;
        std::string path;
        std::function<std::optional<json>(const std::optional<json>&)> update;
        std::function<void(bool, std::optional<json>)> done;
        int attemptsLeft;
        int conflicts = 0;
        void Finish(bool committed, std::optional<json> v) {
            if (done) done(committed, std::move(v));
        }
        static double Jitter(int conflicts) {
            static thread_local std::minstd_rand random{std::random_device{}()};
            // The ceiling in seconds doubles with the conflicts until it meets the cap: 0.032
            // after 3, 0.064 after 4, then 0.1, as 0.128 exceeds it. The inner limit of 8 keeps
            // the shift small however many conflicts there are.
            const double ceiling = std::min(0.1, 0.004 * (1 << std::min(conflicts, 8)));
            return std::uniform_real_distribution<double>(0, ceiling)(random);
        }
        static void Read(std::shared_ptr<Tx> tx, double delay) {
            tx->session->Call(
                "GET", "/db/" + EncodePath(tx->path), "", true,
                [tx](const HttpResult& r) {
                    auto reply = r.ok && r.status == 200 ? JsonReader::ParseObject(r.body) : std::nullopt;
                    auto version = reply ? NodeVersion(*reply) : std::nullopt;
                    // Without a version the write could not be made conditional, so the
                    // transaction stops here.
                    if (!version) {
                        Log::Warning("Transaction on " + tx->path + " could not read: " + DescribeFailure(r));
                        return tx->Finish(false, std::nullopt);
                    }
                    Attempt(tx, NodeValue(*reply), *version);
                },
                {}, delay);
        }
        /// One attempt from the value and version last read.
        static void Attempt(std::shared_ptr<Tx> tx, std::optional<json> current, int64_t version) {
            std::optional<json> next;
            // An exception from the caller's function must not escape into the reply handling;
            // `next` stays empty and the transaction ends as if `update` had declined.
            try {
                next = tx->update(current);
            } catch (const std::exception& e) {
                Log::Error(std::string("Transaction update failed: ") + e.what());
            }
            if (!next) return tx->Finish(false, current);
            // With 3 attempts allowed, three writes go out (2, 1, 0 left) and the fourth round
            // ends here, reporting the value last read.
            if (--tx->attemptsLeft < 0) {
                Log::Warning("Transaction on " + tx->path + " gave up after repeated conflicts");
                return tx->Finish(false, current);
            }
            tx->session->Call("PUT", "/db/" + EncodePath(tx->path), next->dump(), true,
                              [tx, current](const HttpResult& r) {
                                  auto reply = r.ok ? JsonReader::ParseObject(r.body) : std::nullopt;
                                  if (reply && r.status == 200) return tx->Finish(true, NodeValue(*reply));
                                  if (reply && r.status == 409) {
                                      // The first retries go at once from the value the conflict
                                      // carries; under heavier contention a random pause, then a
                                      // fresh read, keeps the writers from colliding in lockstep.
                                      if (++tx->conflicts <= 2) {
                                          // A conflict reply without a version gives nothing to
                                          // build on and falls through to the failure below.
                                          if (auto v = NodeVersion(*reply)) return Attempt(tx, NodeValue(*reply), *v);
                                      } else {
                                          return Read(tx, Jitter(tx->conflicts));
                                      }
                                  }
                                  Log::Warning("Transaction on " + tx->path + " failed: " + DescribeFailure(r));
                                  tx->Finish(false, current);
                              },
                              {"If-Match: " + std::to_string(version)});
        }
    };
    auto tx = std::make_shared<Tx>(Tx{session_, path, std::move(update), std::move(done), maxTransactionAttempts});
    Tx::Read(tx, 0);
}

// Not journaled and not repeated here. A false result may also follow an addition whose answer was
// lost, so a caller that simply tries again may add twice.
void ServerDatabase::Increment(const std::string& path, double amount,
                               std::function<void(bool, std::optional<json>)> done) {
    // The service adds on its side: one request, and no retries when many players add at once.
    session_->Call("POST", "/db/" + EncodePath(path), json{{"increment", amount}}.dump(), true,
                   [path, done = std::move(done)](const HttpResult& r) {
                       auto reply = r.ok && r.status == 200 ? JsonReader::ParseObject(r.body) : std::nullopt;
                       if (!reply) {
                           Log::Warning("Increment of " + path + " failed: " + DescribeFailure(r));
                           if (done) done(false, std::nullopt);
                           return;
                       }
                       if (done) done(true, NodeValue(*reply));
                   });
}

// ---- remote configuration --------------------------------------------------------------

void ServerRemoteConfig::FetchAndActivate(std::function<void(bool)> done) {
    // Lets the handler see whether the configuration client still exists; after a replacement the
    // values are discarded and `done` is not called.
    std::weak_ptr<std::map<std::string, json>> weak = activated_;
    session_->Call("GET", "/config", "", false, [weak, done = std::move(done)](const HttpResult& r) {
        auto reply = r.ok && r.status == 200 ? JsonReader::ParseObject(r.body) : std::nullopt;
        const json* values = reply ? JsonReader::Find(*reply, "values") : nullptr;
        // A failed fetch returns before the old values are cleared, so the game keeps the
        // configuration it had.
        if (!values || !values->is_object()) {
            Log::Warning("Remote configuration fetch failed: " + DescribeFailure(r));
            if (done) done(false);
            return;
        }
        auto activated = weak.lock();
        if (!activated) return;
        // The new set replaces the old one whole; a key the service no longer sends disappears.
        activated->clear();
        for (auto it = values->begin(); it != values->end(); ++it) (*activated)[it.key()] = it.value();
        if (done) done(true);
    });
}

std::optional<std::string> ServerRemoteConfig::GetString(const std::string& key) const {
    auto it = activated_->find(key);
    if (it == activated_->end()) return std::nullopt;
    if (it->second.is_string()) return it->second.get<std::string>();
    return JsonReader::Text(it->second);
}

std::optional<double> ServerRemoteConfig::GetDouble(const std::string& key) const {
    auto it = activated_->find(key);
    if (it == activated_->end()) return std::nullopt;
    if (it->second.is_number()) return it->second.get<double>();
    // Numbers kept as text are accepted too; whether the text is a number is left to ParseDouble.
    if (it->second.is_string()) return Numbers::ParseDouble(it->second.get<std::string>());
    return std::nullopt;
}

std::optional<int64_t> ServerRemoteConfig::GetInt64(const std::string& key) const {
    auto it = activated_->find(key);
    if (it == activated_->end()) return std::nullopt;
    const json& v = it->second;
    // Must come before the signed test, which is true for unsigned values as well. A number above
    // 9223372036854775807 gives nothing; converted, it would turn negative.
    if (v.is_number_unsigned()) {
        auto u = v.get<uint64_t>();
        if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
        return static_cast<int64_t>(u);
    }
    if (v.is_number_integer()) return v.get<int64_t>();
    if (v.is_string()) return Numbers::ParseInt(v.get<std::string>());
    return std::nullopt;
}

std::optional<bool> ServerRemoteConfig::GetBoolean(const std::string& key) const {
    auto it = activated_->find(key);
    if (it == activated_->end()) return std::nullopt;
    const json& v = it->second;
    if (v.is_boolean()) return v.get<bool>();
    // Just 0 and 1 pass as truth values; 2 gives nothing, and so does text such as "True", since
    // the comparison is exact.
    if (v.is_number_integer() && (v == 0 || v == 1)) return v == 1;
    if (v.is_string()) {
        const auto s = v.get<std::string>();
        if (s == "true" || s == "1") return true;
        if (s == "false" || s == "0") return false;
    }
    return std::nullopt;
}

// ---- messaging -------------------------------------------------------------------------

ServerMessaging::ServerMessaging(std::shared_ptr<Session> session, std::filesystem::path tokenFile)
    : session_(std::move(session)), file_(std::move(tokenFile)) {
    // The session also announces sign-outs, hence the test for a signed-in player. The handler
    // uses `this`, so the subscription is a member and must not outlive the object.
    sessionSub_ = session_->Changed().Subscribe([this] {
        if (enabled_ && session_->SignedIn()) Register();
    });
}

void ServerMessaging::SetAutoRegistration(bool enabled) {
    enabled_ = enabled;
    // Switching off stops later registrations only; a token the service already has stays there
    // until Unregister.
    if (!enabled) return;
    // The token is made once and reused by later runs. It has the form of a device secret, which
    // is what lets SecretFile store and check it.
    if (token_.empty()) {
        if (auto stored = file_.Load()) {
            token_ = *stored;
        } else {
            token_ = NewSecret();
            if (!file_.Store(token_)) Log::Warning("The push token could not be kept; a new one is made next run");
        }
    }
    // Announced once per object, however often registration is switched on. The token is copied
    // because the posted call may run after this object is gone.
    if (!announced_) {
        announced_ = true;
        const std::string token = token_;
        MainThreadQueue::Post([token] { Backend::TokenReceived()(token); });
    }
    if (session_->SignedIn()) Register();
}

void ServerMessaging::Register() {
    if (token_.empty()) return;
    const json body = {{"token", token_}};
    session_->Call("POST", "/push/token", body.dump(), true, [](const HttpResult& r) {
        if (!r.ok || r.status != 200) Log::Warning("Push token registration failed: " + DescribeFailure(r));
    });
}

// `then` also runs when there is nothing to remove or the removal failed, because the sign-out
// waits for it to go on.
void ServerMessaging::Unregister(std::function<void()> then) {
    if (token_.empty() || !session_->SignedIn()) {
        if (then) then();
        return;
    }
    const json body = {{"token", token_}};
    session_->Call("DELETE", "/push/token", body.dump(), true, [then = std::move(then)](const HttpResult& r) {
        if (!r.ok || r.status != 200) Log::Warning("Push token removal failed: " + DescribeFailure(r));
        if (then) then();
    });
}

// ---- the social account provider -------------------------------------------------------

namespace {

/// Logs in to keno-server's stand-in social accounts: this device's account (its name made
/// once and kept in the data folder) gets a provider token to exchange at sign-in.
class ServerSocialProvider : public SocialAccountProvider {
public:
    ServerSocialProvider(std::shared_ptr<Session> session, std::filesystem::path accountFile)
        : session_(std::move(session)), account_(std::move(accountFile)) {}

    void LogIn(std::function<void(SocialLoginResult, std::string)> done) override {
        auto stored = account_.Load();
        std::string account = stored ? *stored : NewSecret();
        // Failing to store the account does not stop this log-in, but a later one finds no file
        // and starts another account.
        if (!stored && !account_.Store(account)) Log::Warning("The social account could not be kept");
        TokenFor(account, std::move(done));
    }

    // In contrast to LogIn this creates no account: without a stored one it reports an error,
    // posted so that it arrives after the call has returned.
    void Renew(std::function<void(SocialLoginResult, std::string)> done) override {
        auto stored = account_.Load();
        if (!stored) {
            MainThreadQueue::Post([done = std::move(done)] {
                SocialLoginResult r;
                r.error = "the device has no social account";
                if (done) done(r, "");
            });
            return;
        }
        TokenFor(*stored, std::move(done));
    }

private:
    void TokenFor(const std::string& account, std::function<void(SocialLoginResult, std::string)> done) {
        // The provider takes at most 64 characters of A-Z a-z 0-9 . _ -; a secret fits.
        const json body = {{"account", account}, {"displayName", "Social Player"}};
        // Unsigned, as nobody need be signed in yet. The session does not change here; the token
        // still has to be exchanged through SignInWithSocialToken.
        session_->Call("POST", "/auth/social/token", body.dump(), false, [done = std::move(done)](const HttpResult& r) {
            SocialLoginResult result;
            std::string token;
            auto reply = r.ok && r.status == 200 ? JsonReader::ParseObject(r.body) : std::nullopt;
            if (reply) token = Text(*reply, "accessToken");
            // Also covers a good status whose body holds no token, so an empty token comes with an
            // error text.
            if (token.empty()) result.error = "social log-in failed: " + DescribeFailure(r);
            if (done) done(result, token);
        });
    }

    std::shared_ptr<Session> session_;
    SecretFile account_;
};

/// The first `n` code points of UTF-8 text (a cut never splits a character).
std::string FirstCodePoints(const std::string& text, size_t n) {
    size_t count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character and are not counted.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        // Cuts in front of the lead byte that would be one too many: for "éa" and 1, the "a" at
        // byte 2 ends the loop and both bytes of "é" are kept.
        if (count++ == n) return text.substr(0, i);
    }
    return text;
}

/// The game services on keno-server's leaderboards: signed in whenever the backend is.
class ServerLeaderboards : public LeaderboardProvider {
public:
    explicit ServerLeaderboards(std::shared_ptr<Session> session) : session_(std::move(session)) {}

    void SignIn(std::function<void(bool)> done) override {
        // Starts no sign-in of its own; it reports whether the session was signed in at the moment
        // of the call.
        const bool ok = session_->SignedIn();
        MainThreadQueue::Post([done = std::move(done), ok] {
            if (done) done(ok);
        });
    }
    void ReportScore(int64_t score, const std::string& leaderboard) override {
        json body = {{"score", score}};
        // The service takes a name of at most 32 characters; a longer one is shortened.
        if (!GameServices::displayName.empty()) body["displayName"] = FirstCodePoints(GameServices::displayName, 32);
        session_->Call(
            "POST", "/leaderboards/" + HttpClient::EncodePathSegment(LeaderboardId(leaderboard)) + "/scores",
            body.dump(), true, [leaderboard](const HttpResult& r) {
                if (!r.ok || r.status != 200)
                    Log::Warning("Game services: score for " + leaderboard + " not kept: " + DescribeFailure(r));
            });
    }
    void TopList(const std::string& leaderboard, int limit, std::function<void(LeaderboardPage)> done) override {
        // Brings the limit into 1..100 before it is sent: 0 becomes 1, 500 becomes 100.
        limit = std::clamp(limit, 1, 100);
        session_->Call("GET",
                       "/leaderboards/" + HttpClient::EncodePathSegment(LeaderboardId(leaderboard)) +
                           "?limit=" + std::to_string(limit),
                       "", true, [leaderboard, done = std::move(done)](const HttpResult& r) {
                           LeaderboardPage page;
                           page.name = leaderboard;
                           auto reply = r.ok && r.status == 200 ? JsonReader::ParseObject(r.body) : std::nullopt;
                           if (!reply) {
                               page.error = DescribeFailure(r);
                               if (done) done(page);
                               return;
                           }
                           // Reads one row leniently: a field that is absent or of the wrong type
                           // leaves the default and does not fail the page.
                           auto row = [](const json& v) {
                               LeaderboardRow out;
                               if (const json* f = JsonReader::Find(v, "rank"); f && f->is_number_integer())
                                   out.rank = f->get<int64_t>();
                               out.displayName = Text(v, "displayName");
                               if (const json* f = JsonReader::Find(v, "score"); f && f->is_number())
                                   out.score = f->get<double>();
                               if (const json* f = JsonReader::Find(v, "self"); f && f->is_boolean())
                                   out.self = f->get<bool>();
                               return out;
                           };
                           for (const json* e : JsonReader::Elements(JsonReader::Find(*reply, "entries")))
                               if (e->is_object()) page.entries.push_back(row(*e));
                           // The player's own row comes apart from the entries; without one
                           // `page.own` is left as it was.
                           if (const json* own = JsonReader::Find(*reply, "own"); own && own->is_object())
                               page.own = row(*own);
                           page.ok = true;
                           if (done) done(page);
                       });
    }

private:
    std::shared_ptr<Session> session_;
};

}  // namespace

// Makes the identifier used in the service's addresses: "High Score #1" becomes "high-score-1". A
// run of other characters gives one dash, and none at the start or end. Names that differ only in
// case or punctuation share a leaderboard.
std::string LeaderboardId(const std::string& name) {
    std::string out;
    bool dash = false;
    for (unsigned char c : name) {
        if (std::isalnum(c)) {
            if (dash && !out.empty()) out += '-';
            dash = false;
            out += static_cast<char>(std::tolower(c));
        } else {
            dash = true;
        }
    }
    // Cut to 64 characters; a name without a letter or digit, such as "!!!", ends up as "default".
    if (out.size() > 64) out.resize(64);
    return out.empty() ? "default" : out;
}

// ---- installing ------------------------------------------------------------------------

std::shared_ptr<Session> InstallAll(const Options& options) {
    // The one session behind all the services below, so a sign-in through one of them counts for
    // the others.
    auto session = std::make_shared<Session>(options.backendUrl);
    auto auth = std::make_unique<ServerAuthentication>(session, options.dataDir / "device-secret");
    auto messaging = std::make_unique<ServerMessaging>(session, options.dataDir / "push-token");
    // Taken before the ownership moves to Backend. The sign-out hook below uses this bare pointer,
    // so the messaging client has to stay installed as long as the authentication that calls it.
    ServerMessaging* m = messaging.get();
    auth->beforeSignOut = [m](std::function<void()> then) { m->Unregister(std::move(then)); };
    Backend::Install(std::move(auth), std::make_unique<ServerDatabase>(session));
    Backend::InstallConfig(std::make_unique<ServerRemoteConfig>(session));
    Backend::InstallMessaging(std::move(messaging));
    // The service is there when its configuration answers (it needs no sign-in).
    Backend::InstallDependencyCheck([session](std::function<void(bool, std::string)> done) {
        session->Call("GET", "/config", "", false, [done = std::move(done)](const HttpResult& r) {
            const bool ok = r.ok && r.status == 200;
            if (!ok) Log::Warning("Backend not reachable: " + DescribeFailure(r));
            if (done) done(ok, ok ? "Available" : "UnavailableOther");
        });
    });
    SocialSignIn::InstallProvider(std::make_unique<ServerSocialProvider>(session, options.dataDir / "social-account"));
    GameServices::InstallProvider(std::make_unique<ServerLeaderboards>(session));
    FairDraws::Install(std::make_unique<ServerFairDraws>(session));
    return session;
}

}  // namespace ServiceClients
