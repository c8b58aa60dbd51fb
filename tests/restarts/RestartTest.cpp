// `keno --headless` killed with SIGKILL at random moments of auto play and started again, on
// its built-in server and on a shared keno-server (20 kills each): after every restart the
// credits are what the local store held when the game died, in the game, in its store and in
// the cloud profile.
// Then two devices of one social player, and the social log-in remembered across runs.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

fs::path FreshDir(const std::string& name) {
    auto dir = fs::temp_directory_path() / ("keno-restart-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

/// Reads one line from `fd` into `buffer` within `seconds`; nothing on a timeout or an end.
std::optional<std::string> ReadLine(int fd, std::string& buffer, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (buffer.find('\n') == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buf[1 << 14];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return std::nullopt;
        buffer.append(buf, static_cast<size_t>(n));
    }
    const size_t end = buffer.find('\n');
    std::string line = buffer.substr(0, end);
    buffer.erase(0, end + 1);
    return line;
}

/// The keno-server program on a free loopback port over `db`.
class ServerProcess {
public:
    ServerProcess(const fs::path& db, const fs::path& icons) {
        int out[2];
        if (::pipe(out) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            ::execl(KENO_SERVER_BINARY, KENO_SERVER_BINARY, "--port", "0", "--db", db.c_str(), "--icons-dir",
                    icons.c_str(), "--access-log", "", "--social-stand-in", "true",
                    // auto play on a simulated clock writes far faster than a player
                    "--max-writes-per-second", "100000", "--jackpot-feeds-per-second", "100000",
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        std::string buffer;
        auto line = ReadLine(out[0], buffer, 20);  // "listening PORT" once it accepts
        ::close(out[0]);
        if (!line || std::sscanf(line->c_str(), "listening %d", &port_) != 1) port_ = 0;
    }
    ~ServerProcess() { Stop(); }
    void Stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    int Port() const { return port_; }
    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/keno2"; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

/// A loopback proxy in front of keno-server that can hold the game's next write of the player's
/// state: before the service gets it, or after the service has stored it but before the game
/// hears back. The game waits for every reply before its next frame, so a held write is exactly
/// the moment a write is unanswered.
class HoldingProxy {
public:
    enum class Hold { Request, Reply };

    explicit HoldingProxy(int upstreamPort) : upstream_(upstreamPort) {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, 64) != 0) return;
        socklen_t len = sizeof a;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        if (::pipe(wake_) != 0) return;
        thread_ = std::thread([this] { Run(); });
    }
    ~HoldingProxy() {
        stop_ = true;
        [[maybe_unused]] ssize_t woken = ::write(wake_[1], "x", 1);  // ends the poll at once
        if (thread_.joinable()) thread_.join();
        for (auto& c : links_) {
            ::close(c.client);
            ::close(c.server);
        }
        ::close(listen_);
        ::close(wake_[0]);
        ::close(wake_[1]);
    }
    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/keno2"; }

    /// Holds the next write under "users/" from now on.
    void Arm(Hold how) {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = false;
        how_ = how;
        armed_ = true;
    }
    /// True once a write is held (bounded wait).
    bool WaitUntilHeld() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [this] { return held_; });
    }
    /// Stops holding: whatever was held goes nowhere (its connection is closed).
    void Release() {
        std::lock_guard<std::mutex> lock(mutex_);
        armed_ = false;
        held_ = false;
        dropHeld_ = true;
    }

private:
    struct Link {
        int client, server;
        bool holdRequests = false, holdReplies = false;
    };

    void Run() {
        while (!stop_) {
            std::vector<pollfd> fds{{listen_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            for (auto& l : links_) {
                fds.push_back({l.client, POLLIN, 0});
                fds.push_back({l.server, POLLIN, 0});
            }
            if (::poll(fds.data(), fds.size(), 200) <= 0) continue;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (dropHeld_) {
                    dropHeld_ = false;
                    for (auto& l : links_)
                        if (l.holdRequests || l.holdReplies) {
                            ::close(l.client);
                            ::close(l.server);
                            l.client = l.server = -1;
                        }
                    std::erase_if(links_, [](const Link& l) { return l.client < 0; });
                    continue;
                }
            }
            if (fds[0].revents & POLLIN) Accept();
            std::vector<size_t> closed;
            for (size_t i = 0; i < links_.size(); ++i) {
                Link& l = links_[i];
                if ((fds[2 + 2 * i].revents & (POLLIN | POLLHUP)) && !Pass(l, true))
                    closed.push_back(i);
                else if ((fds[3 + 2 * i].revents & (POLLIN | POLLHUP)) && !Pass(l, false))
                    closed.push_back(i);
            }
            for (auto it = closed.rbegin(); it != closed.rend(); ++it) {
                ::close(links_[*it].client);
                ::close(links_[*it].server);
                links_.erase(links_.begin() + static_cast<long>(*it));
            }
        }
    }
    void Accept() {
        int c = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) return;
        int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(upstream_));
        if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(c);
            ::close(s);
            return;
        }
        links_.push_back({c, s});
    }
    /// Moves what arrived on one side to the other; false when the link is over.
    bool Pass(Link& l, bool fromClient) {
        char buf[1 << 16];
        ssize_t n = ::read(fromClient ? l.client : l.server, buf, sizeof buf);
        if (n <= 0) return false;
        std::string chunk(buf, static_cast<size_t>(n));
        if (fromClient) {
            std::lock_guard<std::mutex> lock(mutex_);
            if (armed_ && !held_ && chunk.rfind("PUT ", 0) == 0 &&
                chunk.find("/backend/db/users/") != std::string::npos) {
                held_ = true;
                armed_ = false;
                (how_ == Hold::Request ? l.holdRequests : l.holdReplies) = true;
                changed_.notify_all();
            }
            if (l.holdRequests) return true;
        } else if (l.holdReplies) {
            return true;
        }
        return ::write(fromClient ? l.server : l.client, chunk.data(), chunk.size()) == n;
    }

    int upstream_, port_ = 0, listen_ = -1, wake_[2] = {-1, -1};
    std::vector<Link> links_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    bool armed_ = false, held_ = false, dropHeld_ = false;
    Hold how_ = Hold::Request;
};

