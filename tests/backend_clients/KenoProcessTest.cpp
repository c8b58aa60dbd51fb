// `keno --headless` as its own process: against a separately started keno-server program
// (--server URL), against its built-in server, and offline; each run goes from the start-up
// scene through a guest sign-in to the main menu and into the game screen (offline, with no
// web service, only the sign-in).
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Processes.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The prefix keeps these folders apart from those that other tests name alike. Each test removes
// its folder as its last step, so an ASSERT that fails earlier leaves the folder on disk.
fs::path FreshDir(const std::string& name) { return FreshTestDir("process-" + name); }

/// Runs one headless session with `args` and returns its answers (one per command).
std::vector<json> RunKeno(const std::vector<std::string>& args, const fs::path& dataDir,
                          const std::vector<json>& commands) {
    // The seed and the data folder go first and the caller's options after them. Two calls with
    // the same dataDir are two runs of one device, which is how the tests below check what
    // survives the end of a process.
    std::vector<std::string> all{"--seed", "5", "--data-dir", dataDir.string()};
    all.insert(all.end(), args.begin(), args.end());
    ProcessRun run = RunHeadless(KENO_BINARY, all, commands);
    // This is EXPECT because a fatal assertion compiles only in a void function. The answers
    // therefore go back even after a bad exit, and both callers check their number before they
    // index them.
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    return run.answers;
}

/// Start-up, guest sign-in, main menu, game screen; returns the player's id (empty offline).
struct Visit {
    // For a run that gets all the way this is "Splash MainMenu GamePlay".
    std::string scenes;  // the scene after each step, joined by ' '
    // Also empty when the session left commands unanswered.
    std::string userId;
};
// The script is fixed beforehand and can't react to an answer, so the taps on panels that may be
// absent are sent in any case and their answers are not looked at. `button` picks the guest or the
// social sign-in; the rest of the way is the same.
Visit GuestToGameScreen(const std::vector<std::string>& args, const fs::path& dataDir,
                        const std::string& button = "Canvas/Login/GuestLogin") {
    // The answers are picked by position further down: 0, 4 and 12 belong to the scene commands
    // and 5 to the inspection of UserData. A command added or removed here shifts them, and those
    // indexes must move with it.
    const std::vector<json> cmds = {
        {{"cmd", "scene"}},
        {{"cmd", "advance"}, {"seconds", 1}},
        {{"cmd", "tap"}, {"path", button}},
        {{"cmd", "advance"}, {"seconds", 4}},
        {{"cmd", "scene"}},
        {{"cmd", "inspect"}, {"component", "UserData"}},
        // A new guest finds the profile open over the menu, and the first visit of the day the
        // daily bonus below it; a later visit neither (a tap then answers there is nothing to tap).
        {{"cmd", "advance"}, {"seconds", 1.5}},
        {{"cmd", "tap"}, {"path", "Canvas/ProfilePanel/Image/Cancel"}},
        {{"cmd", "tap"}, {"path", "Canvas/DailyBonusPopUp/Image/Collect"}},
        {{"cmd", "advance"}, {"seconds", 0.5}},
        {{"cmd", "tap"}, {"path", "Canvas/Play"}},
        {{"cmd", "advance"}, {"seconds", 1}},
        {{"cmd", "scene"}},
    };
    auto answers = RunKeno(args, dataDir, cmds);
    Visit r;
    // A session that ended early gives fewer answers, and the indexes below would read past the
    // end. The empty Visit returned instead makes the callers' own comparisons fail too.
    if (answers.size() != cmds.size()) {
        ADD_FAILURE() << "a session answered " << answers.size() << " of " << cmds.size() << " commands";
        return r;
    }
    // An answer without a scene shows as "?", so a run that went wrong in the middle reads like
    // "Splash ? GamePlay" in the failure text.
    for (size_t i : {0u, 4u, 12u}) r.scenes += (r.scenes.empty() ? "" : " ") + answers[i].value("scene", "?");
    r.userId = answers[5]["fields"].value("user_Id", "");
    return r;
}

// The mask 077 covers the bits of group and others: 0600 passes, while 0644 leaves 044 and fails.
// A file that is missing counts as not private, so the callers check its existence with the same
// call.
bool Private(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && (st.st_mode & 077) == 0;
}

