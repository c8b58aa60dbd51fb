// The keno-server program itself as a child process: crash safety of the SQLite file and the
// graceful stop.

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "ServerProcess.h"
#include "TestUtil.h"

namespace keno::test {
namespace {

using Child = ServerChild;

// Waits (bounded) for the child to end; returns its wait status or -1 on time-out.
int WaitExit(Child& c, int seconds = 30) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    // WNOHANG makes waitpid return 0 at once while the child still runs, so the deadline is
    // checked about every 5 ms instead of blocking for good on a child that hangs.
    while (std::chrono::steady_clock::now() < until) {
        pid_t r = waitpid(c.pid, &status, WNOHANG);
        if (r == c.pid) {
            close(c.out);
            return status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
}

// Gives the first row of SQLite's own check, which is "ok" for a sound file, or "no reply" when
// the statement yields no row, so a file that can't be read also differs from "ok".
std::string IntegrityCheck(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr);
    // The text belongs to the statement, so it is copied into a string before finalize releases
    // it.
    std::string out =
        sqlite3_step(st) == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(st, 0)) : "no reply";
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

class ProcessTest : public testing::Test {
protected:
    // The tournament is made by a separate run of the program that ends by itself, so it isn't
    // waited on for a port line. Its exit must be 0 before a server opens the same file;
    // SpawnServer's child exits with 127 if the program can't be started.
    void SetUp() override {
        dir_ = TempDir();
        db_ = dir_ + "/keno.db";
        common_ = {"--db",
                   db_,
                   "--token",
                   kToken,
                   "--access-log",
                   "",
                   "--port",
                   "0",
                   "--icons-dir",
                   dir_,
                   "--register-unlinked-ids",
                   "true"};
        auto create = common_;
        create.insert(create.begin(),
                      {"tournament", "create", "--title", "Crash Cup", "--duration", "3600", "--turns", "100000"});
        Child c = SpawnServer(create, false);
        ASSERT_EQ(WaitExit(c), 0);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Each call starts a new process on the same database file but on a port of its own, since
    // port 0 lets the system pick a free one.
    Child Serve() {
        auto args = common_;
        args.insert(args.begin(), "serve");
        return SpawnServer(args);
    }

    std::string dir_, db_;
    std::vector<std::string> common_;
};

HttpResult Post(int port, const std::string& ep, const Fields& f) { return PostForm(port, "/keno2/api/" + ep, f); }

// The replies are ignored here: a player who failed to get in shows up later through refused
// results or a missing turn.
void Join(int port, const std::string& uid) {
    Post(port, "register_user.php",
         {{"register_token", uid}, {"token", kToken}, {"name", uid}, {"fcm", ""}, {"credit", "0"}});
    Post(port, "enter_tournament.php", {{"register_token", uid}, {"token", kToken}, {"tournament", "1"}});
}

// The turn the server has stored for the player, or -1 without any progress. As acknowledged turns
// start at 0, -1 fails the comparison after the restart.
int TurnOf(int port, const std::string& uid) {
    auto r = Post(port, "get_tournaments.php",
                  {{"register_token", uid}, {"token", kToken}, {"userplateform", "0"}, {"xplevel", "1"}, {"vip", "1"}});
    if (!r.json.is_object() || r.json["progress"].empty()) return -1;
    return r.json["progress"][0]["turn"];
}

TEST_F(ProcessTest, SigkillMidLoadKeepsEveryAcknowledgedResultAndAnIntactFile) {
    Child c = Serve();
    ASSERT_GT(c.port, 0);
    const int players = 16;
    for (int i = 0; i < players; ++i) Join(c.port, "k" + std::to_string(i));

    // Each thread writes only its own slot and the main thread reads them after the joins, so the
    // slots need no lock.
    std::vector<int> acked(players, 0);
    std::atomic<int> total{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> load;
    for (int i = 0; i < players; ++i)
        load.emplace_back([&, i] {
            std::string uid = "k" + std::to_string(i);
            for (int turn = 1; turn <= 5000 && !stop; ++turn) {
                auto r = Post(c.port, "set_result.php",
                              {{"token", kToken},
                               {"register_token", uid},
                               {"tournament", "1"},
                               {"win", std::to_string(turn * 10)},
                               {"turn", std::to_string(turn)}});
                // Ends this player's load at the first result not acknowledged, which is also how
                // the threads stop once the server is killed.
                if (!r.json.is_object() || r.json["response"] != "success") return;
                acked[static_cast<size_t>(i)] = turn;
                ++total;
            }
        });
    // Kill once a good amount of results has been acknowledged, while the load still runs.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (total < 2000 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    // The signal goes out before the stop flag, so that it hits a server still taking results.
    kill(c.pid, SIGKILL);
    stop = true;
    for (auto& t : load) t.join();
    int status = WaitExit(c);
    ASSERT_TRUE(WIFSIGNALED(status));
    // Rejects a run that reached the 60 second limit with too little load to prove anything.
    ASSERT_GE(total.load(), 2000);

    // Checked before the restart, on the file just as the killed process left it.
    EXPECT_EQ(IntegrityCheck(db_), "ok");
    Child again = Serve();
    ASSERT_GT(again.port, 0);
    // At least, not equal: if turn 130 was stored but the kill cut off its reply, acked holds 129
    // and the server tells 130.
    for (int i = 0; i < players; ++i)
        EXPECT_GE(TurnOf(again.port, "k" + std::to_string(i)), acked[static_cast<size_t>(i)]) << i;
    kill(again.pid, SIGTERM);
    EXPECT_EQ(WaitExit(again), 0);
}

TEST_F(ProcessTest, SigtermLetsInFlightRequestsFinishAndExitsCleanly) {
    Child c = Serve();
    ASSERT_GT(c.port, 0);
    Join(c.port, "t");
    std::atomic<int> complete{0}, broken{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> load;
    for (int w = 0; w < 4; ++w)
        load.emplace_back([&] {
            while (!stop) {
                auto r = Post(c.port, "get_tournaments.php",
                              {{"register_token", "t"},
                               {"token", kToken},
                               {"userplateform", "0"},
                               {"xplevel", "1"},
                               {"vip", "1"}});
                if (r.status == 0) return;  // refused connection once stopped
                if (r.json.is_object() && r.json["response"] == "success") {
                    ++complete;
                } else {
                    ++broken;
                    ADD_FAILURE() << "an answered request that is not a success: " << r.status << " " << r.body;
                }
            }
        });
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (complete < 200 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    // The workers keep asking through the whole shutdown, as the stop flag is set only after the
    // wait.
    kill(c.pid, SIGTERM);
    int status = WaitExit(c);
    stop = true;
    // Joined before the next ASSERT, which returns from the test on failure: destroying a joinable
    // thread would end the whole test program.
    for (auto& t : load) t.join();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(broken.load(), 0);  // every answered request got its whole reply
    EXPECT_EQ(IntegrityCheck(db_), "ok");
}

}  // namespace
}  // namespace keno::test
