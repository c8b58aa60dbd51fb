// keno: the game. A desktop window by default; `--headless` drives it by JSON lines.
#include <cstdio>
#include <cstring>
#include <chrono>
#include <ctime>
#include <thread>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "AppOptions.h"
#include "server/KenoServer.h"
#include "server/admin/Cli.h"
#include "clients/ServiceClients.h"
#include "net/Http.h"
#include "net/Url.h"
#include "player/RemoteConfigData.h"
#include "server/store/Store.h"
#include "server/tournament/TournamentService.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Paths.h"
#include "engine/Prefs.h"
#include "engine/Random.h"
#include "engine/Time.h"
#include "headless/Automation.h"
#include "scenes/Scenes.h"
#include "sdk/Social.h"

#ifdef KENO_WITH_SDL
#include "sdl/Desktop.h"
#endif

static void Usage() {
    std::puts(
        "usage: keno [options]\n"
        "  --headless            read JSON-lines commands on stdin, answer on stdout (simulated clock)\n"
        "  --data-dir DIR        keep the preference store and every other file in DIR\n"
        "  --server URL          use a shared keno-server (its base address, e.g. http://host:8080/keno2)\n"
        "                        instead of starting the built-in one\n"
        "  --offline             no server at all: the in-process stand-ins answer (tests, scripts)\n"
        "  --size WxH            screen size (the tablet layout is used when W/H is 1.2 to 1.5)\n"
        "  --seed N              seed the random source (repeatable games)\n"
        "  --scene NAME          start in this scene instead of the start-up scene (scripts, tests)\n"
        "  --screenshot FILE     render, save a PNG and exit (with --after SECONDS)\n"
        "  --after SECONDS       game time to run before the screenshot\n"
        "  --script FILE         with --screenshot: run these headless commands first (JSON lines)\n"
        "  --help                this text");
}

void RegisterLeaderboardScreen();  // scenes/LeaderboardScene.cpp: the panel over the current screen

