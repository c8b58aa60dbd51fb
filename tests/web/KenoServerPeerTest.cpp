// The client against the real game service on a loopback port: every endpoint once, in the
// order a player meets them.

#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <memory>

#include "InProcessServer.h"
#include "LoopbackServer.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "server/store/Store.h"
#include "server/tournament/TournamentService.h"
#include "web/WebService.h"

namespace {

class KenoServerPeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Reset();
        ::unsetenv("KENO_SERVICE_TOKEN");
        Log::SetEcho(false);
        Log::Clear();
        // Its default token is the one the game sends; the players here have no backend account.
        server_ =
            std::make_unique<InProcessServer>("web-peer", [](keno::ServerConfig& c) { c.registerUnlinkedIds = true; });
    }
    void TearDown() override { server_.reset(); }
    int64_t CreateTournament(double bet) {
        keno::store::TournamentRow t;
        const int64_t now = std::time(nullptr);
        t.title = "Friday Cup";
        t.startTime = now - 60;
        t.endTime = now + 3600;
        t.turns = 5;
        t.bet = bet;
        t.winCount = 3;
        t.basePool = 25000;
        return server_->Service().Create(t);
    }
    std::unique_ptr<InProcessServer> server_;
};

TEST_F(KenoServerPeerTest, APlayerRegistersEntersReportsAndCollects) {
    const int64_t id = CreateTournament(10000);
    const std::string tid = std::to_string(id);
    WebService web(server_->BaseUrl());

    UserReply reg = Await(web.RegisterUser("uid-a", "Ann", "", 20000));
    ASSERT_EQ(reg.status, ReplyStatus::Success) << reg.body;
    ASSERT_EQ(reg.user.size(), 1u);
    EXPECT_FALSE(reg.user[0].r_id.empty());
    EXPECT_EQ(reg.user[0].credit, 20000.0f);
    EXPECT_EQ(Await(web.UpdateUser("uid-a", "Ann B", "fcm-token-1")).status, ReplyStatus::Success);

    TournamentsReply lobby = Await(web.GetTournaments("uid-a", 1));
    ASSERT_EQ(lobby.status, ReplyStatus::Success) << lobby.body;
    ASSERT_EQ(lobby.tournament.size(), 1u);
    EXPECT_EQ(lobby.tournament[0].r_id, id);
    EXPECT_EQ(lobby.tournament[0].title, "Friday Cup");
    EXPECT_EQ(lobby.tournament[0].noOfTurns, 5);
    EXPECT_EQ(lobby.tournament[0].win_count, 3);
    EXPECT_TRUE(lobby.progress.empty());

    EnterReply entry = Await(web.EnterTournament("uid-a", tid));
    ASSERT_EQ(entry.status, ReplyStatus::Success) << entry.body;
    EXPECT_EQ(entry.turn_left, 5);

    // 12,345,678 arrives whole (an exponent form with 7 digits would have lost 2 credits).
    ResultReply result = Await(web.SetResult("uid-a", tid, 12345678.0f, 1));
    ASSERT_EQ(result.status, ReplyStatus::Success) << result.body;
    EXPECT_EQ(result.rank, 1);

    LeaderboardReply board = Await(web.TournamentLeaderboard("uid-a", tid));
    ASSERT_EQ(board.status, ReplyStatus::Success) << board.body;
    EXPECT_EQ(board.tournament_details->pool, 25000.0);
    EXPECT_EQ(board.tournament_details->joinedPlayers, 1.0);
    ASSERT_EQ(board.leaderboard->size(), 1u);
    EXPECT_EQ((*board.leaderboard)[0].player, "uid-a");
    EXPECT_EQ((*board.leaderboard)[0].name, "Ann B");
    EXPECT_EQ((*board.leaderboard)[0].win, 12345678.0);

    lobby = Await(web.GetTournaments("uid-a", 1));
    ASSERT_EQ(lobby.progress.size(), 1u);
    EXPECT_EQ(lobby.progress[0].tournament, id);
    EXPECT_EQ(lobby.progress[0].turn, 1);
    EXPECT_EQ(lobby.progress[0].win, 12345678.0f);

    // Before the close nothing is finished; after it the history and the reward show it once.
    EXPECT_TRUE(Await(web.UserTournamentHistory("uid-a")).tournament_history.empty());
    ASSERT_FALSE(server_->Service().CloseNow(id).has_value());
    HistoryReply history = Await(web.UserTournamentHistory("uid-a"));
    ASSERT_EQ(history.status, ReplyStatus::Success) << history.body;
    ASSERT_EQ(history.tournament_history.size(), 1u);
    EXPECT_EQ(history.tournament_history[0].tournament, tid);
    EXPECT_EQ(history.tournament_history[0].rank, 1);
    RewardReply reward = Await(web.UserReward("uid-a"));
    ASSERT_EQ(reward.status, ReplyStatus::Success) << reward.body;
    ASSERT_EQ(reward.unclaimed_rewards.size(), 1u);
    EXPECT_EQ(reward.unclaimed_rewards[0].rank, 1);
    EXPECT_GT(reward.unclaimed_rewards[0].reward, 0.0f);
    EXPECT_TRUE(Await(web.UserReward("uid-a")).unclaimed_rewards.empty());

    for (auto& line : Log::Peek()) EXPECT_EQ(line.text.find("73519"), std::string::npos) << line.text;
}

TEST_F(KenoServerPeerTest, RefusalsCarryTheServiceText) {
    const int64_t id = CreateTournament(1000);
    WebService web(server_->BaseUrl());
    // Nobody registered under an empty id: the lobby and a report are refused, the report
    // still with a rank.
    TournamentsReply lobby = Await(web.GetTournaments("", 1));
    EXPECT_EQ(lobby.status, ReplyStatus::Refused);
    EXPECT_FALSE(lobby.response.empty());
    ResultReply report = Await(web.SetResult("", std::to_string(id), 100.0f, 1));
    EXPECT_EQ(report.status, ReplyStatus::Refused) << report.body;
    EXPECT_EQ(report.rank, 0);

    ASSERT_EQ(Await(web.RegisterUser("uid-b", "Bo", "", 0)).status, ReplyStatus::Success);
    // A win the bet cannot produce in one turn is refused, and nothing is recorded.
    ASSERT_EQ(Await(web.EnterTournament("uid-b", std::to_string(id))).status, ReplyStatus::Success);
    EXPECT_EQ(Await(web.SetResult("uid-b", std::to_string(id), 12345678.0f, 1)).status, ReplyStatus::Refused);
}

}  // namespace
