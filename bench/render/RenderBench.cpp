// How long the game screen takes to draw with SDL's software renderer (the slowest renderer
// the game runs on), at the phone's full 1080x1920 and the tablet's 2048x1536; and how many
// frames the window presents while nothing on it changes.
//   render_bench [--benchmark_filter=...]
#include <SDL.h>
#include <SDL_ttf.h>
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "hosted/Backend.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Paths.h"
#include "engine/Prefs.h"
#include "engine/Random.h"
#include "engine/Time.h"
#include "game/GamePlay.h"
#include "player/GameController.h"
#include "scenes/Scenes.h"
#include "sdl/Desktop.h"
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

void FreshStore() {
    static const auto dir = std::filesystem::temp_directory_path() / ("keno-render-bench-" + std::to_string(getpid()));
    Engine::Reset();
    Log::SetEcho(false);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    PlayerPrefs::Load(dir / "prefs.json");
    // A returning player: the first-visit tutorial would cover the board and take the taps.
    PlayerPrefs::SetInt("IsSpeedTutorialShowed", 1);
    Backend::ResetToLocal();
    Random::Seed(7);
    RegisterAllScenes();
}

void OpenGameScreen(const char* scene, int w, int h) {
    FreshStore();
    Screen::width = w;
    Screen::height = h;
    Engine::LoadScene(scene);
    Engine::FlushEndOfFrame();
    Engine::Advance(1.1);
    AudioEvents::Clear();
}

void PickSpots(GamePlay* gp) {
    for (int n : {3, 14, 27, 38, 45, 59, 66, 71}) gp->cells[n - 1]->CellClicked(n);
}

void Report(benchmark::State& state, const sdl::SceneRenderer& r, double frames, double copies, double drawn,
            double pixels, int w, int h) {
    frames = std::max(1.0, frames);
    state.counters["copies"] = copies / frames;
    state.counters["drawn"] = drawn / frames;
    state.counters["screens"] = pixels / frames / (static_cast<double>(w) * h);
    state.counters["textures"] = static_cast<double>(r.CachedTextures());
}

// A frame in which nothing changed: the tree is recorded and compared, nothing is drawn.
void BM_SteadyFrame(benchmark::State& state) {
    OpenGameScreen("GamePlay", 1080, 1920);
    Target t(1080, 1920);
    sdl::SceneRenderer r(t.renderer, sdl::FindAssets());
    r.Render();
    double drawn = 0;
    for (auto _ : state) {
        r.Render();
        drawn += static_cast<double>(r.lastStats().drawn);
    }
    state.counters["copies"] = static_cast<double>(r.lastStats().recorded);
    state.counters["drawn"] = drawn / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SteadyFrame)->Unit(benchmark::kMillisecond);

// The whole game screen drawn again (after a resize, a new scene or a lost picture).
void FullFrame(benchmark::State& state, const char* scene, int w, int h) {
    OpenGameScreen(scene, w, h);
    Target t(w, h);
    sdl::SceneRenderer r(t.renderer, sdl::FindAssets());
    r.Render();
    double copies = 0, drawn = 0, pixels = 0, frames = 0;
    for (auto _ : state) {
        r.Invalidate();
        r.Render();
        copies += static_cast<double>(r.lastStats().recorded);
        drawn += static_cast<double>(r.lastStats().drawn);
        pixels += static_cast<double>(r.lastStats().damagedPixels);
        ++frames;
    }
    Report(state, r, frames, copies, drawn, pixels, w, h);
}
void BM_FullFrame(benchmark::State& state) { FullFrame(state, "GamePlay", 1080, 1920); }
void BM_TabletFullFrame(benchmark::State& state) { FullFrame(state, "GamePlay_ipad", 2048, 1536); }
BENCHMARK(BM_FullFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TabletFullFrame)->Unit(benchmark::kMillisecond);

