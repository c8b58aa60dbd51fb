// A tournament with 1,000,000 entrants: the time to answer a leaderboard request and a result
// report, in-process and over loopback HTTP. The store is SQLite in a temporary folder, or
// PostgreSQL when KENO_BENCH_PG names a database (its tables are created fresh in a new schema
// the caller provides through the URL's search_path, or the default one).
//
//   server_bench [--entrants=N] [google benchmark flags]

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <unistd.h>

#include "server/KenoServer.h"
#include "server/store/SqlDb.h"
#include "server/store/Store.h"
#include "server/tournament/TournamentService.h"

namespace {

int64_t gEntrants = 1'000'000;

// Spread-out starting wins that the result benchmark can continue from.
int64_t StartWin(int64_t i) { return (i * 7919) % 2'000'000; }
const char* kToken = "24680";

struct World {
    std::unique_ptr<keno::KenoServer> server;
    int64_t tournament = 0;
    std::string dir;
    std::unique_ptr<httplib::Client> client;
    std::vector<int> turns;  // per bench player: last reported turn

    static World& Get() {
        static World w;
        return w;
    }

    World() {
        keno::ServerConfig c;
        dir = (std::filesystem::temp_directory_path() / ("keno-bench-" + std::to_string(::getpid()))).string();
        std::filesystem::create_directories(dir);
        const char* pg = std::getenv("KENO_BENCH_PG");
        c.db = pg && *pg ? pg : dir + "/bench.db";
        c.port = 0;
        c.token = kToken;
        c.accessLog = "";
        c.iconsDir = dir;
        server = std::make_unique<keno::KenoServer>(c);
        server->Start();
        auto& svc = server->Service();
        keno::store::TournamentRow t;
        t.title = "Million";
        t.startTime = std::time(nullptr) - 60;
        t.endTime = t.startTime + 86400;
        t.turns = 1'000'000;
        tournament = svc.Create(t);

        auto start = std::chrono::steady_clock::now();
        // Bulk load straight through the store, one statement per table: players bench-0 ... and
        // their entries with spread-out wins, each under a change sequence of its own.
        server->Store().Write([&](keno::store::Tx& tx) {
            static const char* players =
                "WITH RECURSIVE g(i) AS (SELECT CAST(0 AS BIGINT) UNION ALL SELECT i + 1 FROM g WHERE i + 1 < $1) "
                "INSERT INTO players (uid, name, fcm, credit, platform, xplevel, vip, created_at, updated_at) "
                "SELECT 'bench-' || i, 'Player ' || i, '', 0, 0, 1, 0, 0, 0 FROM g";
            tx.Sql().Query(players, {gEntrants});
            static const char* entries =
                "INSERT INTO entries (tournament_id, player_id, turn, win, reached_seq, seq, play_count, "
                "last_updated) SELECT $1, id, 10, CAST((CAST(substr(uid, 7) AS BIGINT) * 7919) % 2000000 AS "
                "DOUBLE PRECISION), CAST(substr(uid, 7) AS BIGINT) + 1, CAST(substr(uid, 7) AS BIGINT) + 1, 1, 0 "
                "FROM players WHERE uid LIKE 'bench-%'";
            tx.Sql().Query(entries, {tournament});
            static const char* counters = "UPDATE tournaments SET change_seq = $2, joined = $3 WHERE id = $1";
            tx.Sql().Query(counters, {tournament, gEntrants, gEntrants});
        });
        server->Store().Write([](keno::store::Tx& tx) { tx.Sql().Exec("ANALYZE"); });  // plans for the new size
        auto loaded = std::chrono::steady_clock::now();
        // The first rank lookup builds the in-memory index from the store once.
        svc.Leaderboard("bench-0", tournament);
        auto indexed = std::chrono::steady_clock::now();
        std::cerr << "loaded " << gEntrants << " entrants in " << std::chrono::duration<double>(loaded - start).count()
                  << " s; rank index built in " << std::chrono::duration<double>(indexed - loaded).count() << " s\n";
        client = std::make_unique<httplib::Client>("127.0.0.1", server->Port());
        client->set_keep_alive(true);
        client->set_tcp_nodelay(true);  // otherwise Nagle's delay on the body dominates
        turns.assign(static_cast<size_t>(std::min<int64_t>(gEntrants, 100000)), 10);
    }

    ~World() {
        client.reset();
        server.reset();
        std::filesystem::remove_all(dir);
    }
};

void BM_LeaderboardService(benchmark::State& state) {
    auto& w = World::Get();
    auto& svc = w.server->Service();
    std::mt19937 rng(1);
    std::vector<std::string> players;
    for (int i = 0; i < 64; ++i) players.push_back("bench-" + std::to_string(rng() % gEntrants));
    size_t i = 0;
    for (auto _ : state) {
        auto lb = svc.Leaderboard(players[i++ % players.size()], w.tournament);
        benchmark::DoNotOptimize(lb.top->rows.size());
    }
}
BENCHMARK(BM_LeaderboardService)->Unit(benchmark::kMicrosecond);

void BM_LeaderboardHttp(benchmark::State& state) {
    auto& w = World::Get();
    std::mt19937 rng(2);
    for (auto _ : state) {
        std::string uid = "bench-" + std::to_string(rng() % gEntrants);
        auto res =
            w.client->Post("/keno2/api/tournament_leaderboard.php",
                           "register_token=" + uid + "&token=" + kToken + "&tournament=" + std::to_string(w.tournament),
                           "application/x-www-form-urlencoded");
        if (!res || res->body.find("\"success\"") == std::string::npos) state.SkipWithError("leaderboard failed");
    }
}
BENCHMARK(BM_LeaderboardHttp)->Unit(benchmark::kMicrosecond);

void BM_SetResultHttp(benchmark::State& state) {
    auto& w = World::Get();
    std::mt19937 rng(3);
    for (auto _ : state) {
        int idx = static_cast<int>(rng() % w.turns.size());
        int turn = ++w.turns[static_cast<size_t>(idx)];
        // A rising win moves the player through the ranks, which is the costly case.
        std::string body = "token=" + std::string(kToken) + "&register_token=bench-" + std::to_string(idx) +
                           "&tournament=" + std::to_string(w.tournament) +
                           "&win=" + std::to_string(StartWin(idx) + 1'400'000LL * (turn - 10)) +
                           "&turn=" + std::to_string(turn);
        auto res = w.client->Post("/keno2/api/set_result.php", body, "application/x-www-form-urlencoded");
        if (!res || res->body.find("\"success\"") == std::string::npos) state.SkipWithError("set_result failed");
    }
}
BENCHMARK(BM_SetResultHttp)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind("--entrants=", 0) == 0)
            gEntrants = std::stoll(a.substr(11));
        else
            rest.push_back(argv[i]);
    }
    int n = static_cast<int>(rest.size());
    benchmark::Initialize(&n, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    // Closing ranks every entrant and writes every reward: once, timed, after the rest.
    auto& w = World::Get();
    auto start = std::chrono::steady_clock::now();
    auto err = w.server->Service().CloseNow(w.tournament);
    std::cerr << "closing the tournament of " << gEntrants << " entrants took "
              << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() << " s"
              << (err ? " (" + *err + ")" : std::string()) << "\n";
    benchmark::Shutdown();
    return 0;
}
