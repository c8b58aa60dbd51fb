// The fair-draw service over real HTTP on loopback, on SQLite and on PostgreSQL: commitments,
// draws, reveals, whose draws a player may read, and tournament wins checked against the draws.
#include <httplib.h>

#include <thread>

#include "TestUtil.h"
#include "fairness/FairDraw.h"
#include "fairness/Paytable.h"

namespace keno::test {
namespace {

/// A win as the game writes it in a report.
std::string Number(double v) { return std::to_string(static_cast<int64_t>(v)); }

struct Call {
    int status = 0;
    Json json;
};

class FairnessTest : public ServerTest {
protected:
    Call Send(const std::string& method, const std::string& path, const std::string& token, const Json& body = {}) {
        httplib::Client cli("127.0.0.1", port_);
        cli.set_read_timeout(30, 0);
        httplib::Headers h;
        if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
        const std::string url = "/keno2/backend" + path;
        httplib::Result r = method == "GET"
                                ? cli.Get(url.c_str(), h)
                                : cli.Post(url.c_str(), h, body.is_null() ? "" : body.dump(), "application/json");
        Call c;
        if (!r) return c;
        c.status = r->status;
        c.json = Json::parse(r->body, nullptr, false);
        return c;
    }
    /// A new anonymous player: {userId, idToken}.
    std::pair<std::string, std::string> Guest() {
        Call c = Send("POST", "/auth/anonymous", "", Json::object());
        EXPECT_EQ(c.status, 200);
        return {c.json.value("userId", ""), c.json.value("idToken", "")};
    }
    Call Draw(const std::string& token, const std::string& clientSeed, int64_t nonce, Json extra = Json::object()) {
        Json body = extra;
        body["clientSeed"] = clientSeed;
        body["nonce"] = nonce;
        return Send("POST", "/fair/draws", token, body);
    }
};

TEST_P(FairnessTest, ARevealedSeedIsTheCommittedOneAndVerifiesEveryDraw) {
    auto [user, token] = Guest();
    Call c = Send("GET", "/fair/commitment", token);
    ASSERT_EQ(c.status, 200);
    const std::string commitment = c.json["commitment"];
    const int64_t seedId = c.json["seedId"];
    EXPECT_EQ(c.json["nextNonce"], 0);
    EXPECT_EQ(Send("GET", "/fair/commitment", token).json["commitment"], commitment) << "one seed until a new one";

    std::vector<Json> draws;
    for (int n = 0; n < 3; ++n) {
        Call d = Draw(token, "my-seed", n);
        ASSERT_EQ(d.status, 200) << d.json.dump();
        EXPECT_EQ(d.json["nonce"], n);
        EXPECT_EQ(d.json["numbers"].size(), 20u);
        EXPECT_EQ(d.json["nextNonce"], n + 1);
        draws.push_back(d.json);
    }
    // Before the reveal the seed is nowhere to be read.
    Call before = Send("GET", "/fair/seeds/" + std::to_string(seedId), token);
    ASSERT_EQ(before.status, 200);
    EXPECT_TRUE(before.json["serverSeed"].is_null());
    EXPECT_EQ(before.json["draws"].size(), 3u);

    Call reveal = Send("POST", "/fair/seed", token, Json::object());
    ASSERT_EQ(reveal.status, 200);
    const std::string seed = reveal.json["revealed"]["serverSeed"];
    EXPECT_EQ(reveal.json["revealed"]["commitment"], commitment);
    EXPECT_EQ(fairness::Commitment(seed), commitment) << "the revealed seed is the committed one";
    EXPECT_EQ(reveal.json["revealed"]["draws"], 3);
    EXPECT_NE(reveal.json["current"]["commitment"], commitment);
    EXPECT_EQ(reveal.json["current"]["nextNonce"], 0);
    for (const Json& d : draws) {
        fairness::Draw numbers{};
        for (size_t i = 0; i < numbers.size(); ++i) numbers[i] = d["numbers"][i];
        EXPECT_TRUE(fairness::Verify(numbers, seed, "my-seed", d["nonce"].get<uint64_t>()));
        EXPECT_FALSE(fairness::Verify(numbers, seed + "0", "my-seed", d["nonce"].get<uint64_t>()));
    }
    Call after = Send("GET", "/fair/seeds/" + std::to_string(seedId), token);
    EXPECT_EQ(after.json["serverSeed"], seed);
    // The revealed seed draws no more: the next draw is nonce 0 of the new seed.
    Call next = Draw(token, "my-seed", 0);
    ASSERT_EQ(next.status, 200);
    EXPECT_NE(next.json["seedId"], seedId);
}

TEST_P(FairnessTest, NoncesOnlyGrowAndBadRequestsAreRefused) {
    auto [user, token] = Guest();
    ASSERT_EQ(Draw(token, "c", 0).status, 200);
    struct Case {
        Json body;
        int status;
    } cases[] = {
        {{{"clientSeed", "c"}, {"nonce", 0}}, 409},   // reused
        {{{"clientSeed", "c"}, {"nonce", 5}}, 409},   // skips ahead
        {{{"clientSeed", "c"}, {"nonce", -1}}, 400},  // goes back below 0
        {{{"clientSeed", ""}, {"nonce", 1}}, 400},
        {{{"clientSeed", "has space"}, {"nonce", 1}}, 400},
        {{{"clientSeed", std::string(65, 'x')}, {"nonce", 1}}, 400},
        {{{"clientSeed", "c"}, {"nonce", "1"}}, 400},
        {{{"nonce", 1}}, 400},
        {{{"clientSeed", "c"}, {"nonce", 1}, {"spots", {1, 1, 2, 3}}}, 400},
        {{{"clientSeed", "c"}, {"nonce", 1}, {"spots", {0, 1, 2, 3}}}, 400},
        {{{"clientSeed", "c"}, {"nonce", 1}, {"tournament", 1}}, 400},  // no turn
    };
    for (const Case& c : cases) {
        Call r = Send("POST", "/fair/draws", token, c.body);
        EXPECT_EQ(r.status, c.status) << c.body.dump() << " " << r.json.dump();
        if (r.status == 409) {
            EXPECT_EQ(r.json["nextNonce"], 1);
        }
    }
    EXPECT_EQ(Draw(token, "c", 1).status, 200) << "refusals used up no nonce";
    EXPECT_EQ(Send("GET", "/fair/commitment", "").status, 401);
    EXPECT_EQ(Draw("not-a-token", "c", 2).status, 401);
}

TEST_P(FairnessTest, AnotherPlayersDrawsCannotBeReadOrDrawn) {
    auto [alice, aliceToken] = Guest();
    auto [bob, bobToken] = Guest();
    const int64_t aliceSeed = Send("GET", "/fair/commitment", aliceToken).json["seedId"];
    ASSERT_EQ(Draw(aliceToken, "a", 0).status, 200);
    Send("POST", "/fair/seed", aliceToken, Json::object());
    Call peek = Send("GET", "/fair/seeds/" + std::to_string(aliceSeed), bobToken);
    EXPECT_EQ(peek.status, 404) << "answered as a seed that does not exist";
    EXPECT_EQ(Send("GET", "/fair/seeds/999999", bobToken).status, 404);
    EXPECT_EQ(Send("GET", "/fair/seeds/abc", bobToken).status, 404);
    // Bob's draws come from his own seed, whatever nonce Alice has reached.
    Call d = Draw(bobToken, "a", 0);
    ASSERT_EQ(d.status, 200);
    EXPECT_NE(d.json["seedId"], aliceSeed);
}

TEST_P(FairnessTest, TournamentWinsAreCheckedExactlyAgainstTheIssuedDraws) {
    auto [user, token] = Guest();
    ASSERT_EQ(Register(user).status, 200);
    store::TournamentRow t = Defaults();
    t.turns = 3;
    t.bet = 1000;
    const int64_t tid = CreateTournament(t);
    // Not entered yet: no tournament draw.
    Call early = Draw(token, "c", 0, {{"tournament", tid}, {"turn", 1}, {"spots", {1, 2, 3, 4}}});
    EXPECT_EQ(early.status, 409);
    ASSERT_EQ(Enter(user, tid).status, 200);

    const std::vector<int> spots{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    double total = 0;
    for (int turn = 1; turn <= 2; ++turn) {
        Call d = Draw(token, "c", turn - 1, {{"tournament", tid}, {"turn", turn}, {"spots", spots}});
        ASSERT_EQ(d.status, 200) << d.json.dump();
        int hits = 0;
        for (int n : d.json["numbers"]) hits += n <= 10;
        const double win = fairness::Multiplier(10, hits) * 1000.0;
        EXPECT_EQ(d.json["win"].get<double>(), win);
        total += win;
    }
    // The same turn cannot be drawn twice.
    EXPECT_EQ(Draw(token, "c", 2, {{"tournament", tid}, {"turn", 2}, {"spots", spots}}).status, 409);
    // A total off the draws is refused; the exact one is taken.
    auto wrong = Report(user, tid, Number(total + 1000), 2);
    EXPECT_EQ(wrong.status, 409) << wrong.body;
    EXPECT_NE(wrong.json["response"].get<std::string>().find("does not match the draws"), std::string::npos);
    auto right = Report(user, tid, Number(total), 2);
    EXPECT_EQ(right.json["response"], "success") << right.body;
    // A third turn played without a fair draw keeps the paytable's bound for that turn.
    auto third = Report(user, tid, Number(total + 1000 * 1500.0), 3);
    EXPECT_EQ(third.json["response"], "success") << third.body;
}

// Reports arriving together are checked in one group on PostgreSQL, their draws read in one
// statement: each must still be held to its own player's draws, whatever the others drew.
TEST_P(FairnessTest, ReportsArrivingTogetherAreEachCheckedAgainstTheirOwnDraws) {
    store::TournamentRow t = Defaults();
    t.turns = 3;
    t.bet = 1000;
    const int64_t tid = CreateTournament(t);
    const std::vector<int> spots{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    struct Player {
        int drawn;   // fair turns drawn before reporting
        double off;  // added to the exact total in the report
        bool accepted;
        std::string user{}, token{};
        double total = 0;
        HttpResult reply{};
    };
    std::vector<Player> players{{2, 0, true},     {2, 1000, false}, {0, 2000, true},
                                {2, 1000, false}, {2, 0, true},     {1, 1000, true}};
    for (Player& p : players) {
        std::tie(p.user, p.token) = Guest();
        ASSERT_EQ(Register(p.user).status, 200);
        ASSERT_EQ(Enter(p.user, tid).status, 200);
        for (int turn = 1; turn <= p.drawn; ++turn) {
            Call d = Draw(p.token, "c", turn - 1, {{"tournament", tid}, {"turn", turn}, {"spots", spots}});
            ASSERT_EQ(d.status, 200) << d.json.dump();
            p.total += d.json["win"].get<double>();
        }
    }
    // Two turns reported: a player with one fair turn has one more within the paytable's bound.
    std::vector<std::thread> threads;
    for (Player& p : players) threads.emplace_back([&] { p.reply = Report(p.user, tid, Number(p.total + p.off), 2); });
    for (auto& th : threads) th.join();
    for (size_t i = 0; i < players.size(); ++i) {
        SCOPED_TRACE(i);
        const Player& p = players[i];
        if (p.accepted) {
            EXPECT_EQ(p.reply.json["response"], "success") << p.reply.body;
        } else {
            EXPECT_EQ(p.reply.status, 409) << p.reply.body;
            EXPECT_NE(p.reply.body.find("does not match the draws"), std::string::npos) << p.reply.body;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Store, FairnessTest, testing::Values(Backend::Sqlite, Backend::Postgres), BackendName);

}  // namespace
}  // namespace keno::test