// A frame while balls fall: the engine's frame plus drawing what moved and what changed text.
// Only frames of a running draw are timed; starting the next game is not.
void DuringDraw(benchmark::State& state, const char* scene, int w, int h) {
    OpenGameScreen(scene, w, h);
    Target t(w, h);
    sdl::SceneRenderer r(t.renderer, sdl::FindAssets());
    GamePlay* gp = GamePlay::Current();
    GameController::Instance->coins = 1e12;
    PickSpots(gp);
    Engine::Step(1.0 / 60);
    r.Render();
    const size_t shown = gp->gameObject->children().size();  // more: a win pop-up is open
    double copies = 0, drawn = 0, pixels = 0, frames = 0;
    for (auto _ : state) {
        if (gp->state != GameState::BALLS_STARTED_FALLING) {
            state.PauseTiming();
            // Past the settlement and its pop-up, back to a board that can start again.
            // Like a player: START once the controls are back (a win pop-up has closed).
            for (int i = 0; i < 3600 && gp->state != GameState::BALLS_STARTED_FALLING; ++i) {
                if (gp->state == GameState::WAITING_FOR_START && gp->startButton->interactable &&
                    gp->gameObject->children().size() <= shown)
                    gp->StartGame();
                Engine::Step(1.0 / 60);
                AudioEvents::Clear();
                r.Render();
            }
            if (gp->state != GameState::BALLS_STARTED_FALLING) {
                state.SkipWithError("the draw does not start");
                break;
            }
            state.ResumeTiming();
        }
        Engine::Step(1.0 / 60);
        AudioEvents::Clear();
        r.Render();
        copies += static_cast<double>(r.lastStats().recorded);
        drawn += static_cast<double>(r.lastStats().drawn);
        pixels += static_cast<double>(r.lastStats().damagedPixels);
        ++frames;
    }
    Report(state, r, frames, copies, drawn, pixels, w, h);
}
void BM_FrameDuringDraw(benchmark::State& state) { DuringDraw(state, "GamePlay", 1080, 1920); }
void BM_TabletFrameDuringDraw(benchmark::State& state) { DuringDraw(state, "GamePlay_ipad", 2048, 1536); }
BENCHMARK(BM_FrameDuringDraw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TabletFrameDuringDraw)->Unit(benchmark::kMillisecond);

// A frame while a win pop-up celebrates: its rays and glow turn every frame over the dimmed
// game screen. Frames from the first half second to the third second of the pop-up are timed.
void WinPopUp(benchmark::State& state, const char* scene, int w, int h) {
    OpenGameScreen(scene, w, h);
    Target t(w, h);
    sdl::SceneRenderer r(t.renderer, sdl::FindAssets());
    GamePlay* gp = GamePlay::Current();
    double copies = 0, drawn = 0, pixels = 0, frames = 0;
    int age = 1000;
    for (auto _ : state) {
        if (age >= 180) {
            state.PauseTiming();
            for (int i = 0; i < 60; ++i) {  // the last one goes, a new one opens
                Engine::Step(1.0 / 60);
                r.Render();
            }
            for (auto& child : gp->gameObject->children())
                if (child->name.rfind("WinPopUp_", 0) == 0) GameObject::Destroy(child.get());
            Engine::FlushEndOfFrame();
            gp->ShowWinPanel(2, 50000, 6);
            for (age = 0; age < 30; ++age) {
                Engine::Step(1.0 / 60);
                AudioEvents::Clear();
                r.Render();
            }
            state.ResumeTiming();
        }
        Engine::Step(1.0 / 60);
        AudioEvents::Clear();
        r.Render();
        ++age;
        copies += static_cast<double>(r.lastStats().recorded);
        drawn += static_cast<double>(r.lastStats().drawn);
        pixels += static_cast<double>(r.lastStats().damagedPixels);
        ++frames;
    }
    Report(state, r, frames, copies, drawn, pixels, w, h);
}
void BM_WinPopUpFrame(benchmark::State& state) { WinPopUp(state, "GamePlay", 1080, 1920); }
void BM_TabletWinPopUpFrame(benchmark::State& state) { WinPopUp(state, "GamePlay_ipad", 2048, 1536); }
BENCHMARK(BM_WinPopUpFrame)->Unit(benchmark::kMillisecond)->Iterations(450);
BENCHMARK(BM_TabletWinPopUpFrame)->Unit(benchmark::kMillisecond)->Iterations(450);

