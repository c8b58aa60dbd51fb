/*
 * Tests the key-value store that PlayerPrefs keeps in memory for the whole process and writes to
 * one JSON file. Load names the file and replaces what is in memory, the setters change memory
 * alone, and Save writes it out, so the tests call Load a second time to see what really reached
 * the disk. Each test works in a temporary directory of its own. The last one forks a writer
 * process and kills it, so it needs a POSIX system.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/Log.h"
#include "engine/Prefs.h"

namespace fs = std::filesystem;

class PrefsTest : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        // Process id and test name together keep test processes that run side by side out of each
        // other's files.
        dir = fs::temp_directory_path() / ("prefs-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        PlayerPrefs::Load(dir / "prefs.json");
    }
    void TearDown() override { fs::remove_all(dir); }
};

TEST_F(PrefsTest, TypedValuesRoundTripThroughTheFile) {
    PlayerPrefs::SetInt("i", -42);
    PlayerPrefs::SetFloat("f", 0.1f);
    // Quotes must be escaped in JSON and the accented letters take several bytes in UTF-8; both
    // have to come back unchanged.
    PlayerPrefs::SetString("s", "5,17,42,80 \"quoted\" ünï");
    ASSERT_TRUE(PlayerPrefs::Save());
    PlayerPrefs::Load(dir / "prefs.json");
    EXPECT_EQ(PlayerPrefs::GetInt("i"), -42);
    // Compared exactly, without a tolerance: the float must survive its way through text.
    EXPECT_EQ(PlayerPrefs::GetFloat("f"), 0.1f);
    EXPECT_EQ(PlayerPrefs::GetString("s"), "5,17,42,80 \"quoted\" ünï");
}

TEST_F(PrefsTest, ReadsNeverFailAndTakeTheDefault) {
    PlayerPrefs::SetString("s", "text");
    EXPECT_EQ(PlayerPrefs::GetInt("missing", 7), 7);
    EXPECT_EQ(PlayerPrefs::GetInt("s", 3), 3) << "a value of another type reads as the default";
    EXPECT_EQ(PlayerPrefs::GetFloat("s", 2.5f), 2.5f);
    EXPECT_EQ(PlayerPrefs::GetString("missing", "d"), "d");
}

TEST_F(PrefsTest, UnsavedChangesAreNotOnDisk) {
    PlayerPrefs::SetInt("a", 1);
    PlayerPrefs::Save();
    PlayerPrefs::SetInt("a", 2);
    // Load throws away the unsaved 2 and takes the 1 from the last Save.
    PlayerPrefs::Load(dir / "prefs.json");
    EXPECT_EQ(PlayerPrefs::GetInt("a"), 1);
}

TEST_F(PrefsTest, BrokenFileIsKeptAsideAndTheStoreStartsEmpty) {
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before Load reads it.
    std::ofstream(dir / "prefs.json") << "{not json";
    PlayerPrefs::Load(dir / "prefs.json");
    EXPECT_FALSE(PlayerPrefs::HasKey("a"));
    EXPECT_TRUE(fs::exists(dir / "prefs.json.broken"));
}

TEST_F(PrefsTest, WriterKilledMidSaveLeavesAReadableFile) {
    // A child process saves large stores in a loop and reports each finished save; it is killed
    // right after a report, in the middle of its next save. The file must read back as one
    // complete store holding at least the last reported generation.
    PlayerPrefs::SetInt("generation", 0);
    ASSERT_TRUE(PlayerPrefs::Save());
    for (int round = 0; round < 5; ++round) {
        // Carries the number of each finished generation from the child to the parent.
        int reports[2];
        ASSERT_EQ(::pipe(reports), 0);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(reports[0]);
            Log::SetEcho(false);
            // The child never leaves this loop except by _exit or the kill, so it can't run on
            // into the parent's checks or the fixture's clean-up. The 2000 values of 50 characters
            // make each save large enough to be interrupted.
            for (int g = 1;; ++g) {
                PlayerPrefs::SetInt("generation", g);
                for (int k = 0; k < 2000; ++k) PlayerPrefs::SetString("k" + std::to_string(k), std::string(50, 'x'));
                if (!PlayerPrefs::Save() || ::write(reports[1], &g, sizeof g) != sizeof g) ::_exit(1);
            }
        }
        ::close(reports[1]);
        // Later rounds let more saves finish first, so the kill meets the file at other sizes.
        int saved = 0;
        // Round 2, for example, waits for the reports 1, 2 and 3. If the child ends early, read
        // returns 0 and the loop stops; that works because the parent has closed its own copy of
        // the write end.
        while (saved < round + 1 && ::read(reports[0], &saved, sizeof saved) == sizeof saved) {
        }
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(reports[0]);
        ASSERT_EQ(saved, round + 1) << "the writer stopped before it was killed";
        PlayerPrefs::Load(dir / "prefs.json");
        EXPECT_FALSE(fs::exists(dir / "prefs.json.broken")) << "round " << round;
        // At least, not exactly: the child may finish another save between its report and the
        // kill.
        EXPECT_GE(PlayerPrefs::GetInt("generation"), saved) << "a reported save is never lost";
        EXPECT_EQ(PlayerPrefs::GetString("k1999"), std::string(50, 'x')) << "the store is complete";
    }
}
