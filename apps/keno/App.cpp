#include "App.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <thread>

#include "clients/ServiceClients.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/MainThreadQueue.h"
#include "engine/Paths.h"
#include "engine/Prefs.h"
#include "engine/Random.h"
#include "engine/Time.h"
#include "headless/Automation.h"
#include "net/Http.h"
#include "player/RemoteConfigData.h"
#include "scenes/Scenes.h"
#include "sdk/Social.h"
#include "server/KenoServer.h"
#include "server/admin/Cli.h"
#include "server/store/Store.h"
#include "server/tournament/TournamentService.h"

#ifdef KENO_WITH_SDL
#include "sdl/Desktop.h"
#endif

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
    // The per-player limits guard a shared server from one player; here there is only the one,
    // and a script on a fast simulated clock plays minutes a second. Write rate and jackpot
    // feeds are unbounded in practice; stored bytes keep a bound (far beyond what the game
    // stores) only against a runaway filling the player's own disk.
    config.maxWritesPerSecond = 100000;
    config.jackpotFeedsPerSecond = 100000;
    config.maxPlayerBytes = int64_t{64} << 20;
    auto server = std::make_unique<keno::KenoServer>(config);
    server->Start();
    // A store that never held a tournament is a first run (also when an earlier first start
    // failed after creating the file).
    if (server->Service().List().empty())
        keno::admin::SeedDemoTournaments(server->Service(), config.iconsDir, static_cast<int64_t>(std::time(nullptr)));
    return server;
}

/// Waits (bounded, in wall time) for a reply outside the frame loop: its completion arrives
/// through the main-thread queue.
bool WaitFor(const Pending<HttpResult>& reply, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!reply.Ready() && std::chrono::steady_clock::now() < deadline) {
        MainThreadQueue::Drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return reply.Ready();
}

/// Service replies arrive in wall time; a simulated clock waits for them (bounded) before each
/// frame. Offline, requests fail at once on this machine, so the wait is short there too. A
/// request that outlasts one wait (a server that does not answer) is not waited for again:
/// frames run on until no request is left, then waiting resumes.
std::function<void()> WaitForReplies() {
    return [stuck = false]() mutable {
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

}  // namespace

App::App(AppOptions options) : opt_(std::move(options)) {}

App::~App() { Shutdown(); }

bool App::CheckSharedServer(const std::string& base) {
    // The remote configuration needs no sign-in and is always there under the base address.
    const std::string probe = base + "/backend/config";
    auto reply = HttpClient::Get(probe);
    if (!WaitFor(reply, std::chrono::seconds(15))) {
        std::fprintf(stderr, "keno: warning: %s did not answer; the game starts and its services wait\n",
                     probe.c_str());
        return true;
    }
    const HttpResult& r = reply.Value();
    if (!r.ok) {
        // Nothing answered (no network, server not started yet): the game copes with that.
        std::fprintf(stderr, "keno: warning: cannot reach %s (%s); the game starts without its services\n",
                     probe.c_str(), r.error.c_str());
        return true;
    }
    const auto body = nlohmann::json::parse(r.body, nullptr, false);
    if (r.status == 200 && body.is_object()) return true;
    std::fprintf(stderr,
                 "keno: --server %s: %s answered HTTP %ld%s; expected keno-server's remote configuration there "
                 "(a JSON object). Is the base path missing, as in http://127.0.0.1:8080/keno2?\n",
                 base.c_str(), probe.c_str(), r.status, r.status == 200 ? " but not with JSON" : "");
    return false;
}

bool App::ConnectServices() {
    if (opt_.offline) {
        // No web service at all: requests fail at once on this machine instead of looking up
        // the built-in address on the network.
        RemoteConfigData::baseApiUrl = "";
        return true;
    }
    std::string base = opt_.server;
    if (base.empty()) {
        try {
            server_ = StartEmbeddedServer(Paths::DataDir());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "keno: the built-in server could not start: %s\n", e.what());
            return false;
        }
        base = server_->BaseUrl();
    } else if (!CheckSharedServer(base)) {
        return false;
    }
    // Every base address points at that server: the web service and the backend clients.
    RemoteConfigData::baseApiUrl = base;
    ServiceClients::InstallAll({base + "/backend", Paths::DataDir()});
    RegisterLeaderboardScreen();
    Log::Info("Services at " + base);
    return true;
}

