// The game's start-up through sign-in to the main menu against its built-in server (a new
// device with a new server store, and a returning one), and jackpot feeds made through the
// game's own database client by several players at once.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "server/KenoServer.h"
#include "clients/ServiceClients.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Prefs.h"
#include "net/Http.h"

namespace {

namespace fs = std::filesystem;

/// One run of `keno --headless` from launch to "MainMenu" after a guest sign-in; true when
/// the main menu was reached.
bool StartToMainMenu(const fs::path& dataDir, const fs::path& script) {
    const std::string cmd =
        std::string(KENO_BINARY) + " --headless --data-dir '" + dataDir.string() + "' < '" + script.string() + "'";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return false;
    std::string all;
    char buf[4096];
    while (std::fgets(buf, sizeof buf, p)) all += buf;
    ::pclose(p);
    return all.find("\"scene\":\"MainMenu\"") != std::string::npos;
}

fs::path Script(const fs::path& dir) {
    const auto script = dir / "start.jsonl";
    std::ofstream out(script);
    // The loading bar (1.2 s) and the hand-over (1 s) are game time: simulated, not waited for.
    out << R"({"cmd":"advance","seconds":1})"
        << "\n"
        << R"({"cmd":"tap","path":"Canvas/Login/GuestLogin"})"
        << "\n"
        << R"({"cmd":"advance","seconds":4})"
        << "\n"
        << R"({"cmd":"scene"})"
        << "\n";
    return script;
}

void BM_ColdStartToMainMenu(benchmark::State& state) {
    const auto dir = fs::temp_directory_path() / ("keno-bench-cold-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const auto script = Script(dir);
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto data = dir / ("device" + std::to_string(++n));
        fs::remove_all(data);
        state.ResumeTiming();
        if (!StartToMainMenu(data, script)) state.SkipWithError("MainMenu not reached");
    }
    fs::remove_all(dir);
}
BENCHMARK(BM_ColdStartToMainMenu)->Unit(benchmark::kMillisecond);

void BM_ReturningStartToMainMenu(benchmark::State& state) {
    const auto dir = fs::temp_directory_path() / ("keno-bench-warm-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const auto script = Script(dir);
    if (!StartToMainMenu(dir / "device", script)) state.SkipWithError("MainMenu not reached");
    for (auto _ : state)
        if (!StartToMainMenu(dir / "device", script)) state.SkipWithError("MainMenu not reached");
    fs::remove_all(dir);
}
BENCHMARK(BM_ReturningStartToMainMenu)->Unit(benchmark::kMillisecond);

/// Players (the argument) each feeding the jackpot through their own client, one feed after
/// the other; counts committed feeds per second and checks that none was lost.
void BM_ClientJackpotFeeds(benchmark::State& state) {
    Log::SetEcho(false);
    const int players = static_cast<int>(state.range(0));
    const auto dir = fs::temp_directory_path() / ("keno-bench-feeds-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    keno::ServerConfig config;
    config.db = (dir / "server.db").string();
    config.port = 0;
    config.accessLog = "";
    config.iconsDir = (dir / "icons").string();
    // Feeds as fast as the clients can make them, far above a player's rate.
    config.jackpotFeedsPerSecond = 100000;
    config.maxWritesPerSecond = 100000;
    auto server = std::make_unique<keno::KenoServer>(config);
    server->Start();

    struct Player {
        std::shared_ptr<ServiceClients::Session> session;
        std::unique_ptr<ServiceClients::ServerAuthentication> auth;
        std::unique_ptr<ServiceClients::ServerDatabase> db;
    };
    std::vector<Player> list;
    int signedIn = 0;
    for (int i = 0; i < players; ++i) {
        Player p;
        p.session = std::make_shared<ServiceClients::Session>(server->BackendUrl());
        p.auth =
            std::make_unique<ServiceClients::ServerAuthentication>(p.session, dir / ("secret" + std::to_string(i)));
        p.db = std::make_unique<ServiceClients::ServerDatabase>(p.session);
        p.auth->SignInAnonymously([&](AuthResult r) { signedIn += r.status == AuthResult::Status::Ok; });
        list.push_back(std::move(p));
    }
    auto until = [](auto done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            Engine::Step(1.0 / 60);
            std::this_thread::yield();
        }
        return done();
    };
    if (!until([&] { return signedIn == players; })) state.SkipWithError("sign-in failed");

    int64_t committed = 0, failed = 0;
    constexpr int kFeedsPerPlayer = 20;
    for (auto _ : state) {
        int left = players * kFeedsPerPlayer;
        std::function<void(Player&, int)> feed = [&](Player& p, int remaining) {
            p.db->RunTransaction(
                "jackpot/amount",
                [](const std::optional<nlohmann::json>& v) -> std::optional<nlohmann::json> {
                    if (!v || !v->is_number()) return std::nullopt;
                    return v->get<double>() + 1;
                },
                [&, remaining](bool ok, std::optional<nlohmann::json>) {
                    ok ? ++committed : ++failed;
                    --left;
                    if (remaining > 1) feed(p, remaining - 1);
                });
        };
        for (auto& p : list) feed(p, kFeedsPerPlayer);
        if (!until([&] { return left == 0; })) state.SkipWithError("feeds did not finish");
    }
    std::optional<double> amount;
    list[0].db->Read("jackpot/amount",
                     [&](DbRead r) { amount = r.value && r.value->is_number() ? r.value->get<double>() : -1; });
    until([&] { return amount.has_value(); });
    state.counters["feeds/s"] = benchmark::Counter(static_cast<double>(committed), benchmark::Counter::kIsRate);
    state.counters["lost"] = amount.value_or(-1) - 1'000'000 - static_cast<double>(committed);
    state.counters["given_up"] = static_cast<double>(failed);
    list.clear();
    until([] { return HttpClient::InFlight() == 0; });
    HttpClient::CloseIdleConnections();
    server->Stop();
    fs::remove_all(dir);
}
BENCHMARK(BM_ClientJackpotFeeds)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

/// Writes of the player's state through the game's database client, each journaled in the
/// preference store (saved with fsync) before it leaves and again when it is answered; one
/// write at a time, from the call to its answer.
void BM_JournaledCloudWrites(benchmark::State& state) {
    Log::SetEcho(false);
    const auto dir = fs::temp_directory_path() / ("keno-bench-journal-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    PlayerPrefs::DeleteAll();
    PlayerPrefs::Load(dir / "prefs.json");
    keno::ServerConfig config;
    config.db = (dir / "server.db").string();
    config.port = 0;
    config.accessLog = "";
    config.iconsDir = (dir / "icons").string();
    // Writes follow each other as fast as the client can make them: far above a player's rate.
    config.maxWritesPerSecond = 100000;
    auto server = std::make_unique<keno::KenoServer>(config);
    server->Start();
    auto session = std::make_shared<ServiceClients::Session>(server->BackendUrl());
    ServiceClients::ServerAuthentication auth(session, dir / "secret");
    ServiceClients::ServerDatabase db(session);
    auto until = [](auto done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done() && std::chrono::steady_clock::now() < deadline) Engine::Step(0);
        return done();
    };
    bool signedIn = false;
    auth.SignInAnonymously([&](AuthResult r) { signedIn = r.status == AuthResult::Status::Ok; });
    if (!until([&] { return signedIn; })) state.SkipWithError("sign-in failed");
    const std::string path = "users/" + session->UserId() + "/credits";
    double credits = 20000;
    const int savesBefore = PlayerPrefs::SaveCount();
    for (auto _ : state) {
        db.SetValue(path, credits += 5000);
        if (!until([&] { return db.PendingWrites() == 0; })) state.SkipWithError("a write was not answered");
    }
    state.counters["saves/write"] =
        static_cast<double>(PlayerPrefs::SaveCount() - savesBefore) / static_cast<double>(state.iterations());
    until([] { return HttpClient::InFlight() == 0; });
    HttpClient::CloseIdleConnections();
    server->Stop();
    fs::remove_all(dir);
}
BENCHMARK(BM_JournaledCloudWrites)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