// The first frame after the screen opens: every sprite and text is rasterised.
void FirstFrame(benchmark::State& state, const char* scene, int w, int h) {
    OpenGameScreen(scene, w, h);
    Target t(w, h);
    const sdl::AssetPaths assets = sdl::FindAssets();
    for (auto _ : state) {
        sdl::SceneRenderer r(t.renderer, assets);
        r.Render();
    }
}
void BM_FirstFrame(benchmark::State& state) { FirstFrame(state, "GamePlay", 1080, 1920); }
void BM_TabletFirstFrame(benchmark::State& state) { FirstFrame(state, "GamePlay_ipad", 2048, 1536); }
BENCHMARK(BM_FirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TabletFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Options of a window of w x h on the game screen (the screen's size set to match).
sdl::DesktopOptions GameScreenWindow(int w, int h) {
    Screen::width = w;
    Screen::height = h;
    sdl::DesktopOptions opt;
    opt.width = w;
    opt.height = h;
    opt.startScene = "GamePlay";
    return opt;
}

// The window's own loop in real time, as the program runs it: each frame gets the time since the
// one before, and what is left of its 1/60 s is waited out.
class FramePacer {
public:
    explicit FramePacer(sdl::Desktop& desktop)
        : desktop_(desktop),
          freq_(static_cast<double>(SDL_GetPerformanceFrequency())),
          start_(SDL_GetPerformanceCounter()),
          last_(start_) {}
    double Elapsed() const { return static_cast<double>(SDL_GetPerformanceCounter() - start_) / freq_; }
    void Frame() {
        const Uint64 now = SDL_GetPerformanceCounter();
        desktop_.Frame(static_cast<double>(now - last_) / freq_);
        last_ = now;
        const double spent = static_cast<double>(SDL_GetPerformanceCounter() - now) / freq_;
        if (spent < 1.0 / 60) SDL_WaitEventTimeout(nullptr, static_cast<int>((1.0 / 60 - spent) * 1000));
    }

private:
    sdl::Desktop& desktop_;
    double freq_;
    Uint64 start_, last_;
};

// The window's own loop in real time on the game screen with nothing happening: frames
// presented per second and the share of a core the process uses, over 5 seconds.
void BM_IdleWindow(benchmark::State& state) {
    FreshStore();
    sdl::Desktop desktop(GameScreenWindow(540, 960));
    std::string error;
    if (!desktop.Open(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    auto run = [&](double seconds) {
        FramePacer pace(desktop);
        while (pace.Elapsed() < seconds) pace.Frame();
    };
    run(2.0);  // past the opening animations and the reload of saved spots
    for (auto _ : state) {
        const uint64_t presents = desktop.presents();
        const double cpu = CpuSeconds();
        run(5.0);
        state.counters["presents/s"] = static_cast<double>(desktop.presents() - presents) / 5.0;
        state.counters["cpu%"] = (CpuSeconds() - cpu) / 5.0 * 100.0;
    }
}
BENCHMARK(BM_IdleWindow)->Unit(benchmark::kSecond)->Iterations(1);

long ResidentKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

// A long auto-mode session in the window's own loop, in real time (speed 5, the win pop-up
// shown in auto mode), resident memory sampled every 10 s. Win pop-ups hold pictures of their
// own for a few seconds, so each minute has a low (between pop-ups) and a high reading; the
// figures compare the third minute's (the first pop-ups have come by then) with the last one's.
// Registered only when KENO_SESSION_SECONDS is set (bench/render/session.sh).
void BM_AutoModeSession(benchmark::State& state, double seconds) {
    FreshStore();
    PlayerPrefs::SetFloat("BallSpeed", 5);
    PlayerPrefs::SetInt("IsShowWinPopOnAuto", 1);
    sdl::Desktop desktop(GameScreenWindow(1080, 1920));
    std::string error;
    if (!desktop.Open(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    FramePacer pace(desktop);
    auto elapsed = [&] { return pace.Elapsed(); };
    auto frame = [&] { pace.Frame(); };
    while (elapsed() < 2.0) frame();
    GamePlay* gp = GamePlay::Current();
    if (!gp || !GameController::Instance) {
        state.SkipWithError("no game screen");
        return;
    }
    GameController::Instance->coins = 1e12;
    PickSpots(gp);
    gp->ButtonDown();  // held: auto mode after two seconds
    const int gamesBefore = GameController::Instance->totalGamesPlayed;
    std::vector<std::pair<long, long>> minutes;  // lowest and highest reading of each minute
    long highest = 0;
    double nextSample = 10;
    for (auto _ : state) {
        while (elapsed() < seconds) {
            frame();
            if (elapsed() >= nextSample) {
                const long now = ResidentKb();
                highest = std::max(highest, now);
                const size_t minute = static_cast<size_t>((nextSample - 1) / 60);
                if (minutes.size() <= minute) minutes.resize(minute + 1, {now, now});
                minutes[minute] = {std::min(minutes[minute].first, now), std::max(minutes[minute].second, now)};
                std::fprintf(stderr, "%6.0f s  VmRSS %ld kB  games %d\n", nextSample, now,
                             GameController::Instance->totalGamesPlayed - gamesBefore);
                nextSample += 10;
            }
        }
    }
    if (minutes.size() < 3) return;
    const auto early = minutes[2], late = minutes.back();
    auto mb = [](long kb) { return static_cast<double>(kb) / 1024; };
    state.counters["low_3rd_min_MB"] = mb(early.first);
    state.counters["low_last_min_MB"] = mb(late.first);
    state.counters["high_3rd_min_MB"] = mb(early.second);
    state.counters["high_last_min_MB"] = mb(late.second);
    state.counters["low_growth_%"] =
        100.0 * static_cast<double>(late.first - early.first) / static_cast<double>(early.first);
    state.counters["high_growth_%"] =
        100.0 * static_cast<double>(late.second - early.second) / static_cast<double>(early.second);
    state.counters["max_MB"] = mb(highest);
    state.counters["games"] = GameController::Instance->totalGamesPlayed - gamesBefore;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_RENDER_DRIVER", "software", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    SDL_Init(0);
    TTF_Init();
    if (const char* session = std::getenv("KENO_SESSION_SECONDS"))
        benchmark::RegisterBenchmark("BM_AutoModeSession", BM_AutoModeSession, std::max(70.0, std::atof(session)))
            ->Unit(benchmark::kSecond)
            ->Iterations(1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Engine::Reset();
    SDL_Quit();
    return 0;
}
