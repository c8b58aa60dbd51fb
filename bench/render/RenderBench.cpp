// How long one frame of the game screen takes to draw with SDL's software renderer (the
// slowest renderer the game runs on), at the phone's full 1080x1920.
//   render_bench [--benchmark_filter=...]
#include <SDL.h>
#include <SDL_ttf.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "hosted/Backend.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Paths.h"
#include "engine/Prefs.h"
#include "engine/Random.h"
#include "engine/Time.h"
#include "game/GamePlay.h"
#include "scenes/Scenes.h"
#include "sdl/Renderer.h"

namespace {

struct Target {
    SDL_Surface* surface;
    SDL_Renderer* renderer;
    Target(int w, int h) {
        surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
        renderer = SDL_CreateSoftwareRenderer(surface);
    }
    ~Target() {
        SDL_DestroyRenderer(renderer);
        SDL_FreeSurface(surface);
    }
};

void OpenGameScreen(const char* scene, int w, int h) {
    static const auto dir = std::filesystem::temp_directory_path() / ("keno-render-bench-" + std::to_string(getpid()));
    Engine::Reset();
    Log::SetEcho(false);
    std::filesystem::create_directories(dir);
    PlayerPrefs::Load(dir / "prefs.json");
    Backend::ResetToLocal();
    Random::Seed(7);
    Screen::width = w;
    Screen::height = h;
    RegisterAllScenes();
    Engine::LoadScene(scene);
    Engine::FlushEndOfFrame();
    Engine::Advance(1.1);
    AudioEvents::Clear();
}

// The steady state: pictures and texts are cached, the tree is drawn.
void BM_GamePlayFrame(benchmark::State& state) {
    OpenGameScreen("GamePlay", 1080, 1920);
    Target t(1080, 1920);
    sdl::SceneRenderer r(t.renderer, sdl::FindAssets());
    r.Render();
    for (auto _ : state) r.Render();
    state.counters["textures"] = static_cast<double>(r.CachedTextures());
}
BENCHMARK(BM_GamePlayFrame)->Unit(benchmark::kMillisecond);

// A frame while balls fall: the engine's frame plus drawing, with texts changing.
void BM_GamePlayFrameDuringDraw(benchmark::State& state) {
    OpenGameScreen("GamePlay", 1080, 1920);
    Target t(1080, 1920);
    sdl::SceneRenderer r(t.renderer, sdl::FindAssets());
    GamePlay* gp = GamePlay::Current();
    for (int n : {3, 14, 27, 38, 45, 59, 66, 71}) gp->cells[n - 1]->CellClicked(n);
    for (auto _ : state) {
        if (gp->state != GameState::BALLS_STARTED_FALLING) {
            state.PauseTiming();
            gp->StartGame();
            Engine::Step(1.0 / 60);
            state.ResumeTiming();
        }
        Engine::Step(1.0 / 60);
        AudioEvents::Clear();
        r.Render();
    }
}
BENCHMARK(BM_GamePlayFrameDuringDraw)->Unit(benchmark::kMillisecond);

// The first frame after the screen opens: every sprite and text is rasterised.
void BM_GamePlayFirstFrame(benchmark::State& state) {
    OpenGameScreen("GamePlay", 1080, 1920);
    Target t(1080, 1920);
    const sdl::AssetPaths assets = sdl::FindAssets();
    for (auto _ : state) {
        sdl::SceneRenderer r(t.renderer, assets);
        r.Render();
    }
}
BENCHMARK(BM_GamePlayFirstFrame)->Unit(benchmark::kMillisecond);

void BM_TabletFrame(benchmark::State& state) {
    OpenGameScreen("GamePlay_ipad", 2048, 1536);
    Target t(2048, 1536);
    sdl::SceneRenderer r(t.renderer, sdl::FindAssets());
    r.Render();
    for (auto _ : state) r.Render();
}
BENCHMARK(BM_TabletFrame)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    TTF_Init();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Engine::Reset();
    return 0;
}
