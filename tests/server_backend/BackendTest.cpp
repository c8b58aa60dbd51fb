// The hosted services over real HTTP on loopback, on SQLite and on PostgreSQL.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "StreamReader.h"
#include "TestUtil.h"
#include "server/backend/Backend.h"
#include "server/backend/ConfigCli.h"
#include "server/store/SqlDb.h"

namespace keno::test {
namespace {

// Holds one JSON reply. Status stays 0 when no reply came, and json is a discarded value, not
// null, when the body does not parse.
struct Call {
    int status = 0;
    Json json;
};

// Adds JSON requests for the services under /keno2/backend to the server that ServerTest runs.
// Post, Put and Read all go through Send, and Guest and Social return a session reply whose
// idToken the other helpers take as their token.
class BackendTest : public ServerTest {
protected:
    void SetUp() override {
        // These settings must be made before ServerTest::SetUp, which starts the server. The short
        // heartbeat also keeps a StreamReader's destructor quick, because the reader looks at its
        // stop flag only when data arrives.
        config_.listenHeartbeatMs = 100;
        config_.socialStandIn = true;  // switched off by default; tested so in its own case
        ServerTest::SetUp();
    }

    // An empty token sends no Authorization header at all, which is how the tests ask as someone
    // not signed in. The body is not used for GET, and a method other than GET, PUT or DELETE is
    // sent as POST.
    Call Send(const std::string& method, const std::string& path, const std::string& token, const std::string& body,
              const httplib::Headers& extra = {}) {
        httplib::Client cli("127.0.0.1", port_);
        cli.set_read_timeout(30, 0);
        httplib::Headers h = extra;
        if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
        std::string url = "/keno2/backend" + path;
        httplib::Result r = method == "GET"      ? cli.Get(url.c_str(), h)
                            : method == "PUT"    ? cli.Put(url.c_str(), h, body, "application/json")
                            : method == "DELETE" ? cli.Delete(url.c_str(), h, body, "application/json")
                                                 : cli.Post(url.c_str(), h, body, "application/json");
        Call c;
        if (!r) return c;
        c.status = r->status;
        c.json = Json::parse(r->body, nullptr, false);
        return c;
    }
    Call Post(const std::string& path, const Json& body, const std::string& token = "") {
        return Send("POST", path, token, body.dump());
    }
    // A null value deletes the node. The version is optional instead of having a special number,
    // because 0 is a real condition: the node must never have been written.
    Call Put(const std::string& path, const Json& value, const std::string& token,
             std::optional<int64_t> ifMatch = {}) {
        httplib::Headers h;
        if (ifMatch) h.emplace("If-Match", std::to_string(*ifMatch));
        return Send("PUT", "/db/" + path, token, value.dump(), h);
    }
    Call Read(const std::string& path, const std::string& token) { return Send("GET", "/db/" + path, token, ""); }

    /// A new anonymous player: its session reply.
    Json Guest() {
        // An empty object carries no device secret, so each call makes a new account.
        Call c = Post("/auth/anonymous", Json::object());
        EXPECT_EQ(c.status, 200);
        return c.json;
    }
    Json Social(const std::string& account, const std::string& name) {
        Call t = Post("/auth/social/token", {{"account", account}, {"displayName", name}});
        EXPECT_EQ(t.status, 200);
        Call c = Post("/auth/social", {{"accessToken", t.json["accessToken"]}});
        EXPECT_EQ(c.status, 200);
        return c.json;
    }

