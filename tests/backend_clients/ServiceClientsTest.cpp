// The hosted-service clients against a real keno-server started in this process on a
// loopback port (SQLite in a fresh folder), with the server's clock in the test's hands.
#include <gtest/gtest.h>

#include "engine/MainThreadQueue.h"
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "InProcessServer.h"
#include "LoopbackServer.h"
#include "server/backend/Backend.h"
#include "clients/ServiceClients.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Numbers.h"
#include "engine/Prefs.h"
#include "player/GameController.h"
#include "player/RemoteConfigData.h"
#include "player/Splash.h"
#include "scenes/Scenes.h"
#include "ui/Ui.h"
#include "net/Http.h"
#include "sdk/GameServices.h"
#include "sdk/Social.h"

// Declared outside the unnamed namespaces on purpose of linkage: inside one, this would name
// another function, local to this file. The leaderboard screen test calls it after
// RegisterAllScenes.
void RegisterLeaderboardScreen();

namespace {
/// No transfer open and no completion waiting: a chain of requests (one sent from the
/// completion of another) is over only then, since a transfer's count drops when its
/// completion is queued, before the next request of the chain goes out.
bool AllRepliesHandled() { return HttpClient::RequestsInFlight() == 0 && MainThreadQueue::Pending() == 0; }
}  // namespace

namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using namespace ServiceClients;

