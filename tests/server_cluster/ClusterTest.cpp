// Several keno-server instances on one PostgreSQL database, as behind a load balancer: changes of
// the JSON-tree database reach listeners of every instance, results and closing agree across
// instances, a killed instance loses nothing it answered. Also the server-side increment, on both
// stores.

#include <httplib.h>
#include <libpq-fe.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "ServerProcess.h"
#include "StreamReader.h"
#include "TestUtil.h"
#include "server/tournament/TournamentService.h"

namespace keno::test {
namespace {

// A request that got no HTTP reply leaves status at 0 and json null, so a dead server fails a
// check for 200 without any special case.
struct Call {
    int status = 0;
    Json json;
};

// Makes a fresh client for each call, so threads can call it at the same time without sharing a
// connection. Anything other than GET or PUT goes out as POST, and a GET ignores the body.
Call Send(int port, const std::string& method, const std::string& path, const std::string& token,
          const std::string& body) {
    httplib::Client cli("127.0.0.1", port);
    cli.set_read_timeout(30, 0);
    httplib::Headers h;
    if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
    std::string url = "/keno2/backend" + path;
    httplib::Result r = method == "GET"   ? cli.Get(url.c_str(), h)
                        : method == "PUT" ? cli.Put(url.c_str(), h, body, "application/json")
                                          : cli.Post(url.c_str(), h, body, "application/json");
    Call c;
    // A refused or broken connection ends here, which is how the load threads notice that their
    // instance was killed.
    if (!r) return c;
    c.status = r->status;
    // With exceptions switched off, a body that is not JSON gives a discarded value instead of
    // throwing, which would end the whole process if it happened inside a thread.
    c.json = Json::parse(r->body, nullptr, false);
    return c;
}

// Hands back the whole sign-in reply, from which callers take idToken and userId. The check is an
// EXPECT because an ASSERT can only be used in a function returning void.
Json Guest(int port) {
    Call c = Send(port, "POST", "/auth/anonymous", "", "{}");
    EXPECT_EQ(c.status, 200);
    return c.json;
}

// Wraps the amount as {"increment": amount} and posts it to the node's path. A successful reply
// carries the node's new value and version, which the tests compare with what listeners receive.
Call Increment(int port, const std::string& path, const Json& amount, const std::string& token) {
    return Send(port, "POST", "/db/" + path, token, Json{{"increment", amount}}.dump());
}

// Builds the exact text a listener must receive, including the blank line that ends an event. The
// match is textual, so the number type counts: a double of 80000 prints as 80000.0, an integer as
// 80000.
std::string Event(const std::string& path, const Json& value, int64_t version) {
    return "data: " + Json{{"path", path}, {"value", value}, {"version", version}}.dump() + "\n\n";
}

// The object check has to come first, because value() throws on anything that is not an object,
// such as the null left by a lost connection.
bool Ok(const HttpResult& r) { return r.json.is_object() && r.json.value("response", "") == "success"; }

// ---- The increment, on both stores -------------------------------------------------------

class IncrementTest : public ServerTest {
protected:
    void SetUp() override {
        // Set before the base set-up runs, since that is what starts the server with this
        // configuration.
        config_.listenHeartbeatMs = 100;
        ServerTest::SetUp();
    }
};

// Sixteen players each feed the jackpot 20 times at once. A lost update would show in the final
// amount, and a shared version in the set of versions.
TEST_P(IncrementTest, ConcurrentIncrementsAreAllKeptEachUnderItsOwnVersion) {
    // Players feed at most once a second by default; here they feed as fast as they can.
    StopServer();
    // The limit must be out of the way here: with a refusal for a second feed in the same second,
    // the 20 quick feeds of one player would mostly be answered 429.
    config_.jackpotFeedsPerSecond = 100000;
    StartServer();
    constexpr int kThreads = 16, kEach = 20;
    std::vector<std::string> tokens;
    for (int i = 0; i < kThreads; ++i) tokens.push_back(Guest(port_)["idToken"]);
    Call start = Send(port_, "GET", "/db/jackpot/amount", tokens[0], "");
    ASSERT_EQ(start.status, 200);
    // The starting amount and version are read rather than assumed, and all later expectations are
    // counted from them.
    const double base = start.json["value"].get<double>();
    const int64_t baseVersion = start.json["version"].get<int64_t>();

    // Opened before the first feed, so the event for the last increment cannot pass before anyone
    // listens.
    StreamReader listener(port_, "/listen/jackpot/amount", tokens[0]);
    std::mutex mutex;
    std::set<int64_t> versions;
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            for (int k = 0; k < kEach; ++k) {
                Call c = Increment(port_, "jackpot/amount", 250, tokens[static_cast<size_t>(i)]);
                if (c.status != 200) {
                    ++failed;
                    continue;
                }
                // Taken only after the reply is in, so the requests themselves still overlap and
                // just the insertion into the set is serialized.
                std::lock_guard lock(mutex);
                versions.insert(c.json["version"].get<int64_t>());
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failed.load(), 0);
    // 16 threads times 20 feeds of 250 add 80000 to the base, under 320 new versions.
    const double total = base + kThreads * kEach * 250;
    Call end = Send(port_, "GET", "/db/jackpot/amount", tokens[0], "");
    EXPECT_EQ(end.json["value"].get<double>(), total);
    EXPECT_EQ(end.json["version"].get<int64_t>(), baseVersion + kThreads * kEach);
    // The set drops duplicates, so two increments answered with the same version would leave fewer
    // than 320 entries.
    EXPECT_EQ(versions.size(), static_cast<size_t>(kThreads * kEach)) << "one version per increment";
    // Only the final state is awaited, so the check does not depend on an event being sent for
    // each increment in between.
    EXPECT_TRUE(listener.WaitFor(Event("jackpot/amount", total, baseVersion + kThreads * kEach)));
}

TEST_P(IncrementTest, RefusalsWriteNothing) {
    std::string t = Guest(port_)["idToken"];
    // The player's own id is looked up from the token, to build the paths this player may write.
    Json guest = Send(port_, "GET", "/auth/me", t, "").json;
    const std::string u = "users/" + guest["userId"].get<std::string>();
    ASSERT_EQ(Send(port_, "PUT", "/db/" + u + "/spins", t, "5").status, 200);
    ASSERT_EQ(Send(port_, "PUT", "/db/" + u + "/profile", t, R"({"name":"A"})").status, 200);
    Call before = Send(port_, "GET", "/db/jackpot/amount", t, "");

    struct Case {
        const char* what;
        std::string path;
        std::string body;
        int status;
    };
    // The rows run in order against the same nodes and depend on it: the first uses up the feed
    // allowed in that second, so the next must follow within the same second to get 429. Only two
    // rows are accepted, the first feed of 1000 and the decrease of spins.
    const Case cases[] = {
        {"a feed of the jackpot", "jackpot/amount", R"({"increment":1000})", 200},
        {"a second feed in the same second", "jackpot/amount", R"({"increment":1000})", 429},
        {"a negative feed", "jackpot/amount", R"({"increment":-1})", 403},
        {"more than one feed", "jackpot/amount", R"({"increment":900000000})", 403},
        {"text instead of a number", "jackpot/amount", R"({"increment":"5"})", 400},
        {"another key beside it", "jackpot/amount", R"({"increment":1,"x":2})", 400},
        {"not JSON", "jackpot/amount", "{", 400},
        {"another player's node", "users/someone/spins", R"({"increment":1})", 403},
        {"the jackpot object", "jackpot", R"({"increment":1})", 403},
        {"an own counter goes down too", u + "/spins", R"({"increment":-2})", 200},
        {"an own object", u + "/profile", R"({"increment":1})", 409},
        {"an own node that is absent", u + "/none", R"({"increment":1})", 409},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Send(port_, "POST", "/db/" + c.path, t, c.body).status, c.status);
    }
    EXPECT_EQ(Send(port_, "POST", "/db/jackpot/amount", "", R"({"increment":1})").status, 401);
    // Just the one accepted feed shows: the amount is 1000 above where it began.
    EXPECT_EQ(Send(port_, "GET", "/db/jackpot/amount", t, "").json["value"].get<double>(),
              before.json["value"].get<double>() + 1000);
    // 5 written at the start, less the accepted decrease of 2.
    EXPECT_EQ(Send(port_, "GET", "/db/" + u + "/spins", t, "").json["value"], 3);
    EXPECT_EQ(Send(port_, "GET", "/db/" + u + "/profile", t, "").json["value"], Json({{"name", "A"}}));
    // The refused increment must not have created the missing node, for instance with a value of
    // 1.
    EXPECT_TRUE(Send(port_, "GET", "/db/" + u + "/none", t, "").json["value"].is_null());
}

INSTANTIATE_TEST_SUITE_P(Store, IncrementTest, testing::Values(Backend::Sqlite, Backend::Postgres), BackendName);

// ---- Two instances on one PostgreSQL -----------------------------------------------------

class TwoInstancesTest : public ServerTest {
protected:
    // Starts a second server inside the test process from a copy of the first one's configuration,
    // so both work on the same database.
    void SetUp() override {
        config_.listenHeartbeatMs = 100;
        config_.jackpotFeedsPerSecond = 100000;
        ServerTest::SetUp();
        // A skip in the base set-up only returns from that function, so without this check the
        // second server would still be started.
        if (IsSkipped()) return;
        ServerConfig second = config_;
        second.accessLog = "";
        other_ = std::make_unique<KenoServer>(second);
        other_->Start();
        // Read after Start, once the server knows the port it listens on.
        otherPort_ = other_->Port();
    }
    void TearDown() override {
        // Null when the set-up was skipped. The second instance stops before the base tears down
        // what both of them use.
        if (other_) other_->Stop();
        other_.reset();
        ServerTest::TearDown();
    }
    HttpResult ApiVia(int port, const std::string& endpoint, const Fields& fields) {
        return PostForm(port, "/keno2/api/" + endpoint, fields);
    }
    // The win is the player's total so far, not the gain of one turn: reports of 100, 200 and 300
    // leave 300 on record.
    HttpResult ReportVia(int port, const std::string& uid, int64_t t, const std::string& win, int turn) {
        return ApiVia(port, "set_result.php",
                      {{"token", kToken},
                       {"register_token", uid},
                       {"tournament", std::to_string(t)},
                       {"win", win},
                       {"turn", std::to_string(turn)}});
    }
    /// Ends the connections that listen for other instances' changes, as a network fault would.
    void CutChangeFeeds() {
        PGconn* c = PQconnectdb(std::getenv("KENO_TEST_PG"));
        // Connections are found by application name, so the feeds of both instances are cut. The
        // pid condition keeps the statement from ending its own connection.
        PGresult* r = PQexec(c,
                             "SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                             "WHERE application_name = 'keno-changes' AND pid <> pg_backend_pid()");
        PQclear(r);
        PQfinish(c);
    }

    std::unique_ptr<KenoServer> other_;
    int otherPort_ = 0;
};

TEST_P(TwoInstancesTest, AWriteOnOneReachesAListenerOnTheOther) {
    Json a = Guest(port_);
    std::string ta = a["idToken"], u = "users/" + a["userId"].get<std::string>();
    // The same session is good on the other instance: sessions live in the shared store.
    StreamReader own(otherPort_, "/listen/" + u, ta);
    StreamReader jackpot(otherPort_, "/listen/jackpot/amount", ta);
    // Waiting for the initial data proves that both streams are open before anything is written;
    // otherwise a later value could arrive as the initial state and prove nothing about passing
    // changes on.
    ASSERT_TRUE(own.WaitFor("data: "));
    ASSERT_TRUE(jackpot.WaitFor("data: "));

    ASSERT_EQ(Send(port_, "PUT", "/db/" + u + "/credits", ta, "1500").status, 200);
    EXPECT_TRUE(own.WaitFor(R"("credits":1500)"));
    Call fed = Increment(port_, "jackpot/amount", 1000, ta);
    ASSERT_EQ(fed.status, 200);
    // The value and version come straight from the reply, so the listener must see the very change
    // that was answered.
    EXPECT_TRUE(jackpot.WaitFor(Event("jackpot/amount", fed.json["value"], fed.json["version"])));

    // Changes made while the other instance's change feed is down reach its listeners once the
    // feed is back, each once.
    CutChangeFeeds();
    ASSERT_EQ(Send(port_, "PUT", "/db/" + u + "/credits", ta, "1600").status, 200);
    EXPECT_TRUE(own.WaitFor(R"("credits":1600)"));
    Call again = Increment(port_, "jackpot/amount", 1000, ta);
    EXPECT_TRUE(jackpot.WaitFor(Event("jackpot/amount", again.json["value"], again.json["version"])));
    // Catching up after the cut must not replay a change delivered before it.
    EXPECT_EQ(own.Count(R"("credits":1500)"), 1u);
    EXPECT_EQ(own.Count(R"("credits":1600)"), 1u) << own.Text();
}

TEST_P(TwoInstancesTest, AChangeWhoseInstanceDiedBeforeAnnouncingItStillReachesTheOthersListeners) {
    Json a = Guest(port_);
    std::string ta = a["idToken"], u = "users/" + a["userId"].get<std::string>();
    ASSERT_EQ(Send(port_, "PUT", "/db/" + u + "/credits", ta, "100").status, 200);
    StreamReader own(otherPort_, "/listen/" + u, ta);
    ASSERT_TRUE(own.WaitFor(R"("credits":100)"));
    // A commit whose instance died before telling anybody: the rows changed, and no
    // announcement follows. Then that instance's connections end, as its death ends them.
    PGconn* c = PQconnectdb(config_.db.c_str());
    // Writes straight to the table, past both servers. The version rises on the credits node and
    // on its parent, the user's node being listened to, while the CASE changes the value of
    // credits alone.
    const std::string sql = "UPDATE db_nodes SET version = version + 1, value = CASE WHEN path = '" + u +
                            "/credits' THEN '777' ELSE value END WHERE path IN ('" + u + "', '" + u + "/credits')";
    PGresult* changed = PQexec(c, sql.c_str());
    // Both rows must have existed and changed; with fewer, the wait below would fail for a reason
    // unrelated to announcements.
    EXPECT_STREQ(PQcmdTuples(changed), "2") << PQresultErrorMessage(changed);
    PQclear(changed);
    PGresult* ended = PQexec(c,
                             "SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                             "WHERE application_name = 'keno-notify' AND pid <> pg_backend_pid()");
    // One row comes back for each connection matched, so this proves there was an announcing
    // connection to end.
    EXPECT_GE(PQntuples(ended), 1);
    PQclear(ended);
    PQfinish(c);
    EXPECT_TRUE(own.WaitFor(R"("credits":777)")) << own.Text();
    EXPECT_EQ(own.Count(R"("credits":100)"), 1u);
}

TEST_P(TwoInstancesTest, AResultReportedOnOneRanksOnTheOthersLeaderboard) {
    int64_t id = CreateTournament(Defaults());
    for (auto p : {"p1", "p2", "p3"}) {
        ASSERT_TRUE(Ok(Register(p)));
        ASSERT_TRUE(Ok(Enter(p, id)));
    }
    auto board = [&](int port) {
        return ApiVia(port, "tournament_leaderboard.php",
                      {{"register_token", "p1"}, {"token", kToken}, {"tournament", std::to_string(id)}});
    };
    // Filling the caches first is what gives the test its point: the reports that follow go
    // through the first instance, and the other must not answer from what it held before.
    ASSERT_TRUE(Ok(board(otherPort_)));  // the other instance's caches hold the tournament now
    ASSERT_EQ(ReportVia(port_, "p2", id, "5000", 1).json["rank"], 1);
    ASSERT_EQ(ReportVia(port_, "p3", id, "2000", 1).json["rank"], 2);
    HttpResult b = board(otherPort_);
    ASSERT_TRUE(Ok(b));
    ASSERT_GE(b.json["leaderboard"].size(), 2u);
    EXPECT_EQ(b.json["leaderboard"][0]["win"], 5000);
    EXPECT_EQ(b.json["leaderboard"][0]["rank"], 1);
    EXPECT_EQ(b.json["leaderboard"][1]["win"], 2000);
    // A new name given through the first instance shows on the other's board once the other
    // hears of it (its rows are kept in memory).
    ASSERT_TRUE(Ok(Register("p2", "Renamed")));
    // Results are checked at once, but a name may lag, so the board is polled for up to ten
    // seconds until the new name appears.
    bool renamed = false;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         !renamed && std::chrono::steady_clock::now() < until;) {
        HttpResult now = board(otherPort_);
        renamed = Ok(now) && now.json["leaderboard"][0]["name"] == "Renamed";
    }
    EXPECT_TRUE(renamed);
    // The lobby of the other instance shows the progress reported on the first.
    HttpResult lobby =
        ApiVia(otherPort_, "get_tournaments.php",
               {{"register_token", "p2"}, {"token", kToken}, {"userplateform", "0"}, {"xplevel", "1"}, {"vip", "1"}});
    ASSERT_TRUE(Ok(lobby));
    ASSERT_EQ(lobby.json["progress"].size(), 1u);
    EXPECT_EQ(lobby.json["progress"][0]["turn"], 1);
    EXPECT_EQ(lobby.json["progress"][0]["rank"], 1);
}

TEST_P(TwoInstancesTest, ATournamentClosedOnEitherPaysEachRewardOnce) {
    int64_t id = CreateTournament(Defaults(600));
    const char* players[] = {"c1", "c2", "c3", "c4"};
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(Ok(Register(players[i])));
        ASSERT_TRUE(Ok(Enter(players[i], id)));
        // Odd indexes report through the other instance, so c1 and c3 use the first and c2 and c4
        // the second, with wins from 1000 to 4000.
        ASSERT_TRUE(Ok(ReportVia(i % 2 ? otherPort_ : port_, players[i], id, std::to_string(1000 * (i + 1)), 1)));
    }
    // One second past the 600 the tournament was created with, so it is due for closing.
    now_ += 601;
    // Both instances close what is due at the same moment (their background closers may too):
    // at most one of them does it.
    std::atomic<int> closed{0};
    std::thread a([&] { closed += server_->Service().CloseDue(); });
    std::thread b([&] { closed += other_->Service().CloseDue(); });
    a.join();
    b.join();
    // Zero is also correct, when a background closer got there before both calls.
    EXPECT_LE(closed.load(), 1);

