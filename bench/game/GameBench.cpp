// Engine and game-cycle costs, headless.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "hosted/Backend.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Prefs.h"
#include "engine/Random.h"
#include "game/GamePlay.h"
#include "player/GameController.h"
#include "scenes/Scenes.h"

namespace {

void Fresh() {
    Engine::Reset();
    Log::SetEcho(false);
    Log::Clear();
    AudioEvents::Clear();
    static const auto dir = std::filesystem::temp_directory_path() / ("keno-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    PlayerPrefs::Load(dir / "prefs.json");
    PlayerPrefs::DeleteAll();
    Backend::ResetToLocal();
    Random::Seed(1);
    RegisterAllScenes();
    Engine::LoadScene("GamePlay");
    Engine::FlushEndOfFrame();
    Engine::Advance(1.1);
}

void Spots() {
    for (int n : {3, 14, 45, 77}) GamePlay::Current()->cells[n - 1]->CellClicked(n);
}

// One idle frame of the game screen (80 cells, buttons, panels).
void BM_GamePlayFrameIdle(benchmark::State& state) {
    Fresh();
    for (auto _ : state) Engine::Step(1.0 / 60);
    state.counters["components"] = static_cast<double>(Engine::ComponentCount());
}
BENCHMARK(BM_GamePlayFrameIdle);

// One frame while a draw is running (balls moving, the draw routine stepping).
void BM_GamePlayFrameDuringDraw(benchmark::State& state) {
    Fresh();
    Spots();
    GameController::Instance->coins = 1e15;
    for (auto _ : state) {
        if (GamePlay::Current()->state == GameState::WAITING_FOR_START) {
            state.PauseTiming();
            GamePlay::Current()->StartGame();
            state.ResumeTiming();
        }
        Engine::Step(1.0 / 60);
    }
}
BENCHMARK(BM_GamePlayFrameDuringDraw);

// Whole games in auto mode at the top speed with a large time step (10 frames a second, one
// ball per frame): settled games per second of wall time.
void BM_AutoModeGames(benchmark::State& state) {
    Fresh();
    PlayerPrefs::SetFloat("BallSpeed", 5);
    Fresh();
    PlayerPrefs::SetFloat("BallSpeed", 5);
    Spots();
    GameController::Instance->coins = 1e15;
    int64_t games = 0;
    auto sub = GamePlay::winPayoutToUser.Subscribe([&](double, int) { ++games; });
    auto* gp = GamePlay::Current();
    gp->ButtonDown();
    Engine::Advance(2.0, 10);
    for (auto _ : state) {
        const int64_t before = games;
        while (games == before && gp->bAuto) Engine::Step(0.1);
        if (!gp->bAuto) state.SkipWithError("auto mode stopped");
    }
    state.counters["games/s"] = benchmark::Counter(static_cast<double>(games), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AutoModeGames)->Unit(benchmark::kMicrosecond);

// Process start of `keno --headless` to its first answered command.
void BM_HeadlessStartUp(benchmark::State& state) {
    const auto dir = std::filesystem::temp_directory_path() / ("keno-bench-start-" + std::to_string(::getpid()));
    const std::string cmd = std::string("echo '{\"cmd\":\"scene\"}' | ") + KENO_BINARY +
                            " --headless --scene GamePlay --data-dir " + dir.string();
    for (auto _ : state) {
        FILE* p = ::popen(cmd.c_str(), "r");
        char buf[256];
        if (!std::fgets(buf, sizeof buf, p)) state.SkipWithError("no answer");
        ::pclose(p);
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_HeadlessStartUp)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
