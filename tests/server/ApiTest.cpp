// The game's endpoints over real HTTP, on each store: reply shapes and the tournament rules.

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "server/Log.h"
#include "TestUtil.h"
#include "server/tournament/TournamentService.h"

namespace keno::test {
namespace {

// Plays the game's client against a running server and compares its JSON replies with what the
// tournament rules demand. A test usually creates a tournament, registers and enters players,
// reports their results and then reads the lobby, board, history or rewards. Time is the fixture's
// now_, which tests move forward to start or end a tournament without waiting. Closing is driven
// through the server's Service object or a restart. Each test runs once on SQLite and once on
// Postgres, so both stores have to behave alike.
std::set<std::string> Keys(const Json& j) {
    std::set<std::string> out;
    // Collected in a set, the names can be compared with == whatever their order, and both a
    // missing and an extra field fail the test.
    for (auto it = j.begin(); it != j.end(); ++it) out.insert(it.key());
    return out;
}

// Searches the dumped reply text for the word, so a refusal must never contain "success". A body
// that is not a JSON object counts as a failure.
bool Ok(const HttpResult& r) {
    return r.json.is_object() && r.json["response"].dump().find("success") != std::string::npos;
}

using ApiTest = ServerTest;

TEST_P(ApiTest, EveryEndpointAnswersInTheGamesRecordShapes) {
    auto t = Defaults();
    t.image = "cup.png";
    int64_t id = CreateTournament(t);

    auto reg = Register("alice", "Alice", 1500);
    ASSERT_TRUE(Ok(reg)) << reg.body;
    EXPECT_EQ(Keys(reg.json), (std::set<std::string>{"response", "user"}));
    EXPECT_EQ(Keys(reg.json["user"][0]), (std::set<std::string>{"r_id", "credit"}));
    EXPECT_TRUE(reg.json["user"][0]["r_id"].is_string());
    EXPECT_EQ(reg.json["user"][0]["credit"], 1500);

    // The new name must show up later in the player's row on the board.
    auto upd = Api("update_user.php",
                   {{"register_token", "alice"}, {"token", kToken}, {"name", "Alicia"}, {"fcm", "tok12345"}});
    ASSERT_TRUE(Ok(upd)) << upd.body;
    EXPECT_TRUE(upd.json["user"].is_array());

    auto lobby = Lobby("alice");
    ASSERT_TRUE(Ok(lobby)) << lobby.body;
    ASSERT_EQ(lobby.json["tournament"].size(), 1u);
    // With no entries the field has to be an empty array, not null or absent.
    EXPECT_TRUE(lobby.json["progress"].is_array());
    EXPECT_EQ(lobby.json["progress"].size(), 0u);
    const Json& rec = lobby.json["tournament"][0];
    EXPECT_EQ(Keys(rec),
              (std::set<std::string>{"r_id",        "title",         "startTime",   "endTime",    "buyIn",
                                     "maxplayers",  "joinedPlayers", "noOfTurns",   "winType",    "winAmt",
                                     "firstWinPer", "secondWinPer",  "thirdWinPer", "image",      "replay_count",
                                     "pool",        "firstPrice",    "secondPrice", "thirdPrice", "win_count"}));
    EXPECT_EQ(rec["r_id"], id);
    // The default tournament runs for an hour from now_.
    EXPECT_EQ(rec["endTime"], UtcText(now_ + 3600));
    EXPECT_EQ(rec["image"], "cup.png");
    EXPECT_EQ(rec["pool"], 10000);
    EXPECT_EQ(rec["firstPrice"], 5000);

    auto enter = Enter("alice", id);
    ASSERT_TRUE(Ok(enter)) << enter.body;
    // Parsed by the game as the JSON text of an integer: it must be an unquoted number.
    EXPECT_TRUE(enter.json["turn_left"].is_number_integer());
    EXPECT_EQ(enter.json["turn_left"], 10);

    auto rep = Report("alice", id, "2000", 1);
    ASSERT_TRUE(Ok(rep)) << rep.body;
    EXPECT_TRUE(rep.json["rank"].is_number_integer());
    EXPECT_EQ(rep.json["rank"], 1);

    // rec refers into the reply that is replaced here, so it must not be used below this line.
    lobby = Lobby("alice");
    ASSERT_EQ(lobby.json["progress"].size(), 1u);
    const Json& prog = lobby.json["progress"][0];
    EXPECT_EQ(Keys(prog),
              (std::set<std::string>{"r_id", "tournament", "player", "turn", "win", "rank", "remaining_chance"}));
    // The tournament id is a number in the progress records, but text in the history records
    // further down.
    EXPECT_EQ(prog["tournament"], id);
    EXPECT_EQ(prog["turn"], 1);
    EXPECT_EQ(prog["win"], 2000);
    EXPECT_EQ(lobby.json["tournament"][0]["joinedPlayers"], 1);

    auto board = Board("alice", id);
    ASSERT_TRUE(Ok(board)) << board.body;
    EXPECT_EQ(Keys(board.json["tournament_details"][0]),
              (std::set<std::string>{"pool", "joinedPlayers", "firstPrice", "secondPrice", "thirdPrice"}));
    ASSERT_EQ(board.json["leaderboard"].size(), 1u);
    const Json& row = board.json["leaderboard"][0];
    EXPECT_EQ(Keys(row), (std::set<std::string>{"r_id", "tournament", "player", "turn", "win", "last_updated",
                                                "play_count", "rank", "name", "title", "startTime", "endTime", "image",
                                                "vip", "userplateform", "xplevel"}));
    // Callers see their own real id in their own row; the ids of others are covered by the
    // leaderboard test below.
    EXPECT_EQ(row["player"], "alice");
    EXPECT_EQ(row["name"], "Alicia");
    EXPECT_EQ(row["rank"], 1);
    EXPECT_EQ(row["vip"], 1);

    auto none = Rewards("alice");
    ASSERT_TRUE(Ok(none));
    EXPECT_EQ(none.json["unclaimed_rewards"], Json::array());
    auto hist = History("alice");
    ASSERT_TRUE(Ok(hist));
    EXPECT_EQ(hist.json["tournament_history"], Json::array());

    // Lands exactly on the end time, which already counts as ended.
    now_ += 3600;
    // The server's own closer may close it first (a change it hears wakes it); either way it is closed once.
    server_->Service().CloseDue();
    hist = History("alice");
    ASSERT_EQ(hist.json["tournament_history"].size(), 1u);
    const Json& h = hist.json["tournament_history"][0];
    EXPECT_EQ(Keys(h),
              (std::set<std::string>{"r_id",         "tournament", "player",    "turn",      "win",
                                     "last_updated", "play_count", "rank",      "title",     "startTime",
                                     "endTime",      "image",      "noOfTurns", "pool",      "firstPrice",
                                     "secondPrice",  "thirdPrice", "winPrice",  "win_count", "joinedPlayers"}));
    EXPECT_EQ(h["tournament"], std::to_string(id));
    EXPECT_EQ(h["rank"], 1);
    // The only entrant takes the first price, which is half of the pool of 10000.
    EXPECT_EQ(h["winPrice"], 5000);
    auto rewards = Rewards("alice");
    ASSERT_EQ(rewards.json["unclaimed_rewards"].size(), 1u);
    EXPECT_EQ(Keys(rewards.json["unclaimed_rewards"][0]),
              (std::set<std::string>{"r_id", "tournament", "player", "turn", "win", "last_updated", "play_count",
                                     "rank", "title", "startTime", "endTime", "image", "reward"}));
    EXPECT_EQ(rewards.json["unclaimed_rewards"][0]["reward"], 5000);

    // The temporary stream is closed at the end of this statement, so the file is complete before
    // it is requested. The byte 0x89 is not valid text and shows that the icon is sent as raw
    // bytes.
    std::ofstream(config_.iconsDir + "/cup.png", std::ios::binary) << "\x89PNG-bytes";
    auto icon = Get(port_, "/keno2/images/tournament/cup.png");
    EXPECT_EQ(icon.status, 200);
    EXPECT_EQ(icon.body, "\x89PNG-bytes");
    EXPECT_EQ(Get(port_, "/healthz").status, 200);
}

TEST_P(ApiTest, RefusalsCarryAShortTextAndNoSuccessWord) {
    int64_t id = CreateTournament(Defaults());
    Register("bob");
    struct Case {
        std::string endpoint;
        Fields fields;
    };
    std::vector<Case> cases;
    // Six endpoints with up to three bad requests each: a wrong token, an unknown player and an
    // empty player id. That makes 17 cases, and the two added after the loop bring it to 19.
    for (std::string ep : {"get_tournaments.php", "user_tournament_history.php", "enter_tournament.php",
                           "tournament_leaderboard.php", "user_reward.php", "update_user.php"}) {
        // The other fields are all filled in, so that only the player or the token can be the
        // cause of a refusal.
        Fields rest{{"tournament", std::to_string(id)}, {"userplateform", "1"}, {"xplevel", "1"}, {"vip", "0"}};
        // Takes the list by value and appends the common fields to that copy, so rest stays the
        // same for each case.
        auto with = [&](Fields f) {
            f.insert(f.end(), rest.begin(), rest.end());
            return f;
        };
        cases.push_back({ep, with({{"register_token", "bob"}, {"token", "11111"}})});
        if (ep != "update_user.php") cases.push_back({ep, with({{"register_token", "nobody"}, {"token", kToken}})});
        cases.push_back({ep, with({{"register_token", ""}, {"token", kToken}})});
    }
    cases.push_back({"register_user.php", {{"register_token", "bob"}, {"token", ""}, {"name", "B"}, {"credit", "1"}}});
    // Handled apart from the loop because a result report also needs win and turn.
    cases.push_back(
        {"set_result.php",
         {{"token", kToken}, {"register_token", "nobody"}, {"tournament", "1"}, {"win", "0"}, {"turn", "1"}}});
    for (const Case& c : cases) {
        auto r = Api(c.endpoint, c.fields);
        ASSERT_TRUE(r.json.is_object()) << c.endpoint << ": " << r.body;
        EXPECT_TRUE(r.json["response"].is_string()) << c.endpoint;
        EXPECT_EQ(r.json["response"].dump().find("success"), std::string::npos) << c.endpoint << ": " << r.body;
        EXPECT_GE(r.status, 400) << c.endpoint;
        // A well-formed request of a player nobody registered is told so, whatever the endpoint.
        bool nobody = std::any_of(c.fields.begin(), c.fields.end(), [](const auto& f) { return f.second == "nobody"; });
        if (nobody) {
            EXPECT_EQ(r.status, 403) << c.endpoint;
            EXPECT_EQ(r.json["response"], "Unknown player, please sign in again") << c.endpoint;
        }
    }
    // The result report always carries a readable rank, so the game shows the refusal.
    auto r = Report("nobody", id, "0", 1);
    // There is no rank for an unknown player, so 0 is sent in its place.
    EXPECT_EQ(r.json["rank"], 0);
}

TEST_P(ApiTest, EntryOnlyWhileRunning) {
    auto upcoming = Defaults();
    // One tournament starts in 100 seconds, one ended 100 seconds ago and one is running, so each
    // side of the time window is tried.
    upcoming.startTime = now_ + 100;
    upcoming.endTime = now_ + 200;
    auto ended = Defaults();
    ended.startTime = now_ - 200;
    ended.endTime = now_ - 100;
    auto running = Defaults();
    int64_t u = CreateTournament(upcoming), e = CreateTournament(ended), r = CreateTournament(running);
    Register("p");
    struct Case {
        int64_t id;
        bool ok;
        std::string text;
    } cases[] = {{u, false, "This tournament has not started yet"},
                 {e, false, "This tournament has ended"},
                 {999, false, "Tournament not found"},
                 {r, true, "success"}};
    for (const auto& c : cases) {
        // The last case is the one that succeeds, and the late report below needs the entry it
        // makes.
        auto res = Enter("p", c.id);
        EXPECT_EQ(Ok(res), c.ok) << c.id << " " << res.body;
        // Compares the whole text, so an accepted entry must answer with exactly "success".
        EXPECT_EQ(res.json["response"], c.text);
    }
    // The lobby lists only the running one; the result report is refused outside the window too.
    auto lobby = Lobby("p");
    ASSERT_EQ(lobby.json["tournament"].size(), 1u);
    EXPECT_EQ(lobby.json["tournament"][0]["r_id"], r);
    // Moves past the end of the running tournament, in which p has been entered.
    now_ += 3600;
    auto late = Report("p", r, "0", 1);
    EXPECT_EQ(late.json["response"], "This tournament has ended");
    // A refused report still carries the rank the player really holds, unlike the 0 for an unknown
    // player.
    EXPECT_EQ(late.json["rank"], 1);
}

TEST_P(ApiTest, ResultReportsAreValidatedAgainstTheRecordedTotals) {
    auto t = Defaults();
    t.turns = 10;
    t.bet = 2000;  // at most 3,000,000 per turn
    int64_t id = CreateTournament(t);
    Register("p");
    ASSERT_TRUE(Ok(Enter("p", id)));
    // Sets the recorded totals to a win of 3000 after 2 turns, the starting point for the cases
    // below.
    ASSERT_TRUE(Ok(Report("p", id, "3000", 2)));
    // The order matters, because an accepted report becomes the new total for the next case. From
    // 3000 at turn 2, 3003000 at turn 3 adds exactly 3,000,000 and passes, while 3003002 adds 2
    // too many. The last amount, 12,345,680, adds 9,342,680 over seven turns, so the limit has to
    // grow with the number of new turns.
    struct Case {
        const char* win;
        int turn;
        bool ok;
        const char* why;
    } cases[] = {
        {"3000", 2, true, "a repeat of the last report is accepted"},
        {"3000", 1, false, "turn count going back"},
        {"2000", 3, false, "win going down"},
        {"4000", 2, false, "win changing without a new turn"},
        {"3000", 11, false, "more turns than the tournament has"},
        {"3003002", 3, false, "more than one turn's largest win"},
        {"3003000", 3, true, "exactly one turn's largest win"},
        {"1.234568E+07", 10, true, "general format with exponent"},
        {"1.234568E+07", 10, true, "and its repeat"},
    };
    for (const auto& c : cases) {
        auto r = Report("p", id, c.win, c.turn);
        EXPECT_EQ(Ok(r), c.ok) << c.why << ": " << r.body;
        // Refused reports answer with the current rank as well, which is 1 for the only entrant.
        EXPECT_EQ(r.json["rank"], 1) << c.why;
    }
    auto lobby = Lobby("p");
    EXPECT_EQ(lobby.json["progress"][0]["turn"], 10);
    // 1.234568E+07 written out; the exponent form must be stored at its full value.
    EXPECT_EQ(lobby.json["progress"][0]["win"], 12345680);
}

TEST_P(ApiTest, RanksOrderByWinThenByWhoReachedItFirst) {
    int64_t id = CreateTournament(Defaults());
    for (auto p : {"a", "b", "c", "d"}) {
        Register(p, std::string("Name ") + p);
        ASSERT_TRUE(Ok(Enter(p, id)));
    }
    // Reports arrive as b, a, c, b. The first two tie on 5000 and b keeps the better place for
    // reaching it first; c then passes both with 9000, which moves b to 2.
    EXPECT_EQ(Report("b", id, "5000", 1).json["rank"], 1);
    EXPECT_EQ(Report("a", id, "5000", 1).json["rank"], 2);  // same win, reached later
    EXPECT_EQ(Report("c", id, "9000", 1).json["rank"], 1);
    EXPECT_EQ(Report("b", id, "5000", 2).json["rank"], 2);  // a turn without a win keeps b's place
    auto board = Board("d", id);
    std::vector<std::string> names;
    std::vector<int> ranks;
    for (auto& row : board.json["leaderboard"]) {
        names.push_back(row["name"]);
        ranks.push_back(row["rank"]);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Name c", "Name b", "Name a", "Name d"}));
    // The tie between b and a still gives two different ranks, and d is listed last without having
    // reported anything.
    EXPECT_EQ(ranks, (std::vector<int>{1, 2, 3, 4}));
}

TEST_P(ApiTest, LeaderboardShowsTopRowsAndOwnRowWithoutOtherPlayersIds) {
    // The server is stopped before its settings change, so that the one started next takes up the
    // new board size.
    StopServer();
    config_.leaderboardSize = 5;
    StartServer();
    int64_t id = CreateTournament(Defaults());
    int64_t other = CreateTournament(Defaults());
    for (int i = 0; i < 12; ++i) {
        std::string p = "player-" + std::to_string(i);
        // All share one name, so the rows can be told apart only by the id shown.
        Register(p, "Same Name");
        ASSERT_TRUE(Ok(Enter(p, id)));
        ASSERT_TRUE(Ok(Enter(p, other)));
        // Wins fall from 12000 for player-0 to 1000 for player-11, so player-i has rank i + 1 and
        // player-9 is tenth with 3000.
        ASSERT_TRUE(Ok(Report(p, id, std::to_string((12 - i) * 1000), 1)));
    }
    auto board = Board("player-9", id);
    const Json& rows = board.json["leaderboard"];
    ASSERT_EQ(rows.size(), 6u);  // five top rows and the caller's own
    EXPECT_EQ(rows[5]["player"], "player-9");
    EXPECT_EQ(rows[5]["rank"], 10);
    std::set<std::string> pseudonyms;
    for (size_t i = 0; i < 5; ++i) {
        std::string shown = rows[i]["player"];
        // A real id contains "player-", so finding that text in another player's row would mean
        // the id was given away.
        EXPECT_EQ(shown.find("player-"), std::string::npos) << shown;
        pseudonyms.insert(shown);
    }
    // Five different values show that each player gets a pseudonym of their own, not one shared
    // label.
    EXPECT_EQ(pseudonyms.size(), 5u);
    // Stable within a tournament, unrelated across tournaments.
    EXPECT_EQ(Board("player-11", id).json["leaderboard"][0]["player"], rows[0]["player"]);
    // The same twelve players entered both tournaments, so a pseudonym that depended on the player
    // alone would turn up here again.
    auto otherBoard = Board("player-9", other);
    for (auto& row : otherBoard.json["leaderboard"]) EXPECT_EQ(pseudonyms.count(row["player"]), 0u);
    // The caller in the top rows is not listed twice.
    EXPECT_EQ(Board("player-0", id).json["leaderboard"].size(), 5u);
}

TEST_P(ApiTest, BoardsAndTheLobbyKeptInMemoryFollowEveryChange) {
    StopServer();
    // With only two places at the top, a third player is enough to have somebody below it.
    config_.leaderboardSize = 2;
    StartServer();
    int64_t id = CreateTournament(Defaults());
    for (auto p : {"a", "b", "c"}) {
        Register(p, std::string("Name ") + p);
        ASSERT_TRUE(Ok(Enter(p, id)));
    }
    Report("a", id, "3000", 1);
    Report("b", id, "2000", 1);
    Report("c", id, "1000", 1);
    // Packs a row into one string, such as "Name a 1 3000 L1" for name, rank, win and level, so
    // that a whole board can be compared at once.
    auto shown = [&](const std::string& uid) {
        std::vector<std::string> rows;
        // The reply is kept in a variable because the loop below walks a reference into it; a
        // temporary would be gone before the first row.
        const HttpResult board = Board(uid, id);
        for (auto& r : board.json["leaderboard"])
            rows.push_back(r["name"].get<std::string>() + " " + std::to_string(r["rank"].get<int>()) + " " +
                           std::to_string(r["win"].get<int>()) + " L" + std::to_string(r["xplevel"].get<int>()));
        return rows;
    };
    using Rows = std::vector<std::string>;
    // The two top rows, then the caller's own row, since c is third.
    ASSERT_EQ(shown("c"), (Rows{"Name a 1 3000 L1", "Name b 2 2000 L1", "Name c 3 1000 L1"}));
    // A result below the top leaves it as it was; the caller's own row is read as it is now.
    Report("c", id, "1500", 2);
    EXPECT_EQ(shown("c"), (Rows{"Name a 1 3000 L1", "Name b 2 2000 L1", "Name c 3 1500 L1"}));
    // A result in it, a new name and a new level of a player in it.
    Report("c", id, "2500", 3);
    EXPECT_EQ(shown("a"), (Rows{"Name a 1 3000 L1", "Name c 2 2500 L1"}));
    // Registering a known player again changes the name but keeps the result.
    Register("c", "Renamed");
    EXPECT_EQ(shown("a"), (Rows{"Name a 1 3000 L1", "Renamed 2 2500 L1"}));
    // An ordinary lobby request is what brings in the new level; the board must show 7 without any
    // new result.
    ASSERT_TRUE(
        Ok(Api("get_tournaments.php",
               {{"register_token", "c"}, {"token", kToken}, {"userplateform", "0"}, {"xplevel", "7"}, {"vip", "1"}})));
    EXPECT_EQ(shown("a"), (Rows{"Name a 1 3000 L1", "Renamed 2 2500 L7"}));

    // The lobby: a new entrant counts at once, a new tournament is listed at once.
    EXPECT_EQ(Lobby("a").json["tournament"][0]["joinedPlayers"], 3);
    Register("d");
    ASSERT_TRUE(Ok(Enter("d", id)));
    EXPECT_EQ(Lobby("a").json["tournament"][0]["joinedPlayers"], 4);
    // Runs for two hours instead of one and has no entrants, so d's progress still holds a single
    // record.
    CreateTournament(Defaults(7200));
    auto lobby = Lobby("d");
    ASSERT_EQ(lobby.json["tournament"].size(), 2u);
    ASSERT_EQ(lobby.json["progress"].size(), 1u);
    // d entered without a result and ranks behind the three who have one.
    EXPECT_EQ(lobby.json["progress"][0]["rank"], 4);

    // Closed, the board shows the final ranks.
    ASSERT_FALSE(server_->Service().CloseNow(id).has_value());
    EXPECT_EQ(shown("b"), (Rows{"Name a 1 3000 L1", "Renamed 2 2500 L7", "Name b 3 2000 L1"}));
}

TEST_P(ApiTest, ReEntryOnlyWithAllTurnsUsedOutsideThePrizePlacesAndChancesLeft) {
    auto t = Defaults();
    // Two turns, one prize place and one re-entry are the smallest settings under which each
    // refusal can be reached.
    t.turns = 2;
    t.winCount = 1;
    t.replayCount = 1;
    t.buyIn = 100;
    t.feeShare = 50;
    int64_t id = CreateTournament(t);
    Register("leader");
    Register("chaser");
    ASSERT_TRUE(Ok(Enter("leader", id)));
    ASSERT_TRUE(Ok(Enter("chaser", id)));
    // Chaser still has turns left, so this second entry is refused before any re-entry rule is
    // met.
    EXPECT_EQ(Enter("chaser", id).json["response"], "You have already entered this tournament");
    // Reporting turn 2 uses up all the turns. Leader then holds the only prize place and chaser is
    // second, outside it.
    ASSERT_TRUE(Ok(Report("leader", id, "9000", 2)));
    ASSERT_TRUE(Ok(Report("chaser", id, "1000", 2)));
    EXPECT_EQ(Enter("leader", id).json["response"], "Your rank is already in the prize places");

    auto again = Enter("chaser", id);
    ASSERT_TRUE(Ok(again)) << again.body;
    EXPECT_EQ(again.json["turn_left"], 2);
    auto lobby = Lobby("chaser");
    const Json& p = lobby.json["progress"][0];
    // Re-entry starts from zero: the old 1000 is gone, all turns are back and the one chance is
    // spent.
    EXPECT_EQ(p["turn"], 0);
    EXPECT_EQ(p["win"], 0);
    EXPECT_EQ(p["remaining_chance"], 0);
    EXPECT_EQ(lobby.json["tournament"][0]["joinedPlayers"], 2);  // entrants, not entries
    // Three entries at 100 make 300 in fees; 50 percent of that is 150 on top of the 10000.
    EXPECT_EQ(lobby.json["tournament"][0]["pool"], 10150);       // three fees, half of them added
    // Uses up the turns again without a win, so chaser is still second and only the missing chance
    // can be the reason for the refusal.
    ASSERT_TRUE(Ok(Report("chaser", id, "0", 2)));
    EXPECT_EQ(Enter("chaser", id).json["response"], "No re-entries left in this tournament");
}

TEST_P(ApiTest, ClosingRanksEntrantsAndHandsOutEachRewardOnce) {
    auto t = Defaults(600);
    t.winCount = 2;
    // Of the pool of 10000, 60 percent gives 6000 for first place and 40 percent gives 4000 for
    // second.
    t.firstPer = 60;
    t.secondPer = 40;
    t.thirdPer = 0;
    int64_t id = CreateTournament(t);
    for (auto p : {"gold", "silver", "rest1", "rest2"}) {
        Register(p);
        ASSERT_TRUE(Ok(Enter(p, id)));
    }
    Report("gold", id, "8000", 3);
    Report("silver", id, "4000", 3);
    Report("rest1", id, "1000", 3);

    // CloseDue returns how many tournaments it closed.
    EXPECT_EQ(server_->Service().CloseDue(), 0);  // not yet at the end time
    now_ += 600;
    // A restart catches up a tournament that ended while the server was down.
    StopServer();
    StartServer();
    // Zero here means that nothing was left to close once the server was up again.
    EXPECT_EQ(server_->Service().CloseDue(), 0);

    // rest2 never reports a result but is still ranked, behind rest1, and gets a record with a
    // reward of 0.
    struct Want {
        const char* player;
        int rank;
        int reward;
    } wants[] = {{"gold", 1, 6000}, {"silver", 2, 4000}, {"rest1", 3, 0}, {"rest2", 4, 0}};
    for (const auto& w : wants) {
        auto hist = History(w.player);
        ASSERT_EQ(hist.json["tournament_history"].size(), 1u) << w.player;
        EXPECT_EQ(hist.json["tournament_history"][0]["rank"], w.rank) << w.player;
        EXPECT_EQ(hist.json["tournament_history"][0]["winPrice"], w.reward) << w.player;
        auto first = Rewards(w.player);
        // Players without a prize get a record too, so the game can tell them their final rank.
        ASSERT_EQ(first.json["unclaimed_rewards"].size(), 1u) << w.player;
        EXPECT_EQ(first.json["unclaimed_rewards"][0]["rank"], w.rank);
        EXPECT_EQ(first.json["unclaimed_rewards"][0]["reward"], w.reward);
        // Reading the list hands the reward out, so a second request must come back empty.
        EXPECT_EQ(Rewards(w.player).json["unclaimed_rewards"].size(), 0u) << w.player;
    }
    auto board = Board("rest2", id);
    EXPECT_EQ(board.json["leaderboard"].size(), 4u);
    // The caller's own row keeps the real id after closing as well.
    EXPECT_EQ(board.json["leaderboard"][3]["player"], "rest2");
    EXPECT_EQ(Lobby("gold").json["tournament"].size(), 0u);
    EXPECT_EQ(Enter("gold", id).json["response"], "This tournament has ended");
}

TEST_P(ApiTest, HistoryListsEachStayWithItsOwnTournamentLatestEndingFirst) {
    // The two tournaments overlap but end 60 seconds apart, which gives the history a clear order.
    auto early = Defaults(60);
    early.title = "Early Cup";
    auto late = Defaults(120);
    late.title = "Late Cup";
    int64_t first = CreateTournament(early), second = CreateTournament(late);
    Register("h");
    ASSERT_TRUE(Ok(Enter("h", first)));
    ASSERT_TRUE(Ok(Enter("h", second)));
    // Different wins, 100 and 300, show up a record that was paired with the wrong tournament.
    ASSERT_TRUE(Ok(Report("h", first, "100", 1)));
    ASSERT_TRUE(Ok(Report("h", second, "300", 1)));
    // Both are over by now, so a single CloseDue has to deal with the two together.
    now_ += 120;
    server_->Service().CloseDue();
    auto hist = History("h").json["tournament_history"];
    ASSERT_EQ(hist.size(), 2u);
    // Second was created later and also ends later; the list is expected to begin with the latest
    // ending.
    EXPECT_EQ(hist[0]["tournament"], std::to_string(second));
    EXPECT_EQ(hist[0]["title"], "Late Cup");
    EXPECT_EQ(hist[0]["win"], 300);
    EXPECT_EQ(hist[1]["tournament"], std::to_string(first));
    EXPECT_EQ(hist[1]["title"], "Early Cup");
    EXPECT_EQ(hist[1]["win"], 100);
}

TEST_P(ApiTest, OperatorCloseEndsARunningTournamentNow) {
    auto upcoming = Defaults();
    upcoming.startTime = now_ + 10;
    int64_t later = CreateTournament(upcoming);
    int64_t id = CreateTournament(Defaults());
    Register("p");
    ASSERT_TRUE(Ok(Enter("p", id)));
    auto& svc = server_->Service();
    // A tournament that has not begun is refused with a reason, and nothing is returned on
    // success.
    EXPECT_EQ(svc.CloseNow(later), std::optional<std::string>("the tournament has not started yet"));
    EXPECT_EQ(svc.CloseNow(id), std::nullopt);
    // Closing twice is refused, so the rewards cannot be worked out a second time.
    EXPECT_EQ(svc.CloseNow(id), std::optional<std::string>("the tournament is already closed"));
    // The recorded end moves to the moment of closing, an hour before the planned one.
    EXPECT_EQ(History("p").json["tournament_history"][0]["endTime"], UtcText(now_));
    // Closing early pays the same as a normal end: the only entrant gets the first price.
    EXPECT_EQ(Rewards("p").json["unclaimed_rewards"][0]["reward"], 5000);
}

TEST_P(ApiTest, MetricsCountRequestsByEndpointAndOutcome) {
    Register("m");
    Lobby("m");
    // An unknown player is refused, which gives the same endpoint one count under each outcome.
    Lobby("nobody");
    std::string text = Get(port_, "/metrics").body;
    EXPECT_NE(text.find("keno_requests_total{endpoint=\"get_tournaments\",outcome=\"success\"} 1"), std::string::npos);
    EXPECT_NE(text.find("keno_requests_total{endpoint=\"get_tournaments\",outcome=\"refused\"} 1"), std::string::npos);
    // The durations are counted per endpoint without regard to the outcome; one registration makes
    // one measurement.
    EXPECT_NE(text.find("keno_request_duration_seconds_count{endpoint=\"register_user\"} 1"), std::string::npos);
}

TEST_P(ApiTest, AccessLogHoldsNoTokenOrPlayerId) {
    Register("secret-player-id");
    Lobby("secret-player-id");
    // The log is read only after the server has stopped, so no more lines are being written to it.
    StopServer();
    std::ifstream in(config_.accessLog);
    std::stringstream log;
    log << in.rdbuf();
    // Without this check the two below would also pass on an empty or missing log.
    EXPECT_NE(log.str().find("POST /keno2/api/get_tournaments.php 200"), std::string::npos) << log.str();
    EXPECT_EQ(log.str().find(kToken), std::string::npos);
    EXPECT_EQ(log.str().find("secret-player-id"), std::string::npos);
}

// gtest runs TEST_P bodies only for an instantiated suite. A further store needs a value in this
// list to be covered by all the tests above.
INSTANTIATE_TEST_SUITE_P(Store, ApiTest, testing::Values(Backend::Sqlite, Backend::Postgres), BackendName);

}  // namespace
}  // namespace keno::test
