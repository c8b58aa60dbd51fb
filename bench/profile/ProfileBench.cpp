// The name rules against the built-in word list, and making and filling the statistics panel.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Prefs.h"
#include "player/Stats.h"
#include "scenes/Scenes.h"
#include "scenes/ShellPanels.h"
#include "shell/NameFilter.h"

namespace {

void BM_NameCheck(benchmark::State& state) {
    // The benchmark argument indexes this array, so each name is timed and reported as a run of
    // its own.
    const std::string names[] = {"Lucky Lou", "Zo\xC3\xAB \xC3\x85ngstr\xC3\xB6m", "S.H.I.T", "Abcdefghijklmnopqrst"};
    const std::string& name = names[state.range(0)];
    for (auto _ : state) benchmark::DoNotOptimize(NameFilter::Check(name));
    state.SetLabel(name + " (" + std::to_string(NameFilter::BuiltInWords().size()) + " words)");
}
// Both ends of the range are inclusive: arguments 0 to 3 match the four names, and a higher bound
// would read past the array.
BENCHMARK(BM_NameCheck)->DenseRange(0, 3);

void BM_StatsPanel(benchmark::State& state) {
    const auto dir = std::filesystem::temp_directory_path() / ("keno-profile-bench-" + std::to_string(::getpid()));
    // The library may call this function several times while it settles on an iteration count, and
    // each call removes the folder at its end, so it is made anew here.
    std::filesystem::create_directories(dir);
    Log::SetEcho(false);
    Engine::Reset();
    PlayerPrefs::Load(dir / "prefs.json");
    // Gives keys "1" to "80" uneven values from 0 to 30: n = 5 stores 35 % 31 = 4, n = 31 stores
    // 0.
    for (int n = 1; n <= 80; ++n) PlayerPrefs::SetInt(std::to_string(n), n * 7 % 31);
    RegisterAllScenes();
    Engine::LoadScene("MainMenu");
    Engine::FlushEndOfFrame();
    GameObject* canvas = GameObject::FindByPath("Canvas");
    // Built once outside the loop, so the template's own cost is not timed.
    const Prefab stats = ShellPanels::StatsTemplate({1080, 1920});
    for (auto _ : state) {
        GameObject* panel = GameObject::Instantiate(stats, canvas);
        panel->GetComponent<Stats>()->UpdateStats();
        GameObject::Destroy(panel);
        // Inside the timed loop, so each iteration also pays for the destroy and this flush.
        Engine::FlushEndOfFrame();
    }
    Engine::Reset();
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_StatsPanel)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