// One server serves the whole test, and a device is nothing but a data folder: "device" and
// "device3" are visited twice and must give the same id again, "device2" once and must give
// another.
TEST(KenoProcess, AgainstASharedServerGuestAndSocialPlayersReachTheGameScreenAndComeBackAsThemselves) {
    const auto dir = FreshDir("shared");
    ServerProcess server(KENO_SERVER_BINARY, dir / "server", {"--social-stand-in", "true"});
    // Nothing below can work without a port, so the test stops here and does not run into the time
    // limits of each session.
    ASSERT_GT(server.Port(), 0) << "keno-server did not report its port";
    const auto data = dir / "device";
    const std::vector<std::string> args{"--server", server.BaseUrl()};

    Visit first = GuestToGameScreen(args, data);
    EXPECT_EQ(first.scenes, "Splash MainMenu GamePlay");
    EXPECT_EQ(first.userId.size(), 24u) << "the service's own id";
    EXPECT_FALSE(fs::exists(data / "keno-server.db")) << "no built-in server with --server";
    EXPECT_TRUE(Private(data / "device-secret"));

    // The first process has ended, so the only link to its account is what it left in the data
    // folder.
    Visit again = GuestToGameScreen(args, data);
    EXPECT_EQ(again.scenes, "Splash MainMenu GamePlay");
    EXPECT_EQ(again.userId, first.userId);

    Visit otherDevice = GuestToGameScreen(args, dir / "device2");
    EXPECT_NE(otherDevice.userId, first.userId);

    // The social button signs in with the device's account at the server's stand-in provider.
    Visit social = GuestToGameScreen(args, dir / "device3", "Canvas/Login/SocialLogin");
    EXPECT_EQ(social.scenes, "Splash MainMenu GamePlay");
    EXPECT_TRUE(Private(dir / "device3" / "social-account"));
    // A second social run on the same folder must find the account that the first one left there.
    EXPECT_EQ(GuestToGameScreen(args, dir / "device3", "Canvas/Login/SocialLogin").userId, social.userId);
    EXPECT_NE(social.userId, otherDevice.userId);
    fs::remove_all(dir);
}

TEST(KenoProcess, WithoutAServerTheBuiltInOneServesAndKeepsItsStoreInTheDataFolder) {
    const auto dir = FreshDir("embedded");
    // With no --server and no --offline the program starts its own server and puts the store
    // beside the device's other files.
    Visit first = GuestToGameScreen({}, dir / "device");
    EXPECT_EQ(first.scenes, "Splash MainMenu GamePlay");
    EXPECT_EQ(first.userId.size(), 24u);
    EXPECT_TRUE(fs::exists(dir / "device" / "keno-server.db"));
    Visit again = GuestToGameScreen({}, dir / "device");
    EXPECT_EQ(again.userId, first.userId) << "the built-in server's store outlives the run";
    // The demo tournaments are seeded on the first run only.
    const std::string list = std::string(KENO_SERVER_BINARY) + " tournament list --db '" +
                             (dir / "device" / "keno-server.db").string() + "' 2>/dev/null";
    // popen goes through the shell, hence the quotes around the path. Both sessions have exited by
    // now, so the list shows what they left on disk.
    FILE* p = ::popen(list.c_str(), "r");
    ASSERT_NE(p, nullptr);
    int running = 0;
    char line[512];
    while (std::fgets(line, sizeof line, p))
        if (std::string(line).find(" running ") != std::string::npos) ++running;
    ::pclose(p);
    // Two runs have opened this store. Had the second seeded its tournaments again, the count
    // would be above 3.
    EXPECT_EQ(running, 3);
    EXPECT_TRUE(fs::exists(dir / "device" / "icons" / "free_roll.png"));
    fs::remove_all(dir);
}

TEST(KenoProcess, OfflineTheStandInsSignInAndNoServerOrSecretAppears) {
    const auto dir = FreshDir("offline");
    // Offline there is no web service: registration fails at once, on this machine.
    auto answers = RunKeno({"--offline"}, dir / "device",
                           {{{"cmd", "advance"}, {"seconds", 1}},
                            {{"cmd", "tap"}, {"path", "Canvas/Login/GuestLogin"}},
                            {{"cmd", "advance"}, {"seconds", 2}},
                            {{"cmd", "inspect"}, {"component", "UserData"}}});
    // The answers are indexed next; number 3 is the inspection of UserData, the last command of
    // the four.
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(answers[3]["fields"].value("user_Id", ""), "local-guest");
    EXPECT_FALSE(fs::exists(dir / "device" / "keno-server.db"));
    EXPECT_FALSE(fs::exists(dir / "device" / "device-secret"));
    fs::remove_all(dir);
}

