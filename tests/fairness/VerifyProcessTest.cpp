// `keno verify` as a player runs it: the published known answer, clear refusals, and the
// games of a scripted `keno --headless` session on its built-in server checked by hand after
// the in-game "new seed".
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "Processes.h"

namespace {

using nlohmann::json;

// Runs the binary through the shell and returns its exit code with everything it printed. Error
// output is merged into the text so that refusals can be read too. The arguments are pasted in
// unquoted, so a value containing a space would be split in two.
std::pair<int, std::string> Verify(const std::string& args) {
    const std::string cmd = std::string(KENO_BINARY) + " verify " + args + " 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    while (p && std::fgets(buf, sizeof buf, p)) out += buf;
    // pclose waits for the process and yields its wait status. A failed popen or an end by signal
    // both come out as -1 below, which no real exit code can equal.
    const int status = p ? ::pclose(p) : -1;
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(KenoVerify, PrintsTheDrawAndTheCommitment) {
    auto [rc, out] = Verify("--server-seed server-seed --client-seed client-seed --nonce 0");
    EXPECT_EQ(rc, 0);
    // The whole text is compared, so a stray warning on the error stream would fail this as well.
    EXPECT_EQ(out,
              "37 70 14 77 32 20 58 64 19 66 27 16 65 71 48 9 36 22 74 3\n"
              "commitment 91024ec49c5bec0b689e42892526320fce08337205c91de94c7a588c20d08eeb\n");
    // In turn: a negative nonce, a missing nonce, a number with a letter after it and an unknown
    // option. Code 2 together with the prefix tells a refusal from a crash.
    for (const char* bad : {"--server-seed a --client-seed b --nonce -1", "--server-seed a --client-seed b",
                            "--server-seed a --client-seed b --nonce 1x", "--what 1"}) {
        auto [code, text] = Verify(bad);
        EXPECT_EQ(code, 2) << bad;
        EXPECT_NE(text.find("keno verify:"), std::string::npos) << text;
    }
}

// Plays one game, reads its record, has the seed revealed in the history panel and reads the
// record again. The draw is then recomputed by a separate run of the binary from the revealed
// seed.
TEST(KenoVerify, HeadlessGamesOnTheBuiltInServerCheckOutWithTheRevealedSeed) {
    // The process id keeps simultaneous runs apart; removing the directory first clears what an
    // earlier process with the same id left behind.
    const auto dir = std::filesystem::temp_directory_path() / ("keno-verify-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::vector<json> commands = {
        {{"cmd", "advance"}, {"seconds", 1}},
        {{"cmd", "tap"}, {"path", "Canvas/Login/GuestLogin"}},
        {{"cmd", "advance"}, {"seconds", 4}},
        {{"cmd", "load"}, {"scene", "GamePlay"}},
        {{"cmd", "advance"}, {"seconds", 1.2}},
        {{"cmd", "tap"}, {"path", "Canvas/Board/Top/Cell 3"}},
        {{"cmd", "tap"}, {"path", "Canvas/Board/Top/Cell 14"}},
        {{"cmd", "tap"}, {"path", "Canvas/Board/Bottom/Cell 45"}},
        {{"cmd", "tap"}, {"path", "Canvas/Board/Bottom/Cell 77"}},
        {{"cmd", "tap"}, {"path", "Canvas/Controls/Start"}},
        {{"cmd", "advance"}, {"seconds", 8}},
    };
    // Returns the position of the added command. Answers are matched to commands by position, so
    // it later finds the reply.
    auto add = [&commands](json c) {
        commands.push_back(std::move(c));
        return commands.size() - 1;
    };
    // This must come before the tap on NewSeed: it captures the draw, nonce and commitment while
    // the seed is still unrevealed.
    const size_t beforeReveal = add({{"cmd", "inspect"}, {"component", "GamePlay"}});
    // A won game's pop-up is closed by a tap (a lost game has none: those taps miss).
    for (const char* tier : {"basic", "big", "huge", "mega", "jackpot"})
        add({{"cmd", "tap"}, {"path", std::string("Canvas/WinPopUp_") + tier}});
    add({{"cmd", "advance"}, {"seconds", 1}});
    add({{"cmd", "tap"}, {"path", "Canvas/Settings"}});
    add({{"cmd", "advance"}, {"seconds", 1}});
    add({{"cmd", "tap"}, {"path", "Canvas/SettingPanel/SidePopUp/History"}});
    add({{"cmd", "advance"}, {"seconds", 1.5}});
    add({{"cmd", "tap"}, {"path", "Canvas/HistoryPanel/Image/NewSeed"}});
    add({{"cmd", "advance"}, {"seconds", 0.5}});
    const size_t afterReveal = add({{"cmd", "inspect"}, {"component", "GamePlay"}});
    const size_t status = add({{"cmd", "query"}, {"path", "Canvas/HistoryPanel/Image/FairStatus"}});
    const size_t clientSeedAt = add({{"cmd", "prefs"}, {"key", "FairClientSeed"}});
    const size_t logs = add({{"cmd", "logs"}});
    ProcessRun run = RunHeadless(KENO_BINARY, {"--data-dir", dir.string()}, commands);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    // The saved positions are valid only if there is one answer for each command.
    ASSERT_EQ(run.answers.size(), commands.size());
    const json before = run.answers[beforeReveal]["fields"]["historyDraws"];
    ASSERT_EQ(before.size(), 1u) << run.answers[beforeReveal].dump();
    EXPECT_TRUE(before[0]["fromServer"].get<bool>()) << "a signed-in player's draw comes from the server";
    EXPECT_EQ(before[0]["check"], "UNREVEALED");
    const json after = run.answers[afterReveal]["fields"]["historyDraws"];
    EXPECT_EQ(after[0]["check"], "VERIFIED");
    // rfind from position 0 only tests whether the text starts with the given words.
    EXPECT_EQ(run.answers[status]["object"]["text"].get<std::string>().rfind("Verified: ", 0), 0u);

    // By hand: the revealed seed from the log, the player's client seed and the game's nonce.
    std::string seed;
    // If several lines match, the last one wins; if none does, the seed stays empty and the length
    // check below stops the test.
    for (const auto& line : run.answers[logs]["lines"]) {
        const std::string text = line["text"];
        const std::string mark = " revealed: ";
        if (auto at = text.find(mark); text.rfind("Seed #", 0) == 0 && at != std::string::npos)
            seed = text.substr(at + mark.size());
    }
    ASSERT_EQ(seed.size(), 64u);
    const std::string clientSeed = run.answers[clientSeedAt]["value"];
    // Nonce and numbers come from the record taken before the reveal, so a record altered
    // afterwards could not make this pass.
    auto [rc, out] = Verify("--server-seed " + seed + " --client-seed " + clientSeed + " --nonce " +
                            std::to_string(before[0]["nonce"].get<int>()));
    ASSERT_EQ(rc, 0) << out;
    std::ostringstream numbers;
    for (size_t i = 0; i < before[0]["drawnNumbers"].size(); ++i)
        numbers << (i ? " " : "") << before[0]["drawnNumbers"][i].get<int>();
    // Rebuilds the exact output of the command: the numbers in drawn order, then the commitment
    // that the game showed before the reveal.
    EXPECT_EQ(out, numbers.str() + "\ncommitment " + before[0]["commitment"].get<std::string>() + "\n");
    // Reached only when no ASSERT has failed, so a run stopped by one leaves its data directory
    // for inspection.
    std::filesystem::remove_all(dir);
}

}  // namespace