namespace {

/// The built-in server: on a free loopback port, its SQLite file in the data folder.
std::unique_ptr<keno::KenoServer> StartEmbeddedServer(const std::filesystem::path& dataDir) {
    keno::ServerConfig config;
    config.db = (dataDir / "keno-server.db").string();
    config.host = "127.0.0.1";
    config.port = 0;
    config.iconsDir = (dataDir / "icons").string();
    config.accessLog = "";
    config.threads = 16;
    // Serves this player alone on loopback: the social button signs in at the stand-in provider.
    config.socialStandIn = true;
    auto server = std::make_unique<keno::KenoServer>(config);
    server->Start();
    // A store that never held a tournament is a first run (also when an earlier first start
    // failed after creating the file).
    if (server->Service().List().empty())
        keno::admin::SeedDemoTournaments(server->Service(), config.iconsDir, static_cast<int64_t>(std::time(nullptr)));
    return server;
}

/// Stops the built-in server at every way out of main.
struct EmbeddedServer {
    std::unique_ptr<keno::KenoServer> server;
    ~EmbeddedServer() {
        if (!server) return;
        // Live listeners and kept-alive connections would otherwise hold the server's workers
        // until they time out.
        HttpClient::CancelStreams();
        HttpClient::CloseIdleConnections();
        server->Stop();
    }
};

}  // namespace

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
        if (a == "--headless")
            opt.headless = true;
        else if (a == "--data-dir")
            opt.dataDir = next("--data-dir");
        else if (a == "--server")
            opt.server = next("--server");
        else if (a == "--offline")
            opt.offline = true;
        else if (a == "--seed")
            opt.seed = std::stoull(next("--seed"));
        else if (a == "--scene")
            opt.startScene = next("--scene");
        else if (a == "--screenshot")
            opt.screenshot = next("--screenshot");
        else if (a == "--after")
            opt.after = std::stod(next("--after"));
        else if (a == "--script")
            opt.script = next("--script");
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

    if (opt.offline && !opt.server.empty()) {
        std::fprintf(stderr, "keno: --offline and --server exclude each other\n");
        return 2;
    }
    if (!opt.dataDir.empty()) Paths::SetDataDir(opt.dataDir);
    Paths::EnsureDataDir();
    // The social sign-in remembers a log-in across runs, as a platform's sign-in does.
    SocialSignIn::KeepStateIn(Paths::DataDir() / "social-session");
    if (opt.headless) Log::SetEcho(false);  // stdout carries the protocol; logs are read by command
    PlayerPrefs::Load();

    // Where the hosted services are: a shared server, the built-in one, or (offline) none.
    EmbeddedServer embedded;
    if (!opt.offline) {
        std::string base = opt.server;
        if (base.empty()) {
            try {
                embedded.server = StartEmbeddedServer(Paths::DataDir());
            } catch (const std::exception& e) {
                std::fprintf(stderr, "keno: the built-in server could not start: %s\n", e.what());
                return 1;
            }
            base = embedded.server->BaseUrl();
        } else {
            while (!base.empty() && base.back() == '/') base.pop_back();
            if (!Url::ParseHttp(base)) {
                std::fprintf(stderr, "keno: --server wants an http(s) address such as http://127.0.0.1:8080/keno2\n");
                return 2;
            }
        }
        // Every base address points at that server: the web service and the backend clients.
        RemoteConfigData::baseApiUrl = base;
        ServiceClients::InstallAll({base + "/backend", Paths::DataDir()});
        RegisterLeaderboardScreen();
        Log::Info("Services at " + base);
    } else {
        // No web service at all: requests fail at once on this machine instead of looking up
        // the built-in address on the network.
        RemoteConfigData::baseApiUrl = "";
    }
    if (opt.seed)
        Random::Seed(*opt.seed);
    else
        Random::SeedFromEntropy();
    Screen::width = opt.width;
    Screen::height = opt.height;
    RegisterAllScenes();
    if (opt.startScene.empty()) opt.startScene = "Splash";
    if (!Engine::HasScene(opt.startScene)) {
        std::fprintf(stderr, "keno: unknown scene %s\n", opt.startScene.c_str());
        return 2;
    }
    opt.sceneForSize = [](int w, int h) { return GameSceneFor(w, h); };
    {
        // Service replies arrive in wall time; a simulated clock waits for them (bounded).
        // Offline, requests fail at once on this machine, so the wait is short there too.
        // A request that outlasts one wait (a server that does not answer) is not waited for
        // again: frames run on until no request is left, then waiting resumes.
        opt.beforeFrame = [stuck = false]() mutable {
            if (stuck) {
                if (HttpClient::RequestsInFlight() > 0) return;
                stuck = false;
            }
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (HttpClient::RequestsInFlight() > 0 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            stuck = HttpClient::RequestsInFlight() > 0;
        };
    }

    if (opt.headless) {
        Engine::LoadScene(opt.startScene);
        Engine::FlushEndOfFrame();
        Automation automation;
        automation.beforeFrame = opt.beforeFrame;
        int rc = automation.Run(std::cin, std::cout);
        PlayerPrefs::Save();
        return rc;
    }
    if (!opt.script.empty()) {
        // A screenshot of any state a script can reach: the commands run on the simulated
        // clock first, then the screenshot's own time runs and the frame is saved.
        std::ifstream in(opt.script);
        if (opt.screenshot.empty() || !in) {
            std::fprintf(stderr, "keno: --script needs --screenshot and a readable file\n");
            return 2;
        }
        Engine::LoadScene(opt.startScene);
        Engine::FlushEndOfFrame();
        Automation automation;
        automation.beforeFrame = opt.beforeFrame;
        for (std::string line; std::getline(in, line) && !automation.QuitRequested();) {
            if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
            const std::string answer = automation.HandleLine(line);
            if (answer.find("\"ok\":false") != std::string::npos) std::fprintf(stderr, "keno: %s\n", answer.c_str());
        }
        opt.startScene.clear();  // the script has set the scene up
    }
#ifdef KENO_WITH_SDL
    sdl::DesktopOptions window;
    window.width = opt.width;
    window.height = opt.height;
    window.startScene = opt.startScene;
    window.screenshot = opt.screenshot;
    window.after = opt.after;
    window.sceneForSize = opt.sceneForSize;
    window.beforeFrame = opt.beforeFrame;
    return RunDesktop(window);
#else
    std::fprintf(stderr, "keno: this build has no window; run it with --headless\n");
    return 1;
#endif
}