/// One headless session driven command by command; it can be killed at any moment.
class LiveKeno {
public:
    LiveKeno(const fs::path& dataDir, const std::string& server, int seed) {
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
            const std::string dir = dataDir.string(), s = std::to_string(seed);
            if (server.empty())
                ::execl(KENO_BINARY, KENO_BINARY, "--headless", "--seed", s.c_str(), "--data-dir", dir.c_str(),
                        static_cast<char*>(nullptr));
            else
                ::execl(KENO_BINARY, KENO_BINARY, "--headless", "--seed", s.c_str(), "--data-dir", dir.c_str(),
                        "--server", server.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        to_ = in[1];
        from_ = out[0];
    }
    ~LiveKeno() {
        if (pid_ > 0) {
            ::close(to_);  // the end of input ends the session
            int status = 0;
            ::waitpid(pid_, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the session ends cleanly";
        }
        if (from_ >= 0) ::close(from_);
    }
    /// Writes a command without waiting for its answer.
    bool Queue(const json& command) {
        const std::string line = command.dump() + "\n";
        return ::write(to_, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    }
    /// The next answer (null when none comes within 20 s).
    json Answer() {
        auto line = ReadLine(from_, buffer_, 20);
        return line ? json::parse(*line, nullptr, false) : json();
    }
    json Send(const json& command) { return Queue(command) ? Answer() : json(); }
    json Fields(const std::string& component) { return Send({{"cmd", "inspect"}, {"component", component}})["fields"]; }
    void Kill() {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        ::close(to_);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
    std::string buffer_;
};

/// The local store as the game left it on disk.
json StoredPrefs(const fs::path& dataDir) {
    std::ifstream in(dataDir / "prefs.json");
    std::stringstream ss;
    ss << in.rdbuf();
    json doc = json::parse(ss.str(), nullptr, false);
    return doc.is_object() && doc.contains("values") ? doc["values"] : json();
}

std::optional<double> StoredCredits(const fs::path& dataDir) {
    json v = StoredPrefs(dataDir);
    if (!v.is_object() || !v.contains("coin") || !v["coin"].contains("text")) return std::nullopt;
    try {
        return std::stod(v["coin"]["text"].get<std::string>());
    } catch (...) {
        return std::nullopt;
    }
}

/// A value of the cloud profile, read from the service's own store.
std::optional<json> CloudValue(const fs::path& db, const std::string& path) {
    sqlite3* h = nullptr;
    std::optional<json> out;
    if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(h, 5000);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(h, "SELECT value FROM db_nodes WHERE path = ?1 AND present = 1", -1, &st, nullptr) ==
            SQLITE_OK) {
            sqlite3_bind_text(st, 1, path.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0))
                out = json::parse(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), nullptr, false);
            sqlite3_finalize(st);
        }
    }
    sqlite3_close(h);
    return out;
}

