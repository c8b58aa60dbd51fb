// Two `keno --headless` players on two devices against one `keno-server` program: both enter
// the same tournament, play all its turns, and each sees the other in the standings, under the
// server's pseudonym, ranked by win.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Processes.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

/// Runs a command and returns its standard output.
std::string Output(const std::string& cmd) {
    std::string out;
    // popen hands the line to a shell, which is what makes the quotes and redirections in the
    // callers' commands work.
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    // pclose waits for the program to end, so the files it wrote are complete when this returns. A
    // non-zero exit fails the test, yet the output read so far is still handed back.
    EXPECT_EQ(::pclose(p), 0) << cmd;
    return out;
}

/// One headless session: its answers, one per command.
std::vector<json> RunKeno(const std::string& server, const fs::path& dataDir, int seed,
                          const std::vector<json>& commands) {
    // Lies beside the data folder, not in it: for dir/ann it is dir/ann.jsonl. The data folder
    // need not exist yet, and a first session starts without a foreign file in it.
    const auto script = dataDir.string() + ".jsonl";
    {
        // The block closes the stream, and so writes the whole script out, before the program
        // reads it.
        std::ofstream out(script);
        for (const auto& c : commands) out << c.dump() << "\n";
    }
    const std::string cmd = std::string(KENO_BINARY) + " --headless --seed " + std::to_string(seed) + " --data-dir '" +
                            dataDir.string() + "' --server " + server + " < '" + script + "'";
    std::vector<json> answers;
    std::istringstream lines(Output(cmd));
    // Parsing without exceptions turns a line that is not JSON into a discarded value. It still
    // takes its place in the list, so later answers keep the index of their command.
    for (std::string line; std::getline(lines, line);) answers.push_back(json::parse(line, nullptr, false));
    fs::remove(script);
    return answers;
}

// `fields` is a copy that gains the command's name: Tap("Canvas/X") becomes
// {"cmd":"tap","path":"Canvas/X"}.
json Cmd(const std::string& name, json fields = json::object()) {
    fields["cmd"] = name;
    return fields;
}
json Tap(const std::string& path) { return Cmd("tap", {{"path", path}}); }
json Advance(double s) { return Cmd("advance", {{"seconds", s}}); }

const std::string kLobby = "Canvas/TournamentLobby";

/// Sign-in as a guest, the lobby, the entry, all three turns, the standings; answers by name.
std::map<std::string, json> PlayAll(const std::string& server, const fs::path& dataDir, int seed, int64_t id) {
    const std::string row = kLobby + "/Image/Tournaments/List/Content/" + std::to_string(id);
    // Each step pairs a name with a command. Steps with an empty name are only carried out; the
    // answers of the others are returned under their name.
    std::vector<std::pair<std::string, json>> steps = {
        {"", Advance(1)},
        {"", Tap("Canvas/Login/GuestLogin")},
        {"", Advance(4)},
        {"menu", Cmd("scene")},
        // A new guest is first invited to choose a name; the daily bonus opens a second after
        // the menu: collected next.
        {"", Tap("Canvas/ProfilePanel/Image/Cancel")},
        {"", Advance(2.1)},
        {"", Tap("Canvas/DailyBonusPopUp/Image/Collect")},
        {"", Advance(6)},
        {"", Tap("Canvas/Tournaments")},
        {"", Advance(1.2)},
        {"", Tap(kLobby + "/Rules/Image/Close")},
        {"", Advance(0.5)},
        {"row", Cmd("query", {{"path", row + "/Button/Cost"}})},
        {"", Tap(row + "/Button")},
        {"", Advance(1.2)},
        {"", Tap(kLobby + "/AreYouSure/Image/Yes")},
        {"", Advance(1.5)},
        {"game", Cmd("scene")},
    };
    // Cells up to 40 lie in the board's top half: 3 and 17 are tapped there, 42 and 66 in the
    // bottom half. They are picked once and serve all three turns.
    for (int n : {3, 17, 42, 66})
        steps.push_back(
            {"", Tap("Canvas/Board/" + std::string(n <= 40 ? "Top" : "Bottom") + "/Cell " + std::to_string(n))});
    for (int turn = 0; turn < 3; ++turn) {
        steps.push_back({"", Tap("Canvas/Controls/Start")});
        // Lets a game settle and the controls come back, as PlayTurn does; a shorter wait could
        // have the next Start tapped too early.
        steps.push_back({"", Advance(12)});
    }
    // Asked before the next tap, while the pop-up with the place is what the last game has left on
    // screen.
    steps.push_back({"place", Cmd("query", {{"path", "Canvas/NoTurnsPopup/Image/Message"}})});
    steps.push_back({"", Tap("Canvas/NoTurnsPopup/Image/Leaderboard")});
    steps.push_back({"", Advance(1)});
    // The three inspections come last, so they show the state after all turns.
    steps.push_back({"board", Cmd("inspect", {{"component", "TournamentLeaderboard"}})});
    steps.push_back({"user", Cmd("inspect", {{"component", "UserData"}})});
    steps.push_back({"win", Cmd("inspect", {{"component", "TournamentGamePlay"}})});
    std::vector<json> commands;
    for (auto& s : steps) commands.push_back(s.second);
    auto answers = RunKeno(server, dataDir, seed, commands);
    std::map<std::string, json> named;
    // Answers are matched to steps by position alone, so a missing or extra line would shift the
    // names. The loop below also stops at the shorter list when a session ended early.
    EXPECT_EQ(answers.size(), commands.size());
    for (size_t i = 0; i < steps.size() && i < answers.size(); ++i)
        if (!steps[i].first.empty()) named[steps[i].first] = answers[i];
    return named;
}

