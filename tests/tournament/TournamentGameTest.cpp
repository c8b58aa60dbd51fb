// The tournament game against a real keno-server: the tournament's bet and turns, a report
// of every game, the place when the turns are used up, continuing, the serialised reports and
// the leaderboard pop-up.
#include "TournamentFixture.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Numbers.h"
#include "engine/Prefs.h"
#include "server/tournament/TournamentService.h"
#include "tournament/TournamentController.h"
#include "tournament/TournamentGamePlay.h"
#include "web/WebService.h"

namespace {

// Gives the tests three views of one tournament to hold against each other: the entry fetched from
// the service, the running game object and the text on the screen. An absent entry reads as a
// default TournamentProgress, so a missing report shows up as a failed comparison, not as an
// access to an empty optional.
class TournamentGameTest : public TournamentFixture {
protected:
    /// The player's entry as the service holds it.
    TournamentProgress Progress(int64_t id) { return ProgressIn(id).value_or(TournamentProgress{}); }
    // Asked for anew on each use, because the object belongs to a scene that the tests leave and
    // enter again.
    TournamentGamePlay* tg() const { return TournamentGamePlay::Current(); }
    std::string Turns() const { return TextAt("Canvas/Turns/Amount"); }
};

TEST_F(TournamentGameTest, EveryTurnIsReportedAndThePlaceShownWhenTheTurnsAreUsedUp) {
    const int64_t id = CreateTournament("Friday Cup", 0, 0, 3);
    OpenLobby();
    Enter(id);
    ASSERT_EQ(Engine::ActiveSceneName(), "TournamentGamePlay");
    Run(1.2);
    EXPECT_EQ(TextAt("Canvas/TournamentName/Text"), "Friday Cup");
    EXPECT_EQ(TextAt("Canvas/Controls/TournamentBet/Amount"), "1,000");
    EXPECT_EQ(Turns(), "3/3");
    EXPECT_EQ(TextAt("Canvas/Cash/Amount"), "0");
    // Taken after the entry, so the comparison after the loop covers the three games alone.
    const double coins = gc()->coins;

    for (int turn = 1; turn <= 3; ++turn) {
        SCOPED_TRACE(turn);
        PlayTurn();
        // Turns left over turns in all: "2/3" after the first game, "0/3" after the third.
        EXPECT_EQ(Turns(), std::to_string(3 - turn) + "/3");
        const TournamentProgress p = Progress(id);
        EXPECT_EQ(p.turn, turn) << "every game is reported, a lost one too";
        // The win depends on the draw, so no fixed amount is expected: the service's figure, the
        // game's own and the one on screen must agree as text.
        EXPECT_EQ(Numbers::ToText(static_cast<double>(p.win)), tg()->GetTournamentWin());
        EXPECT_EQ(TextAt("Canvas/Cash/Amount"), tg()->GetTournamentWin());
    }
    EXPECT_EQ(gc()->coins, coins) << "tournament games cost and pay no credits";
    EXPECT_TRUE(Active("Canvas/NoTurnsPopup"));
    EXPECT_EQ(TextAt("Canvas/NoTurnsPopup/Image/Message"), "You are currently in 1st place");

    // No fourth game.
    ASSERT_TRUE(Tap("Canvas/NoTurnsPopup/Image/Close"));
    Run(0.5);
    EXPECT_EQ(Engine::ActiveSceneName(), "MainMenu");
    Run(1.2);
    ASSERT_TRUE(Active(LobbyPath())) << "back to the lobby it came from";
    // With the turns used up the row shows the place instead of an offer to continue; the player
    // is the sole entrant, hence 1.
    EXPECT_EQ(TextAt(RowPath(id) + "/Button/Cost"), "RANK 1");
    EXPECT_FALSE(Active(RowPath(id) + "/Button/Entry"));
    EXPECT_EQ(Progress(id).turn, 3);
}

TEST_F(TournamentGameTest, ContinuingTakesTheServicesFiguresOverTheDevices) {
    const int64_t id = CreateTournament("Continue Cup", 0, 0, 3);
    OpenLobby();
    Enter(id);
    Run(1.2);
    PlayTurn();
    // Copied as text before leaving, to be compared with what the re-entered game shows.
    const std::string won = tg()->GetTournamentWin();
    Key("escape");
    Run(1.2);
    ASSERT_EQ(Engine::ActiveSceneName(), "MainMenu");
    // What the device holds for the tournament is overwritten by the service's figures.
    PlayerPrefs::SetInt("TournamentTurn_" + std::to_string(id), 0);
    // Neither planted value can be mistaken for the right one: one turn is played, so the
    // service's entry leads to "2/3", while the planted 0 would lead to "3/3".
    PlayerPrefs::SetString("TournamentWin_" + std::to_string(id), "999999");
    ASSERT_TRUE(Active(LobbyPath()));
    EXPECT_EQ(TextAt(RowPath(id) + "/Button/Cost"), "CONTINUE");
    EXPECT_EQ(TextAt(RowPath(id) + "/Button/Entry"), "2 Turns Left");
    ASSERT_TRUE(Tap(RowPath(id) + "/Button"));
    Run(1.2);
    ASSERT_EQ(Engine::ActiveSceneName(), "TournamentGamePlay") << "continuing asks nothing";
    EXPECT_EQ(Turns(), "2/3");
    EXPECT_EQ(TextAt("Canvas/Cash/Amount"), won);
    PlayTurn();
    EXPECT_EQ(Progress(id).turn, 2);
    Key("escape");
    Run(1.2);
    // Two of three turns are played now, and the wording changes to the singular.
    EXPECT_EQ(TextAt(RowPath(id) + "/Button/Entry"), "1 Turn Left");
}

TEST_F(TournamentGameTest, LeavingDuringADrawFinishesAndReportsThatGameBeforeTheLobbyLists) {
    // A single turn makes the outcome visible in the lobby: once the game is reported the row
    // reads RANK 1, while an unreported one would still have its turn left.
    const int64_t id = CreateTournament("Quick Cup", 0, 0, 1);
    OpenLobby();
    Enter(id);
    Run(1.2);
    TapCells({3, 14, 25, 36});
    ASSERT_TRUE(Tap("Canvas/Controls/Start"));
    Run(1.0);
    // Proves that the draw is really under way; leaving before or after it would test nothing
    // about an interrupted game.
    ASSERT_EQ(tg()->state, GameState::BALLS_STARTED_FALLING);
    Key("escape");
    Run(1.2);
    ASSERT_EQ(Engine::ActiveSceneName(), "MainMenu");
    ASSERT_TRUE(Active(LobbyPath()));
    EXPECT_EQ(Progress(id).turn, 1) << "the game was settled and reported on the way out";
    EXPECT_EQ(TextAt(RowPath(id) + "/Button/Cost"), "RANK 1") << "the list shows the reported turn";
}

TEST_F(TournamentGameTest, ReportsAreSentOneAtATimeWithTheLatestTotals) {
    const int64_t id = CreateTournament("Queue Cup", 0, 0, 5);
    OpenLobby();
    Enter(id);
    Run(1.2);
    auto* tc = TournamentController::Instance;
    ASSERT_NE(tc, nullptr);
    // The reports are counted from the log below, so lines from entering the tournament must not
    // be among them.
    Log::Clear();
    // Three games settle before the first answer: one report goes, the other two wait and
    // leave as one with the latest totals.
    tc->UpdateWinAndTurn(1000, 1);
    tc->UpdateWinAndTurn(3000, 2);
    tc->UpdateWinAndTurn(3000, 3);
    // No frame and no Settle has run since the three calls, so the first report cannot have been
    // answered yet.
    EXPECT_TRUE(tc->ReportInFlight());
    nlohmann::json fields;
    tc->Inspect(fields);
    // Only the last totals wait: the 3000 at turn 2 was replaced by the 3000 at turn 3 and is
    // never sent by itself.
    EXPECT_EQ(fields["waitingReports"][std::to_string(id)], (nlohmann::json{{"win", 3000.0}, {"turn", 3}}));
    Settle();
    EXPECT_FALSE(tc->ReportInFlight());
    const TournamentProgress p = Progress(id);
    EXPECT_EQ(p.turn, 3);
    EXPECT_EQ(p.win, 3000.0f);
    int sent = 0;
    for (const auto& line : Log::Peek()) {
        // rfind with position 0 matches only at the start of the line.
        if (line.text.rfind("Rank : ", 0) == 0) ++sent;
        if (line.text.rfind("Received: ", 0) == 0) {
            EXPECT_NE(line.text.find("\"response\":\"success\""), std::string::npos) << "refused: " << line.text;
        }
    }
    // One report with 1000 at turn 1, and one with 3000 at turn 3 for the two later games.
    EXPECT_EQ(sent, 2);
    EXPECT_EQ(tc->LastRank(std::to_string(id)), 1);
}

TEST_F(TournamentGameTest, AReportLostOnTheWayGoesAgainWithTheLatestTotals) {
    const int64_t id = CreateTournament("Flaky Cup", 0, 0, 5);
    OpenLobby();
    Enter(id);
    Run(1.2);
    auto* tc = TournamentController::Instance;
    // Kept for the restart, since StartServer without a port picks a free one and the retry is to
    // find the service at the same address.
    const int port = server->Port();
    // The database file stays in the test's folder, so the tournament and the player's entry are
    // there again after the restart.
    StopServer();
    tc->UpdateWinAndTurn(2000, 1);
    Settle();
    tc->UpdateWinAndTurn(2000, 2);
    Settle();
    // A failed report must clear the in-flight mark as an answered one does, or no later report
    // could leave.
    EXPECT_FALSE(tc->ReportInFlight());
    nlohmann::json fields;
    tc->Inspect(fields);
    // The second game's totals have taken the place of the first's; the failed report is not kept
    // beside them.
    EXPECT_EQ(fields["waitingReports"][std::to_string(id)]["turn"], 2);
    // The service is back (same address): the lobby's retry sends the latest totals.
    StartServer(port);
    tc->RetryPendingReports();
    Settle();
    const TournamentProgress p = Progress(id);
    EXPECT_EQ(p.turn, 2);
    EXPECT_EQ(p.win, 2000.0f);
}

TEST_F(TournamentGameTest, TheLeaderboardMarksTheOwnRowByIdAndHidesPrizePlacesThatPayNothing) {
    const int64_t id = CreateTournament("Solo Cup", 0, 0, 3, 1);
    WebService web(server->BaseUrl());
    // Another player with the same display name, and one who won more.
    for (auto [uid, name, win] : {std::tuple{"uid-ann2", "Ann", 0.0f}, std::tuple{"uid-bob", "bob", 50000.0f}}) {
        // Registering, entering and reporting build on one another at the service, so each is
        // settled before the next is sent.
        web.RegisterUser(uid, name, "", 0);
        Settle();
        web.EnterTournament(uid, std::to_string(id));
        Settle();
        auto r = web.SetResult(uid, std::to_string(id), win, 1);
        Settle();
        ASSERT_EQ(r.Value().status, ReplyStatus::Success) << r.Value().body;
    }
    OpenLobby();
    Enter(id);
    Run(1.2);
    // Sent directly instead of playing, which fixes the order whatever a draw would give: bob
    // 50,000, the player 20,000, the other Ann 0.
    auto own = web.SetResult(playerId, std::to_string(id), 20000, 1);
    Settle();
    ASSERT_EQ(own.Value().status, ReplyStatus::Success) << own.Value().body;
    ASSERT_TRUE(Tap("Canvas/Leaderboard"));
    Run(1.0);
    const std::string board = "Canvas/TournamentLeaderboard/Image";
    EXPECT_EQ(TextAt(board + "/Title"), "Solo Cup Leaderboard");
    EXPECT_EQ(TextAt(board + "/Pool"), "Prize Pool: 25,000");
    EXPECT_EQ(TextAt(board + "/Entrants"), "Entrants: 3");
    // The single prize is half the pool of 25,000; places two and three pay nothing and their
    // panels are hidden.
    EXPECT_EQ(TextAt(board + "/First/Amount"), "12,500");
    EXPECT_FALSE(Active(board + "/Second"));
    EXPECT_FALSE(Active(board + "/Third"));
    const std::string rows = board + "/List/Content/";
    EXPECT_EQ(TextAt(rows + "Player 1/Name"), "bob");
    // The initial is put in upper case, though the name itself stays "bob".
    EXPECT_EQ(TextAt(rows + "Player 1/Icon/Initial"), "B");
    EXPECT_EQ(TextAt(rows + "Player 1/Win"), "50,000");
    EXPECT_EQ(TextAt(rows + "Player 2/Name"), "Ann (YOU)");
    EXPECT_EQ(TextAt(rows + "Player 2/Rank"), "2");
    EXPECT_TRUE(Active(rows + "Player 2/Highlight"));
    EXPECT_EQ(TextAt(rows + "Player 3/Name"), "Ann") << "the same name, another player";
    EXPECT_FALSE(Active(rows + "Player 3/Highlight"));
    EXPECT_FALSE(Active(rows + "Player 1/Highlight"));
    EXPECT_EQ(TextAt(rows + "Player 1/Level"), "Level: 1");
    ASSERT_TRUE(Tap(board + "/Close"));
    Run(0.2);
    // Closing removes the pop-up from the scene; a hidden one would still be found here.
    EXPECT_EQ(Obj("Canvas/TournamentLeaderboard"), nullptr);
}

}  // namespace