size_t PendingCloudWrites(LiveKeno& game) {
    json v = game.Send({{"cmd", "prefs"}, {"key", "CloudWriteJournal"}})["value"];
    if (!v.is_string()) return 0;
    json j = json::parse(v.get<std::string>(), nullptr, false);
    return j.is_object() && j.contains("pending") ? j["pending"].size() : 0;
}

const char* const kCells[] = {"Canvas/Board/Top/Cell 3", "Canvas/Board/Top/Cell 14", "Canvas/Board/Bottom/Cell 45",
                              "Canvas/Board/Bottom/Cell 77"};

/// Restarts the game over and over, killing it during auto play each time.
void KillDuringAutoPlay(const fs::path& dataDir, const std::string& server, const fs::path& cloudDb, int kills,
                        uint32_t seed, HoldingProxy* proxy = nullptr) {
    std::mt19937 random(seed);
    std::optional<double> expected;  // what the store held when the game died
    int unansweredAtKill = 0, cloudBehindAtKill = 0;
    for (int run = 0; run <= kills; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        LiveKeno game(dataDir, server, run + 1);
        game.Send({{"cmd", "advance"}, {"seconds", 1}});
        ASSERT_TRUE(game.Send({{"cmd", "tap"}, {"path", "Canvas/Login/GuestLogin"}}).value("reached", false));
        game.Send({{"cmd", "advance"}, {"seconds", 0.5}});  // sign-in, pending writes, profile merged
        const std::string uid = game.Fields("UserData").value("user_Id", "");
        ASSERT_EQ(uid.size(), 24u);
        if (expected) {
            EXPECT_EQ(game.Fields("GameController").value("coins", -1.0), *expected) << "in the game";
            EXPECT_EQ(StoredCredits(dataDir), expected) << "in the local store";
            EXPECT_EQ(PendingCloudWrites(game), 0u) << "every write answered";
            auto cloud = CloudValue(cloudDb, "users/" + uid + "/credits");
            ASSERT_TRUE(cloud && cloud->is_number());
            EXPECT_EQ(cloud->get<double>(), *expected) << "in the cloud profile";
        }
        if (run == kills) break;

        game.Send({{"cmd", "advance"}, {"seconds", 4}});
        ASSERT_EQ(game.Send({{"cmd", "scene"}}).value("scene", ""), "MainMenu");
        game.Send({{"cmd", "advance"}, {"seconds", 1.5}});
        game.Send({{"cmd", "tap"}, {"path", "Canvas/ProfilePanel/Image/Cancel"}});      // a new guest's invitation
        game.Send({{"cmd", "tap"}, {"path", "Canvas/DailyBonusPopUp/Image/Collect"}});  // the first visit of a day
        game.Send({{"cmd", "advance"}, {"seconds", 0.5}});
        game.Send({{"cmd", "tap"}, {"path", "Canvas/Play"}});
        game.Send({{"cmd", "advance"}, {"seconds", 1.5}});  // past the reload of the saved spots
        ASSERT_EQ(game.Send({{"cmd", "scene"}}).value("scene", ""), "GamePlay");
        if (game.Fields("GamePlay").value("userCellSelectionCount", 0) == 0)
            for (const char* cell : kCells) game.Send({{"cmd", "tap"}, {"path", cell}});
        game.Send({{"cmd", "press"}, {"path", "Canvas/Controls/Start"}});
        game.Send({{"cmd", "advance"}, {"seconds", 2.2}});  // held: auto play
        ASSERT_TRUE(game.Fields("GamePlay").value("bAuto", false));

        // Steps of random length are queued; the game dies while it works through them, after
        // a random number of answers, or, through the proxy, while a write of its state is
        // held before or after the service stored it.
        const int steps = 60, answers = std::uniform_int_distribution<int>(2, 40)(random);
        std::uniform_real_distribution<double> length(0.02, 0.8);
        for (int i = 0; i < steps; ++i) game.Queue({{"cmd", "advance"}, {"seconds", length(random)}});
        if (proxy && run % 3 != 2) {
            for (int i = 0; i < answers / 4; ++i) ASSERT_FALSE(game.Answer().is_null());
            proxy->Arm(run % 3 == 0 ? HoldingProxy::Hold::Request : HoldingProxy::Hold::Reply);
            ASSERT_TRUE(proxy->WaitUntilHeld());
            game.Kill();
            proxy->Release();
        } else {
            for (int i = 0; i < answers; ++i) ASSERT_FALSE(game.Answer().is_null());
            game.Kill();
        }

        expected = StoredCredits(dataDir);
        ASSERT_TRUE(expected.has_value()) << "the store is whole after the kill";
        json prefs = StoredPrefs(dataDir);
        if (prefs.contains("CloudWriteJournal")) {
            json j = json::parse(prefs["CloudWriteJournal"].value("text", "{}"), nullptr, false);
            if (j.is_object() && !j.value("pending", json::array()).empty()) ++unansweredAtKill;
        }
        auto cloud = CloudValue(cloudDb, "users/" + uid + "/credits");
        if (!cloud || !cloud->is_number() || cloud->get<double>() != *expected) ++cloudBehindAtKill;
    }
    // How often a kill left work for the restart (they vary from run to run).
    std::printf("%d kills: %d left unanswered writes in the journal, %d left the cloud behind the store\n", kills,
                unansweredAtKill, cloudBehindAtKill);
}

