// The results of finished tournaments on the main menu against a real keno-server closing its
// tournaments: each prize paid once, also when the game ends between the reply and the claim.
#include "TournamentFixture.h"
#include "engine/Engine.h"
#include "engine/Prefs.h"
#include "player/UserData.h"
#include "server/tournament/TournamentService.h"
#include "tournament/GiveTournamentReward.h"
#include "web/WebService.h"

namespace {

class RewardsTest : public TournamentFixture {
protected:
    /// A closed tournament in which the player finished with `win` (and Bob with `bobWin`).
    int64_t Finished(float win, float bobWin) {
        const int64_t id = CreateTournament("Friday Cup", 0, 0, 3);
        WebService web(server->BaseUrl());
        web.RegisterUser("uid-bob", "Bob", "", 0);
        Settle();
        for (auto [uid, w] : {std::pair{playerId, win}, std::pair{std::string("uid-bob"), bobWin}}) {
            web.EnterTournament(uid, std::to_string(id));
            Settle();
            auto r = web.SetResult(uid, std::to_string(id), w, 1);
            Settle();
            EXPECT_EQ(r.Value().status, ReplyStatus::Success) << r.Value().body;
        }
        CloseByTheCloser();
        return id;
    }
    /// The server's time passes every tournament's end and its closer runs.
    void CloseByTheCloser() {
        serverAhead += 4000;
        // The closer's pass (its own thread may get there first).
        server->Service().CloseDue();
        for (const auto& t : server->Service().List()) EXPECT_TRUE(t.closed) << t.title;
    }
    void OpenMenu() {
        LoadMenu();
        Run(1.0);
    }
    static constexpr const char* kPopUp = "Canvas/TournamentResult";
};

TEST_F(RewardsTest, AFinishedTournamentsPrizeIsShownOnTheMenuAndPaidOnceByClaim) {
    Finished(5000, 1000);
    const double start = gc()->coins;
    OpenMenu();
    ASSERT_TRUE(Active(kPopUp));
    EXPECT_EQ(TextAt(std::string(kPopUp) + "/Image/Name"), "Friday Cup");
    EXPECT_EQ(TextAt(std::string(kPopUp) + "/Image/Rank"), "1st place");
    EXPECT_EQ(TextAt(std::string(kPopUp) + "/Image/Prize"), "12,500 Credits");
    EXPECT_EQ(TextAt(std::string(kPopUp) + "/Image/Button"), "CLAIM");
    EXPECT_TRUE(Active(std::string(kPopUp) + "/Image/Coin"));
    EXPECT_EQ(gc()->GetTotalTournamentWin(), 1) << "counted when shown";
    EXPECT_EQ(gc()->coins, start) << "paid only by the claim";
    Run(1.0);
    ASSERT_TRUE(Tap(std::string(kPopUp) + "/Image/Button"));
    Run(0.5);
    EXPECT_EQ(gc()->coins, start + 12500);
    EXPECT_DOUBLE_EQ(std::stod(PlayerPrefs::GetString("coin", "0")), start + 12500);
    EXPECT_EQ(Obj(kPopUp), nullptr);
    OpenMenu();
    EXPECT_FALSE(Active(kPopUp)) << "handed out once";
    EXPECT_EQ(gc()->coins, start + 12500);
    EXPECT_EQ(gc()->GetTotalTournamentWin(), 1);
}

TEST_F(RewardsTest, TheFinishedTabListsClosedTournamentsAndOpensTheirStandings) {
    OpenLobby();
    ASSERT_TRUE(Tap(LobbyPath() + "/Image/HistoryTab"));
    Run(1.0);
    EXPECT_TRUE(Active(LobbyPath() + "/Image/History/NoHistory"));
    EXPECT_FALSE(Active(LobbyPath() + "/Image/Tournaments"));

    Finished(5000, 1000);
    OpenLobby();
    // The closed tournament's result pop-up lies over the menu and the lobby: taken first.
    ASSERT_TRUE(Active(kPopUp));
    Run(1.0);
    ASSERT_TRUE(Tap(std::string(kPopUp) + "/Image/Button"));
    Run(0.5);
    ASSERT_TRUE(Tap(LobbyPath() + "/Image/HistoryTab"));
    Run(1.0);
    EXPECT_FALSE(Active(LobbyPath() + "/Image/History/NoHistory"));
    const std::string row = LobbyPath() + "/Image/History/List/Content/History";
    ASSERT_TRUE(Active(row));
    EXPECT_EQ(TextAt(row + "/Name"), "Friday Cup");
    EXPECT_EQ(TextAt(row + "/Rank"), "1");
    EXPECT_EQ(TextAt(row + "/Win"), "12,500");
    EXPECT_EQ(TextAt(row + "/Rounds"), "3 Rounds");
    ASSERT_TRUE(Tap(row));
    Run(1.0);
    ASSERT_TRUE(Active("Canvas/TournamentLeaderboard"));
    EXPECT_EQ(TextAt("Canvas/TournamentLeaderboard/Image/Title"), "Friday Cup Leaderboard");
    EXPECT_EQ(TextAt("Canvas/TournamentLeaderboard/Image/List/Content/Player 1/Name"), "Ann (YOU)");
}

TEST_F(RewardsTest, AResultWithoutAPrizeCountsAsALossAndCloses) {
    Finished(0, 9000);
    const double start = gc()->coins;
    OpenMenu();
    ASSERT_TRUE(Active(kPopUp));
    EXPECT_EQ(TextAt(std::string(kPopUp) + "/Image/Rank"), "2nd place");
    // Second of two in a tournament whose second place pays 7,500.
    EXPECT_EQ(TextAt(std::string(kPopUp) + "/Image/Prize"), "7,500 Credits");
    ASSERT_TRUE(Tap(std::string(kPopUp) + "/Image/Button"));
    Run(0.5);
    EXPECT_EQ(gc()->coins, start + 7500);

    // A third player of a one-prize tournament gets nothing.
    const int64_t id = CreateTournament("Solo Cup", 0, 0, 3, 1);
    WebService web(server->BaseUrl());
    web.EnterTournament(playerId, std::to_string(id));
    Settle();
    web.SetResult(playerId, std::to_string(id), 0, 1);
    Settle();
    web.EnterTournament("uid-bob", std::to_string(id));
    Settle();
    web.SetResult("uid-bob", std::to_string(id), 4000, 1);
    Settle();
    CloseByTheCloser();
    OpenMenu();
    ASSERT_TRUE(Active(kPopUp));
    EXPECT_EQ(TextAt(std::string(kPopUp) + "/Image/Prize"), "0 Credits");
    EXPECT_EQ(TextAt(std::string(kPopUp) + "/Image/Button"), "CLOSE");
    EXPECT_FALSE(Active(std::string(kPopUp) + "/Image/Coin"));
    EXPECT_EQ(gc()->GetTotalTournamentLoss(), 1);
    ASSERT_TRUE(Tap(std::string(kPopUp) + "/Image/Button"));
    Run(0.5);
    EXPECT_EQ(gc()->coins, start + 7500);
    EXPECT_TRUE(GiveTournamentReward::LoadPending().empty());
}

TEST_F(RewardsTest, AGameEndedBetweenTheReplyAndTheClaimPaysOnTheNextStartExactlyOnce) {
    Finished(5000, 1000);
    const double start = gc()->coins;
    OpenMenu();
    ASSERT_TRUE(Active(kPopUp));
    // The service has handed the result out; the game is killed before CLAIM. A new run starts
    // from what was on disk at that moment (nothing written while this run winds down counts).
    const auto prefsFile = PlayerPrefs::FilePath();
    const auto atKill = prefsFile.string() + ".at-kill";
    std::filesystem::copy_file(prefsFile, atKill);
    Engine::Reset();
    std::filesystem::rename(atKill, prefsFile);
    PlayerPrefs::Load(prefsFile);
    SignIn(playerId, "Ann");
    EXPECT_EQ(gc()->coins, start);
    OpenMenu();
    ASSERT_TRUE(Active(kPopUp)) << "shown again from the kept results";
    EXPECT_EQ(TextAt(std::string(kPopUp) + "/Image/Prize"), "12,500 Credits");
    EXPECT_EQ(gc()->GetTotalTournamentWin(), 1) << "counted once, in the first run";
    ASSERT_TRUE(Tap(std::string(kPopUp) + "/Image/Button"));
    Run(0.5);
    EXPECT_EQ(gc()->coins, start + 12500);

    // And once more a kill right after the claim: nothing is paid twice.
    std::filesystem::copy_file(prefsFile, atKill);
    Engine::Reset();
    std::filesystem::rename(atKill, prefsFile);
    PlayerPrefs::Load(prefsFile);
    SignIn(playerId, "Ann");
    EXPECT_EQ(gc()->coins, start + 12500);
    OpenMenu();
    EXPECT_FALSE(Active(kPopUp));
    EXPECT_EQ(gc()->coins, start + 12500);
}

TEST_F(RewardsTest, KeptResultsBelongToThePlayerWhoReceivedThem) {
    Finished(5000, 1000);
    OpenMenu();
    ASSERT_TRUE(Active(kPopUp));
    // Another player signs in on this device before the claim.
    UserData::Instance->user_Id = "uid-cy";
    OpenMenu();
    EXPECT_FALSE(Active(kPopUp));
    UserData::Instance->user_Id = playerId;
    OpenMenu();
    EXPECT_TRUE(Active(kPopUp));
}

}  // namespace
