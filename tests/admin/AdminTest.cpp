/*
 * Checks the rules for a tournament twice over: directly through ValidateTournament, and through
 * the server's command line, run inside the test process. The fixture gives each test an empty
 * folder with a database path and an icon folder, and Run passes both to the command. Calls to Run
 * within one test share that database, so a later "tournament list" shows what the earlier
 * commands left behind.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "server/admin/Cli.h"
#include "server/store/Store.h"
#include "server/tournament/Rules.h"

namespace {

namespace fs = std::filesystem;
using keno::store::TournamentRow;

TEST(ValidateTournament, RefusesEachUnsoundFieldWithItsOwnReason) {
    // Only the title and the times are set; the other fields keep the defaults of TournamentRow,
    // which must therefore form a valid tournament themselves.
    const TournamentRow sound = [] {
        TournamentRow t;
        t.title = "Friday Cup";
        t.startTime = 1'800'000'000;
        t.endTime = t.startTime + 3600;
        return t;
    }();
    // An empty string means accepted. If the starting row were refused, the cases below would
    // prove nothing, so the test stops here.
    ASSERT_EQ(keno::tournament::ValidateTournament(sound), "");
    // Each case spoils one field, with numbers just outside the limit where there is one: 65
    // letters for 64, or 0 and 100001 turns for 1 to 100000. Some lean on the defaults: firstPer =
    // 60 passes 100 only because the default second and third shares add up to more than 40. A
    // share of 101 breaks the sum rule too, yet the range reason is expected, so the order of the
    // checks matters.
    const struct {
        const char* what;
        std::function<void(TournamentRow&)> spoil;
        const char* reason;
    } cases[] = {
        {"no title", [](TournamentRow& t) { t.title = ""; }, "a title is required"},
        {"long title", [](TournamentRow& t) { t.title = std::string(65, 'a'); },
         "the title must be at most 64 characters without control characters"},
        {"control character", [](TournamentRow& t) { t.title = "Cup\n"; },
         "the title must be at most 64 characters without control characters"},
        {"end at the start", [](TournamentRow& t) { t.endTime = t.startTime; }, "the end must come after the start"},
        {"no turns", [](TournamentRow& t) { t.turns = 0; }, "turns must be 1 to 100000"},
        {"too many turns", [](TournamentRow& t) { t.turns = 100001; }, "turns must be 1 to 100000"},
        {"negative fee", [](TournamentRow& t) { t.buyIn = -1; }, "the entry fee cannot be negative"},
        {"negative limit", [](TournamentRow& t) { t.maxPlayers = -1; }, "the player limit cannot be negative"},
        {"negative re-entries", [](TournamentRow& t) { t.replayCount = -1; }, "re-entries cannot be negative"},
        {"no prize place", [](TournamentRow& t) { t.winCount = 0; }, "prize places must be 1, 2 or 3"},
        {"four prize places", [](TournamentRow& t) { t.winCount = 4; }, "prize places must be 1, 2 or 3"},
        {"zero bet", [](TournamentRow& t) { t.bet = 0; }, "the bet must be positive"},
        {"endless bet", [](TournamentRow& t) { t.bet = INFINITY; }, "the bet must be positive"},
        {"negative pool", [](TournamentRow& t) { t.basePool = -1; },
         "the pool base must be >= 0 and the fee share 0 to 100"},
        {"fee share above 100", [](TournamentRow& t) { t.feeShare = 101; },
         "the pool base must be >= 0 and the fee share 0 to 100"},
        {"share above 100", [](TournamentRow& t) { t.secondPer = 101; }, "prize shares must be 0 to 100 percent"},
        {"negative share", [](TournamentRow& t) { t.thirdPer = -5; }, "prize shares must be 0 to 100 percent"},
        {"a place without a share", [](TournamentRow& t) { t.thirdPer = 0; },
         "every prize place needs a share above 0 percent"},
        {"shares above 100 in all", [](TournamentRow& t) { t.firstPer = 60; },
         "the prize shares of the prize places add up to more than 100 percent"},
        {"icon path", [](TournamentRow& t) { t.image = "../secret.png"; }, "the icon must be a plain file name"},
    };
    for (const auto& c : cases) {
        // A fresh copy, so that one case's damage does not reach the next.
        TournamentRow t = sound;
        c.spoil(t);
        EXPECT_EQ(keno::tournament::ValidateTournament(t), c.reason) << c.what;
    }
    // Shares of places that are not prize places do not count.
    TournamentRow two = sound;
    // 70 + 30 is exactly 100, which is still allowed. The third share of 0 would be refused with
    // three prize places, as in the table above.
    two.winCount = 2;
    two.firstPer = 70;
    two.secondPer = 30;
    two.thirdPer = 0;
    EXPECT_EQ(keno::tournament::ValidateTournament(two), "");
}

/// keno-server's command line run in this process over a SQLite file in a fresh folder.
class AdminTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run side by side out of each other's folders.
        dir_ = fs::temp_directory_path() / ("keno-admin-" + std::to_string(::getpid()));
        // Clears what a stopped run with the same id may have left; a folder that does not exist
        // is no error here.
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "icons");
    }
    void TearDown() override { fs::remove_all(dir_); }

    struct Outcome {
        int status;
        std::string out, err;
    };
    // Runs one command and returns its exit status with what it printed. The folder options go at
    // the end, so the command words stay in front.
    Outcome Run(std::vector<std::string> args) {
        args.push_back("--db");
        args.push_back((dir_ / "keno.db").string());
        args.push_back("--icons-dir");
        args.push_back((dir_ / "icons").string());
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const int status = keno::admin::Main(args);
        // Fetching the text also ends the capture, so this has to come after Main and before the
        // next Run starts a new one.
        std::string out = ::testing::internal::GetCapturedStdout();
        std::string err = ::testing::internal::GetCapturedStderr();
        return {status, out, err};
    }
    // Counts occurrences, not lines: passing "\n" gives the number of lines, while a title that
    // stood twice in one line would count as 2.
    int Lines(const std::string& text, const std::string& containing) {
        int n = 0;
        for (size_t at = text.find(containing); at != std::string::npos; at = text.find(containing, at + 1)) ++n;
        return n;
    }
    fs::path dir_;
};

TEST_F(AdminTest, SeedingTwiceLeavesOneOfEachDemoTournament) {
    Outcome first = Run({"seed-demo"});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(Lines(first.out, "\n"), 3) << first.out;
    Outcome second = Run({"seed-demo"});
    ASSERT_EQ(second.status, 0) << second.err;
    // The whole output is compared, so the second run may not report a new tournament beside this
    // sentence.
    EXPECT_EQ(second.out, "the demo tournaments are there already\n");
    Outcome list = Run({"tournament", "list"});
    for (const char* title : {"Daily Free Roll", "High Roller Cup", "Last Call Sprint"})
        EXPECT_EQ(Lines(list.out, title), 1) << title << "\n" << list.out;
    // Seeding also fills the icon folder, not just the database.
    EXPECT_TRUE(fs::exists(dir_ / "icons" / "free_roll.png"));
}

TEST_F(AdminTest, ACreateIsRefusedWithAReasonAndMakesNothing) {
    // Only the file's presence matters: these three letters are no image, and the create at the
    // end still accepts the name.
    std::ofstream(dir_ / "icons" / "cup.png") << "png";
    // Some reasons concern the options themselves, such as two shares for the default three
    // places; others are the same sentences that ValidateTournament gives in the first test.
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--title", "Cup", "--shares", "50,30"}, "--shares lists 2 share(s) for 3 prize place(s)"},
        {{"--title", "Cup", "--prize-places", "2", "--shares", "50,30,20"},
         "--shares lists 3 share(s) for 2 prize place(s)"},
        {{"--title", "Cup", "--shares", "50,30,20,10"}, "--shares must be up to three percentages"},
        {{"--title", "Cup", "--shares", "50,x,20"}, "--shares must be up to three percentages"},
        {{"--title", "Cup", "--shares", "50,30,0"}, "every prize place needs a share above 0 percent"},
        {{"--title", "Cup", "--image", "missing.png"}, "--image missing.png: there is no such file in the icon folder"},
        {{"--title", "Cup", "--image", "../cup.png"}, "the icon must be a plain file name"},
        {{"--title", "Cup", "--duration", "0"}, "--duration must be a number of seconds"},
        {{"--title", "Cup", "--colour", "red"}, "unknown option --colour"},
        {{"--start", "now"}, "a title is required"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"tournament", "create"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Outcome o = Run(args);
        EXPECT_EQ(o.status, 2) << c.says;
        // Looks for the reason anywhere in the error output, so other text around it does not
        // matter.
        EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
    }
    // The list prints its heading even when empty, so one line break means that none of the
    // refused commands stored a row.
    Outcome list = Run({"tournament", "list"});
    EXPECT_EQ(Lines(list.out, "\n"), 1) << "only the heading:\n" << list.out;

    // The counterpart to the refusals: two shares for two places, 60 + 40 = 100, and an icon that
    // exists.
    Outcome made = Run({"tournament", "create", "--title", "Cup", "--prize-places", "2", "--shares", "60,40", "--image",
                        "cup.png", "--duration", "600"});
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(Lines(Run({"tournament", "list"}).out, "Cup"), 1);
}

TEST_F(AdminTest, TheUsageShowsTheEndAsOptional) {
    // The help goes to standard output with status 0, unlike the refusals, which use standard
    // error and status 2.
    Outcome help = Run({"help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("[--end UTC | --duration SECONDS]"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("[--shares P1[,P2[,P3]]] [--image NAME]"), std::string::npos) << help.out;
}

}  // namespace
