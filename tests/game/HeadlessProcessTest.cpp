// Drives the real `keno --headless` binary as a separate process with a script.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "Processes.h"

using nlohmann::json;

namespace {

// Plays a scripted game in a separate keno process and checks the JSON answers against the
// commands by position. RunScript adds three lines of its own after the caller's commands, two bad
// ones and then a scene request, so the last three answers show whether the session survives bad
// input. These are JSON strings rather than objects, and the test expects the last to be answered
// as a command. The exit status is checked in RunScript and the answers in the test.
std::vector<json> RunScript(std::vector<json> commands, const std::string& dataDir) {
    commands.push_back("this is not json");
    commands.push_back(R"({"cmd":"no-such-command"})");
    commands.push_back(R"({"cmd":"scene"})");
    ProcessRun run = RunHeadless(KENO_BINARY, {"--scene", "GamePlay", "--seed", "99", "--data-dir", dataDir}, commands);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    return run.answers;
}

TEST(HeadlessProcess, AScriptPlaysAGameAndBadLinesDoNotEndTheSession) {
    const auto dir = std::filesystem::temp_directory_path() / ("keno-headless-" + std::to_string(::getpid()));
    // Preferences left in a folder of the same name would change the starting coins that the sums
    // below rely on.
    std::filesystem::remove_all(dir);
    std::vector<json> cmds = {
        {{"cmd", "scene"}},
        {{"cmd", "advance"}, {"seconds", 1.1}},
        {{"cmd", "tap"}, {"path", "Canvas/Board/Top/Cell 3"}},
        {{"cmd", "tap"}, {"path", "Canvas/Board/Top/Cell 14"}},
        {{"cmd", "tap"}, {"path", "Canvas/Board/Bottom/Cell 45"}},
        {{"cmd", "tap"}, {"path", "Canvas/Board/Bottom/Cell 77"}},
        {{"cmd", "tap"}, {"path", "Canvas/Controls/Start"}},
        {{"cmd", "inspect"}, {"component", "GameController"}},
        {{"cmd", "advance"}, {"seconds", 4}},
        {{"cmd", "inspect"}, {"component", "GamePlay"}},
        {{"cmd", "inspect"}, {"component", "GameController"}},
        {{"cmd", "query"}, {"path", "Canvas/Cash"}},
        {{"cmd", "prefs"}, {"key", "SavedNumbers"}},
    };
    auto answers = RunScript(cmds, dir.string());
    // Fatal on a mismatch, because every check below picks its answer by index.
    ASSERT_EQ(answers.size(), cmds.size() + 3);
    EXPECT_EQ(answers[0]["scene"], "GamePlay");
    for (size_t i = 0; i < cmds.size(); ++i) EXPECT_TRUE(answers[i]["ok"].get<bool>()) << answers[i].dump();
    for (size_t i = 2; i <= 6; ++i) EXPECT_TRUE(answers[i]["reached"].get<bool>());
    // Inspected straight after the Start tap with no advance between, so only the bet has moved
    // the coins.
    EXPECT_EQ(answers[7]["fields"]["coins"], 15000.0) << "the bet of 5,000 is taken at the start";
    const json& game = answers[9]["fields"];
    EXPECT_EQ(game["state"], "WAITING_FOR_START");
    const auto balls = game["ballNumbers"].get<std::vector<int>>();
    ASSERT_EQ(balls.size(), 20u);
    // A set drops repeats, so a size of 20 means no ball was drawn twice.
    EXPECT_EQ(std::set<int>(balls.begin(), balls.end()).size(), 20u);
    EXPECT_EQ(game["userNumber"], json::array({3, 14, 45, 77}));
    const double coins = answers[10]["fields"]["coins"];
    // Compared with the win the game itself reports, so the check holds whether the draw won or
    // lost.
    EXPECT_EQ(coins, 15000.0 + game["lastWinAmount"].get<double>()) << "and the result is paid at settlement";
    std::string digits = std::to_string(static_cast<long long>(coins)), grouped;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in wherever a multiple of three digits remains: 15000 gets one at i = 2,
        // giving 15,000. The test on i keeps a six-digit amount from starting with a comma.
        if (i && (digits.size() - i) % 3 == 0) grouped += ',';
        grouped += digits[i];
    }
    EXPECT_EQ(answers[11]["object"]["text"], grouped) << "the credits display shows the balance";
    EXPECT_EQ(answers[12]["value"], "3,14,45,77");
    EXPECT_FALSE(answers[cmds.size()]["ok"].get<bool>());
    EXPECT_EQ(answers[cmds.size()]["error"], "bad JSON");
    EXPECT_FALSE(answers[cmds.size() + 1]["ok"].get<bool>());
    EXPECT_EQ(answers[cmds.size() + 2]["scene"], "GamePlay") << "the session went on";
    EXPECT_TRUE(std::filesystem::exists(dir / "prefs.json")) << "--data-dir keeps the store";
    std::filesystem::remove_all(dir);
}

}  // namespace
