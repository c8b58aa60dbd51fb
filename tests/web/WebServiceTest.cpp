#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "LoopbackServer.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "web/WebService.h"

namespace {

class WebServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Reset();
        ::unsetenv("KENO_SERVICE_TOKEN");
        Log::SetEcho(false);
        Log::Clear();
    }
    std::string Path(const char* endpoint) const { return std::string("/keno2") + endpoint; }
    std::vector<std::string> LogTexts() {
        std::vector<std::string> out;
        for (auto& l : Log::Take()) out.push_back(l.text);
        return out;
    }
    LoopbackServer server;
    WebService web{server.Url("/keno2")};
};

TEST_F(WebServiceTest, EveryFormGoesOutWithItsFieldsInTheServiceOrder) {
    struct Case {
        const char* endpoint;
        std::function<void()> call;
        std::string body;
    };
    std::vector<Case> cases = {
        {WebService::REGISTER_USER, [&] { Await(web.RegisterUser("uid-1", "Zoë K", "", 20000)); },
         "register_token=uid-1&token=73519&name=Zo%C3%AB+K&fcm=&credit=20000"},
        {WebService::UPDATE_USER, [&] { Await(web.UpdateUser("uid-1", "A&B=C", "fcm:tok")); },
         "register_token=uid-1&token=73519&name=A%26B%3DC&fcm=fcm%3Atok"},
        // Before registration the tournament requests carry an empty id.
        {WebService::GET_TOURNAMENTS, [&] { Await(web.GetTournaments("", 7)); },
         "register_token=&token=73519&userplateform=0&xplevel=7&vip=1"},
        {WebService::USER_TOURNAMENT_HISTORY, [&] { Await(web.UserTournamentHistory("uid-1")); },
         "register_token=uid-1&token=73519"},
        {WebService::ENTER_TOURNAMENT, [&] { Await(web.EnterTournament("uid-1", "12")); },
         "register_token=uid-1&token=73519&tournament=12"},
        {WebService::SET_RESULT, [&] { Await(web.SetResult("uid-1", "12", 12345678.0f, 3)); },
         "token=73519&register_token=uid-1&tournament=12&win=12345678&turn=3"},
        {WebService::TOURNAMENT_LEADERBOARD, [&] { Await(web.TournamentLeaderboard("uid-1", "12")); },
         "register_token=uid-1&token=73519&tournament=12"},
        {WebService::USER_REWARD, [&] { Await(web.UserReward("uid-1")); }, "register_token=uid-1&token=73519"},
    };
    for (auto& c : cases) {
        server.Answer(Path(c.endpoint), R"({"response":"success"})");
        c.call();
        RecordedRequest r = server.Last();
        EXPECT_EQ(r.method, "POST") << c.endpoint;
        EXPECT_EQ(r.path, Path(c.endpoint));
        EXPECT_EQ(r.contentType, "application/x-www-form-urlencoded") << c.endpoint;
        EXPECT_EQ(r.body, c.body) << c.endpoint;
    }
    EXPECT_EQ(server.Requests().size(), cases.size());
}

TEST_F(WebServiceTest, TheServiceTokenIsASetting) {
    ::setenv("KENO_SERVICE_TOKEN", "11111", 1);
    server.Answer(Path(WebService::USER_REWARD), R"({"response":"success","unclaimed_rewards":[]})");
    Await(web.UserReward("uid-1"));
    ::unsetenv("KENO_SERVICE_TOKEN");
    EXPECT_EQ(server.Last().body, "register_token=uid-1&token=11111");
    for (auto& line : LogTexts()) EXPECT_EQ(line.find("11111"), std::string::npos) << line;
}

TEST(WebText, WinsAndCreditsGoOutAsPlainDecimalDigits) {
    EXPECT_EQ(WebService::WinText(12345678.0f), "12345678");
    EXPECT_EQ(WebService::WinText(1234567.0f), "1234567");
    EXPECT_EQ(WebService::WinText(150000000.0f), "150000000");
    EXPECT_EQ(WebService::WinText(0.0f), "0");
    EXPECT_EQ(WebService::WinText(2500.5f), "2500.5");
    EXPECT_EQ(WebService::CreditText(20000), "20000");
    EXPECT_EQ(WebService::CreditText(1234.5), "1234.5");
    // Beyond 15 significant digits the whole amount still goes out digit for digit.
    EXPECT_EQ(WebService::CreditText(9007199254740992.0), "9007199254740992");
}