    /// Adds `amount` to a numeric node the way game clients do: read, compute, conditional write, retry.
    bool Increment(const std::string& path, double amount, const std::string& token, int& retries) {
        Call c = Read(path, token);
        for (int attempt = 0; attempt < 1000; ++attempt) {
            // A 409 is as good as a read here, because its body holds the current value and
            // version. Anything else, such as a 429, ends the attempt as a failure.
            if (c.status != 200 && c.status != 409) return false;
            // A node that does not exist yet reads as null and counts as 0.
            double now = c.json["value"].is_number() ? c.json["value"].get<double>() : 0;
            // The version makes the write fail if another client came first. Say the value is
            // 1000000 at version 1 and 1000 is added: if someone else stores 1001000 as version 2,
            // this write gets a 409, and the next round offers 1002000 against version 2.
            Call w = Put(path, now + amount, token, c.json["version"].get<int64_t>());
            if (w.status == 200) return true;
            ++retries;
            c = w;
        }
        return false;
    }
};

TEST_P(BackendTest, AnonymousAndSocialSignIn) {
    Json guest = Guest();
    EXPECT_TRUE(guest["created"].get<bool>());
    std::string id = guest["userId"], secret = guest["deviceSecret"];
    EXPECT_EQ(guest["provider"], "anonymous");

    // The returning device gets the same account back through its secret.
    Call back = Post("/auth/anonymous", {{"deviceSecret", secret}});
    ASSERT_EQ(back.status, 200);
    EXPECT_EQ(back.json["userId"], id);
    EXPECT_FALSE(back.json["created"].get<bool>());
    // The secret is handed out only when the account is created, so the device has to keep it.
    EXPECT_FALSE(back.json.contains("deviceSecret"));
    // A text that belongs to no account is a failed sign-in, 401, while a number in its place is a
    // malformed request, 400.
    EXPECT_EQ(Post("/auth/anonymous", {{"deviceSecret", std::string(43, 'A')}}).status, 401);
    EXPECT_EQ(Post("/auth/anonymous", {{"deviceSecret", 5}}).status, 400);
    EXPECT_NE(Guest()["userId"], id);

    // The same social account always signs in as the same player, with the provider's name.
    Json alice = Social("alice", "Alice");
    EXPECT_TRUE(alice["created"].get<bool>());
    Json again = Social("alice", "Alice B");
    EXPECT_EQ(again["userId"], alice["userId"]);
    // The name follows the latest sign-in, while the account stays tied to the provider's account
    // name.
    EXPECT_EQ(again["displayName"], "Alice B");
    EXPECT_FALSE(again["created"].get<bool>());
    EXPECT_NE(Social("bob", "Bob")["userId"], alice["userId"]);
    Call me = Send("GET", "/auth/me", again["idToken"], "");
    EXPECT_EQ(me.json["userId"], alice["userId"]);
    EXPECT_EQ(me.json["provider"], "social");

    // A provider token is exchanged once; a malformed account name is refused.
    Call t = Post("/auth/social/token", {{"account", "carol"}});
    ASSERT_EQ(Post("/auth/social", {{"accessToken", t.json["accessToken"]}}).status, 200);
    EXPECT_EQ(Post("/auth/social", {{"accessToken", t.json["accessToken"]}}).status, 401);
    EXPECT_EQ(Post("/auth/social/token", {{"account", "a/../b"}}).status, 400);

    // The id is what the web service's register_token then carries.
    HttpResult reg = Register(id, "Guest");
    EXPECT_EQ(reg.json["response"], "success");
}

TEST_P(BackendTest, SessionsExpireRefreshAndSignOut) {
    Json s = Guest();
    std::string token = s["idToken"], refresh = s["refreshToken"];
    EXPECT_EQ(Send("GET", "/auth/me", token, "").status, 200);
    EXPECT_EQ(Send("GET", "/auth/me", "", "").status, 401);
    EXPECT_EQ(Send("GET", "/auth/me", "not-a-token", "").status, 401);

    now_ += config_.sessionSeconds + 1;  // the session token has expired, the refresh token not
    EXPECT_EQ(Send("GET", "/auth/me", token, "").status, 401);
    Call r = Post("/auth/refresh", {{"refreshToken", refresh}});
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.json["userId"], s["userId"]);
    // The new session counts its lifetime from the moved clock, so it is valid although the first
    // one has run out.
    EXPECT_EQ(Send("GET", "/auth/me", r.json["idToken"], "").status, 200);
    // Refresh tokens rotate: the old one is spent.
    EXPECT_EQ(Post("/auth/refresh", {{"refreshToken", refresh}}).status, 401);

    std::string token2 = r.json["idToken"], refresh2 = r.json["refreshToken"];
    // Signing out ends the whole session: the session token and the refresh token both stop
    // working, and a second sign-out with the same token is refused as not signed in.
    EXPECT_EQ(Send("POST", "/auth/signout", token2, "{}").status, 200);
    EXPECT_EQ(Send("GET", "/auth/me", token2, "").status, 401);
    EXPECT_EQ(Post("/auth/refresh", {{"refreshToken", refresh2}}).status, 401);
    EXPECT_EQ(Send("POST", "/auth/signout", token2, "{}").status, 401);