/// One headless session driven command by command (the answers read with a bound); with no
/// server address, on its built-in server.
class LiveKeno {
public:
    // Starts keno with its standard input and output on two pipes: `in` carries the commands to
    // it, `out` its answers back, and its error output stays that of the test. If a pipe can't be
    // made, pid_ stays -1 and the destructor has nothing to end.
    LiveKeno(const std::string& server, const fs::path& dataDir) {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) return;
        pid_ = ::fork();
        // The child must close its copies of the parent's ends as well. With in[1] left open it
        // would hold its own input open, and closing to_ in the destructor would not give it an
        // end of input.
        if (pid_ == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            ::close(in[0]);
            ::close(in[1]);
            ::close(out[0]);
            ::close(out[1]);
            const std::string dir = dataDir.string();
            // The arguments of execl are fixed in the source and end in a null pointer with its
            // type spelled out, so the optional --server needs a call of its own. execl returns
            // only on failure; _exit then leaves without flushing buffers copied from the test
            // process.
            if (server.empty())
                ::execl(KENO_BINARY, KENO_BINARY, "--headless", "--seed", "5", "--data-dir", dir.c_str(),
                        static_cast<char*>(nullptr));
            else
                ::execl(KENO_BINARY, KENO_BINARY, "--headless", "--seed", "5", "--data-dir", dir.c_str(), "--server",
                        server.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        // The child's ends are closed here first: once out[1] is gone from this process, a read
        // reports the end of output when the session dies, where it would otherwise wait.
        to_ = in[1];
        from_ = out[0];
    }
    ~LiveKeno() {
        if (pid_ <= 0) return;
        ::close(to_);  // end of input ends the session
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // waitpid gives 0 while the session still runs, so this asks every 20 ms for up to 20
        // seconds before it kills. The answer pipe is closed only after the process has gone, so
        // its last output still has a reader.
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            ::poll(nullptr, 0, 20);
        }
        ::close(from_);
        // A killed session fails here because it did not exit by itself, and a program that could
        // not be started because it exited with 127.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Writes one command as a line and waits for one line back. The calls take turns, so the next
    // line is the answer to this command. A failed write, an ended session or 20 seconds without a
    // full line give a null json.
    json Send(const json& command) {
        const std::string line = command.dump() + "\n";
        if (::write(to_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return json();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (buffer_.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{from_, POLLIN, 0};
            // The short wait lets the loop look at its deadline again; a timeout and an
            // interrupted poll both just go round once more.
            if (::poll(&p, 1, 200) <= 0) continue;
            char buf[1 << 14];
            ssize_t n = ::read(from_, buf, sizeof buf);
            // Zero bytes mean that the session closed its output: no answer can come any more.
            if (n <= 0) break;
            buffer_.append(buf, static_cast<size_t>(n));
        }
        // A read may bring part of a line or more than one. Only the first line is taken, and the
        // rest stays in buffer_ for the next call. Text that is no JSON gives a discarded value
        // and no exception.
        const size_t end = buffer_.find('\n');
        if (end == std::string::npos) return json();
        json answer = json::parse(buffer_.substr(0, end), nullptr, false);
        buffer_.erase(0, end + 1);
        return answer;
    }
    // The same way as GuestToGameScreen, whose waits of 4 and 1.5 seconds are the 5.5 here. The
    // answers are dropped, since two of the taps may find nothing; the callers ask for the scene
    // afterwards.
    void ToGameScreen() {
        Send({{"cmd", "advance"}, {"seconds", 1}});
        Send({{"cmd", "tap"}, {"path", "Canvas/Login/GuestLogin"}});
        Send({{"cmd", "advance"}, {"seconds", 5.5}});
        Send({{"cmd", "tap"}, {"path", "Canvas/ProfilePanel/Image/Cancel"}});      // a new guest's invitation
        Send({{"cmd", "tap"}, {"path", "Canvas/DailyBonusPopUp/Image/Collect"}});  // the day's bonus first
        Send({{"cmd", "advance"}, {"seconds", 0.5}});
        Send({{"cmd", "tap"}, {"path", "Canvas/Play"}});
        Send({{"cmd", "advance"}, {"seconds", 1.5}});
    }
    // The fallback of -1 lies below the seeded 1,000,000, so a missing field can't pass for an
    // amount and keeps the waiting loop further down going.
    double Jackpot() {
        json a = Send({{"cmd", "inspect"}, {"component", "Jackpot"}});
        return a["fields"].value("jackpotWinAmt", -1.0);
    }

private:
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
    std::string buffer_;
};

TEST(KenoProcess, TwoRunningGamesShareTheJackpotLive) {
    const auto dir = FreshDir("jackpot");
    ServerProcess server(KENO_SERVER_BINARY, dir / "server", {"--social-stand-in", "true"});
    ASSERT_GT(server.Port(), 0);
    {
        // Destruction runs in reverse, so b ends before a. That order counts: b was forked while
        // a's pipe was open and carries a copy of its write end through exec, so a gets no end of
        // input from its own close while b's process holds that copy.
        LiveKeno a(server.BaseUrl(), dir / "a"), b(server.BaseUrl(), dir / "b");
        a.ToGameScreen();
        b.ToGameScreen();
        ASSERT_EQ(a.Send({{"cmd", "scene"}}).value("scene", ""), "GamePlay");
        ASSERT_EQ(b.Send({{"cmd", "scene"}}).value("scene", ""), "GamePlay");
        EXPECT_EQ(b.Jackpot(), 1000000.0) << "the server's seeded amount";

        // A lost game feeds the jackpot 5 % of its 5,000 bet. The server draws the balls, so a
        // game may be won first: its pop-up is closed and the next game played.
        for (const char* cell : {"Canvas/Board/Top/Cell 3", "Canvas/Board/Top/Cell 14", "Canvas/Board/Bottom/Cell 45",
                                 "Canvas/Board/Bottom/Cell 77"})
            a.Send({{"cmd", "tap"}, {"path", cell}});
        bool lost = false;
        // The loop ends with the first lost game, so exactly one feed has been made: 5 % of 5,000
        // is 250, and the jackpot must stand at 1,000,250.
        for (int game = 0; game < 25 && !lost; ++game) {
            a.Send({{"cmd", "tap"}, {"path", "Canvas/Controls/Start"}});
            a.Send({{"cmd", "advance"}, {"seconds", 8}});
            // The fallback of -1 keeps a missing field from counting as a loss.
            lost =
                a.Send({{"cmd", "inspect"}, {"component", "GamePlay"}})["fields"].value("lastWinAmount", -1.0) == 0.0;
            if (lost) break;
            for (const char* tier : {"basic", "big", "huge", "mega", "jackpot"}) {
                const json found = a.Send({{"cmd", "find"}, {"name", std::string("WinPopUp_") + tier}});
                for (const auto& path : found.value("paths", json::array())) a.Send({{"cmd", "tap"}, {"path", path}});
            }
            a.Send({{"cmd", "advance"}, {"seconds", 1}});
        }
        ASSERT_TRUE(lost) << "no lost game in 25";
        // Both games show the fed amount through their live listeners (events arrive in wall
        // time, so frames run until they have), the other one without reading again.
        auto shownBy = [](LiveKeno& game) {
            // Time limit of 10 real seconds, in steps of 0.1 seconds of game time. If nothing
            // arrives, the old amount is returned and the comparison below fails.
            double shown = game.Jackpot();
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (shown <= 1000000.0 && std::chrono::steady_clock::now() < deadline) {
                game.Send({{"cmd", "advance"}, {"seconds", 0.1}});
                shown = game.Jackpot();
            }
            return shown;
        };
        const double fed = shownBy(a);
        EXPECT_NEAR(fed, 1000250.0, 0.01);
        // Both show a number that came from the server, so they must agree exactly.
        EXPECT_EQ(shownBy(b), fed);
    }  // both sessions end here, before their folders go
    fs::remove_all(dir);
}

TEST(KenoProcess, FastAutoPlayOnTheBuiltInServerIsNeverToldToSlowDown) {
    const auto dir = FreshDir("fast-auto");
    {
        LiveKeno game("", dir / "device");
        game.ToGameScreen();
        ASSERT_EQ(game.Send({{"cmd", "scene"}}).value("scene", ""), "GamePlay");
        for (const char* cell : {"Canvas/Board/Top/Cell 3", "Canvas/Board/Top/Cell 14", "Canvas/Board/Bottom/Cell 45",
                                 "Canvas/Board/Bottom/Cell 77"})
            game.Send({{"cmd", "tap"}, {"path", cell}});
        // A press with no release: the button stays down while the next command lets 2.2 seconds
        // pass, which turns the auto play on.
        game.Send({{"cmd", "press"}, {"path", "Canvas/Controls/Start"}});
        game.Send({{"cmd", "advance"}, {"seconds", 2.2}});  // held: auto play
        // Without this check a press that did not start auto play would let the test pass with no
        // games played.
        ASSERT_TRUE(game.Send({{"cmd", "inspect"}, {"component", "GamePlay"}})["fields"].value("bAuto", false));
        game.Send({{"cmd", "logs"}});
        // Minutes of auto play in a few seconds of wall time: a credits write after every game
        // and a jackpot feed after every lost one, far more per second than a player makes.
        for (int i = 0; i < 150; ++i) game.Send({{"cmd", "advance"}, {"seconds", 1}});
        json logs = game.Send({{"cmd", "logs"}});
        size_t refused = 0;
        for (const auto& line : logs.value("lines", json::array())) {
            const std::string text = line.value("text", "");
            if (text.find("too_many_requests") != std::string::npos || text.find("not written") != std::string::npos) {
                ++refused;
                ADD_FAILURE() << text;
            }
            // Each refused line is a failure of its own; a flood of them is cut off after the
            // sixth.
            if (refused > 5) break;
        }
    }
    fs::remove_all(dir);
}

TEST(KenoProcess, AWrongCommandLineGetsItsOwnMessageAndStatusTwo) {
    const auto dir = FreshDir("options");
    // `says` may be just the start of the message. The values lie outside what each option takes:
    // the long seed is above the 64-bit maximum, "0x1920" has no width, and "nan" reads as a
    // number but is not in the range.
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--seed", "abc"}, "--seed wants a whole number from 0 to 18446744073709551615, not abc"},
        {{"--seed", "99999999999999999999999"}, "--seed wants a whole number"},
        {{"--seed", "-1"}, "--seed wants a whole number"},
        {{"--after", "x"}, "--after wants seconds of game time from 0 to 86400, not x"},
        {{"--after", "nan"}, "--after wants seconds"},
        {{"--size", "1080x"}, "--size wants WxH in pixels"},
        {{"--size", "0x1920"}, "--size wants WxH in pixels"},
        {{"--data-dir"}, "--data-dir needs a value"},
        {{"--server", "ftp://example.org/x"}, "--server wants an http(s) address"},
        {{"--offline", "--server", "http://127.0.0.1:1/keno2"}, "--offline and --server exclude each other"},
        {{"--scene", "Nowhere", "--offline"}, "unknown scene Nowhere (scenes: GamePlay, GamePlay_ipad, MainMenu, "},
        {{"--frobnicate"}, "unknown option --frobnicate"},
    };
    for (const auto& c : cases) {
        // The case's own options come last, so in the lone "--data-dir" case nothing follows the
        // option and it has no value to take.
        std::vector<std::string> args{"--headless", "--data-dir", (dir / "data").string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ProcessRun run = RunProgram(KENO_BINARY, args, "");
        SCOPED_TRACE(c.args.front());
        EXPECT_EQ(run.exitStatus, 2) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "") << "nothing runs";
    }
    fs::remove_all(dir);
}

TEST(KenoProcess, AServerAddressWithoutItsBasePathSaysWhatAnsweredAndWhatWasExpected) {
    const auto dir = FreshDir("base-path");
    ServerProcess server(KENO_SERVER_BINARY, dir / "server", {"--social-stand-in", "true"});
    ASSERT_GT(server.Port(), 0);
    // Origin() leaves out the base path, so the start-up request goes to /backend/config directly
    // under the host and gets a 404. The program then ends with status 2 before it answers the one
    // command it was given.
    ProcessRun run = RunHeadless(KENO_BINARY, {"--data-dir", (dir / "device").string(), "--server", server.Origin()},
                                 {{{"cmd", "scene"}}});
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_NE(run.err.find(server.Origin() + "/backend/config answered HTTP 404"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("expected keno-server's remote configuration there"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("/keno2"), std::string::npos) << "the hint shows a base path: " << run.err;
    EXPECT_TRUE(run.answers.empty());
    fs::remove_all(dir);
}

}  // namespace
