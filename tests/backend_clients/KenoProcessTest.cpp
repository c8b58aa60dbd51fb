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

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

fs::path FreshDir(const std::string& name) {
    auto dir = fs::temp_directory_path() / ("keno-process-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

/// The keno-server program on a free loopback port; stopped with SIGTERM.
class ServerProcess {
public:
    explicit ServerProcess(const fs::path& dir) {
        fs::create_directories(dir);
        int out[2];
        if (::pipe(out) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            const std::string db = (dir / "shared.db").string(), icons = (dir / "icons").string();
            ::execl(KENO_SERVER_BINARY, KENO_SERVER_BINARY, "--port", "0", "--db", db.c_str(), "--icons-dir",
                    icons.c_str(), "--access-log", "", "--social-stand-in", "true", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        // "listening PORT" once it accepts; read with a bound.
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{out[0], POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0) continue;
            char buf[256];
            ssize_t n = ::read(out[0], buf, sizeof buf);
            if (n <= 0) break;
            text.append(buf, static_cast<size_t>(n));
        }
        ::close(out[0]);
        if (std::sscanf(text.c_str(), "listening %d", &port_) != 1) port_ = 0;
    }
    ~ServerProcess() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            ::poll(nullptr, 0, 20);
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "keno-server stops cleanly on SIGTERM";
    }
    int Port() const { return port_; }
    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/keno2"; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

/// Runs one headless session with `args` and returns its answers (one per command).
std::vector<json> RunKeno(const std::string& args, const fs::path& dataDir, const std::vector<json>& commands) {
    const auto script = dataDir.parent_path() / (dataDir.filename().string() + ".jsonl");
    {
        std::ofstream out(script);
        for (const auto& c : commands) out << c.dump() << "\n";
    }
    const std::string cmd = std::string(KENO_BINARY) + " --headless --seed 5 --data-dir '" + dataDir.string() + "' " +
                            args + " < '" + script.string() + "'";
    FILE* p = ::popen(cmd.c_str(), "r");
    std::vector<json> answers;
    if (!p) return answers;
    char buf[1 << 16];
    std::string line;
    while (std::fgets(buf, sizeof buf, p)) {
        line += buf;
        if (!line.empty() && line.back() == '\n') {
            answers.push_back(json::parse(line, nullptr, false));
            line.clear();
        }
    }
    EXPECT_EQ(::pclose(p), 0) << cmd;
    fs::remove(script);
    return answers;
}

/// Start-up, guest sign-in, main menu, game screen; returns the player's id (empty offline).
struct Visit {
    std::string scenes;  // the scene after each step, joined by ' '
    std::string userId;
};
Visit GuestToGameScreen(const std::string& args, const fs::path& dataDir,
                        const std::string& button = "Canvas/Login/GuestLogin") {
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
    if (answers.size() != cmds.size()) {
        ADD_FAILURE() << "a session answered " << answers.size() << " of " << cmds.size() << " commands";
        return r;
    }
    for (size_t i : {0u, 4u, 12u}) r.scenes += (r.scenes.empty() ? "" : " ") + answers[i].value("scene", "?");
    r.userId = answers[5]["fields"].value("user_Id", "");
    return r;
}

bool Private(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && (st.st_mode & 077) == 0;
}

TEST(KenoProcess, AgainstASharedServerGuestAndSocialPlayersReachTheGameScreenAndComeBackAsThemselves) {
    const auto dir = FreshDir("shared");
    ServerProcess server(dir / "server");
    ASSERT_GT(server.Port(), 0) << "keno-server did not report its port";
    const auto data = dir / "device";
    const std::string args = "--server " + server.BaseUrl();

    Visit first = GuestToGameScreen(args, data);
    EXPECT_EQ(first.scenes, "Splash MainMenu GamePlay");
    EXPECT_EQ(first.userId.size(), 24u) << "the service's own id";
    EXPECT_FALSE(fs::exists(data / "keno-server.db")) << "no built-in server with --server";
    EXPECT_TRUE(Private(data / "device-secret"));

    Visit again = GuestToGameScreen(args, data);
    EXPECT_EQ(again.scenes, "Splash MainMenu GamePlay");
    EXPECT_EQ(again.userId, first.userId);

    Visit otherDevice = GuestToGameScreen(args, dir / "device2");
    EXPECT_NE(otherDevice.userId, first.userId);

    // The social button signs in with the device's account at the server's stand-in provider.
    Visit social = GuestToGameScreen(args, dir / "device3", "Canvas/Login/SocialLogin");
    EXPECT_EQ(social.scenes, "Splash MainMenu GamePlay");
    EXPECT_TRUE(Private(dir / "device3" / "social-account"));
    EXPECT_EQ(GuestToGameScreen(args, dir / "device3", "Canvas/Login/SocialLogin").userId, social.userId);
    EXPECT_NE(social.userId, otherDevice.userId);
    fs::remove_all(dir);
}

TEST(KenoProcess, WithoutAServerTheBuiltInOneServesAndKeepsItsStoreInTheDataFolder) {
    const auto dir = FreshDir("embedded");
    Visit first = GuestToGameScreen("", dir / "device");
    EXPECT_EQ(first.scenes, "Splash MainMenu GamePlay");
    EXPECT_EQ(first.userId.size(), 24u);
    EXPECT_TRUE(fs::exists(dir / "device" / "keno-server.db"));
    Visit again = GuestToGameScreen("", dir / "device");
    EXPECT_EQ(again.userId, first.userId) << "the built-in server's store outlives the run";
    // The demo tournaments are seeded on the first run only.
    const std::string list = std::string(KENO_SERVER_BINARY) + " tournament list --db '" +
                             (dir / "device" / "keno-server.db").string() + "' 2>/dev/null";
    FILE* p = ::popen(list.c_str(), "r");
    ASSERT_NE(p, nullptr);
    int running = 0;
    char line[512];
    while (std::fgets(line, sizeof line, p))
        if (std::string(line).find(" running ") != std::string::npos) ++running;
    ::pclose(p);
    EXPECT_EQ(running, 3);
    EXPECT_TRUE(fs::exists(dir / "device" / "icons" / "free_roll.png"));
    fs::remove_all(dir);
}

TEST(KenoProcess, OfflineTheStandInsSignInAndNoServerOrSecretAppears) {
    const auto dir = FreshDir("offline");
    // Offline there is no web service: registration fails at once, on this machine.
    auto answers = RunKeno("--offline", dir / "device",
                           {{{"cmd", "advance"}, {"seconds", 1}},
                            {{"cmd", "tap"}, {"path", "Canvas/Login/GuestLogin"}},
                            {{"cmd", "advance"}, {"seconds", 2}},
                            {{"cmd", "inspect"}, {"component", "UserData"}}});
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(answers[3]["fields"].value("user_Id", ""), "local-guest");
    EXPECT_FALSE(fs::exists(dir / "device" / "keno-server.db"));
    EXPECT_FALSE(fs::exists(dir / "device" / "device-secret"));
    fs::remove_all(dir);
}

/// One headless session driven command by command (the answers read with a bound).
class LiveKeno {
public:
    LiveKeno(const std::string& server, const fs::path& dataDir) {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            ::close(in[0]);
            ::close(in[1]);
            ::close(out[0]);
            ::close(out[1]);
            const std::string dir = dataDir.string();
            ::execl(KENO_BINARY, KENO_BINARY, "--headless", "--seed", "5", "--data-dir", dir.c_str(), "--server",
                    server.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        to_ = in[1];
        from_ = out[0];
    }
    ~LiveKeno() {
        if (pid_ <= 0) return;
        ::close(to_);  // end of input ends the session
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            ::poll(nullptr, 0, 20);
        }
        ::close(from_);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    json Send(const json& command) {
        const std::string line = command.dump() + "\n";
        if (::write(to_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return json();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (buffer_.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{from_, POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0) continue;
            char buf[1 << 14];
            ssize_t n = ::read(from_, buf, sizeof buf);
            if (n <= 0) break;
            buffer_.append(buf, static_cast<size_t>(n));
        }
        const size_t end = buffer_.find('\n');
        if (end == std::string::npos) return json();
        json answer = json::parse(buffer_.substr(0, end), nullptr, false);
        buffer_.erase(0, end + 1);
        return answer;
    }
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
    ServerProcess server(dir / "server");
    ASSERT_GT(server.Port(), 0);
    {
        LiveKeno a(server.BaseUrl(), dir / "a"), b(server.BaseUrl(), dir / "b");
        a.ToGameScreen();
        b.ToGameScreen();
        ASSERT_EQ(a.Send({{"cmd", "scene"}}).value("scene", ""), "GamePlay");
        ASSERT_EQ(b.Send({{"cmd", "scene"}}).value("scene", ""), "GamePlay");
        EXPECT_EQ(b.Jackpot(), 1000000.0) << "the server's seeded amount";

        // With this seed the game on these four numbers is a loss: 5 % of the 5,000 bet feeds the jackpot.
        for (const char* cell : {"Canvas/Board/Top/Cell 3", "Canvas/Board/Top/Cell 14", "Canvas/Board/Bottom/Cell 45",
                                 "Canvas/Board/Bottom/Cell 77"})
            a.Send({{"cmd", "tap"}, {"path", cell}});
        a.Send({{"cmd", "tap"}, {"path", "Canvas/Controls/Start"}});
        a.Send({{"cmd", "advance"}, {"seconds", 8}});
        ASSERT_EQ(a.Send({{"cmd", "inspect"}, {"component", "GamePlay"}})["fields"].value("lastWinAmount", -1.0), 0.0);
        // Both games show the fed amount through their live listeners (events arrive in wall
        // time, so frames run until they have), the other one without reading again.
        auto shownBy = [](LiveKeno& game) {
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
        EXPECT_EQ(shownBy(b), fed);
    }  // both sessions end here, before their folders go
    fs::remove_all(dir);
}

TEST(KenoProcess, AServerAddressThatIsNotOneIsRefused) {
    const auto dir = FreshDir("bad");
    const std::string cmd = std::string(KENO_BINARY) + " --headless --data-dir '" + dir.string() +
                            "' --server ftp://example.org/x < /dev/null > /dev/null 2>&1";
    const int status = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    fs::remove_all(dir);
}

}  // namespace
