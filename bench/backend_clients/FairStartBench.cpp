// A game start with its fair draw: from the Start button to the first ball on screen, through
// the game's own path (GamePlay, FairPlay, the fair-draw client, HTTP over loopback) to keno-
// server running in this process as the built-in server does; the same start with a local draw
// (no service) for comparison; and the draw request alone. A frame is 16.7 ms at 60 Hz.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "clients/ServiceClients.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/MainThreadQueue.h"
#include "engine/Paths.h"
#include "engine/Prefs.h"
#include "game/FairPlay.h"
#include "game/GamePlay.h"
#include "game/WinEffects.h"
#include "hosted/Backend.h"
#include "net/Http.h"
#include "player/GameController.h"
#include "scenes/Scenes.h"
#include "server/KenoServer.h"

namespace {

namespace fs = std::filesystem;

/// Runs frames of a tenth of a millisecond until `done`, waiting before each frame for the
/// replies asked for (as the game's own loop does), at most 10 s of wall time.
bool Until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (HttpClient::RequestsInFlight() > 0) {
            std::this_thread::yield();
            continue;
        }
        Engine::Step(0.0001);
    }
    return true;
}

/// Game time run in frames of 1/60 s, each after the replies asked for.
void Run(double seconds) {
    for (double t = 0; t < seconds; t += 1.0 / 60) {
        Until([] { return HttpClient::RequestsInFlight() == 0; });
        Engine::Step(1.0 / 60);
    }
}

/// The built-in server in this process, the game's clients signed in to it as a guest, and the
/// game screen with six spots.
class World {
public:
    explicit World(bool withServer) {
        Log::SetEcho(false);
        dir_ = fs::temp_directory_path() / ("keno-bench-fair-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "icons");
        Paths::SetDataDir(dir_);
        PlayerPrefs::Load(dir_ / "prefs.json");
        PlayerPrefs::SetInt("IsSpeedTutorialShowed", 1);
        Backend::ResetToLocal();
        FairPlay::Shared().Reset();
        if (withServer) {
            keno::ServerConfig config;
            config.db = (dir_ / "server.db").string();
            config.port = 0;
            config.accessLog = "";
            config.iconsDir = (dir_ / "icons").string();
            config.maxWritesPerSecond = 100000;
            config.jackpotFeedsPerSecond = 100000;
            server_ = std::make_unique<keno::KenoServer>(config);
            server_->Start();
            ServiceClients::InstallAll({server_->BackendUrl(), dir_});
            bool signedIn = false;
            Backend::Auth().SignInAnonymously([&](AuthResult r) { signedIn = r.status == AuthResult::Status::Ok; });
            ok_ = Until([&] { return signedIn; });
        }
        RegisterAllScenes();
        Engine::LoadScene("GamePlay");
        Engine::FlushEndOfFrame();
        Run(1.2);
        gp_ = GamePlay::Current();
        if (!gp_ || !GameController::Instance) ok_ = false;
        if (ok_)
            for (int n : {3, 14, 25, 36, 47, 58}) gp_->cells[n - 1]->CellClicked(n);
    }
    ~World() {
        Engine::Reset();
        Backend::ResetToLocal();
        HttpClient::CloseIdleConnections();
        if (server_) server_->Stop();
        fs::remove_all(dir_);
    }
    bool Ok() const { return ok_; }
    GamePlay* gp() const { return gp_; }

    /// Ends the running game and clears what it left, so the next start is like the first.
    void FinishGame() {
        auto* gc = GameController::Instance;
        Run(5);
        if (auto* fx = GameObject::FindObjectOfType<WinEffects>()) fx->ClosePopUp();
        Run(1.5);
        gc->coins = 1e12;
        // No level-up pop-up holds a start back.
        gc->SetCurrentXpLevel(1000);
        gc->ResetGameplayCountForForXp();
    }

private:
    fs::path dir_;
    std::unique_ptr<keno::KenoServer> server_;
    GamePlay* gp_ = nullptr;
    bool ok_ = true;
};

/// The median and the 99th percentile of the timed starts, in milliseconds.
void Percentiles(benchmark::State& state, std::vector<double> ms) {
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}

void GameStart(benchmark::State& state, bool withServer) {
    World world(withServer);
    if (!world.Ok()) {
        state.SkipWithError("set-up failed");
        return;
    }
    GamePlay* gp = world.gp();
    world.FinishGame();
    int64_t fromServer = 0;
    std::vector<double> ms;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        gp->StartGame();
        if (!Until([gp] { return !gp->ballNumbers.empty(); })) {
            state.SkipWithError("no ball fell");
            break;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        state.PauseTiming();
        fromServer += gp->CurrentDraw().fromServer;
        world.FinishGame();
        state.ResumeTiming();
    }
    state.counters["fromServer"] =
        benchmark::Counter(static_cast<double>(fromServer), benchmark::Counter::kAvgIterations);
    Percentiles(state, ms);
}

void BM_GameStartWithFairDrawOnTheBuiltInServer(benchmark::State& state) { GameStart(state, true); }
BENCHMARK(BM_GameStartWithFairDrawOnTheBuiltInServer)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_GameStartWithLocalDraw(benchmark::State& state) { GameStart(state, false); }
BENCHMARK(BM_GameStartWithLocalDraw)->Unit(benchmark::kMillisecond)->Iterations(200);

/// The draw request alone through the game's client, the seed's commitment already known.
void BM_FairDrawRequest(benchmark::State& state) {
    World world(true);
    if (!world.Ok()) {
        state.SkipWithError("set-up failed");
        return;
    }
    for (auto _ : state) {
        FairDrawAsk ask;
        ask.spots = {3, 14, 25, 36, 47, 58};
        Pending<FairGame> draw = FairPlay::Shared().Begin(ask);
        if (!Until([&] { return draw.Ready(); }) || !draw.Value().fromServer) {
            state.SkipWithError("no draw from the server");
            break;
        }
    }
}
BENCHMARK(BM_FairDrawRequest)->Unit(benchmark::kMicrosecond)->Iterations(1000);

}  // namespace

BENCHMARK_MAIN();
