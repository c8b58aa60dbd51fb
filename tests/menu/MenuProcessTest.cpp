// A player's visit through the real `keno --headless` protocol: guest sign-in, the main menu,
// the daily bonus, the free wheel spin, a video for an extra spin, and the next day's bonus.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

using nlohmann::json;

namespace {

// Runs a whole menu visit in a child keno process and checks the credits after each reward.
// Session does all its work in its constructor: it writes the commands to a script, one JSON
// object per line, runs the binary on it through the shell and collects the output lines, so the
// process has ended before the test looks at an answer. Answers are matched to commands by index
// alone. The test then compares differences between successive coin readings, which pins each
// payment to one step of the visit.
class Session {
public:
    explicit Session(const std::vector<json>& commands) {
        dir_ = std::filesystem::temp_directory_path() / ("keno-menu-visit-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        const auto script = dir_ / "script.jsonl";
        {
            // The inner scope closes the stream, so the script is completely on disk before the
            // shell opens it.
            std::ofstream out(script);
            for (auto& c : commands) out << c.dump() << "\n";
        }
        // The variables apply to this one command. UTC makes the calendar days agree with the
        // times in the script, and the 5 s video and 1 s load fit its waits. Stderr is dropped, so
        // only standard output is parsed as answers.
        const std::string cmd = "TZ=UTC KENO_ADS_FILL=video KENO_ADS_VIDEO_SECONDS=5 KENO_ADS_LOAD_SECONDS=1 " +
                                std::string(KENO_BINARY) + " --headless --offline --seed 7 --data-dir '" +
                                (dir_ / "device").string() + "' < '" + script.string() + "' 2>/dev/null";
        FILE* p = ::popen(cmd.c_str(), "r");
        EXPECT_NE(p, nullptr);
        char buf[1 << 16];
        std::string line;
        // fgets returns at most one buffer of text, so a longer answer arrives in pieces that are
        // joined until the newline comes.
        while (p && std::fgets(buf, sizeof buf, p)) {
            line += buf;
            if (!line.empty() && line.back() == '\n') {
                // With exceptions off, a line that does not parse becomes a discarded value and
                // still takes its place, so later indexes do not shift.
                answers.push_back(json::parse(line, nullptr, false));
                line.clear();
            }
        }
        if (p) {
            // pclose waits for the child to end, and zero means it exited normally with status 0.
            EXPECT_EQ(::pclose(p), 0);
        }
    }
    ~Session() { std::filesystem::remove_all(dir_); }
    std::vector<json> answers;

private:
    std::filesystem::path dir_;
};

json Cmd(const char* name) { return {{"cmd", name}}; }
// Only builds a command, as its neighbours do; simulated time moves when the child process reads
// it.
json Advance(double s) { return {{"cmd", "advance"}, {"seconds", s}}; }
json Tap(const char* path) { return {{"cmd", "tap"}, {"path", path}}; }
json Inspect(const char* component) { return {{"cmd", "inspect"}, {"component", component}}; }

TEST(MenuVisit, EveryRewardOfTheDayReachesTheCreditsExactlyOnce) {
    // The numbers in the comments are indexes into the answers, so a command added or removed here
    // shifts every later index used below.
    const std::vector<json> cmds = {
        {{"cmd", "clock"}, {"time", "2026-03-10T10:00:00+00:00"}},
        Advance(1),
        Tap("Canvas/Login/GuestLogin"),
        Advance(4),
        Cmd("scene"),                             // 4
        Inspect("GameController"),                // 5: on arrival (the weekly bonus is already theirs)
        Tap("Canvas/ProfilePanel/Image/Cancel"),  // a new guest is first invited to choose a name
        Tap("Canvas/DailyBonusPopUp/Image/Collect"),
        Advance(3.5),
        Inspect("GameController"),  // 9: + day 1
        Tap("Canvas/Wheel"),
        Advance(0.5),
        Tap("Canvas/SpinPanel/FreeSpin"),
        Inspect("FortuneWheelManager"),  // 13: the picked sector
        Advance(6.1),
        Inspect("GameController"),  // 15: + the free spin
        Advance(6),
        Tap("Canvas/SpinPanel/VideoSpin"),
        Advance(5.1),
        Tap("Canvas/AdVideo/Close"),
        Advance(0.1),
        Inspect("FortuneWheelManager"),  // 21: the video's spin
        Advance(6.1),
        Inspect("GameController"),                      // 23: + the video spin
        {{"cmd", "prefs"}, {"key", "AdCountForSpin"}},  // 24
        Advance(6),
        Tap("Canvas/SpinPanel/Close"),
        {{"cmd", "clock"}, {"time", "2026-03-11T10:00:00+00:00"}},
        {{"cmd", "load"}, {"scene", "MainMenu"}},
        Advance(1.5),
        Tap("Canvas/DailyBonusPopUp/Image/Collect"),
        Advance(0.1),
        Inspect("GameController"),                // 32: + day 2
        {{"cmd", "prefs"}, {"key", "DayCount"}},  // 33
    };
    Session s(cmds);
    ASSERT_EQ(s.answers.size(), cmds.size());
    for (size_t i = 0; i < s.answers.size(); ++i) EXPECT_TRUE(s.answers[i].value("ok", false)) << i << s.answers[i];
    EXPECT_EQ(s.answers[4].value("scene", ""), "MainMenu");
    auto coins = [&](size_t i) { return s.answers[i]["fields"].value("coins", -1.0); };
    // The sector is read just after the spin starts, before the prize is paid, so the expected
    // amount comes from the wheel itself and not from what seed 7 happens to pick.
    auto won = [&](size_t i) {
        const json& f = s.answers[i]["fields"];
        return f["winAmount"][f.value("finalSector", 0)].get<double>();
    };
    EXPECT_EQ(coins(5), 20000 + 1000000) << "the starting credits and the weekly bonus";
    EXPECT_EQ(coins(9) - coins(5), 4000) << "day 1 claimed: twice 2,000";
    EXPECT_TRUE(s.answers[13]["fields"].value("_isStarted", false));
    EXPECT_EQ(coins(15) - coins(9), won(13)) << "the free spin's sector";
    EXPECT_TRUE(s.answers[21]["fields"].value("_isStarted", false)) << "the finished video spins the wheel";
    EXPECT_EQ(coins(23) - coins(15), won(21)) << "the video spin's sector, and nothing for the video itself";
    EXPECT_EQ(s.answers[24].value("value", -1), 1);
    // Day 2 is worth 4,000 and a plain claim pays twice that.
    EXPECT_EQ(coins(32) - coins(23), 8000) << "day 2 the next day";
    EXPECT_EQ(s.answers[33].value("value", -1), 2);
}

}  // namespace
