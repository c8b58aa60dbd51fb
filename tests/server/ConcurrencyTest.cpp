// Rules that must hold when many requests arrive at once.

#include <algorithm>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "TestUtil.h"
#include "server/tournament/TournamentService.h"

namespace keno::test {
namespace {

bool Ok(const HttpResult& r) { return r.json.is_object() && r.json["response"] == "success"; }

template <class Fn>
void InThreads(int threads, int jobs, Fn&& fn) {
    std::atomic<int> next{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (int j = next++; j < jobs; j = next++) fn(j);
        });
    for (auto& th : pool) th.join();
}

using ConcurrencyTest = ServerTest;

TEST_P(ConcurrencyTest, PlayerLimitHoldsUnderSimultaneousEntries) {
    auto t = Defaults();
    t.maxPlayers = 7;
    int64_t id = CreateTournament(t);
    const int players = 40;
    for (int i = 0; i < players; ++i) Register("p" + std::to_string(i));
    std::atomic<int> accepted{0}, full{0};
    InThreads(20, players, [&](int i) {
        auto r = Enter("p" + std::to_string(i), id);
        if (Ok(r))
            ++accepted;
        else if (r.json["response"] == "This tournament is full")
            ++full;
    });
    EXPECT_EQ(accepted.load(), 7);
    EXPECT_EQ(full.load(), players - 7);
    EXPECT_EQ(Lobby("p0").json["tournament"][0]["joinedPlayers"], 7);
    EXPECT_EQ(Board("p0", id).json["leaderboard"].size(), 7u);
}

TEST_P(ConcurrencyTest, RewardIsDeliveredExactlyOnceToSimultaneousRequests) {
    int64_t id = CreateTournament(Defaults(60));
    Register("winner");
    ASSERT_TRUE(Ok(Enter("winner", id)));
    ASSERT_TRUE(Ok(Report("winner", id, "1000", 1)));
    now_ += 60;
    // The server's own closer may close it first (a change it hears wakes it); either way it is closed once.
    server_->Service().CloseDue();
    std::atomic<int> delivered{0}, answered{0};
    InThreads(16, 32, [&](int) {
        auto r = Rewards("winner");
        if (Ok(r)) {
            ++answered;
            delivered += static_cast<int>(r.json["unclaimed_rewards"].size());
        }
    });
    EXPECT_EQ(answered.load(), 32);
    EXPECT_EQ(delivered.load(), 1);
}

TEST_P(ConcurrencyTest, ThousandConcurrentReportsEndWithEachPlayersLastTotals) {
    auto t = Defaults();
    t.turns = 10;
    int64_t id = CreateTournament(t);
    const int players = 100, turns = 10;
    for (int i = 0; i < players; ++i) {
        Register("r" + std::to_string(i));
        ASSERT_TRUE(Ok(Enter("r" + std::to_string(i), id)));
    }
    // Every report of every player, shuffled: a player's reports overtake each other, as they
    // can when the game sends the next one before the last has been answered.
    std::vector<std::pair<int, int>> reports;
    for (int p = 0; p < players; ++p)
        for (int turn = 1; turn <= turns; ++turn) reports.emplace_back(p, turn);
    std::shuffle(reports.begin(), reports.end(), std::mt19937(7));
    auto winOf = [](int p, int turn) { return (p % 13 + 1) * 100 * turn; };
    std::atomic<int> failures{0};
    InThreads(32, static_cast<int>(reports.size()), [&](int j) {
        auto [p, turn] = reports[static_cast<size_t>(j)];
        auto r = Report("r" + std::to_string(p), id, std::to_string(winOf(p, turn)), turn);
        if (!r.json.is_object() || !r.json["rank"].is_number_integer()) ++failures;
    });
    EXPECT_EQ(failures.load(), 0);
    // The ranks the index tells (fed by commits that finish in any order) are a permutation of
    // 1..100 that agrees with the totals; ties may be in either order.
    std::vector<int> ranks;
    for (int p = 0; p < players; ++p) {
        auto lobby = Lobby("r" + std::to_string(p));
        ASSERT_EQ(lobby.json["progress"].size(), 1u);
        EXPECT_EQ(lobby.json["progress"][0]["turn"], turns) << p;
        EXPECT_EQ(lobby.json["progress"][0]["win"], winOf(p, turns)) << p;
        int higher = 0, level = 0;
        for (int q = 0; q < players; ++q) {
            higher += winOf(q, turns) > winOf(p, turns);
            level += winOf(q, turns) == winOf(p, turns);
        }
        int rank = lobby.json["progress"][0]["rank"];
        EXPECT_GT(rank, higher) << p;
        EXPECT_LE(rank, higher + level) << p;
        ranks.push_back(rank);
    }
    std::sort(ranks.begin(), ranks.end());
    for (int i = 0; i < players; ++i) EXPECT_EQ(ranks[static_cast<size_t>(i)], i + 1);
    // Ranks agree with a fresh ordering of the final totals.
    auto board = Board("r0", id);
    ASSERT_EQ(board.json["leaderboard"].size(), 100u);
    double last = 1e18;
    for (auto& row : board.json["leaderboard"]) {
        EXPECT_LE(row["win"].get<double>(), last);
        last = row["win"].get<double>();
    }
}

// Registrations arriving together may be written together: each still gets its own player (one
// per id however often it registers, with the values of one of its registrations), and one the
// store refuses (PostgreSQL takes no invalid UTF-8) fails alone.
TEST_P(ConcurrencyTest, SimultaneousRegistrationsEachGetTheirOwnPlayer) {
    auto& service = server_->Service();
    const int ids = 60, rounds = 4;
    std::vector<std::vector<int64_t>> seen(ids);
    std::mutex seenMutex;
    std::atomic<int> refused{0};
    InThreads(32, ids * rounds + 8, [&](int j) {
        if (j >= ids * rounds) {
            try {
                service.Register("bad" + std::to_string(j), std::string("\xff\xfe", 2), "", 1);
            } catch (const store::StoreError&) {
                ++refused;
            }
            return;
        }
        const int i = j % ids;
        auto p = service.Register("g" + std::to_string(i), "n" + std::to_string(j), "", 100.0 * j);
        std::lock_guard lock(seenMutex);
        seen[i].push_back(p.id);
    });
    if (GetParam() == Backend::Postgres) {
        EXPECT_EQ(refused.load(), 8);
    }
    std::set<int64_t> distinct;
    for (int i = 0; i < ids; ++i) {
        ASSERT_EQ(seen[i].size(), static_cast<size_t>(rounds));
        for (int64_t id : seen[i]) EXPECT_EQ(id, seen[i].front()) << "id g" << i;
        distinct.insert(seen[i].front());
        auto stored = service.FindPlayer("g" + std::to_string(i));
        ASSERT_TRUE(stored.has_value());
        const int round = std::stoi(stored->name.substr(1)) / ids;
        EXPECT_EQ(stored->name, "n" + std::to_string(round * ids + i));
        EXPECT_EQ(stored->credit, 100.0 * (round * ids + i));
    }
    EXPECT_EQ(distinct.size(), static_cast<size_t>(ids));
}

// Lobbies asked for together may be read together: each still shows its own player's progress,
// and an unknown player among them is still refused.
TEST_P(ConcurrencyTest, SimultaneousLobbiesEachShowTheirOwnProgress) {
    int64_t id = CreateTournament(Defaults());
    const int players = 40;
    for (int i = 0; i < players; ++i) {
        const std::string p = "l" + std::to_string(i);
        Register(p);
        if (i % 4 == 3) continue;  // some have not entered
        ASSERT_TRUE(Ok(Enter(p, id)));
        ASSERT_TRUE(Ok(Report(p, id, std::to_string(100 * (i + 1)), 1)));
    }
    std::atomic<int> wrong{0};
    InThreads(24, players * 5, [&](int j) {
        const int i = j % players;
        if (j % 9 == 0) {
            if (Ok(Lobby("nobody" + std::to_string(j)))) ++wrong;
            return;
        }
        auto r = Lobby("l" + std::to_string(i));
        const Json& progress = r.json["progress"];
        bool right = Ok(r) && r.json["tournament"].size() == 1;
        if (i % 4 == 3)
            right = right && progress.empty();
        else
            right =
                right && progress.size() == 1 && progress[0]["win"] == 100 * (i + 1) && progress[0]["tournament"] == id;
        if (!right) ++wrong;
    });
    EXPECT_EQ(wrong.load(), 0);
}

TEST_P(ConcurrencyTest, TwoInstancesOnOneDatabaseAgreeOnRanks) {
    if (GetParam() != Backend::Postgres) GTEST_SKIP() << "several instances share a PostgreSQL database";
    ServerConfig second = config_;
    second.accessLog = "";
    KenoServer other(second);
    other.Start();
    int64_t id = CreateTournament(Defaults());
    for (auto p : {"x", "y", "z"}) {
        Register(p);
        ASSERT_TRUE(Ok(Enter(p, id)));
    }
    auto otherPort = other.Port();
    auto reportVia = [&](int port, const char* p, const char* win, int turn) {
        return PostForm(port, "/keno2/api/set_result.php",
                        {{"token", kToken},
                         {"register_token", p},
                         {"tournament", std::to_string(id)},
                         {"win", win},
                         {"turn", std::to_string(turn)}});
    };
    EXPECT_EQ(reportVia(port_, "x", "1000", 1).json["rank"], 1);
    EXPECT_EQ(reportVia(otherPort, "y", "3000", 1).json["rank"], 1);
    EXPECT_EQ(reportVia(port_, "z", "2000", 1).json["rank"], 2);
    EXPECT_EQ(reportVia(otherPort, "x", "1000", 2).json["rank"], 3);
    other.Stop();
}

INSTANTIATE_TEST_SUITE_P(Store, ConcurrencyTest, testing::Values(Backend::Sqlite, Backend::Postgres), BackendName);

}  // namespace
}  // namespace keno::test