int App::Run() {
    if (!opt_.dataDir.empty()) Paths::SetDataDir(opt_.dataDir);
    Paths::EnsureDataDir();
    // The social sign-in remembers a log-in across runs, as a platform's sign-in does.
    SocialSignIn::KeepStateIn(Paths::DataDir() / "social-session");
    if (opt_.headless) Log::SetEcho(false);  // stdout carries the protocol; logs are read by command
    PlayerPrefs::Load();

    RegisterAllScenes();
    if (opt_.startScene.empty()) opt_.startScene = "Splash";
    if (!Engine::HasScene(opt_.startScene)) {
        std::string names;
        for (const auto& n : Engine::SceneNames()) names += (names.empty() ? "" : ", ") + n;
        std::fprintf(stderr, "keno: unknown scene %s (scenes: %s)\n", opt_.startScene.c_str(), names.c_str());
        return 2;
    }
    if (!ConnectServices()) return opt_.server.empty() ? 1 : 2;
    if (opt_.seed)
        Random::Seed(*opt_.seed);
    else
        Random::SeedFromEntropy();
    Screen::width = opt_.width;
    Screen::height = opt_.height;
    engineStarted_ = true;

    if (opt_.headless) {
        Engine::LoadScene(opt_.startScene);
        Engine::FlushEndOfFrame();
        Automation automation;
        automation.beforeFrame = WaitForReplies();
        const int rc = automation.Run(std::cin, std::cout);
        PlayerPrefs::Save();
        return rc;
    }
    if (!opt_.script.empty()) {
        // A screenshot of any state a script can reach: the commands run on the simulated
        // clock first, then the screenshot's own time runs and the frame is saved.
        std::ifstream in(opt_.script);
        if (!in) {
            std::fprintf(stderr, "keno: cannot read the script %s\n", opt_.script.c_str());
            return 2;
        }
        Engine::LoadScene(opt_.startScene);
        Engine::FlushEndOfFrame();
        Automation automation;
        automation.beforeFrame = WaitForReplies();
        for (std::string line; std::getline(in, line) && !automation.QuitRequested();) {
            if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
            const std::string answer = automation.HandleLine(line);
            if (answer.find("\"ok\":false") != std::string::npos) std::fprintf(stderr, "keno: %s\n", answer.c_str());
        }
        opt_.startScene.clear();  // the script has set the scene up
    }
#ifdef KENO_WITH_SDL
    sdl::DesktopOptions window;
    window.width = opt_.width;
    window.height = opt_.height;
    window.startScene = opt_.startScene;
    window.screenshot = opt_.screenshot;
    window.after = opt_.after;
    window.sceneForSize = [](int w, int h) { return GameSceneFor(w, h); };
    window.beforeFrame = WaitForReplies();
    return RunDesktop(window);
#else
    std::fprintf(stderr, "keno: this build has no window; run it with --headless\n");
    return 1;
#endif
}

void App::Shutdown() {
    if (shutDown_) return;
    shutDown_ = true;
    // 1. Every object goes now, while the clients and the worker they close streams on are
    //    still alive (left to static destruction, they would go after the worker).
    if (engineStarted_) Engine::Reset();
    // 2. Live listeners would hold the server's workers until they time out.
    HttpClient::CancelStreams();
    HttpClient::CloseIdleConnections();
    // 3. No transfer runs past this point; a late request fails at once.
    HttpClient::Shutdown();
    MainThreadQueue::Clear();
    // 4. The built-in server, with nobody left talking to it.
    if (server_) {
        server_->Stop();
        server_.reset();
    }
}