// The process id keeps test programs that run side by side apart, the counter the folders of one
// program. Removing the folder first clears what an earlier process with the same id may have
// left.
fs::path FreshDir(const std::string& name) {
    static int n = 0;
    auto dir = fs::temp_directory_path() /
               ("keno-clients-" + std::to_string(::getpid()) + "-" + name + "-" + std::to_string(++n));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Only the permission bits are kept, without the file type. For a missing file `st` stays zeroed
// and the result is 0, which matches none of the modes the tests expect.
mode_t Mode(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

// One string, so that a test can search for a message or make sure that a secret occurs nowhere.
// It covers what was logged since the last Log::Clear(), which SetUp calls and one test repeats
// for each case.
std::string AllLogText() {
    std::string all;
    for (const auto& l : Log::Peek()) all += l.text + "\n";
    return all;
}

// The server answers on threads of its own, while the clients hand their results over on the main
// thread. Nothing comes back to a test until it steps frames, so each request here is followed by
// StepUntil or a helper that calls it.
class ServiceClientsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Reset();
        Log::SetEcho(false);
        Log::Clear();
        server_ = std::make_unique<InProcessServer>("clients", [this](keno::ServerConfig& c) {
            c.threads = 32;
            c.listenHeartbeatMs = 200;
            c.socialStandIn = true;
            // These tests drive the clients far faster than a player: the server's per-player
            // write and jackpot-feed limits are tested with the server.
            c.maxWritesPerSecond = 100000;
            c.jackpotFeedsPerSecond = 100000;
            // The server asks for the time through this function, so a test moves the server's
            // clock by adding to now_. The lambda holds the fixture's `this`, and TearDown ends
            // the server while the fixture still exists.
            c.clock = [this] { return now_.load(); };
        });
        device_ = FreshDir("device");
        // The device's preference store (the cloud write journal lives there) in its folder.
        PlayerPrefs::DeleteAll();
        // The preferences must be loaded before InstallAll, since the new database client picks up
        // the write journal from them.
        PlayerPrefs::Load(device_ / "prefs.json");
        session_ = InstallAll({server_->BackendUrl(), device_});
    }
    // The clients are taken out before the server stops, so that they start nothing new against
    // it. A transfer's count drops when its completion is queued, so a count of zero can leave
    // completions waiting; the five frames after it let them run.
    void TearDown() override {
        Backend::ResetToLocal();
        SocialSignIn::ResetStandIn();
        GameServices::InstallProvider(nullptr);
        GameServices::ResetForTests();
        // Let cancelled streams and late replies land before the server goes.
        StepUntil([] { return HttpClient::InFlight() == 0; });
        for (int i = 0; i < 5; ++i) Engine::Step(1.0 / 60);
        server_.reset();
        fs::remove_all(device_);
    }

    // Turns the callback into a plain return value by stepping frames until it has come. On a
    // timeout the EXPECT has already failed, and the caller gets a default result and no
    // exception.
    AuthResult SignInGuest(Authentication& auth) {
        std::optional<AuthResult> result;
        auth.SignInAnonymously([&](AuthResult r) { result = r; });
        EXPECT_TRUE(StepUntil([&] { return result.has_value(); }));
        return result.value_or(AuthResult{});
    }
    AuthResult SignInGuest() { return SignInGuest(Backend::Auth()); }
    // `ok` says whether the service answered the read, `value` whether the node holds anything. An
    // absent node gives ok without a value, a refused one gives no ok.
    DbRead ReadNode(RealtimeDatabase& db, const std::string& path) {
        std::optional<DbRead> out;
        db.Read(path, [&](DbRead r) { out = r; });
        EXPECT_TRUE(StepUntil([&] { return out.has_value(); }));
        return out.value_or(DbRead{});
    }
    DbRead ReadNode(const std::string& path) { return ReadNode(Backend::Database(), path); }
    // PendingWrites is a member of the server's client and not of the database interface, hence
    // the cast. A write counts as pending until it has been answered, so after this call a read
    // sees its effect.
    void WaitForWrites() {
        auto* db = dynamic_cast<ServerDatabase*>(&Backend::Database());
        ASSERT_NE(db, nullptr);
        EXPECT_TRUE(StepUntil([&] { return db->PendingWrites() == 0; }));
    }

    // The server's time in seconds. It stands still until a test adds to it, and it is atomic
    // because server threads read it while the test writes.
    std::atomic<int64_t> now_{1'800'000'000};
    std::unique_ptr<InProcessServer> server_;
    fs::path device_;
    // The session of the clients now installed; a test that plays a new run puts the new one here.
    std::shared_ptr<Session> session_;
};

// ---- sign-in ---------------------------------------------------------------------------

TEST_F(ServiceClientsTest, AGuestKeepsItsAccountThroughSignOutAndANewRunAndTheSecretStaysPrivate) {
    // The guest signs in three times: at first, after a sign-out, and with new clients. The id
    // must stay the same each time, and what links the three is the secret file in the data
    // folder.
    AuthResult first = SignInGuest();
    ASSERT_EQ(first.status, AuthResult::Status::Ok) << first.error;
    EXPECT_EQ(first.userId.size(), 24u);
    EXPECT_EQ(Backend::Auth().CurrentUserId(), first.userId);
    const fs::path secretFile = device_ / "device-secret";
    ASSERT_TRUE(fs::exists(secretFile));
    EXPECT_EQ(Mode(secretFile), 0600u);
    std::string secret;
    std::getline(std::ifstream(secretFile), secret);
    EXPECT_EQ(secret.size(), 43u);

    Backend::Auth().SignOut();
    EXPECT_EQ(Backend::Auth().CurrentUserId(), "");
    DbRead refused = ReadNode("users/" + first.userId);
    EXPECT_FALSE(refused.ok) << "signed out, the player's node is not readable";

    EXPECT_EQ(SignInGuest().userId, first.userId) << "the same device signs in as the same guest";

    // A new run: fresh clients over the same data folder; a world-readable secret is narrowed.
    ::chmod(secretFile.c_str(), 0644);
    // New clients share no memory with the old ones, so the account can come back only from the
    // file. The sign-in also has to set its mode from 0644 to 0600 again.
    session_ = InstallAll({server_->BackendUrl(), device_});
    EXPECT_EQ(SignInGuest().userId, first.userId);
    EXPECT_EQ(Mode(secretFile), 0600u);

    // Checked last, because the log was cleared in SetUp and now holds the lines of all three
    // sign-ins.
    EXPECT_EQ(AllLogText().find(secret), std::string::npos) << "the device secret is never logged";
}

TEST_F(ServiceClientsTest, ADeviceTheServiceNoLongerKnowsStartsOverAsANewGuest) {
    {
        // The braces close the stream, so the secret is on disk before the sign-in reads it. It
        // has the usual 43 characters, so it is refused for being unknown and not for its length.
        std::ofstream out(device_ / "device-secret");
        out << std::string(43, 'A') << "\n";
    }
    AuthResult r = SignInGuest();
    ASSERT_EQ(r.status, AuthResult::Status::Ok) << r.error;
    std::string secret;
    std::getline(std::ifstream(device_ / "device-secret"), secret);
    EXPECT_NE(secret, std::string(43, 'A')) << "the new account's secret replaces the unknown one";
    // Signing in once more shows that the secret now in the file belongs to the new account.
    EXPECT_EQ(SignInGuest().userId, r.userId);
}

TEST_F(ServiceClientsTest, SocialLogInGivesOneAccountPerDeviceAndAProviderTokenWorksOnce) {
    SocialSignIn::Init(nullptr);
    std::optional<SocialLoginResult> login;
    SocialSignIn::LogInWithReadPermissions({"public_profile", "email"}, [&](SocialLoginResult r) { login = r; });
    ASSERT_TRUE(StepUntil([&] { return login.has_value(); }));
    ASSERT_TRUE(login->error.empty()) << login->error;
    ASSERT_TRUE(SocialSignIn::IsLoggedIn());
    const std::string token = SocialSignIn::CurrentAccessToken();
    EXPECT_EQ(token.size(), 43u);

    // Exchanges a provider token for a session and waits for the outcome. The test calls it with a
    // fresh token, with the same one again, with an empty one, and with the token of a later
    // log-in.
    auto social = [&](const std::string& t) {
        std::optional<AuthResult> out;
        Backend::Auth().SignInWithSocialToken(t, [&](AuthResult r) { out = r; });
        EXPECT_TRUE(StepUntil([&] { return out.has_value(); }));
        return out.value_or(AuthResult{});
    };
    AuthResult first = social(token);
    ASSERT_EQ(first.status, AuthResult::Status::Ok) << first.error;
    EXPECT_EQ(Backend::Auth().DisplayName(), "Social Player");
    EXPECT_EQ(social(token).status, AuthResult::Status::Faulted) << "a provider token is exchanged once";
    EXPECT_EQ(social("").status, AuthResult::Status::Faulted);

    SocialSignIn::LogOut();
    EXPECT_EQ(SocialSignIn::CurrentAccessToken(), "");
    // Without the reset the wait below would end at once on the result of the first log-in.
    login.reset();
    SocialSignIn::LogInWithReadPermissions({}, [&](SocialLoginResult r) { login = r; });
    ASSERT_TRUE(StepUntil([&] { return login.has_value(); }));
    // The token is a new one, as the first was used up, yet it leads to the same player.
    EXPECT_EQ(social(SocialSignIn::CurrentAccessToken()).userId, first.userId) << "the device's social account again";

    // Sets how the next log-in ends. A cancelled one still calls back, with `cancelled` set, so
    // the caller is not left waiting.
    SocialSignIn::nextLogin = SocialSignIn::Outcome::Cancel;
    login.reset();
    SocialSignIn::LogInWithReadPermissions({}, [&](SocialLoginResult r) { login = r; });
    ASSERT_TRUE(StepUntil([&] { return login.has_value(); }));
    EXPECT_TRUE(login->cancelled);
}

TEST_F(ServiceClientsTest, TheSocialLogInIsRememberedAcrossRunsUntilTheLogOut) {
    const fs::path state = device_ / "social-session";
    // Plays a restart: the sign-in's state in memory is dropped, the state file is named, and
    // fresh clients are installed before Init. Init reports through its callback, and only after
    // that do the tests ask whether a log-in was remembered.
    auto newRun = [&] {
        SocialSignIn::ResetStandIn();
        SocialSignIn::KeepStateIn(state);
        session_ = InstallAll({server_->BackendUrl(), device_});
        bool done = false;
        SocialSignIn::Init([&] { done = true; });
        EXPECT_TRUE(StepUntil([&] { return done; }));
    };
    auto signIn = [&] {
        std::optional<AuthResult> out;
        Backend::Auth().SignInWithSocialToken(SocialSignIn::CurrentAccessToken(), [&](AuthResult r) { out = r; });
        EXPECT_TRUE(StepUntil([&] { return out.has_value(); }));
        return out.value_or(AuthResult{});
    };
    newRun();
    EXPECT_FALSE(SocialSignIn::IsLoggedIn());
    std::optional<SocialLoginResult> login;
    SocialSignIn::LogInWithReadPermissions({"public_profile"}, [&](SocialLoginResult r) { login = r; });
    ASSERT_TRUE(StepUntil([&] { return login.has_value(); }));
    ASSERT_TRUE(SocialSignIn::IsLoggedIn());
    EXPECT_EQ(Mode(state), 0600u);
    const std::string id = signIn().userId;
    ASSERT_FALSE(id.empty());

    // The next run is logged in from the start, with a fresh token for the same account.
    newRun();
    EXPECT_TRUE(SocialSignIn::IsLoggedIn());
    EXPECT_EQ(signIn().userId, id);

    SocialSignIn::LogOut();
    // The log-out must remove the file as well; otherwise the next run would find it and be logged
    // in again.
    EXPECT_FALSE(fs::exists(state));
    newRun();
    EXPECT_FALSE(SocialSignIn::IsLoggedIn());

    // A remembered log-in whose account is gone cannot be renewed: no token, so no sign-in.
    SocialSignIn::LogInWithReadPermissions({}, [&](SocialLoginResult r) { login = r; });
    // `login` still holds the result of the first log-in, so has_value() would be true at once.
    // The wait therefore asks for the logged-in state itself.
    ASSERT_TRUE(StepUntil([&] { return SocialSignIn::IsLoggedIn(); }));
    // The remembered log-in stays on disk and only the account it belongs to goes, so the next run
    // has something to renew but nothing to renew it with.
    fs::remove(device_ / "social-account");
    newRun();
    EXPECT_EQ(SocialSignIn::CurrentAccessToken(), "");
    EXPECT_EQ(signIn().status, AuthResult::Status::Faulted);
}

TEST_F(ServiceClientsTest, SessionsAreRenewedBeforeExpiryAndAfterTheServerRefusesThem) {
    const std::string id = SignInGuest().userId;
    ASSERT_FALSE(id.empty());
    const std::string path = "users/" + id + "/credits";
    Backend::Database().SetValue(path, 5);
    WaitForWrites();

    // Close to expiry (here: always), a call renews the session first.
    const std::string before = session_->AuthorizationHeader();
    // A margin of two hours is longer than a session lasts, so any session counts as close to its
    // end and the next call renews it first. The changed authorization header shows that this
    // happened.
    session_->refreshMargin = std::chrono::hours(2);
    EXPECT_EQ(ReadNode(path).value, json(5));
    EXPECT_NE(session_->AuthorizationHeader(), before);
    // Back to a short margin, so that the next renewal comes from the server's refusal and not
    // from this check.
    session_->refreshMargin = std::chrono::seconds(60);

    // The server's clock passes the session's end: the refused call is renewed and repeated.
    now_ += 2 * 3600;
    DbRead late = ReadNode(path);
    EXPECT_TRUE(late.ok) << late.error;
    EXPECT_EQ(Backend::Auth().CurrentUserId(), id);

    // Past the refresh token's life the session is over.
    now_ += 31 * 86400;
    // With the refresh token expired too, the call fails and the client drops its user id. It does
    // not sign in again by itself; the test has to do that.
    EXPECT_FALSE(ReadNode(path).ok);
    EXPECT_EQ(Backend::Auth().CurrentUserId(), "");
    EXPECT_EQ(SignInGuest().userId, id) << "the guest signs in again with the device secret";
}

// ---- the database ----------------------------------------------------------------------

TEST_F(ServiceClientsTest, WritesArriveInOrderAndReadsTellAbsentFromRefused) {
    const std::string id = SignInGuest().userId;
    const std::string path = "users/" + id + "/credits";
    EXPECT_TRUE(ReadNode(path).ok);
    EXPECT_FALSE(ReadNode(path).value.has_value()) << "nothing there yet";
    // Eighty writes to two paths with no frame stepped in between, so they pile up in the client.
    // The last value of credits is 40 * 100 = 4000; if a write overtook a later one, a smaller
    // number could remain.
    for (int i = 1; i <= 40; ++i) {
        Backend::Database().SetValue(path, i * 100);
        Backend::Database().SetValue("users/" + id + "/name", "n" + std::to_string(i));
    }
    WaitForWrites();
    EXPECT_EQ(ReadNode(path).value, json(4000)) << "the last write wins: none overtook another";
    EXPECT_EQ(ReadNode("users/" + id + "/name").value, json("n40"));
    Backend::Database().SetValue(path, nullptr);
    WaitForWrites();
    EXPECT_FALSE(ReadNode(path).value.has_value()) << "null deletes";

    // The outer optional tells whether the callback has come, the inner one whether the node had a
    // value.
    std::optional<std::optional<json>> once;
    Backend::Database().GetValueOnce("users/" + id + "/name", [&](std::optional<json> v) { once = v; });
    ASSERT_TRUE(StepUntil([&] { return once.has_value(); }));
    EXPECT_EQ(*once, json("n40"));

    // The made-up id has the 24 characters of a real one, so the read is refused because the node
    // belongs to someone else.
    DbRead other = ReadNode("users/SomebodyElse000000000000/credits");
    EXPECT_FALSE(other.ok);
    EXPECT_NE(other.error.find("forbidden"), std::string::npos) << other.error;
    DbRead jackpot = ReadNode("jackpot/amount");
    ASSERT_TRUE(jackpot.ok) << jackpot.error;
    EXPECT_EQ(jackpot.value, json(1000000)) << "every player reads the seeded jackpot";
}

// ---- the cloud write journal -------------------------------------------------------------

/// The journal as the preference store holds it (what a new run reads).
json Journal() {
    auto j = json::parse(PlayerPrefs::GetString("CloudWriteJournal", "{}"), nullptr, false);
    return j.is_object() ? j : json::object();
}

/// What a run that ends now leaves: the preference file as it is on disk, read by new clients.
void ServiceClientsTestNewRun(const fs::path& device, std::shared_ptr<Session>& session, const std::string& url) {
    PlayerPrefs::Load(device / "prefs.json");
    session = InstallAll({url, device});
}

TEST_F(ServiceClientsTest, APlayersWritesStayJournaledUntilAnsweredAndAnEndedRunsAreSentFirst) {
    const std::string id = SignInGuest().userId;
    const std::string path = "users/" + id + "/credits";
    Backend::Database().SetValue(path, 100);
    // No frame has run since SetValue, so the entry was made by the call itself and not when the
    // request went out.
    EXPECT_EQ(Journal()["pending"].size(), 1u) << "kept on disk before it is sent";
    WaitForWrites();
    const DbRead first = ReadNode(path);
    ASSERT_TRUE(first.version.has_value());
    EXPECT_EQ(Backend::Database().KnownVersion(path), first.version);
    EXPECT_EQ(Journal()["pending"].size(), 0u) << "an answered write leaves the journal";
    Backend::Database().SetValue("jackpot/amount", 1000000);
    WaitForWrites();
    EXPECT_EQ(Journal()["pending"].size(), 0u);
    // The jackpot belongs to all the players, so neither its value nor its version is kept for
    // this device.
    EXPECT_FALSE(Journal()["seen"].contains("jackpot/amount")) << "only the player's own state is journaled";

    // Signed out, the write waits; the run ends before it can go.
    Backend::Auth().SignOut();
    Backend::Database().SetValue(path, 250);
    Backend::Database().SetValue(path, 300);
    ASSERT_EQ(Journal()["pending"].size(), 1u) << "one entry per path: the newest value";
    // The value 250 is replaced before it was sent and leaves no entry. The base stays the version
    // from the last answered write, since neither of the two has reached the server.
    EXPECT_EQ(Journal()["pending"][0]["value"], json(300));
    EXPECT_EQ(Journal()["pending"][0]["base"], json(*first.version)) << "with the version this device last saw";

    ServiceClientsTestNewRun(device_, session_, server_->BackendUrl());
    // InstallAll put a new database object in place, so the client has to be looked up again. It
    // reports one pending write before anyone signs in, which shows that it read the journal at
    // its start.
    auto* db = dynamic_cast<ServerDatabase*>(&Backend::Database());
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(db->PendingWrites(), 1u);
    ASSERT_EQ(SignInGuest().userId, id);
    bool sent = false;
    Backend::Database().SendPending([&] { sent = true; });
    ASSERT_TRUE(StepUntil([&] { return sent; }));
    EXPECT_EQ(db->PendingWrites(), 0u);
    const DbRead after = ReadNode(path);
    EXPECT_EQ(after.value, json(300));
    // One step up from the last version: only 300 was sent, and 250 never reached the node.
    EXPECT_EQ(after.version, *first.version + 1);
    EXPECT_EQ(Backend::Database().KnownVersion(path), after.version);
}

TEST_F(ServiceClientsTest, AWriteRefusedAsTooManyGoesAgainAfterAPauseWithoutWaitingForAnotherWrite) {
    // A server that takes two writes per player and second, on a clock that stands still.
    server_ = std::make_unique<InProcessServer>("limited", [this](keno::ServerConfig& c) {
        // With now_ standing still all the writes fall into the same second: the first two fill
        // it, and the third is refused until the test moves the clock.
        c.maxWritesPerSecond = 2;
        c.clock = [this] { return now_.load(); };
    });
    // The new server has its own address, so the clients made in SetUp have to be replaced.
    session_ = InstallAll({server_->BackendUrl(), device_});
    auto* db = dynamic_cast<ServerDatabase*>(&Backend::Database());
    ASSERT_NE(db, nullptr);
    // A pause of 20 ms in place of the usual one, so the deferred write is tried again soon in
    // real time.
    db->SetSlowDownPause(0.02);
    const std::string users = "users/" + SignInGuest().userId;
    // Sent in this order, "/credits" is the third write and thus the one that has to wait, which
    // is why the test reads that node at the end.
    for (const char* key : {"/a", "/b", "/credits"}) db->SetValue(users + key, 100);
    ASSERT_TRUE(StepUntil([&] { return AllLogText().find("deferred: too_many_requests") != std::string::npos; }));
    EXPECT_EQ(db->PendingWrites(), 1u) << "the third write waits";
    EXPECT_EQ(Journal()["pending"].size(), 1u) << "and stays journaled meanwhile";

    now_ += 1;  // the next second: the player may write again, and nothing else is written
    WaitForWrites();
    EXPECT_EQ(ReadNode(users + "/credits").value, json(100));
    EXPECT_EQ(Journal()["pending"].size(), 0u);
}

TEST_F(ServiceClientsTest, AnEndedRunsWriteThatArrivedIsNotRepeatedAndOneAnotherDeviceOverwroteIsDropped) {
    const std::string id = SignInGuest().userId;
    const std::string path = "users/" + id + "/credits";
    // Another device of the same player: its own session over a copy of this device's secret.
    const fs::path otherDir = FreshDir("other");
    fs::copy_file(device_ / "device-secret", otherDir / "device-secret");
    // Built by hand, since InstallAll would put the second device's clients in the place of this
    // one's. Both devices hold the same secret and therefore sign in as the same player.
    auto otherSession = std::make_shared<Session>(server_->BackendUrl());
    ServerAuthentication other(otherSession, otherDir / "device-secret");
    ASSERT_EQ(SignInGuest(other).userId, id);
    // Writes straight through the session, past the database client and its journal. The cases use
    // it both for another device's value and for a write of this device that arrived although its
    // answer was lost.
    auto otherWrites = [&](const json& v) {
        std::optional<int> status;
        otherSession->Call("PUT", "/db/" + ServerDatabase::EncodePath(path), v.dump(), true,
                           [&](const HttpResult& r) { status = r.status; });
        EXPECT_TRUE(StepUntil([&] { return status.has_value(); }));
        EXPECT_EQ(status, 200);
    };

    struct Case {
        const char* what;
        std::vector<json> journaled;    // values this device wrote, one run each, none answered
        std::optional<json> meanwhile;  // what reached the node before the next run sends them
        json expected;
        bool dropped;
    };
    // Which case applies is decided by what the node holds when the journal is sent. A node still
    // at the base takes the newest value, one with a value this device wrote is treated as its
    // own, and a foreign value stays. So 700 on the node with 700 and 800 journaled ends as 800,
    // while 42 against 900 stays 42.
    const std::vector<Case> cases = {
        {"nothing arrived", {json(500)}, std::nullopt, json(500), false},
        {"the write itself arrived (its answer was lost)", {json(600)}, json(600), json(600), false},
        {"an earlier value of this device arrived", {json(700), json(800)}, json(700), json(800), false},
        {"another device wrote since", {json(900)}, json(42), json(42), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Backend::Database().SetValue(path, 1);
        WaitForWrites();
        // Each case starts from an answered write, so this is the version the device knows when
        // its journaled writes are made.
        const int64_t base = *ReadNode(path).version;
        Backend::Auth().SignOut();
        // Signed out, a value can't go out, and the new run after each one makes it the write of
        // an ended run. Two values thus mean two ended runs, and the journal must still know the
        // first when the second is sent.
        for (const json& v : c.journaled) {
            Backend::Database().SetValue(path, v);
            ServiceClientsTestNewRun(device_, session_, server_->BackendUrl());
        }
        if (c.meanwhile) otherWrites(*c.meanwhile);
        // Cleared for each case, so that the message looked for below can't come from the case
        // before.
        Log::Clear();
        ASSERT_EQ(SignInGuest().userId, id);
        bool sent = false;
        Backend::Database().SendPending([&] { sent = true; });
        ASSERT_TRUE(StepUntil([&] { return sent; }));
        EXPECT_EQ(Journal()["pending"].size(), 0u);
        // Taken before the read, because a read teaches the client the node's version and would
        // hide what it knew until then.
        const auto known = Backend::Database().KnownVersion(path);
        const DbRead after = ReadNode(path);
        EXPECT_EQ(after.value, c.expected);
        // Counts the writes that should have reached the node: one for the value put there in
        // between, and one for the journaled value unless the node holds it already. The four
        // cases give 0+1, 1+0, 1+1 and 1+0; a repeated write would raise the version by one more.
        const int64_t writes = (c.meanwhile ? 1 : 0) + (c.meanwhile == c.expected ? 0 : 1);
        EXPECT_EQ(after.version, base + writes) << "each value reached the node once";
        EXPECT_EQ(AllLogText().find("another device changed it") != std::string::npos, c.dropped) << AllLogText();
        // Another device's value is not known here until it is read.
        EXPECT_EQ(known, c.dropped ? std::optional<int64_t>(base) : after.version);
        EXPECT_EQ(Backend::Database().KnownVersion(path), after.version);
    }
    fs::remove_all(otherDir);
}

TEST_F(ServiceClientsTest, TheStartUpMergeTakesACloudValueOnlyWhenItIsNewerThanWhatThisDeviceLastSawOrOwned) {
    const auto settled = [] { return AllRepliesHandled(); };
    // Frames of no game time until `done`: the loading bar, and with it the main menu, waits.
    auto settle = [](auto done) {
        // The bound is in real time, since Engine::Step(0) moves no game time that could run out.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < deadline) Engine::Step(0);
        return done();
    };
    // One run of the game: the start-up scene through a guest sign-in to the merged profile.
    auto run = [&] {
        // One start of the program: the state in memory is reset, the preferences are read from
        // disk, and then the clients are installed, in this order because the clients read the
        // journal from the preferences.
        Engine::Reset();
        SocialSignIn::ResetStandIn();
        PlayerPrefs::Load(device_ / "prefs.json");
        session_ = InstallAll({server_->BackendUrl(), device_});
        // Has to come before the registration of the empty MainMenu below, which takes the place
        // of the real one.
        RegisterAllScenes();
        // The merge is what counts here; the real main menu would pay a weekly bonus on arrival,
        // sooner or later depending on how fast the replies come.
        Engine::RegisterScene("MainMenu", [](GameObject&) {});
        Engine::LoadScene("Splash");
        Engine::FlushEndOfFrame();
        ASSERT_TRUE(settle([] {
            GameObject* login = GameObject::FindByPath("Canvas/Login");
            return Splash::Current() && login && login->activeInHierarchy();
        }));
        Splash::Current()->OnClickGuest();
        // Sign-in, pending writes, the profile and its keys' versions: one chain of requests.
        ASSERT_TRUE(settle(settled));
        // Still on the start-up scene: no game time has passed, so what is compared afterwards is
        // the result of the merge alone.
        ASSERT_EQ(Engine::ActiveSceneName(), "Splash");
    };
    // Waits with settle, so that the look at the cloud lets no game time pass either.
    auto cloudCredits = [&] {
        std::optional<DbRead> out;
        Backend::Database().Read("users/" + Backend::Auth().CurrentUserId() + "/credits", [&](DbRead r) { out = r; });
        EXPECT_TRUE(settle([&] { return out.has_value(); }));
        return out ? out->value : std::nullopt;
    };
    // Changes the stored text only and goes past the game controller, so no write is journaled or
    // sent. This is what a run leaves that saved its credits and ended before the cloud write
    // began.
    auto setLocalCredits = [](double v) {
        PlayerPrefs::SetString("coin", std::to_string(static_cast<int64_t>(v)));
        PlayerPrefs::Save();
    };

    struct Case {
        const char* what;
        std::function<void(const std::string& uid)> meanwhile;  // between the runs
        double credits;                                         // what the next run starts with
    };
    const fs::path otherDir = FreshDir("other");
    auto otherDevice = std::make_shared<Session>(server_->BackendUrl());
    // Plays a second device with a copy of the first one's secret, so it must get the same player
    // id. Its write raises the node's version without this device hearing of it.
    auto otherWrites = [&](const std::string& uid, double v) {
        ServerAuthentication other(otherDevice, otherDir / "device-secret");
        std::optional<AuthResult> in;
        other.SignInAnonymously([&](AuthResult r) { in = r; });
        ASSERT_TRUE(settle([&] { return in.has_value(); }));
        ASSERT_EQ(in->userId, uid);
        std::optional<int> status;
        otherDevice->Call("PUT", "/db/users/" + uid + "/credits", json(v).dump(), true,
                          [&](const HttpResult& r) { status = r.status; });
        ASSERT_TRUE(settle([&] { return status.has_value(); }));
    };
    // Each case starts with 21,000 on both sides. A local 50,000 is kept when the cloud still has
    // the version this device last saw. The cloud's value is taken when that version has moved on,
    // when the local state has another owner, or when no version is known, since nothing then
    // shows that the local value is newer.
    const std::vector<Case> cases = {
        {"the local value is newer (the run ended before its write was journaled)",
         [&](const std::string&) { setLocalCredits(50000); }, 50000},
        {"another device wrote the key", [&](const std::string& uid) { otherWrites(uid, 77000); }, 77000},
        {"the local state is another account's",
         [&](const std::string&) {
             setLocalCredits(50000);
             PlayerPrefs::SetString("CloudProfileOwner", "SomebodyElse000000000000");
             PlayerPrefs::Save();
         },
         21000},
        {"the device knows no version (its journal is gone)",
         [&](const std::string&) {
             setLocalCredits(50000);
             PlayerPrefs::DeleteKey("CloudWriteJournal");
             PlayerPrefs::Save();
         },
         21000},
    };
    // The first run makes the device's account and its secret file, which has to exist before it
    // can be copied for the other device.
    run();
    fs::copy_file(device_ / "device-secret", otherDir / "device-secret");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same start every time: 21,000 credits here and in the cloud, written by this device.
        GameController* gc = GameController::Instance;
        ASSERT_NE(gc, nullptr);
        // UpdateCoin takes a difference and not the new amount: after the first case, with 50,000
        // credits, it gets -29,000. It also sends the cloud write, and with it this device learns
        // the node's new version.
        gc->UpdateCoin(21000 - gc->coins);
        ASSERT_TRUE(settle(settled));
        ASSERT_EQ(cloudCredits(), json(21000));
        c.meanwhile(Backend::Auth().CurrentUserId());
        run();
        EXPECT_EQ(GameController::Instance->coins, c.credits);
        EXPECT_EQ(PlayerPrefs::GetString("coin", ""), Numbers::ToText(c.credits));
        // In the first case the cloud held 21,000 until the merge, so the kept 50,000 must have
        // been written back to it.
        EXPECT_EQ(cloudCredits(), json(c.credits)) << "the cloud follows what the merge kept";
        EXPECT_EQ(PlayerPrefs::GetString("CloudProfileOwner", ""), Backend::Auth().CurrentUserId());
    }
    fs::remove_all(otherDir);
}

TEST_F(ServiceClientsTest, ListenersSeeTheValueNowEveryChangeAndNothingAfterTheyEnd) {
    const std::string id = SignInGuest().userId;
    const std::string path = "users/" + id + "/level";
    std::vector<std::optional<json>> seen;
    Subscription sub = Backend::Database().Listen(path, [&](std::optional<json> v) { seen.push_back(v); });
    // The first call comes without any change: it reports what is there now, which for an absent
    // node is no value.
    ASSERT_TRUE(StepUntil([&] { return seen.size() == 1; }));
    EXPECT_FALSE(seen[0].has_value());
    Backend::Database().SetValue(path, 1);
    // Compares the newest entry and not the number of calls, so the test does not depend on how
    // many events a change brings.
    ASSERT_TRUE(StepUntil([&] { return !seen.empty() && seen.back() == json(1); }));
    Backend::Database().SetValue(path, 2);
    ASSERT_TRUE(StepUntil([&] { return !seen.empty() && seen.back() == json(2); }));
    // A parent's change that touches this path is seen too.
    Backend::Database().SetValue("users/" + id, json{{"level", 3}});
    ASSERT_TRUE(StepUntil([&] { return !seen.empty() && seen.back() == json(3); }));

    // From here on the callback must stay silent. The write to the same path is answered and then
    // half a second of frames runs, so an event still on its way would have had time to show up in
    // the count.
    sub.Reset();
    const size_t count = seen.size();
    Backend::Database().SetValue(path, 4);
    WaitForWrites();
    for (int i = 0; i < 30; ++i) Engine::Step(1.0 / 60);
    EXPECT_EQ(seen.size(), count);

    std::optional<DbRead> refusal;
    // ListenForChanges hands over a DbRead, which carries the refusal and its text; the plain
    // Listen above passes only an optional value.
    Subscription bad =
        Backend::Database().ListenForChanges("users/SomebodyElse000000000000", [&](DbRead r) { refusal = r; });
    ASSERT_TRUE(StepUntil([&] { return refusal.has_value(); }));
    EXPECT_FALSE(refusal->ok);
    EXPECT_NE(refusal->error.find("forbidden"), std::string::npos) << refusal->error;
}

TEST_F(ServiceClientsTest, EightPlayersFeedingOneJackpotConcurrentlyLoseNothing) {
    constexpr int kPlayers = 8, kFeeds = 10;
    // Each player has a session, an account and a database client of its own, like eight devices.
    // They are held by pointer because the feeds keep references to them, which must stay valid
    // while the vector grows.
    struct Player {
        std::shared_ptr<Session> session;
        std::unique_ptr<ServerAuthentication> auth;
        std::unique_ptr<ServerDatabase> db;
        int left = kFeeds;
        int committed = 0;
    };
    std::vector<fs::path> dirs;
    std::vector<std::unique_ptr<Player>> players;
    for (int i = 0; i < kPlayers; ++i) {
        auto p = std::make_unique<Player>();
        dirs.push_back(FreshDir("player"));
        p->session = std::make_shared<Session>(server_->BackendUrl());
        p->auth = std::make_unique<ServerAuthentication>(p->session, dirs.back() / "device-secret");
        p->db = std::make_unique<ServerDatabase>(p->session);
        ASSERT_EQ(SignInGuest(*p->auth).status, AuthResult::Status::Ok);
        players.push_back(std::move(p));
    }
    // A std::function, so that it can call itself: the completion of one feed starts the next. A
    // player thus has one transaction open at a time, while the eight players compete with each
    // other for the same node.
    std::function<void(Player&)> feed = [&](Player& p) {
        p.db->RunTransaction(
            "jackpot/amount",
            [](const std::optional<json>& v) -> std::optional<json> {
                // Returning no value gives the transaction up. Without a number there is nothing
                // to add to, and the feed then counts as not committed.
                if (!v || !v->is_number()) return std::nullopt;
                return v->get<double>() + 1000;
            },
            [&](bool committed, std::optional<json>) {
                if (committed) ++p.committed;
                if (--p.left > 0) feed(p);
            });
    };
    for (auto& p : players) feed(*p);
    ASSERT_TRUE(StepUntil([&] {
        for (auto& p : players)
            if (p->left > 0) return false;
        return true;
    }));
    for (auto& p : players) EXPECT_EQ(p->committed, kFeeds) << AllLogText();
    // 1,000,000 + 8 * 10 * 1000 = 1,080,000. Had one feed overwritten another, the amount would be
    // lower although all of them had been reported as committed.
    EXPECT_EQ(ReadNode(*players[0]->db, "jackpot/amount").value, json(1000000 + kPlayers * kFeeds * 1000));

    // Giving up writes nothing; a write the rules refuse is not committed.
    std::optional<bool> gaveUp, refused;
    players[0]->db->RunTransaction(
        "jackpot/amount", [](const auto&) { return std::nullopt; }, [&](bool c, std::optional<json>) { gaveUp = c; });
    // Setting the jackpot to 5 would lower it, so the server refuses. The completion still runs,
    // with false, and the amount read afterwards is unchanged.
    players[0]->db->RunTransaction(
        "jackpot/amount", [](const auto&) { return json(5); }, [&](bool c, std::optional<json>) { refused = c; });
    ASSERT_TRUE(StepUntil([&] { return gaveUp && refused; }));
    EXPECT_FALSE(*gaveUp);
    EXPECT_FALSE(*refused) << "the jackpot never goes down but by the reset";
    EXPECT_EQ(ReadNode(*players[0]->db, "jackpot/amount").value, json(1000000 + kPlayers * kFeeds * 1000));

    // The same feeds as increments the service adds up: each one request, all kept.
    int added = 0, answered = 0;
    // All eighty requests go out without waiting for each other. The client does not need to read
    // the amount first, so there is nothing that could be out of date.
    for (int round = 0; round < kFeeds; ++round)
        for (auto& p : players)
            p->db->Increment("jackpot/amount", 1000, [&](bool ok, std::optional<json>) {
                ++answered;
                added += ok ? 1 : 0;
            });
    ASSERT_TRUE(StepUntil([&] { return answered == kPlayers * kFeeds; }));
    EXPECT_EQ(added, kPlayers * kFeeds) << AllLogText();
    // Twice the eighty feeds of 1000 on top of the seed: 1,160,000.
    EXPECT_EQ(ReadNode(*players[0]->db, "jackpot/amount").value, json(1000000 + 2 * kPlayers * kFeeds * 1000));
    std::optional<bool> tooMuch;
    players[0]->db->Increment("jackpot/amount", 1e12, [&](bool ok, std::optional<json>) { tooMuch = ok; });
    ASSERT_TRUE(StepUntil([&] { return tooMuch.has_value(); }));
    EXPECT_FALSE(*tooMuch) << "an increment keeps the limit of one feed";
    for (auto& d : dirs) fs::remove_all(d);
}

// ---- remote configuration, messaging, leaderboards, dependency check ---------------------

TEST_F(ServiceClientsTest, RemoteConfigHoldsNothingBeforeTheFetchAndTypedValuesAfter) {
    // The values go straight into the store of the running server, so they are there for the fetch
    // below without a restart.
    keno::backend::SetConfig(server_->Store(), "firstTimeSocialUserReward", "50000", now_);
    keno::backend::SetConfig(server_->Store(), "isTournamentactive", "false", now_);
    keno::backend::SetConfig(server_->Store(), "base_api_url_v2", "https://keno.example.org/keno2", now_);
    keno::backend::SetConfig(server_->Store(), "ratio", "2.5", now_);
    // The inner quotes belong to the value, making it a JSON string of digits and not a number.
    keno::backend::SetConfig(server_->Store(), "digits", "\"125\"", now_);
    RemoteConfig& rc = Backend::Config();
    EXPECT_FALSE(rc.HasValue("firstTimeSocialUserReward"));
    EXPECT_FALSE(rc.GetDouble("firstTimeSocialUserReward"));

    std::optional<bool> fetched;
    rc.FetchAndActivate([&](bool ok) { fetched = ok; });
    ASSERT_TRUE(StepUntil([&] { return fetched.has_value(); }));
    ASSERT_TRUE(*fetched);
    EXPECT_EQ(rc.GetDouble("firstTimeSocialUserReward"), 50000.0);
    EXPECT_EQ(rc.GetInt64("firstTimeSocialUserReward"), 50000);
    EXPECT_EQ(rc.GetString("firstTimeSocialUserReward"), "50000");
    EXPECT_EQ(rc.GetBoolean("isTournamentactive"), false);
    EXPECT_EQ(rc.GetString("base_api_url_v2"), "https://keno.example.org/keno2");
    EXPECT_EQ(rc.GetDouble("ratio"), 2.5);
    // 2.5 is a number but not a whole one: it is neither rounded nor cut, and the getter gives no
    // value.
    EXPECT_FALSE(rc.GetInt64("ratio")) << "a fraction is no integer";
    EXPECT_EQ(rc.GetInt64("digits"), 125) << "a quoted number still reads as one";
    EXPECT_FALSE(rc.GetBoolean("base_api_url_v2"));
    EXPECT_FALSE(rc.HasValue("missing"));

    // A failed fetch keeps what was activated.
    server_->Stop();
    // Reset, so that the wait ends on the second fetch and not on the answer of the first.
    fetched.reset();
    rc.FetchAndActivate([&](bool ok) { fetched = ok; });
    ASSERT_TRUE(StepUntil([&] { return fetched.has_value(); }));
    EXPECT_FALSE(*fetched);
    EXPECT_EQ(rc.GetDouble("firstTimeSocialUserReward"), 50000.0);
    // The server is up again for TearDown, which waits for the open requests before it ends it.
    server_->Restart();
}

TEST_F(ServiceClientsTest, TheGamesTunablesTakeTheServicesValuesAndKeepTheirDefaultsForTheRest) {
    // The tunables are static and outlive a test, so they are put back both before the first check
    // and at the end.
    RemoteConfigData::RestoreDefaults();
    keno::backend::SetConfig(server_->Store(), "firstTimeSocialUserReward", "50000", now_);
    keno::backend::SetConfig(server_->Store(), "initial_coins", "lots", now_);
    keno::backend::SetConfig(server_->Store(), "istournament_active", "false", now_);
    keno::backend::SetConfig(server_->Store(), "rewardsForSpin", "100,200,300", now_);
    keno::backend::SetConfig(server_->Store(), "noOfTimeCanSeeFreeAd", "7", now_);
    keno::backend::SetConfig(server_->Store(), "base_api_url_v2", "http://far.example.org/keno2", now_);
    const std::string baseBefore = RemoteConfigData::baseApiUrl;
    EXPECT_EQ(RemoteConfigData::firstTimeSocialUserReward, 10000.0f) << "the built-in value before the fetch";
    RemoteConfigData().SetDefaultValues();
    // The values come from one fetch, so waiting for the first is enough and the others are read
    // straight after it.
    ASSERT_TRUE(StepUntil([] { return RemoteConfigData::firstTimeSocialUserReward == 50000.0f; }));
    EXPECT_EQ(RemoteConfigData::initialCoin, 20000.0f) << "a value that does not read keeps the default";
    EXPECT_FALSE(RemoteConfigData::isTournamentactive);
    EXPECT_EQ(RemoteConfigData::rewardsForSpin, "100,200,300");
    EXPECT_EQ(RemoteConfigData::noOfTimeCanSeeFreeAd, 7);
    // The address was offered by the service but not taken over: far.example.org is no loopback
    // host, and the address has no https.
    EXPECT_EQ(RemoteConfigData::baseApiUrl, baseBefore) << "plain http only to a loopback host";
    RemoteConfigData::RestoreDefaults();
}

TEST_F(ServiceClientsTest, ThePushTokenIsMadeOnceKeptPrivateRaisedAndRegistered) {
    std::vector<std::string> tokens;
    // The subscription is held until the end of the test, because it must also hear the token of
    // the second run.
    Subscription sub = Backend::TokenReceived().Subscribe([&](const std::string& t) { tokens.push_back(t); });
    Backend::SetTokenRegistrationOnInitEnabled(true);
    Backend::SetTokenRegistrationOnInitEnabled(true);
    ASSERT_TRUE(StepUntil([&] { return !tokens.empty(); }));
    // More frames after the first token, so that a second one, from the repeated call above, would
    // be seen.
    for (int i = 0; i < 5; ++i) Engine::Step(1.0 / 60);
    ASSERT_EQ(tokens.size(), 1u) << "raised once per run";
    EXPECT_EQ(tokens[0].size(), 43u);
    EXPECT_EQ(Mode(device_ / "push-token"), 0600u);
    ASSERT_EQ(SignInGuest().status, AuthResult::Status::Ok);
    EXPECT_TRUE(StepUntil(AllRepliesHandled));
    for (int i = 0; i < 5; ++i) Engine::Step(1.0 / 60);
    const std::string logs = AllLogText();
    EXPECT_EQ(logs.find("Push token registration failed"), std::string::npos) << logs;
    EXPECT_EQ(logs.find(tokens[0]), std::string::npos);

    // Signing out takes the token off the player first, then ends the session at the service.
    const std::string header = session_->AuthorizationHeader();
    Backend::Auth().SignOut();
    EXPECT_TRUE(StepUntil(AllRepliesHandled));
    for (int i = 0; i < 5; ++i) Engine::Step(1.0 / 60);
    EXPECT_EQ(AllLogText().find("failed"), std::string::npos) << AllLogText();
    std::optional<HttpResult> me;
    // Sent past the session object, which would no longer add this header. The 401 thus shows that
    // the session was ended at the service and not just forgotten on the device.
    HttpClient::Send(HttpRequest{"GET", server_->BackendUrl() + "/auth/me", {header}, ""})
        .Then([&](const HttpResult& r) { me = r; });
    ASSERT_TRUE(StepUntil([&] { return me.has_value(); }));
    EXPECT_EQ(me->status, 401) << "the old session no longer works";

    // The next run has the same token.
    Backend::ResetToLocal();
    session_ = InstallAll({server_->BackendUrl(), device_});
    Backend::SetTokenRegistrationOnInitEnabled(true);
    // The count goes from 1 to 2: the new run raises the token again, and the subscriber from
    // before the reset still gets it.
    ASSERT_TRUE(StepUntil([&] { return tokens.size() == 2; }));
    EXPECT_EQ(tokens[1], tokens[0]);
    Backend::SetTokenRegistrationOnInitEnabled(false);
}

TEST_F(ServiceClientsTest, ScoresGoToTheServersLeaderboardsOnceSignedIn) {
    GameServices::ResetForTests();
    int signedIn = 0;
    Subscription sub = GameServices::SignInSucceeded().Subscribe([&] { ++signedIn; });
    GameServices::Initialize();
    for (int i = 0; i < 5; ++i) Engine::Step(1.0 / 60);
    // The call before the sign-in is not kept for later: after signing in the test has to call
    // Initialize again.
    EXPECT_FALSE(GameServices::IsInitialized()) << "no backend sign-in yet";

    ASSERT_EQ(SignInGuest().status, AuthResult::Status::Ok);
    GameServices::Initialize();
    ASSERT_TRUE(StepUntil([&] { return GameServices::IsInitialized(); }));
    EXPECT_EQ(signedIn, 1);
    // The lower score is reported second, so a board that simply took the latest would show 900.
    GameServices::ReportScore(1200, "Biggest Win");
    GameServices::ReportScore(900, "Biggest Win");
    EXPECT_TRUE(StepUntil(AllRepliesHandled));
    std::optional<LeaderboardPage> page;
    GameServices::FetchLeaderboard("Biggest Win", 10, [&](LeaderboardPage p) { page = p; });
    ASSERT_TRUE(StepUntil([&] { return page.has_value(); }));
    ASSERT_TRUE(page->ok) << page->error;
    // Two reports by one player make one entry, not two.
    ASSERT_EQ(page->entries.size(), 1u);
    EXPECT_EQ(page->entries[0].score, 1200) << "the best score is kept";
    EXPECT_TRUE(page->entries[0].self);
    ASSERT_TRUE(page->own.has_value());
    EXPECT_EQ(page->own->rank, 1);
}

TEST_F(ServiceClientsTest, TheLeaderboardScreenShowsTheTopListOverTheCurrentScreen) {
    // The scenes and the clients use the same preferences, so these are loaded from this test's
    // folder before the first scene starts.
    PlayerPrefs::Load(device_ / "prefs.json");
    RegisterAllScenes();
    RegisterLeaderboardScreen();
    Engine::LoadScene("MainMenu");
    Engine::FlushEndOfFrame();
    ASSERT_EQ(SignInGuest().status, AuthResult::Status::Ok);
    GameServices::ResetForTests();
    GameServices::Initialize();
    ASSERT_TRUE(StepUntil([] { return GameServices::IsInitialized(); }));
    GameServices::ReportScore(700, "Biggest Win");
    GameServices::ReportScore(12, "Games Played");
    ASSERT_TRUE(StepUntil(AllRepliesHandled));

    // The main menu has reported the player's figures on sign-in; open on the one reported here.
    GameServices::shownLeaderboard = "Biggest Win";
    GameServices::ShowLeaderboard();
    GameServices::ShowLeaderboard();  // a second request while it is open opens no second panel
    Engine::Step(1.0 / 60);
    GameObject* screen = GameObject::FindByPath("Canvas/LeaderboardScreen");
    ASSERT_NE(screen, nullptr);
    // Reads the panel's state as its component reports it, afresh at each call. It goes through
    // the raw `screen` pointer, so it may be used only until the panel is closed.
    auto fields = [&] {
        nlohmann::json out;
        for (auto& c : screen->components())
            if (c->TypeName() == "LeaderboardPanel") c->Inspect(out);
        return out;
    };
    // An empty status goes with a list that has arrived, so an error text would keep the wait from
    // ending.
    ASSERT_TRUE(StepUntil([&] { return fields()["loading"] == false && fields()["status"] == ""; }));
    EXPECT_EQ(fields()["board"], "Biggest Win");
    EXPECT_EQ(fields()["rows"], json::array({"1.  Guest   700"}));
    EXPECT_EQ(fields()["own"], "You: 1.  Guest   700");

    // The game's six leaderboards in their order: "Games Played" is the last, before "Biggest Win".
    screen->Child("Previous")->GetComponent<Button>()->onClick();
    screen->Child("Previous")->GetComponent<Button>()->onClick();
    screen->Child("Previous")->GetComponent<Button>()->onClick();
    // Each click asks for another board, so the name and the end of the loading are waited for
    // together; the name alone could match while the rows are still on their way.
    ASSERT_TRUE(StepUntil([&] { return fields()["board"] == "Games Played" && fields()["loading"] == false; }));
    EXPECT_EQ(fields()["rows"], json::array({"1.  Guest   12"}));
    screen->Child("Close")->GetComponent<Button>()->onClick();
    // The panel goes away with the next frame after the click, so the search below needs this
    // step.
    Engine::Step(1.0 / 60);
    EXPECT_EQ(GameObject::FindByPath("Canvas/LeaderboardScreen"), nullptr);
    EXPECT_EQ(Engine::ActiveSceneName(), "MainMenu") << "the screen below stays";
    // This hook is static; left in place it would reach into the tests that follow.
    GameServices::openLeaderboardScreen = nullptr;
}

TEST(LeaderboardIds, GameNamesMapToTheServicesNameRule) {
    // Letters become small, each run of other characters becomes one dash, and none stays at
    // either end: "  Biggest  Loss! " gives "biggest-loss". An empty name still needs an id and
    // gets "default".
    const std::pair<const char*, const char*> cases[] = {
        {"Most Keno Credits Wins", "most-keno-credits-wins"},
        {"Games Won in Row", "games-won-in-row"},
        {"  Biggest  Loss! ", "biggest-loss"},
        {"", "default"},
    };
    for (auto [name, id] : cases) EXPECT_EQ(LeaderboardId(name), id) << name;
}

TEST_F(ServiceClientsTest, TheDependencyCheckAsksTheService) {
    std::optional<bool> available;
    Backend::CheckDependencies([&](bool ok, std::string) { available = ok; });
    ASSERT_TRUE(StepUntil([&] { return available.has_value(); }));
    EXPECT_TRUE(*available);

    ClosedPort closed;
    // Nobody listens on this port, so the connection fails at once. The clients are replaced,
    // while session_ keeps the one from SetUp, which the test no longer uses.
    InstallAll({"http://127.0.0.1:" + std::to_string(closed.Port()) + "/keno2/backend", device_});
    // Without the reset the next wait would end on the answer of the first check.
    available.reset();
    std::string status;
    Backend::CheckDependencies([&](bool ok, std::string s) {
        available = ok;
        status = s;
    });
    ASSERT_TRUE(StepUntil([&] { return available.has_value(); }));
    EXPECT_FALSE(*available);
    EXPECT_EQ(status, "UnavailableOther");
}

}  // namespace
