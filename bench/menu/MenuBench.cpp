// Main menu costs, headless: building the scene, an idle frame, a frame of a spinning wheel,
// and the wheel's weighted pick.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "bonus/FortuneWheelManager.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Prefs.h"
#include "engine/Random.h"
#include "hosted/Backend.h"
#include "player/GameController.h"
#include "scenes/Scenes.h"
#include "shell/MainMenu.h"
#include "ui/Ui.h"

namespace {

void Fresh() {
    Engine::Reset();
    Log::SetEcho(false);
    Log::Clear();
    AudioEvents::Clear();
    static const auto dir = std::filesystem::temp_directory_path() / ("keno-menu-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    PlayerPrefs::Load(dir / "prefs.json");
    PlayerPrefs::DeleteAll();
    Backend::ResetToLocal();
    Random::Seed(1);
    RegisterAllScenes();
}

// Loading "MainMenu" (building every object and pop-up, Awake of its components).
void BM_MainMenuLoad(benchmark::State& state) {
    Fresh();
    for (auto _ : state) {
        Engine::LoadScene("MainMenu");
        Engine::FlushEndOfFrame();
    }
    state.counters["components"] = static_cast<double>(Engine::ComponentCount());
}
BENCHMARK(BM_MainMenuLoad)->Unit(benchmark::kMicrosecond);

// One idle frame of the menu (the free-spin countdown and the video offer check running).
void BM_MainMenuFrameIdle(benchmark::State& state) {
    Fresh();
    Engine::LoadScene("MainMenu");
    Engine::FlushEndOfFrame();
    Engine::Advance(5);
    for (auto _ : state) Engine::Step(1.0 / 60);
}
BENCHMARK(BM_MainMenuFrameIdle);

// One frame while the wheel spins.
void BM_MainMenuFrameSpinning(benchmark::State& state) {
    Fresh();
    Engine::LoadScene("MainMenu");
    Engine::FlushEndOfFrame();
    Engine::Advance(1);
    auto* wheel = MainMenu::Current()->wheel;
    for (auto _ : state) {
        if (!wheel->_isStarted) {
            state.PauseTiming();
            wheel->_isStarted = true;
            wheel->_currentLerpRotationTime = 0;
            wheel->_finalAngle = wheel->_startAngle + 1845;
            state.ResumeTiming();
        }
        Engine::Step(1.0 / 60);
    }
}
BENCHMARK(BM_MainMenuFrameSpinning);

// The weighted pick over the default eight sectors.
void BM_WheelPick(benchmark::State& state) {
    const std::vector<int> weights{70, 50, 30, 20, 20, 10, 5, 5};
    Random::Seed(1);
    for (auto _ : state) benchmark::DoNotOptimize(FortuneWheelManager::PickSector(weights, Random::Range(1, 211)));
}
BENCHMARK(BM_WheelPick);

}  // namespace

BENCHMARK_MAIN();