TEST(WebSuccess, SuccessNotDirectlyAfterALetter) {
    struct Case {
        const char* response;
        bool success;
    } cases[] = {
        {R"("success")", true},
        {R"("Registration successful")", true},
        {R"({"status":"success"})", true},
        {R"(["error","success"])", true},
        {R"("unsuccessful")", false},
        {R"("Unsuccessful, try again")", false},
        {R"("nosuccess")", false},
        {R"("unsuccessful; success later")", true},
        {R"("Success!")", false},
        {R"("SUCCESS")", false},
        {R"("Tournament is full")", false},
        {"null", false},
        {"true", false},
        {"", false},
    };
    for (auto& c : cases) EXPECT_EQ(WebService::IsSuccessResponse(c.response), c.success) << c.response;
}

TEST_F(WebServiceTest, RepliesThatCannotBeReadOrAreRefused) {
    struct Case {
        std::string body;
        int httpStatus;
        ReplyStatus status;
        std::string response;
    } cases[] = {
        {"", 200, ReplyStatus::Unreadable, ""},
        {"null", 200, ReplyStatus::Unreadable, ""},
        {"<html>502 Bad Gateway</html>", 502, ReplyStatus::Unreadable, ""},
        {R"(["success"])", 200, ReplyStatus::Unreadable, ""},
        {R"({"response":"unsuccessful","tournament":[],"progress":[]})", 200, ReplyStatus::Refused,
         R"("unsuccessful")"},
        {R"({"response":"Tournament is full"})", 409, ReplyStatus::Refused, R"("Tournament is full")"},
        {R"({"response":"Success!","tournament":[],"progress":[]})", 200, ReplyStatus::Refused, R"("Success!")"},
        {R"({"tournament":[],"progress":[]})", 200, ReplyStatus::Refused, ""},
        // The status code is not examined: a successful body on an error status is a success.
        {R"({"response":"success","tournament":[],"progress":[]})", 500, ReplyStatus::Success, R"("success")"},
        {R"({"response":{"status":"success"},"tournament":[],"progress":[]})", 200, ReplyStatus::Success,
         R"({"status":"success"})"},
        {R"({"response":"success","tournament":[]})", 200, ReplyStatus::Incomplete, R"("success")"},
        {R"({"response":"success","tournament":{},"progress":[]})", 200, ReplyStatus::Incomplete, R"("success")"},
    };
    for (auto& c : cases) {
        server.Answer(Path(WebService::GET_TOURNAMENTS), c.body, c.httpStatus);
        Log::Clear();
        TournamentsReply r = Await(web.GetTournaments("uid-1", 1));
        EXPECT_EQ(r.status, c.status) << c.body;
        EXPECT_EQ(r.response, c.response) << c.body;
        EXPECT_EQ(r.body, c.body);
        EXPECT_TRUE(Log::Contains("Received: " + c.body)) << c.body;
        EXPECT_TRUE(r.tournament.empty() && r.progress.empty());
    }
}

TEST_F(WebServiceTest, ANetworkFailureLogsTheErrorAndNothingElse) {
    ClosedPort closed;
    WebService offline("http://127.0.0.1:" + std::to_string(closed.Port()) + "/keno2");
    UserReply r = Await(offline.RegisterUser("uid-1", "Ann", "", 100));
    EXPECT_EQ(r.status, ReplyStatus::NetworkError);
    EXPECT_FALSE(r.error.empty());
    auto lines = LogTexts();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Error While Sending: " + r.error);
}

TEST_F(WebServiceTest, RegistrationLogsItsLinesInOrder) {
    const std::string body = R"({"response":"success","user":[{"r_id":"42","credit":20000,"extra":1}]})";
    server.Answer(Path(WebService::REGISTER_USER), body);
    UserReply r = Await(web.RegisterUser("uid-1", "Ann", "", 20000));
    ASSERT_EQ(r.status, ReplyStatus::Success);
    ASSERT_EQ(r.user.size(), 1u);
    EXPECT_EQ(r.user[0].r_id, "42");
    EXPECT_EQ(r.user[0].credit, 20000.0f);
    EXPECT_EQ(LogTexts(),
              (std::vector<std::string>{" API URL :: " + web.Url(WebService::REGISTER_USER), "Received: " + body,
                                        R"(userjson[{"credit":20000,"extra":1,"r_id":"42"}])", "Currentuser42"}));

    // An empty user list: only the "userjson" line; a missing one: the reply is incomplete.
    server.Answer(Path(WebService::REGISTER_USER), R"({"response":"success","user":[]})");
    r = Await(web.RegisterUser("uid-1", "Ann", "", 20000));
    EXPECT_EQ(r.status, ReplyStatus::Success);
    EXPECT_TRUE(r.user.empty());
    auto lines = LogTexts();
    EXPECT_EQ(lines.back(), "userjson[]");
    server.Answer(Path(WebService::REGISTER_USER), R"({"response":"success"})");
    EXPECT_EQ(Await(web.RegisterUser("uid-1", "Ann", "", 20000)).status, ReplyStatus::Incomplete);
}