TEST(Restart, KilledDuringAutoPlayOnTheBuiltInServerTheCreditsComeBackAsStoredLocallyAndInTheCloud) {
    const auto dir = FreshDir("builtin");
    KillDuringAutoPlay(dir / "device", "", dir / "device" / "keno-server.db", 20, 1801);
    fs::remove_all(dir);
}

TEST(Restart, KilledDuringAutoPlayOnASharedServerTheCreditsComeBackAsStoredLocallyAndInTheCloud) {
    const auto dir = FreshDir("shared");
    fs::create_directories(dir / "server");
    {
        ServerProcess server(dir / "server" / "shared.db", dir / "server" / "icons");
        ASSERT_GT(server.Port(), 0) << "keno-server did not report its port";
        HoldingProxy proxy(server.Port());
        KillDuringAutoPlay(dir / "device", proxy.BaseUrl(), dir / "server" / "shared.db", 20, 1802, &proxy);
    }
    fs::remove_all(dir);
}

}  // namespace

namespace {

/// Start-up to the main menu through `button`; with no button, a resumed log-in.
void ToMainMenu(LiveKeno& game, const char* button) {
    game.Send({{"cmd", "advance"}, {"seconds", 1}});
    if (button) game.Send({{"cmd", "tap"}, {"path", button}});
    game.Send({{"cmd", "advance"}, {"seconds", 4}});
    game.Send({{"cmd", "advance"}, {"seconds", 1.5}});
    game.Send({{"cmd", "tap"}, {"path", "Canvas/ProfilePanel/Image/Cancel"}});  // a new guest's invitation
    game.Send({{"cmd", "tap"}, {"path", "Canvas/DailyBonusPopUp/Image/Collect"}});
    game.Send({{"cmd", "advance"}, {"seconds", 0.5}});
}

void ToGameScreen(LiveKeno& game) {
    game.Send({{"cmd", "tap"}, {"path", "Canvas/Play"}});
    game.Send({{"cmd", "advance"}, {"seconds", 1.5}});
    if (game.Fields("GamePlay").value("userCellSelectionCount", 0) == 0)
        for (const char* cell : kCells) game.Send({{"cmd", "tap"}, {"path", cell}});
}

std::string Logs(LiveKeno& game) {
    std::string all;
    json answer = game.Send({{"cmd", "logs"}});
    for (const json& l : answer["lines"]) all += l.value("text", "") + "\n";
    if (all.empty()) all = answer.dump();
    return all;
}

TEST(Restart, ASecondDeviceOfTheSocialPlayerTakesTheProfileAndTheFirstDevicesOldWriteDoesNotOverwriteIt) {
    const auto dir = FreshDir("devices");
    fs::create_directories(dir / "server");
    ServerProcess server(dir / "server" / "shared.db", dir / "server" / "icons");
    ASSERT_GT(server.Port(), 0);
    HoldingProxy proxy(server.Port());
    const fs::path cloudDb = dir / "server" / "shared.db", a = dir / "a", b = dir / "b";
    std::string uid;
    double unsent = 0;
    {
        // The first device signs in with the social button and dies while the service has not
        // yet had the write of its next bet.
        LiveKeno first(a, proxy.BaseUrl(), 1);
        ToMainMenu(first, "Canvas/Login/SocialLogin");
        ASSERT_EQ(first.Send({{"cmd", "scene"}}).value("scene", ""), "MainMenu");
        uid = first.Fields("UserData").value("user_Id", "");
        ToGameScreen(first);
        proxy.Arm(HoldingProxy::Hold::Request);
        first.Queue({{"cmd", "tap"}, {"path", "Canvas/Controls/Start"}});
        ASSERT_TRUE(proxy.WaitUntilHeld());
        first.Kill();
        proxy.Release();
        unsent = StoredCredits(a).value_or(-1);
        ASSERT_NE(CloudValue(cloudDb, "users/" + uid + "/credits"), json(unsent)) << "the bet never reached the cloud";
    }
    double second = 0;
    {
        // A second device of the same social account takes the cloud profile and plays on.
        fs::create_directories(b);
        fs::copy_file(a / "social-account", b / "social-account");
        LiveKeno other(b, proxy.BaseUrl(), 2);
        ToMainMenu(other, "Canvas/Login/SocialLogin");
        ASSERT_EQ(other.Fields("UserData").value("user_Id", ""), uid);
        EXPECT_EQ(json(other.Fields("GameController").value("coins", -1.0)),
                  CloudValue(cloudDb, "users/" + uid + "/credits"));
        ToGameScreen(other);
        for (int game = 0; game < 5 && (second == 0 || second == unsent); ++game) {
            other.Send({{"cmd", "tap"}, {"path", "Canvas/Controls/Start"}});
            other.Send({{"cmd", "advance"}, {"seconds", 8}});
            other.Send({{"cmd", "tap"}, {"path", "Canvas/WinPopUps"}});  // a win's pop-up, if any
            second = other.Fields("GameController").value("coins", -1.0);
        }
        ASSERT_NE(second, unsent);
        EXPECT_EQ(CloudValue(cloudDb, "users/" + uid + "/credits"), json(second));
    }
    {
        // The first device comes back signed in (no sign-in view): its old write goes out and
        // is refused, and it takes the second device's newer credits.
        LiveKeno first(a, proxy.BaseUrl(), 3);
        first.Send({{"cmd", "advance"}, {"seconds", 1}});
        EXPECT_FALSE(first.Fields("Splash").value("signInView", true)) << "the social log-in is resumed";
        first.Send({{"cmd", "advance"}, {"seconds", 0.5}});
        EXPECT_EQ(first.Fields("GameController").value("coins", -1.0), second);
        EXPECT_EQ(StoredCredits(a), second);
        EXPECT_EQ(CloudValue(cloudDb, "users/" + uid + "/credits"), json(second));
        const std::string logs = Logs(first);
        EXPECT_NE(logs.find("another device changed it"), std::string::npos) << logs;
        first.Send({{"cmd", "advance"}, {"seconds", 4}});
        ASSERT_EQ(first.Send({{"cmd", "scene"}}).value("scene", ""), "MainMenu");

        // Signing out forgets the log-in: the start-up shows the sign-in view, now and next run.
        first.Send({{"cmd", "advance"}, {"seconds", 2}});
        ASSERT_TRUE(first.Send({{"cmd", "tap"}, {"path", "Canvas/SignOut"}}).value("reached", false));
        first.Send({{"cmd", "advance"}, {"seconds", 1}});
        EXPECT_TRUE(first.Fields("Splash").value("signInView", false));
        EXPECT_FALSE(fs::exists(a / "social-session"));
    }
    {
        LiveKeno first(a, proxy.BaseUrl(), 4);
        first.Send({{"cmd", "advance"}, {"seconds", 1}});
        EXPECT_EQ(first.Send({{"cmd", "scene"}}).value("scene", ""), "Splash");
        EXPECT_TRUE(first.Fields("Splash").value("signInView", false));
    }
    fs::remove_all(dir);
}

}  // namespace