TEST(TournamentProcess, TwoPlayersCompeteInOneTournamentAndSeeEachOtherRankedByWin) {
    // The process id keeps test programs running at the same time out of each other's folder; a
    // folder left under the same id is cleared first.
    const auto dir = fs::temp_directory_path() / ("keno-duel-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "server");
    // The tournament is made by the server program's own command before the server starts; it
    // prints the new id, and stoll ignores the line end after it.
    const std::string made =
        Output(std::string(KENO_SERVER_BINARY) + " tournament create --db '" + (dir / "server" / "shared.db").string() +
               "' --title Duel --turns 3 --duration 3600 2>/dev/null");
    const int64_t id = std::stoll(made);
    ServerProcess server(KENO_SERVER_BINARY, dir / "server");
    ASSERT_GT(server.Port(), 0);

    // The sessions run one after the other. Ann's standings are read before Bob has entered, so
    // only Bob's can show both final results. Separate data folders make two devices, and
    // different seeds give different draws.
    auto ann = PlayAll(server.BaseUrl(), dir / "ann", 5, id);
    auto bob = PlayAll(server.BaseUrl(), dir / "bob", 11, id);
    // Pointers, because an initializer list of the maps themselves would copy them.
    for (auto* p : {&ann, &bob}) {
        auto& s = *p;
        EXPECT_EQ(s["menu"].value("scene", ""), "MainMenu");
        EXPECT_EQ(s["row"]["object"].value("text", ""), "FREE");
        EXPECT_EQ(s["game"].value("scene", ""), "TournamentGamePlay");
        EXPECT_EQ(s["win"]["fields"].value("turnsPlayed", 0), 3);
    }
    const std::string annId = ann["user"]["fields"].value("user_Id", "");
    const std::string bobId = bob["user"]["fields"].value("user_Id", "");
    ASSERT_FALSE(annId.empty());
    ASSERT_NE(annId, bobId);
    const double annWin = std::stod(ann["win"]["fields"].value("tournamentWin", "0"));
    const double bobWin = std::stod(bob["win"]["fields"].value("tournamentWin", "0"));

    // Bob's standings, seen after both played: both rows, by win, Ann under a pseudonym.
    const json rows = bob["board"]["fields"]["rows"];
    ASSERT_EQ(rows.size(), 2u) << bob["board"].dump();
    // Equal wins are possible, so the order is checked with "at least"; the ranks must still be 1
    // and 2.
    EXPECT_GE(rows[0].value("win", 0.0), rows[1].value("win", 0.0));
    EXPECT_EQ(rows[0].value("rank", 0), 1);
    EXPECT_EQ(rows[1].value("rank", 0), 2);
    // Counts the rows marked as Bob's own, so that two marked rows, or none, fail after the loop.
    int own = 0;
    for (const auto& r : rows) {
        if (r.value("own", false)) {
            ++own;
            EXPECT_EQ(r.value("player", ""), bobId);
            EXPECT_EQ(r.value("win", 0.0), bobWin);
        } else {
            // The id must begin with the server's prefix, and the check after it makes sure that
            // it is not Ann's real one.
            EXPECT_EQ(r.value("player", "").rfind("anon-", 0), 0u) << "another player's id is never shown";
            EXPECT_NE(r.value("player", ""), annId);
            EXPECT_EQ(r.value("win", 0.0), annWin);
        }
    }
    EXPECT_EQ(own, 1);
    // The draws decide who leads, so Bob's place is taken from the rows and the pop-up's sentence
    // is built to match.
    const int bobPlace = rows[0].value("own", false) ? 1 : 2;
    const char* ordinal = bobPlace == 1 ? "1st" : "2nd";
    EXPECT_EQ(bob["place"]["object"].value("text", ""), std::string("You are currently in ") + ordinal + " place");

    // Ann, back on her device, finds Bob in her standings from the lobby.
    const std::string row = kLobby + "/Image/Tournaments/List/Content/" + std::to_string(id);
    // Ann's data folder is used again, so this session skips the name, the daily bonus and the
    // rules that her first one had to close. Her turns are used up, so tapping the row brings the
    // standings, not a game.
    auto again = RunKeno(server.BaseUrl(), dir / "ann", 5,
                         {Advance(1), Tap("Canvas/Login/GuestLogin"), Advance(4), Tap("Canvas/Tournaments"),
                          Advance(1.2), Cmd("query", {{"path", row + "/Button/Cost"}}), Tap(row + "/Button"),
                          Advance(1), Cmd("inspect", {{"component", "TournamentLeaderboard"}})});
    ASSERT_EQ(again.size(), 9u);
    // Index 5 is the sixth command, the query of the row's text. With two players the places add
    // up to 3: if Bob is 2nd, Ann must read RANK 1.
    EXPECT_EQ(again[5]["object"].value("text", ""), "RANK " + std::to_string(3 - bobPlace));
    const json annRows = again[8]["fields"]["rows"];
    ASSERT_EQ(annRows.size(), 2u) << again[8].dump();
    for (const auto& r : annRows)
        if (!r.value("own", false)) {
            EXPECT_EQ(r.value("player", "").rfind("anon-", 0), 0u);
        }
    // Whoever leads, both devices must show the same top win.
    EXPECT_EQ(annRows[0]["win"], rows[0]["win"]);
    fs::remove_all(dir);
}

}  // namespace