TEST_F(WebServiceTest, ARefusedNameUpdateLogsTheResponseText) {
    server.Answer(Path(WebService::UPDATE_USER), R"({"response":"Name too long"})");
    UserReply r = Await(web.UpdateUser("uid-1", std::string(40, 'n'), ""));
    EXPECT_EQ(r.status, ReplyStatus::Refused);
    auto lines = LogTexts();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], " API URL :: " + web.Url(WebService::UPDATE_USER));
    EXPECT_EQ(lines[2], R"("Name too long")");
}

TEST_F(WebServiceTest, RankIsReadQuotedOrNotAndBeforeTheSuccessTest) {
    struct Case {
        const char* body;
        ReplyStatus status;
        std::optional<int32_t> rank;
    } cases[] = {
        {R"({"response":"success","rank":3})", ReplyStatus::Success, 3},
        {R"({"response":"success","rank":"3"})", ReplyStatus::Success, 3},
        {R"({"response":"Report refused","rank":"7"})", ReplyStatus::Refused, 7},
        {R"({"response":"Report refused","rank":0})", ReplyStatus::Refused, 0},
        {R"({"response":"success"})", ReplyStatus::Incomplete, std::nullopt},
        {R"({"response":"Report refused"})", ReplyStatus::Incomplete, std::nullopt},
        {R"({"response":"success","rank":"3.5"})", ReplyStatus::Incomplete, std::nullopt},
        {R"({"response":"success","rank":"99999999999"})", ReplyStatus::Incomplete, std::nullopt},
        {R"({"response":"success","rank":null})", ReplyStatus::Incomplete, std::nullopt},
    };
    for (auto& c : cases) {
        server.Answer(Path(WebService::SET_RESULT), c.body);
        Log::Clear();
        ResultReply r = Await(web.SetResult("uid-1", "12", 1000.0f, 1));
        EXPECT_EQ(r.status, c.status) << c.body;
        EXPECT_EQ(r.rank, c.rank) << c.body;
        if (c.rank) {
            EXPECT_TRUE(Log::Contains("Rank : " + std::to_string(*c.rank))) << c.body;
        }
    }
}

TEST_F(WebServiceTest, TurnLeftIsReadQuotedOrNot) {
    struct Case {
        const char* body;
        ReplyStatus status;
        std::optional<int32_t> turns;
        const char* logged;  // the "TurnLeft" line, or nullptr for none
    } cases[] = {
        {R"({"response":"success","turn_left":5})", ReplyStatus::Success, 5, "TurnLeft5"},
        // Older services quote it.
        {R"({"response":"success","turn_left":"5"})", ReplyStatus::Success, 5, R"(TurnLeft"5")"},
        {R"({"response":"success","turn_left":"five"})", ReplyStatus::Incomplete, std::nullopt, R"(TurnLeft"five")"},
        {R"({"response":"success"})", ReplyStatus::Incomplete, std::nullopt, "TurnLeft"},
        {R"({"response":"Not enough room","turn_left":5})", ReplyStatus::Refused, std::nullopt, nullptr},
    };
    for (auto& c : cases) {
        server.Answer(Path(WebService::ENTER_TOURNAMENT), c.body);
        Log::Clear();
        EnterReply r = Await(web.EnterTournament("uid-1", "12"));
        EXPECT_EQ(r.status, c.status) << c.body;
        EXPECT_EQ(r.turn_left, c.turns) << c.body;
        bool any = false;
        for (auto& l : Log::Peek()) any = any || l.text.rfind("TurnLeft", 0) == 0;
        if (c.logged)
            EXPECT_TRUE(Log::Contains(c.logged)) << c.body;
        else
            EXPECT_FALSE(any) << c.body;
    }
}