    Json s2 = Guest();
    // Past this point even the refresh token is too old, and a returning guest needs the device
    // secret.
    now_ += config_.refreshSeconds + 1;
    EXPECT_EQ(Post("/auth/refresh", {{"refreshToken", s2["refreshToken"]}}).status, 401);
}

TEST_P(BackendTest, SpentSessionsDoNotPileUp) {
    Json first = Guest();
    const std::string id = first["userId"], secret = first["deviceSecret"];
    // Counts the rows in the store itself, as the replies do not show them. Starting at -1 keeps a
    // query that did not run from passing as a count.
    auto sessions = [&] {
        int64_t n = -1;
        server_->Store().Read([&](store::Tx& tx) {
            n = tx.Sql().Query("SELECT COUNT(*) FROM sessions WHERE user_id = $1", {id}).Int(0, 0);
        });
        return n;
    };
    // With the first sign-in this makes four sessions. Each visit comes after the earlier ones can
    // no longer be renewed, so one row must remain, and the further sign-in below, at the same
    // time, makes it two.
    for (int visit = 0; visit < 3; ++visit) {
        now_ += config_.refreshSeconds + 1;  // every earlier session is past renewal
        ASSERT_EQ(Post("/auth/anonymous", {{"deviceSecret", secret}}).status, 200);
    }
    EXPECT_EQ(sessions(), 1) << "only the live session is kept";
    ASSERT_EQ(Post("/auth/anonymous", {{"deviceSecret", secret}}).status, 200);
    EXPECT_EQ(sessions(), 2) << "sessions still in their renewal time stay";
}

TEST_P(BackendTest, AccessRules) {
    Json a = Guest(), b = Guest();
    std::string ta = a["idToken"], ida = a["userId"], idb = b["userId"];
    ASSERT_EQ(Put("users/" + ida + "/name", "Ann", ta).status, 200);
    ASSERT_EQ(Put("users/" + idb + "/name", "Ben", b["idToken"]).status, 200);

    struct Case {
        const char* what;
        std::string method, path;
        Json value;
        int status;
    };
    // All cases run with the first player's token. A malformed path answers 400 and a well-formed
    // one outside the player's reach answers 403, so the two kinds of refusal stay apart. The
    // jackpot may be read as a whole but written only at its amount.
    const std::vector<Case> cases = {
        {"own node", "GET", "users/" + ida, nullptr, 200},
        {"own leaf", "PUT", "users/" + ida + "/credits", 5, 200},
        {"another player's node", "GET", "users/" + idb, nullptr, 403},
        {"below another player's node", "GET", "users/" + idb + "/name", nullptr, 403},
        {"writing another player's node", "PUT", "users/" + idb + "/name", "x", 403},
        {"all players", "GET", "users", nullptr, 403},
        {"replacing all players", "PUT", "users", Json::object(), 403},
        {"elsewhere", "PUT", "other", 1, 403},
        {"the jackpot", "GET", "jackpot", nullptr, 200},
        {"replacing the jackpot object", "PUT", "jackpot", {{"amount", 1000000}}, 403},
        {"another jackpot key", "PUT", "jackpot/other", 1, 403},
        {"a key with a dot", "GET", "users/" + ida + "/a.b", nullptr, 400},
        {"an empty key", "GET", "users//x", nullptr, 400},
    };
    for (const Case& c : cases) {
        Call r = c.method == "GET" ? Read(c.path, ta) : Put(c.path, c.value, ta);
        EXPECT_EQ(r.status, c.status) << c.what;
    }
    // Without a token the answer is 401, even for a path that would be 403 for a signed-in player.
    EXPECT_EQ(Read("jackpot/amount", "").status, 401);
    EXPECT_EQ(Read("users/" + idb, "").status, 401);
    // The refused write of "x" must have left the other player's name as it was.
    EXPECT_EQ(Read("users/" + idb + "/name", b["idToken"]).json["value"], "Ben");
}

TEST_P(BackendTest, JackpotBounds) {
    std::string t = Guest()["idToken"];
    // Nothing has written the jackpot yet, so the base amount must be there from the server's
    // start.
    Call seed = Read("jackpot/amount", t);
    ASSERT_EQ(seed.status, 200);
    EXPECT_EQ(seed.json["value"], 1000000);

    // Each case starts from 1,000,000; the largest feed is 5 % of 500,000,000.
    struct Case {
        const char* what;
        Json value;
        int status;
    } cases[] = {
        {"a feed of 5 % of a 20,000 bet", 1001000, 200},
        {"the largest feed", 26000000, 200},
        {"the largest feed in single precision", 1000000 + 500000000 * 0.05000000074505806, 200},
        {"more than the largest feed", 26000100, 403},
        {"going down", 999999, 403},
        {"negative", -5, 403},
        {"not a number", "1000", 403},
        {"deleting", nullptr, 403},
        {"an object", {{"x", 1}}, 403},
    };
    // The largest feed is 0.05 * 500,000,000 = 25,000,000, which gives 26,000,000. With 0.05 in
    // single precision the product is about 0.37 higher, so the bound needs a little room, but 100
    // more is already too much.
    for (auto& c : cases) {
        now_ += 1;  // one feed per player per second
        // Puts the amount back to the base, since an accepted case would otherwise move the
        // starting point of the next one.
        ASSERT_EQ(Put("jackpot/amount", 1000000, t).status, 200) << "the reset";
        EXPECT_EQ(Put("jackpot/amount", c.value, t).status, c.status) << c.what;
    }
    // From any amount the reset to the base is allowed, a big jump is not.
    now_ += 1;
    // Adds 19,000,000, which is within one feed, and uses up this second's feed.
    ASSERT_EQ(Put("jackpot/amount", 20000000, t).status, 200);
    EXPECT_EQ(Put("jackpot/amount", 1000000, t).status, 200);
    // The answer is 403 and not 429 although the feed of this second is spent, so the amount is
    // judged before the rate.
    EXPECT_EQ(Put("jackpot/amount", 900000000, t).status, 403);
}

TEST_P(BackendTest, TreeVersionsAndConditionalWrites) {
    Json a = Guest();
    std::string t = a["idToken"], u = "users/" + a["userId"].get<std::string>();
    // A node that was never written is not an error: it reads as null with version 0.
    EXPECT_EQ(Read(u, t).json, Json({{"path", u}, {"value", nullptr}, {"version", 0}}));

    // Version 0 lets this write create the node but not overwrite one. The empty object is left
    // out of the stored value, as the tree keeps no empty objects.
    Call w = Put(u, {{"name", "Ann"}, {"stats", {{"wins", 3}, {"games", 7}}}, {"empty", Json::object()}}, t, 0);
    ASSERT_EQ(w.status, 200);
    EXPECT_EQ(w.json["value"], Json({{"name", "Ann"}, {"stats", {{"wins", 3}, {"games", 7}}}}));
    int64_t v1 = Read(u, t).json["version"];
    int64_t stats1 = Read(u + "/stats", t).json["version"];
    int64_t name1 = Read(u + "/name", t).json["version"];

    // A change below moves every node above it, not its siblings.
    ASSERT_EQ(Put(u + "/stats/wins", 4, t).status, 200);
    // The versions of the node and of stats must both grow, so that a client holding either one
    // notices the change. The untouched name keeps its version and can still be written on the old
    // condition.
    EXPECT_GT(Read(u, t).json["version"].get<int64_t>(), v1);
    EXPECT_GT(Read(u + "/stats", t).json["version"].get<int64_t>(), stats1);
    EXPECT_EQ(Read(u + "/name", t).json["version"].get<int64_t>(), name1);
    EXPECT_EQ(Read(u, t).json["value"]["stats"]["wins"], 4);

    // A conditional write with the version read before the change is refused with the current node.
    Call stale = Put(u, {{"name", "Old"}}, t, v1);
    EXPECT_EQ(stale.status, 409);
    EXPECT_EQ(stale.json["value"]["stats"]["wins"], 4);
    // The refusal carries the same version a new read gives, which is what lets Increment try
    // again without reading.
    EXPECT_EQ(stale.json["version"], Read(u, t).json["version"]);
    EXPECT_EQ(Read(u + "/name", t).json["value"], "Ann");

    // Null deletes; an object left empty disappears; a deleted node's version does not come back.
    int64_t before = Read(u + "/stats", t).json["version"];
    ASSERT_EQ(Put(u + "/stats/wins", nullptr, t).status, 200);
    ASSERT_EQ(Put(u + "/stats/games", nullptr, t).status, 200);
    // With wins and games both deleted, stats has nothing left and is gone from its parent too.
    Call gone = Read(u + "/stats", t);
    EXPECT_TRUE(gone.json["value"].is_null());
    EXPECT_GT(gone.json["version"].get<int64_t>(), before);
    EXPECT_EQ(Read(u, t).json["value"], Json({{"name", "Ann"}}));
    // A deleted node does not count as never written. A client that still believes in version 0 is
    // refused, so it cannot overwrite a history it has not seen.
    EXPECT_EQ(Put(u + "/stats", 1, t, 0).status, 409);

    // Writing below a leaf turns it into an object; deleting below a leaf leaves the leaf.
    ASSERT_EQ(Put(u + "/name/first", "Ann", t).status, 200);
    EXPECT_EQ(Read(u + "/name", t).json["value"], Json({{"first", "Ann"}}));
    ASSERT_EQ(Put(u + "/level", 3, t).status, 200);
    // There is nothing to delete below a plain number, so the request succeeds and changes
    // nothing.
    ASSERT_EQ(Put(u + "/level/x", nullptr, t).status, 200);
    EXPECT_EQ(Read(u + "/level", t).json["value"], 3);

    EXPECT_EQ(Send("PUT", "/db/" + u, t, "{not json").status, 400);
    EXPECT_EQ(Send("PUT", "/db/" + u, t, "1", {{"If-Match", "abc"}}).status, 400);
    Json deep = 1;
    // Wraps the number 1 in 40 objects, one inside the other, which is deeper than the server
    // accepts.
    for (int i = 0; i < 40; ++i) deep = Json{{"d", deep}};
    EXPECT_EQ(Put(u, deep, t).status, 400);
}

TEST_P(BackendTest, ConcurrentIncrementsLoseNothing) {
    config_.jackpotFeedsPerSecond = 100000;  // many feeds a second of each player: the retries are tested here
    // The server from SetUp was built with the earlier limit. With it, a second feed in the same
    // second would get a 429, which Increment reports as a failure.
    StartServer();
    constexpr int kThreads = 8, kEach = 15;
    std::vector<std::string> tokens;
    for (int i = 0; i < kThreads; ++i) tokens.push_back(Guest()["idToken"]);
    std::atomic<int> failed{0}, retries{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            // Retries are counted per thread and added once at the end, so that the threads do not
            // share the counter while they race.
            int r = 0;
            for (int k = 0; k < kEach; ++k)
                if (!Increment("jackpot/amount", 1000, tokens[i], r)) ++failed;
            retries += r;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failed.load(), 0);
    // 8 threads with 15 steps of 1000 add 120,000, so the end is 1,120,000. One lost update would
    // leave it 1000 short.
    EXPECT_EQ(Read("jackpot/amount", tokens[0]).json["value"], 1000000 + kThreads * kEach * 1000);
}

// Makes a condition for StreamReader::WaitFor. The text is captured by value because the returned
// function outlives the argument.
std::function<bool(const std::string&)> Has(const std::string& part) {
    return [part](const std::string& t) { return t.find(part) != std::string::npos; };
}

TEST_P(BackendTest, ListenersReceiveChangesAndHeartbeats) {
    Json a = Guest();
    std::string t = a["idToken"], u = "users/" + a["userId"].get<std::string>();
    // Both readers use one session, so a player may hold several streams at the same time.
    StreamReader jackpot(port_, "/listen/jackpot/amount", t);
    StreamReader profile(port_, "/listen/" + u, t);
    // A stream opens with the current value. Waiting for it before the first write makes the
    // change arrive as an event of its own.
    ASSERT_TRUE(jackpot.WaitFor(Has(R"(data: {"path":"jackpot/amount","value":1000000,"version":1})")));
    ASSERT_TRUE(profile.WaitFor(Has(R"("value":null,"version":0})")));

    ASSERT_EQ(Put("jackpot/amount", 1001000, t).status, 200);
    // Checks the exact framing: an event line, a data line and the blank line that ends the event.
    // The version goes from the seeded 1 to 2.
    EXPECT_TRUE(
        jackpot.WaitFor(Has("event: value\ndata: {\"path\":\"jackpot/amount\",\"value\":1001000,\"version\":2}\n\n")));
    // A change below the listened path and a change above it both reach it.
    ASSERT_EQ(Put(u + "/credits", 5, t).status, 200);
    // The event carries the whole node that is listened to, not just the leaf that changed.
    EXPECT_TRUE(profile.WaitFor(Has(R"("value":{"credits":5})")));
    ASSERT_EQ(Put(u, {{"credits", 6}}, t).status, 200);
    EXPECT_TRUE(profile.WaitFor(Has(R"("value":{"credits":6})")));
    // The leading newline and the colon make this a comment line of the stream, which clients
    // skip. It shows that an idle stream still sends something.
    EXPECT_TRUE(jackpot.WaitFor(Has("\n: ping\n\n")));
    // Changes in the player's own node must not leak into a stream that listens elsewhere.
    EXPECT_EQ(jackpot.Text().find("credits"), std::string::npos);

    // Refusals come before the stream starts; the stream ends when the server stops.
    EXPECT_EQ(Send("GET", "/listen/users/" + Guest()["userId"].get<std::string>(), t, "").status, 403);
    EXPECT_EQ(Send("GET", "/listen/jackpot", "", "").status, 401);
    // The readers are still open here, so this also checks that stopping does not hang on running
    // streams. TearDown stops again, which StopServer allows.
    StopServer();
    EXPECT_TRUE(jackpot.WaitEnded());
    EXPECT_TRUE(profile.WaitEnded());
    EXPECT_EQ(jackpot.Status(), 200);
}

TEST_P(BackendTest, ListenerEndsWhenTheSessionIsRevoked) {
    std::string t = Guest()["idToken"];
    StreamReader s(port_, "/listen/jackpot", t);
    // The first event proves that the stream was accepted. Without this wait the sign-out could
    // come first, and the reader would end on a refusal instead of a revoked session.
    ASSERT_TRUE(s.WaitFor(Has("event: value")));
    ASSERT_EQ(Send("POST", "/auth/signout", t, "").status, 200);
    EXPECT_TRUE(s.WaitEnded());
}

TEST_P(BackendTest, StreamsEndAtOnceWhenTheirSessionEndsWhateverTheTraffic) {
    // With a heartbeat far longer than the waits below, only the session's end can close them.
    config_.listenHeartbeatMs = 60000;
    StartServer();
    // One session for each way to end: signing out, being replaced by a refresh, and running out
    // of time.
    Json signedOut = Guest(), refreshed = Guest(), expiring = Guest();
    StreamReader a(port_, "/listen/jackpot", signedOut["idToken"]);
    StreamReader b(port_, "/listen/jackpot", refreshed["idToken"]);
    StreamReader c(port_, "/listen/jackpot", expiring["idToken"]);
    for (auto* s : {&a, &b, &c}) ASSERT_TRUE(s->WaitFor(Has("event: value")));

    ASSERT_EQ(Send("POST", "/auth/signout", signedOut["idToken"], "").status, 200);
    EXPECT_TRUE(a.WaitEnded()) << "signed out";
    ASSERT_EQ(Post("/auth/refresh", {{"refreshToken", refreshed["refreshToken"]}}).status, 200);
    EXPECT_TRUE(b.WaitEnded()) << "refreshed away";
    // Moving the clock sends no request, so the server has to notice the expiry by itself.
    // WaitEnded gives it 10 seconds, well before the first heartbeat at 60.
    now_ += config_.sessionSeconds + 1;
    EXPECT_TRUE(c.WaitEnded()) << "expired";
    // A stream of the refreshed session's new token is not affected by the old one's end.
}

TEST_P(BackendTest, StandInProviderIsOffUnlessSwitchedOn) {
    config_.socialStandIn = false;
    StartServer();
    Call t = Post("/auth/social/token", {{"account", "alice"}, {"displayName", "Alice"}});
    EXPECT_EQ(t.status, 403);
    EXPECT_EQ(t.json["error"]["code"], "forbidden");
}

TEST_P(BackendTest, OnePlayerCannotFloodTheStoreOrPumpTheJackpot) {
    // The limits are small so that a handful of requests reaches them. They take effect with the
    // StartServer call below.
    config_.maxWritesPerSecond = 5;
    config_.maxPlayerBytes = 4096;
    config_.maxListenersPerPlayer = 2;
    StartServer();
    Json a = Guest();
    std::string t = a["idToken"], u = "users/" + a["userId"].get<std::string>();

    // Writes per second: the sixth within one second is refused and not stored.
    for (int i = 0; i < 5; ++i) ASSERT_EQ(Put(u + "/n", i, t).status, 200) << i;
    Call sixth = Put(u + "/n", 99, t);
    EXPECT_EQ(sixth.status, 429);
    EXPECT_EQ(sixth.json["error"]["code"], "too_many_requests");
    now_ += 1;
    // The value is 4, from the fifth write, so the refused 99 left no trace.
    EXPECT_EQ(Read(u + "/n", t).json["value"], 4);

    // Stored bytes: a write past the player's total is refused; replacing with less is fine.
    ASSERT_EQ(Put(u + "/a", std::string(3000, 'a'), t).status, 200);
    Call over = Put(u + "/b", std::string(2000, 'b'), t);
    // 3000 and 2000 bytes together exceed the 4096 allowed to the player.
    EXPECT_EQ(over.status, 413);
    EXPECT_EQ(over.json["error"]["code"], "too_large");
    EXPECT_TRUE(Read(u + "/b", t).json["value"].is_null());
    EXPECT_EQ(Put(u + "/a", "small", t).status, 200);
    // The same write fits now, because replacing the long text gave its bytes back. The total
    // follows what is stored, not what was ever sent.
    EXPECT_EQ(Put(u + "/b", std::string(2000, 'b'), t).status, 200);

    // Jackpot feeds: one a second; a refused amount or a conflict does not use it up.
    now_ += 1;
    int64_t v = Read("jackpot/amount", t).json["version"];
    // 27,000,000 lies above the 26,000,000 that one feed can reach from the base.
    EXPECT_EQ(Put("jackpot/amount", 1000000 + 26000000, t).status, 403);
    // A version one too low stands for a client that read before the last change. The accepted
    // write that follows shows that neither refusal spent the feed.
    EXPECT_EQ(Put("jackpot/amount", 1001000, t, v - 1).status, 409);
    EXPECT_EQ(Put("jackpot/amount", 1001000, t, v).status, 200);
    Call pump = Put("jackpot/amount", 1002000, t);
    EXPECT_EQ(pump.status, 429);
    // The value still stands at the first feed, so the refused one was not stored.
    EXPECT_EQ(Read("jackpot/amount", t).json["value"], 1001000);
    EXPECT_EQ(Put("jackpot/amount", 1000000, t).status, 200) << "a reset is not a feed";
    now_ += 1;
    EXPECT_EQ(Put("jackpot/amount", 1001000, t).status, 200);

    // Live listeners per player: one more ends the player's oldest.
    StreamReader l1(port_, "/listen/jackpot", t);
    // Each stream must be running before the next one opens, so that l1 is certainly the oldest
    // when the third exceeds the limit of two.
    ASSERT_TRUE(l1.WaitFor(Has("event: value")));
    StreamReader l2(port_, "/listen/jackpot", t);
    ASSERT_TRUE(l2.WaitFor(Has("event: value")));
    StreamReader l3(port_, "/listen/jackpot", t);
    ASSERT_TRUE(l3.WaitFor(Has("event: value")));
    EXPECT_TRUE(l1.WaitEnded());
}

TEST_P(BackendTest, ListenersFromOneAddressAreBounded) {
    config_.maxListenersPerAddress = 2;
    StartServer();
    std::string a = Guest()["idToken"], b = Guest()["idToken"], c = Guest()["idToken"];
    // Two players connect from the same loopback address, so the limit per player is not reached
    // and only the one per address can apply.
    StreamReader l1(port_, "/listen/jackpot", a), l2(port_, "/listen/jackpot", b);
    ASSERT_TRUE(l1.WaitFor(Has("event: value")));
    ASSERT_TRUE(l2.WaitFor(Has("event: value")));
    // Here the newcomer is refused and the running streams stay. The refusal is an ordinary JSON
    // reply, so Send can read it.
    Call third = Send("GET", "/listen/jackpot", c, "");
    EXPECT_EQ(third.status, 429);
    EXPECT_EQ(third.json["error"]["code"], "too_many_requests");
}

TEST_P(BackendTest, DeletedNodesArePrunedAfterTheRetention) {
    Json a = Guest();
    std::string t = a["idToken"], u = "users/" + a["userId"].get<std::string>();
    ASSERT_EQ(Put(u + "/gone", 1, t).status, 200);
    ASSERT_EQ(Put(u + "/gone", nullptr, t).status, 200);
    // A deleted node and a pruned one are not told apart by their value, so the row itself is
    // counted in the store.
    auto rows = [&] {
        int64_t n = 0;
        server_->Store().Read([&](store::Tx& tx) {
            static const char* q = "SELECT COUNT(*) FROM db_nodes WHERE path = $1";
            n = tx.Sql().Query(q, {u + "/gone"}).Int(0, 0);
        });
        return n;
    };
    EXPECT_EQ(rows(), 1) << "kept while its version may still be asked for";
    // The one second more puts the deletion just past its retention.
    now_ += config_.deletedRetentionSeconds + 1;
    StartServer();  // prunes at start, then hourly
    EXPECT_EQ(rows(), 0);
}

TEST_P(BackendTest, RegistrationIsForIdsThatASignInHandedOut) {
    // ServerTest::SetUp allows ids from elsewhere, so the stricter rule has to be switched on
    // here.
    config_.registerUnlinkedIds = false;
    StartServer();
    auto madeUp = Register("MadeUpId00000000000000000");
    EXPECT_EQ(madeUp.status, 403);
    EXPECT_EQ(madeUp.json["response"], "Please sign in to play tournaments");
    // The refused registration must not have created the player, so the lobby does not know the
    // id.
    EXPECT_EQ(Lobby("MadeUpId00000000000000000").json["response"], "Unknown player, please sign in again");
    EXPECT_EQ(Register(Guest()["userId"]).json["response"], "success");
}

TEST_P(BackendTest, RemoteConfigValues) {
    // The values can be read without signing in, and with none set the reply is an empty object.
    EXPECT_EQ(Send("GET", "/config", "", "").json, Json({{"values", Json::object()}}));
    // Runs the command on the same database as the running server and returns its exit code: 0 for
    // done, 1 when there was nothing to unset, 2 for wrong arguments.
    auto cli = [&](std::vector<std::string> args) { return backend::ConfigCommand(config_, args); };
    EXPECT_EQ(cli({"set", "firstTimeSocialUserReward", "50000"}), 0);
    EXPECT_EQ(cli({"set", "maintenance", "false"}), 0);
    EXPECT_EQ(cli({"set", "baseUrl", "http://example.test/keno"}), 0);
    // A value that parses as JSON keeps its type, so 50000 is stored as a number and false as a
    // boolean. The quotes make this one the text "12", and the URL, which is not JSON, is kept as
    // plain text.
    EXPECT_EQ(cli({"set", "quoted", "\"12\""}), 0);
    EXPECT_EQ(cli({"set", "ratio", "0.25"}), 0);
    EXPECT_EQ(cli({"set", "gone", "1"}), 0);
    EXPECT_EQ(cli({"unset", "gone"}), 0);
    EXPECT_EQ(cli({"unset", "gone"}), 1);
    EXPECT_EQ(cli({"set", "bad key", "1"}), 2);
    EXPECT_EQ(cli({"set", "onlykey"}), 2);
    Call c = Send("GET", "/config", "", "");
    ASSERT_EQ(c.status, 200);
    // The server shows what the command wrote without a restart, and the key that was unset is
    // missing.
    EXPECT_EQ(c.json["values"], Json({{"firstTimeSocialUserReward", 50000},
                                      {"maintenance", false},
                                      {"baseUrl", "http://example.test/keno"},
                                      {"quoted", "12"},
                                      {"ratio", 0.25}}));
}

TEST_P(BackendTest, PushTokens) {
    Json a = Guest(), b = Guest();
    std::string t = a["idToken"];
    EXPECT_EQ(Post("/push/token", {{"token", "dev-token:1"}}, t).status, 200);
    EXPECT_EQ(Post("/push/token", {{"token", "dev-token:2"}}, t).status, 200);
    // A player may have several devices, so the second token is added beside the first.
    EXPECT_EQ(backend::PushTokens(server_->Store(), a["userId"]),
              (std::vector<std::string>{"dev-token:1", "dev-token:2"}));
    // A token moves to the player who registered it last.
    EXPECT_EQ(Post("/push/token", {{"token", "dev-token:2"}}, b["idToken"]).status, 200);
    EXPECT_EQ(backend::PushTokens(server_->Store(), a["userId"]), (std::vector<std::string>{"dev-token:1"}));
    EXPECT_EQ(Send("DELETE", "/push/token", t, Json({{"token", "dev-token:1"}}).dump()).status, 200);
    EXPECT_TRUE(backend::PushTokens(server_->Store(), a["userId"]).empty());

    // Refused are an empty token, one of 513 characters, one with a line break, one with a letter
    // outside ASCII, and a number. The 512 characters accepted below are the longest allowed.
    for (const Json& bad : {Json(""), Json(std::string(513, 'x')), Json("a\nb"), Json("caf\xc3\xa9"), Json(5)})
        EXPECT_EQ(Post("/push/token", {{"token", bad}}, t).status, 400) << bad.dump();
    EXPECT_EQ(Post("/push/token", {{"token", std::string(512, 'x')}}, t).status, 200);
    EXPECT_EQ(Post("/push/token", {{"token", "x"}}).status, 401);
}

TEST_P(BackendTest, LeaderboardKeepsTheBestScore) {
    Json a = Social("ann", "Ann"), b = Social("ben", "Ben"), c = Guest();
    // Returns the whole reply, so that the best score, the improvement flag and the rank are
    // compared together.
    auto report = [&](const Json& who, double score) {
        return Post("/leaderboards/totalWins/scores", {{"score", score}}, who["idToken"]).json;
    };
    EXPECT_EQ(report(a, 500), Json({{"best", 500}, {"improved", true}, {"rank", 1}}));
    EXPECT_EQ(report(b, 900), Json({{"best", 900}, {"improved", true}, {"rank", 1}}));
    // A lower score changes nothing: the best stays 500, and the rank is 2 because Ben's 900 has
    // come in between.
    EXPECT_EQ(report(a, 300), Json({{"best", 500}, {"improved", false}, {"rank", 2}}));
    EXPECT_EQ(report(c, 500),
              Json({{"best", 500}, {"improved", true}, {"rank", 3}}));  // a tie ranks after who reached it first

    Call top = Send("GET", "/leaderboards/totalWins?limit=2", c["idToken"], "");
    ASSERT_EQ(top.status, 200);
    EXPECT_EQ(top.json["entries"], Json::parse(R"([{"displayName":"Ben","rank":1,"score":900,"self":false},
                                                  {"displayName":"Ann","rank":2,"score":500,"self":false}])"));
    // The caller is third and so outside the two entries asked for, which is why the reply gives
    // the own place separately. A guest has no name, so it is empty.
    EXPECT_EQ(top.json["own"], Json::parse(R"({"displayName":"","rank":3,"score":500,"self":true})"));
    EXPECT_EQ(top.json.dump().find(a["userId"].get<std::string>()), std::string::npos) << "no other player's id";
    // A board without scores is not an error: the own entry is just null.
    EXPECT_TRUE(Send("GET", "/leaderboards/other", c["idToken"], "").json["own"].is_null());

    // The score must be a JSON number, so a number written as text is refused. Below, a board name
    // with a space and a limit of 0 are refused as well.
    EXPECT_EQ(Post("/leaderboards/totalWins/scores", {{"score", "5"}}, a["idToken"]).status, 400);
    EXPECT_EQ(Post("/leaderboards/bad name/scores", {{"score", 5}}, a["idToken"]).status, 400);
    EXPECT_EQ(Send("GET", "/leaderboards/totalWins?limit=0", a["idToken"], "").status, 400);
    EXPECT_EQ(Send("GET", "/leaderboards/totalWins", "", "").status, 401);
}

// Runs each test above once per store, with names such as Store/BackendTest.AccessRules/Sqlite.
// The PostgreSQL runs are skipped when SetUp gets no database URL.
INSTANTIATE_TEST_SUITE_P(Store, BackendTest, testing::Values(Backend::Sqlite, Backend::Postgres), BackendName);

}  // namespace
}  // namespace keno::test