    // Each player asks both instances at once: every reward is handed out exactly once.
    for (int i = 0; i < 4; ++i) {
        HttpResult r1, r2;
        std::thread x([&] {
            r1 = ApiVia(port_, "user_reward.php", {{"register_token", players[i]}, {"token", kToken}});
        });
        std::thread y([&] {
            r2 = ApiVia(otherPort_, "user_reward.php", {{"register_token", players[i]}, {"token", kToken}});
        });
        // Both threads are joined before any ASSERT, since returning early with a joinable
        // std::thread would terminate the process.
        x.join();
        y.join();
        ASSERT_TRUE(Ok(r1) && Ok(r2));
        // Fetching hands a reward out, so it may appear in either reply, but the two together must
        // hold exactly one.
        size_t n = r1.json["unclaimed_rewards"].size() + r2.json["unclaimed_rewards"].size();
        EXPECT_EQ(n, 1u) << players[i];
    }
}

// ---- An instance killed under load -------------------------------------------------------

TEST_P(TwoInstancesTest, AnInstanceKilledMidLoadLosesNothingItAnswered) {
    // The instance under load is a process of its own with the real clock, so this test runs on it.
    now_ = static_cast<int64_t>(time(nullptr));
    // Lasts a day, so it cannot come due while the load runs on the real clock.
    int64_t id = CreateTournament(Defaults(86400));
    constexpr int kPlayers = 24;
    std::vector<std::string> uids;
    for (int i = 0; i < kPlayers; ++i) {
        uids.push_back("k" + std::to_string(i));
        ASSERT_TRUE(Ok(Register(uids.back())));
        ASSERT_TRUE(Ok(Enter(uids.back(), id)));
    }
    std::string token = Guest(port_)["idToken"];
    const double jackpotBefore = Send(port_, "GET", "/db/jackpot/amount", token, "").json["value"].get<double>();

    // A separate process, because SIGKILL on a server inside the test would end the test as well.
    // Port 0 lets the system choose a free one, which is read back from child.port.
    ServerChild child = SpawnServer(
        {"--db", config_.db, "--token", kToken, "--access-log", "", "--port", "0", "--icons-dir", dir_ + "/icons"});
    ASSERT_GT(child.port, 0);

    // Needs no lock: each thread writes only its own element, and the elements are read after all
    // threads have been joined.
    std::vector<int> answeredTurn(kPlayers, 0);
    std::atomic<int> answered{0}, fedAnswered{0}, fedSent{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> load;
    for (int i = 0; i < kPlayers; ++i)
        load.emplace_back([&, i] {
            for (int turn = 1; turn <= 10 && !stop; ++turn) {
                HttpResult r =
                    ReportVia(child.port, uids[static_cast<size_t>(i)], id, std::to_string(turn * 100), turn);
                if (!Ok(r)) return;  // the instance is gone: this report may or may not have landed
                // Recorded only after a successful reply, so it holds the last turn the server has
                // vouched for.
                answeredTurn[static_cast<size_t>(i)] = turn;
                ++answered;
            }
        });
    for (int i = 0; i < 8; ++i)
        load.emplace_back([&] {
            while (!stop) {
                // Counted before sending, while fedAnswered is counted after the reply. A feed cut
                // off by the kill is therefore in the first count only, and the true number that
                // landed lies between the two.
                ++fedSent;
                if (Increment(child.port, "jackpot/amount", 100, token).status != 200) return;
                ++fedAnswered;
            }
        });
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Waits for 72 answered reports, three per player on average, or gives up after 20 seconds.
    while (answered < kPlayers * 3 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // SIGKILL cannot be caught, so the instance gets no chance to flush or finish anything. It
    // comes before stop is set, so that requests can still be under way when it strikes.
    kill(child.pid, SIGKILL);
    int status = 0;
    // Collects the dead child, so no zombie process remains.
    waitpid(child.pid, &status, 0);
    close(child.out);
    stop = true;
    for (auto& t : load) t.join();
    ASSERT_GE(answered.load(), kPlayers * 3) << "the load ran before the kill";

    // The surviving instance has every answered report and feed, and nothing that was not sent.
    for (int i = 0; i < kPlayers; ++i) {
        HttpResult lobby = ApiVia(port_, "get_tournaments.php",
                                  {{"register_token", uids[static_cast<size_t>(i)]},
                                   {"token", kToken},
                                   {"userplateform", "0"},
                                   {"xplevel", "1"},
                                   {"vip", "1"}});
        ASSERT_TRUE(Ok(lobby));
        ASSERT_EQ(lobby.json["progress"].size(), 1u);
        int turn = lobby.json["progress"][0]["turn"];
        EXPECT_GE(turn, answeredTurn[static_cast<size_t>(i)]) << uids[static_cast<size_t>(i)];
        // A player has at most one report in flight. If turn 3 was the last one answered, the
        // record may show turn 3 or 4, with a win of 300 or 400 to match, but never a turn from
        // one report and a win from another.
        EXPECT_LE(turn, answeredTurn[static_cast<size_t>(i)] + 1) << uids[static_cast<size_t>(i)];
        EXPECT_EQ(lobby.json["progress"][0]["win"].get<double>(), turn * 100.0);
    }
    const double jackpotAfter = Send(port_, "GET", "/db/jackpot/amount", token, "").json["value"].get<double>();
    EXPECT_GE(jackpotAfter, jackpotBefore + fedAnswered * 100.0);
    // Each of the 8 feeding threads can have one unanswered feed, so the amount may exceed the
    // answered total by at most 800.
    EXPECT_LE(jackpotAfter, jackpotBefore + fedSent * 100.0);
}

// PostgreSQL only, as these tests need one database shared by several instances and end its
// connections by name.
INSTANTIATE_TEST_SUITE_P(Store, TwoInstancesTest, testing::Values(Backend::Postgres), BackendName);

}  // namespace
}  // namespace keno::test