TEST_F(WebServiceTest, LeaderboardDetailsAreNumbersOrQuotedNumbers) {
    const std::string rows =
        R"("leaderboard":[{"player":"uid-1","name":"Ann","rank":1,"win":12345678,"vip":1,"userplateform":1,"xplevel":12},)"
        R"({"player":"anon-x","name":"Bo","rank":2,"win":"9","extra":[1]}])";
    struct Case {
        std::string body;
        ReplyStatus status;
        std::optional<double> pool, second;
        bool hasRows;
    } cases[] = {
        {R"({"response":"success","tournament_details":[{"pool":"25000","joinedPlayers":2,"firstPrice":"12500",)"
         R"("secondPrice":7500,"thirdPrice":"0"}],)" +
             rows + "}",
         ReplyStatus::Success, 25000, 7500, true},
        {R"({"response":"success","tournament_details":[{"pool":25000,"joinedPlayers":2,"firstPrice":1,"thirdPrice":0}],)" +
             rows + "}",
         ReplyStatus::Incomplete, 25000, std::nullopt, true},
        {R"({"response":"success","tournament_details":[{"pool":"25,000","joinedPlayers":2,"firstPrice":1,)"
         R"("secondPrice":1,"thirdPrice":0}],)" +
             rows + "}",
         ReplyStatus::Incomplete, std::nullopt, 1, true},
        {R"({"response":"success","tournament_details":[{"pool":1,"joinedPlayers":2,"firstPrice":1,"secondPrice":1,)"
         R"("thirdPrice":0}]})",
         ReplyStatus::Incomplete, 1, 1, false},
        {R"({"response":"success","tournament_details":[],)" + rows + "}", ReplyStatus::Incomplete, std::nullopt,
         std::nullopt, true},
    };
    for (auto& c : cases) {
        server.Answer(Path(WebService::TOURNAMENT_LEADERBOARD), c.body);
        Log::Clear();
        LeaderboardReply r = Await(web.TournamentLeaderboard("uid-1", "12"));
        EXPECT_EQ(r.status, c.status) << c.body;
        EXPECT_TRUE(Log::Contains(R"(response"success")"));
        std::optional<double> pool, second;
        if (r.tournament_details) {
            pool = r.tournament_details->pool;
            second = r.tournament_details->secondPrice;
        }
        EXPECT_EQ(pool, c.pool) << c.body;
        EXPECT_EQ(second, c.second) << c.body;
        EXPECT_EQ(r.leaderboard.has_value(), c.hasRows) << c.body;
        if (r.leaderboard) {
            ASSERT_EQ(r.leaderboard->size(), 2u);
            const Leaderboard& own = (*r.leaderboard)[0];
            EXPECT_EQ(own.player, "uid-1");
            EXPECT_EQ(own.win, 12345678.0);
            EXPECT_EQ(own.vip, 1);
            EXPECT_EQ(own.userplateform, 1);
            EXPECT_EQ(own.xplevel, 12.0f);
            EXPECT_EQ((*r.leaderboard)[1].win, 0.0);  // a quoted win is the wrong type
        }
    }
    server.Answer(Path(WebService::TOURNAMENT_LEADERBOARD),
                  R"({"response":"success","tournament_details":[{"pool":1,"joinedPlayers":2}],"leaderboard":[]})");
    Log::Clear();
    Await(web.TournamentLeaderboard("uid-1", "12"));
    EXPECT_TRUE(Log::Contains(R"(tournament_details{"joinedPlayers":2,"pool":1})"));
}

TEST_F(WebServiceTest, HistoryAndRewardsReadTheirRows) {
    server.Answer(Path(WebService::USER_TOURNAMENT_HISTORY),
                  R"({"response":"success","tournament_history":[{"tournament":"12","rank":2,"title":"Cup",)"
                  R"("winPrice":7500,"win_count":3,"joinedPlayers":9}]})");
    auto history = web.UserTournamentHistory("uid-1");
    EXPECT_TRUE(Log::Contains("History 1"));  // when the request starts
    HistoryReply h = Await(history);
    ASSERT_EQ(h.status, ReplyStatus::Success);
    ASSERT_EQ(h.tournament_history.size(), 1u);
    EXPECT_EQ(h.tournament_history[0].tournament, "12");
    EXPECT_EQ(h.tournament_history[0].winPrice, 7500.0);
    bool logged = false;
    for (auto& l : Log::Peek()) logged = logged || l.text.rfind("History jSON : {", 0) == 0;
    EXPECT_TRUE(logged);

    server.Answer(Path(WebService::USER_REWARD),
                  R"({"response":"success","unclaimed_rewards":[{"title":"Cup","rank":1,"reward":12500},)"
                  R"({"title":"Other","rank":5,"reward":0}]})");
    RewardReply w = Await(web.UserReward("uid-1"));
    ASSERT_EQ(w.status, ReplyStatus::Success);
    ASSERT_EQ(w.unclaimed_rewards.size(), 2u);
    EXPECT_EQ(w.unclaimed_rewards[0].reward, 12500.0f);
    EXPECT_EQ(w.unclaimed_rewards[1].title, "Other");
    server.Answer(Path(WebService::USER_REWARD), R"({"response":"success"})");
    EXPECT_EQ(Await(web.UserReward("uid-1")).status, ReplyStatus::Incomplete);
}

