// The bonus games in the real `keno --headless`, driven command by command: a whole visit
// (a win, the "Double" offer, two right calls, collect; a lost call later; the achievements
// list), and a stake held across a killed process that the next process gives back once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/Random.h"

using nlohmann::json;

namespace {

/// One `keno --headless` process and its command line of JSON answers.
class Keno {
public:
    Keno(const std::filesystem::path& dataDir, uint64_t seed) {
        int toChild[2], fromChild[2];
        EXPECT_EQ(::pipe(toChild), 0);
        EXPECT_EQ(::pipe(fromChild), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(toChild[0], 0);
            ::dup2(fromChild[1], 1);
            if (FILE* null = std::fopen("/dev/null", "w")) ::dup2(fileno(null), 2);
            ::close(toChild[1]);
            ::close(fromChild[0]);
            const std::string seedText = std::to_string(seed), dir = dataDir.string();
            ::execl(KENO_BINARY, KENO_BINARY, "--headless", "--offline", "--scene", "GamePlay", "--seed",
                    seedText.c_str(), "--data-dir", dir.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        in_ = ::fdopen(toChild[1], "w");
        out_ = ::fdopen(fromChild[0], "r");
    }
    ~Keno() {
        if (pid_ > 0) Quit();
    }
    json Send(const json& command) {
        std::fprintf(in_, "%s\n", command.dump().c_str());
        std::fflush(in_);
        std::string line;
        char buf[1 << 16];
        while (std::fgets(buf, sizeof buf, out_)) {
            line += buf;
            if (!line.empty() && line.back() == '\n') break;
        }
        return line.empty() ? json{{"ok", false}, {"error", "no answer"}} : json::parse(line);
    }
    json Fields(const std::string& component) { return Send({{"cmd", "inspect"}, {"component", component}})["fields"]; }
    double Coins() { return Fields("GameController")["coins"].get<double>(); }
    void Advance(double s) { Send({{"cmd", "advance"}, {"seconds", s}}); }
    bool Tap(const std::string& path) {
        json a = Send({{"cmd", "tap"}, {"path", path}});
        if (!a.value("reached", false)) std::fprintf(stderr, "tap %s: %s\n", path.c_str(), a.dump().c_str());
        return a.value("reached", false);
    }
    json Query(const std::string& path) { return Send({{"cmd", "query"}, {"path", path}})["object"]; }
    std::vector<std::string> Children(const std::string& path) {
        json o = Query(path);
        return o.is_object() ? o["children"].get<std::vector<std::string>>() : std::vector<std::string>{};
    }
    /// The direct child of the canvas whose name starts with `prefix` ("" when there is none).
    std::string CanvasChild(const std::string& prefix) {
        for (const auto& n : Children("Canvas"))
            if (n.rfind(prefix, 0) == 0) return "Canvas/" + n;
        return "";
    }
    /// Dies at once, as a crash or a kill would: nothing is saved on the way out.
    void Kill() {
        ::kill(pid_, SIGKILL);
        Reap();
    }
    int Quit() {
        Send({{"cmd", "quit"}});
        return Reap();
    }

private:
    int Reap() {
        std::fclose(in_);
        std::fclose(out_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }
    pid_t pid_ = -1;
    FILE* in_ = nullptr;
    FILE* out_ = nullptr;
};

std::filesystem::path FreshDir(const std::string& name) {
    auto dir = std::filesystem::temp_directory_path() / ("keno-bonus-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // A returning player with credits to play on, ten saved spots, the tutorial seen, two wins so far (the next one
    // brings the offer) and bonus games switched on.
    std::ofstream(dir / "prefs.json")
        << R"({"format":1,"values":{"IsSpeedTutorialShowed":{"int":1},"MiniGamePlay":{"int":1},"coin":{"text":"5000000"},)"
        << R"("TotalGamesWinCoun":{"int":2},"SavedNumbers":{"text":"7,19,23,34,42,55,61,78,12,66"}}})";
    return dir;
}

/// Plays games until a win pop-up offers "Double"; its stake is then the game's last win.
std::string PlayUntilOffered(Keno& k, double& stake) {
    for (int game = 0; game < 150; ++game) {
        EXPECT_TRUE(k.Tap("Canvas/Controls/Start"));
        k.Advance(4.2);
        const std::string popup = k.CanvasChild("WinPopUp_");
        if (!popup.empty() && k.Query(popup + "/Image/Double")["active"].get<bool>()) {
            stake = k.Fields("GamePlay")["lastWinAmount"].get<double>();
            return popup + "/Image/Double";
        }
        k.Advance(4.5);  // the pop-up (if any) closes by itself, the controls come back
    }
    ADD_FAILURE() << "no bonus offer in 150 games";
    return "";
}

/// The button of a right (or wrong) call on the open panel.
std::string CallButton(Keno& k, const std::string& panel, bool right, uint64_t& seed) {
    const std::string body = panel + "/Image/";
    if (panel.ends_with("DoubleOrNothing")) {
        // The ball is drawn at the call from the game's random source: seed it, and draw the
        // same number here from the same seed.
        k.Send({{"cmd", "seed"}, {"seed", ++seed}});
        Random::Seed(seed);
        const bool even = Random::Range(1, 99) % 2 == 0;
        return body + (even == right ? "Even" : "Odd");
    }
    if (panel.ends_with("DoubleNothing_Coin")) {
        const bool heads = k.Fields("DoubleNothing_Coin")["bHead"].get<bool>();
        return body + (heads == right ? "Heads" : "Tails");
    }
    json f = k.Fields("DoubleNothingCard");
    const bool leftHigher =
        std::stoi(f["leftCardSprite"].get<std::string>()) > std::stoi(f["rightCardSprite"].get<std::string>());
    return body + (leftHigher == right ? "LeftCard" : "RightCard");
}

std::string OpenPanel(Keno& k) {
    for (const char* name : {"DoubleOrNothing", "DoubleNothing_Coin", "DoubleNothingCard"})
        if (std::string p = k.CanvasChild(name); !p.empty()) return p;
    return "";
}

TEST(BonusProcess, AVisitTwoRightCallsThenALossAndTheAchievementsList) {
    const auto dir = FreshDir("visit");
    Keno k(dir, 7);
    uint64_t seed = 500;
    k.Advance(1.1);
    double stake = 0;
    std::string dbl = PlayUntilOffered(k, stake);
    ASSERT_FALSE(dbl.empty());
    const double before = k.Coins();
    ASSERT_TRUE(k.Tap(dbl));
    k.Advance(0.5);
    const std::string panel = OpenPanel(k);
    ASSERT_FALSE(panel.empty());
    EXPECT_DOUBLE_EQ(k.Coins(), before - stake);
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(k.Tap(CallButton(k, panel, true, seed)));
        k.Advance(8.5);
    }
    EXPECT_EQ(k.Query(panel + "/Image/Factor")["text"], "BONUS 2.4X");
    ASSERT_TRUE(k.Tap(panel + "/Image/Collect"));
    k.Advance(0.5);
    EXPECT_EQ(OpenPanel(k), "");
    EXPECT_DOUBLE_EQ(k.Coins(), before - stake + stake * 4.4) << "1 x 2 x 2.2 of the stake";
    EXPECT_EQ(k.Send({{"cmd", "prefs"}, {"key", "DoubleNothingWinCount"}})["value"], 2);

    // The next offer: a wrong call loses the stake, and only the stake.
    k.Advance(4);
    dbl = PlayUntilOffered(k, stake);
    ASSERT_FALSE(dbl.empty());
    const double before2 = k.Coins();
    ASSERT_TRUE(k.Tap(dbl));
    k.Advance(0.5);
    const std::string panel2 = OpenPanel(k);
    ASSERT_TRUE(k.Tap(CallButton(k, panel2, false, seed)));
    k.Advance(5);
    EXPECT_EQ(OpenPanel(k), "");
    EXPECT_DOUBLE_EQ(k.Coins(), before2 - stake);
    EXPECT_EQ(k.Query("Canvas/Win/Amount")["text"], "0");

    // The achievements list on the main menu shows the progress.
    k.Send({{"cmd", "load"}, {"scene", "MainMenu"}});
    k.Advance(1.5);
    if (k.Query("Canvas/DailyBonusPopUp")["active"] == true) {
        k.Tap("Canvas/DailyBonusPopUp/Image/Close");
        k.Advance(0.5);
    }
    ASSERT_TRUE(k.Tap("Canvas/Achievements"));
    k.Advance(1.2);
    const std::string rows = "Canvas/AchievementPanel/Image/Viewport/Content/";
    EXPECT_EQ(k.Query(rows + "Achievement 7/Button")["text"], "CLAIM") << "the first right call";
    EXPECT_EQ(k.Query(rows + "Achievement 8/Progress")["text"], "2 / 10");
    EXPECT_EQ(k.Query(rows + "Achievement 9/Progress")["text"], "2 / 100");
    const double menuCredits = k.Coins();
    ASSERT_TRUE(k.Tap(rows + "Achievement 7/Button"));
    EXPECT_DOUBLE_EQ(k.Coins(), menuCredits + 5000);
    EXPECT_EQ(k.Query(rows + "Achievement 7/Button")["text"], "CLAIMED");
    EXPECT_EQ(k.Quit(), 0);
    std::filesystem::remove_all(dir);
}

TEST(BonusProcess, AStakeHeldWhenTheProcessIsKilledComesBackOnceInTheNextProcess) {
    const auto dir = FreshDir("kill");
    double credits = 0, stake = 0;
    {
        Keno k(dir, 11);
        k.Advance(1.1);
        const std::string dbl = PlayUntilOffered(k, stake);
        ASSERT_FALSE(dbl.empty());
        credits = k.Coins();
        ASSERT_TRUE(k.Tap(dbl));
        k.Advance(0.5);
        ASSERT_FALSE(OpenPanel(k).empty());
        ASSERT_DOUBLE_EQ(k.Coins(), credits - stake);
        k.Kill();
    }
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "the next start" : "the start after that");
        Keno k(dir, 12);
        k.Advance(0.1);
        EXPECT_DOUBLE_EQ(k.Coins(), credits);
        EXPECT_TRUE(k.Send({{"cmd", "prefs"}, {"key", "DoubleNothingHeldStake"}})["value"].is_null());
        EXPECT_EQ(k.Quit(), 0);
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
