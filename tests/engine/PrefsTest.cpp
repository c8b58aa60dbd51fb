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
    PlayerPrefs::SetString("s", "5,17,42,80 \"quoted\" ünï");
    ASSERT_TRUE(PlayerPrefs::Save());
    PlayerPrefs::Load(dir / "prefs.json");
    EXPECT_EQ(PlayerPrefs::GetInt("i"), -42);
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
    PlayerPrefs::Load(dir / "prefs.json");
    EXPECT_EQ(PlayerPrefs::GetInt("a"), 1);
}

TEST_F(PrefsTest, BrokenFileIsKeptAsideAndTheStoreStartsEmpty) {
    std::ofstream(dir / "prefs.json") << "{not json";
    PlayerPrefs::Load(dir / "prefs.json");
    EXPECT_FALSE(PlayerPrefs::HasKey("a"));
    EXPECT_TRUE(fs::exists(dir / "prefs.json.broken"));
}

TEST_F(PrefsTest, WriterKilledMidSaveLeavesAReadableFile) {
    // A child process saves large stores in a loop and is killed at a random moment; the file
    // must always read back as one complete store, old or new.
    PlayerPrefs::SetInt("generation", 0);
    ASSERT_TRUE(PlayerPrefs::Save());
    for (int round = 0; round < 5; ++round) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            Log::SetEcho(false);
            for (int g = 1;; ++g) {
                PlayerPrefs::SetInt("generation", g);
                for (int k = 0; k < 2000; ++k) PlayerPrefs::SetString("k" + std::to_string(k), std::string(50, 'x'));
                PlayerPrefs::Save();
            }
        }
        ::usleep(20000 + round * 15000);
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        PlayerPrefs::Load(dir / "prefs.json");
        EXPECT_FALSE(fs::exists(dir / "prefs.json.broken")) << "round " << round;
        EXPECT_TRUE(PlayerPrefs::HasKey("generation"));
        if (PlayerPrefs::GetInt("generation") > 0) {
            EXPECT_EQ(PlayerPrefs::GetString("k1999"), std::string(50, 'x'));
        }
    }
}