TEST(WebRecords, MissingAndWrongTypedKeysLeaveZeroOrEmpty) {
    auto j = nlohmann::json::parse(R"({
        "r_id": "12", "title": 5, "endTime": "2030-01-01 00:00:00", "buyIn": 10000000000,
        "maxplayers": 3000000000, "noOfTurns": 5.0, "joinedPlayers": 2.5, "pool": 1e300,
        "firstPrice": 1e300, "secondPrice": 7500, "image": "cup.png", "unknown": {"x": 1}, "win_count": -1
    })");
    Tournament t;
    FromJson(j, t);
    EXPECT_EQ(t.r_id, 0);    // a string where a number belongs
    EXPECT_EQ(t.title, "");  // a number where text belongs
    EXPECT_EQ(t.endTime, "2030-01-01 00:00:00");
    EXPECT_EQ(t.buyIn, 10000000000);  // 64-bit field
    EXPECT_EQ(t.maxplayers, 0);       // beyond 32 bits
    EXPECT_EQ(t.noOfTurns, 5);        // a whole number written with a fraction part
    EXPECT_EQ(t.joinedPlayers, 0);    // not a whole number
    EXPECT_EQ(t.pool, 1e300);
    EXPECT_EQ(t.firstPrice, 0.0f);  // beyond a float
    EXPECT_EQ(t.secondPrice, 7500.0f);
    EXPECT_EQ(t.thirdPrice, 0.0f);  // missing
    EXPECT_EQ(t.image, "cup.png");
    EXPECT_EQ(t.win_count, -1);

    auto list = nlohmann::json::parse(R"([{"tournament":3,"rank":2}, 7, null, {"rank":"x"}])");
    auto progress = RecordsFrom<TournamentProgress>(&list);
    ASSERT_EQ(progress.size(), 4u);
    EXPECT_EQ(progress[0].tournament, 3);
    EXPECT_EQ(progress[0].rank, 2);
    EXPECT_EQ(progress[1].rank, 0);
    EXPECT_EQ(progress[3].rank, 0);
    auto notArray = nlohmann::json::object();
    EXPECT_TRUE(RecordsFrom<User>(&notArray).empty());
}

TEST_F(WebServiceTest, IconsAreFetchedOnlyUnderSafeNamesAsOnePathSegment) {
    const std::string png("\x89PNG\r\n\x1a\n\0\0", 10);
    server.AnswerBytes("/keno2/images/tournament/Friday Cup #1.png", png, "image/png");
    IconReply icon = Await(WebService::DownloadIcon(server.Url("/keno2"), "Friday Cup #1.png"));
    ASSERT_TRUE(icon.requested);
    ASSERT_TRUE(icon.http.ok) << icon.http.error;
    EXPECT_EQ(icon.http.body, png);
    EXPECT_EQ(server.Last().target, "/keno2/images/tournament/Friday%20Cup%20%231.png");

    const size_t before = server.Requests().size();
    for (const char* name : {"", ".", "..", "../keno.db", "a/b.png", "a\\b.png", "x..y.png", "%2e%2e"}) {
        IconReply r = Await(WebService::DownloadIcon(server.Url("/keno2"), name));
        // "%2e%2e" is a plain name: its '%' is encoded, so it can never become "..".
        if (std::string(name) == "%2e%2e") {
            EXPECT_TRUE(r.requested);
            EXPECT_EQ(server.Last().target, "/keno2/images/tournament/%252e%252e");
        } else {
            EXPECT_FALSE(r.requested) << name;
        }
    }
    EXPECT_EQ(server.Requests().size(), before + 1);
}

}  // namespace
