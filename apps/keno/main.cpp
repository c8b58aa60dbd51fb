// keno: the game. A desktop window by default; `--headless` drives it by JSON lines.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "AppOptions.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Paths.h"
#include "engine/Prefs.h"
#include "engine/Random.h"
#include "engine/Time.h"
#include "headless/Automation.h"
#include "scenes/Scenes.h"

#ifdef KENO_WITH_SDL
#include "sdl/Desktop.h"
#endif

static void Usage() {
    std::puts(
        "usage: keno [options]\n"
        "  --headless            read JSON-lines commands on stdin, answer on stdout (simulated clock)\n"
        "  --data-dir DIR        keep the preference store and every other file in DIR\n"
        "  --server URL          use a shared keno-server instead of the built-in one\n"
        "  --size WxH            screen size (the tablet layout is used when W/H is 1.2 to 1.5)\n"
        "  --seed N              seed the random source (repeatable games)\n"
        "  --scene NAME          start in this scene instead of the start-up scene (scripts, tests)\n"
        "  --screenshot FILE     render, save a PNG and exit (with --after SECONDS)\n"
        "  --after SECONDS       game time to run before the screenshot\n"
        "  --help                this text");
}

int main(int argc, char** argv) {
    AppOptions opt;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&](const char* what) -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "keno: %s needs a value\n", what);
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--headless") opt.headless = true;
        else if (a == "--data-dir") opt.dataDir = next("--data-dir");
        else if (a == "--server") opt.server = next("--server");
        else if (a == "--seed") opt.seed = std::stoull(next("--seed"));
        else if (a == "--scene") opt.startScene = next("--scene");
        else if (a == "--screenshot") opt.screenshot = next("--screenshot");
        else if (a == "--after") opt.after = std::stod(next("--after"));
        else if (a == "--size") {
            std::string v = next("--size");
            if (std::sscanf(v.c_str(), "%dx%d", &opt.width, &opt.height) != 2 || opt.width <= 0 || opt.height <= 0) {
                std::fprintf(stderr, "keno: --size wants WxH, e.g. 1080x1920\n");
                return 2;
            }
        } else if (a == "--help" || a == "-h") {
            Usage();
            return 0;
        } else {
            std::fprintf(stderr, "keno: unknown option %s\n", a.c_str());
            Usage();
            return 2;
        }
    }

    if (!opt.dataDir.empty()) Paths::SetDataDir(opt.dataDir);
    Paths::EnsureDataDir();
    if (opt.headless) Log::SetEcho(false);  // stdout carries the protocol; logs are read by command
    PlayerPrefs::Load();
    if (opt.seed) Random::Seed(*opt.seed);
    else Random::SeedFromEntropy();
    Screen::width = opt.width;
    Screen::height = opt.height;
    RegisterAllScenes();
    if (opt.startScene.empty()) opt.startScene = "Splash";
    if (!Engine::HasScene(opt.startScene)) {
        std::fprintf(stderr, "keno: unknown scene %s\n", opt.startScene.c_str());
        return 2;
    }
    opt.sceneForSize = [](int w, int h) { return GameSceneFor(w, h); };

    if (opt.headless) {
        Engine::LoadScene(opt.startScene);
        Engine::FlushEndOfFrame();
        Automation automation;
        int rc = automation.Run(std::cin, std::cout);
        PlayerPrefs::Save();
        return rc;
    }
#ifdef KENO_WITH_SDL
    return RunDesktop(opt);
#else
    std::fprintf(stderr, "keno: this build has no window; run it with --headless\n");
    return 1;
#endif
}
