// The tournament screens' costs against the built-in keno-server on loopback (SQLite): opening
// the lobby (request, reply and rows), one result report's round trip through the controller,
// and one idle frame of the tournament game screen.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <thread>

#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/MainThreadQueue.h"
#include "engine/Paths.h"
#include "engine/Prefs.h"
#include "engine/Random.h"
#include "hosted/Backend.h"
#include "net/Http.h"
#include "player/GameController.h"
#include "player/RemoteConfigData.h"
#include "player/UserData.h"
#include "scenes/Scenes.h"
#include "server/KenoServer.h"
#include "server/tournament/TournamentService.h"
#include "tournament/LoadTournaments.h"
#include "tournament/TournamentController.h"
#include "web/WebService.h"

namespace {

namespace fs = std::filesystem;

/// Frames until every reply asked for has been handled (bounded by wall time).
void Settle() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int quiet = 0;
    while (quiet < 4 && std::chrono::steady_clock::now() < deadline) {
        if (HttpClient::RequestsInFlight() > 0) {
            std::this_thread::yield();
            continue;
        }
        quiet = MainThreadQueue::Pending() == 0 ? quiet + 1 : 0;
        Engine::Step(1.0 / 6000);
    }
}

/// A server with `tournaments` running tournaments and a registered, signed-in player on the
/// main menu.
struct World {
    fs::path dir;
    std::unique_ptr<keno::KenoServer> server;
    std::vector<int64_t> ids;

    explicit World(int tournaments) {
        dir = fs::temp_directory_path() / ("keno-tournament-bench-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "icons");
        Engine::Reset();
        Log::SetEcho(false);
        Paths::SetDataDir(dir);
        PlayerPrefs::Load(dir / "prefs.json");
        PlayerPrefs::SetInt("FirstTimeTourOpen", 1);
        Backend::ResetToLocal();
        Random::Seed(1);
        keno::ServerConfig config;
        config.db = (dir / "keno.db").string();
        config.port = 0;
        config.iconsDir = (dir / "icons").string();
        config.accessLog = "";
        config.threads = 8;
        config.registerUnlinkedIds = true;  // the player's id comes from the in-process stand-in backend
        server = std::make_unique<keno::KenoServer>(config);
        server->Start();
        RemoteConfigData::baseApiUrl = server->BaseUrl();
        const int64_t now = std::time(nullptr);
        for (int i = 0; i < tournaments; ++i) {
            keno::store::TournamentRow t;
            t.title = "Cup " + std::to_string(i + 1);
            t.startTime = now - 60;
            t.endTime = now + 3600 + i;
            t.turns = 100000;
            ids.push_back(server->Service().Create(t));
        }
        Backend::LocalAuth()->userId = "uid-bench";
        WebService(server->BaseUrl()).RegisterUser("uid-bench", "Bench", "", 20000);
        Settle();
        RegisterAllScenes();
        Engine::LoadScene("MainMenu");
        Engine::FlushEndOfFrame();
        Engine::SceneRoot()->AddChild("UserData")->AddComponent<UserData>();
        Engine::FlushEndOfFrame();
        UserData::Instance->user_Id = "uid-bench";
        Settle();
    }
    ~World() {
        Engine::Reset();
        HttpClient::CloseIdleConnections();
        server->Stop();
        RemoteConfigData::RestoreDefaults();
        fs::remove_all(dir);
    }
};

// Opening the lobby: the list request, its reply and one row per tournament.
void BM_LobbyOpen(benchmark::State& state) {
    World world(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        TournamentLobby::Open();
        Settle();
    }
    auto* lobby = GameObject::FindObjectOfType<LoadTournaments>(true);
    nlohmann::json fields;
    if (lobby) lobby->Inspect(fields);
    state.counters["rows"] = fields.value("rows", 0);
}
BENCHMARK(BM_LobbyOpen)->Arg(3)->Arg(30)->Unit(benchmark::kMillisecond);

// One result report, sent and answered (with its rank), through the controller.
void BM_ResultReport(benchmark::State& state) {
    World world(1);
    WebService(world.server->BaseUrl()).EnterTournament("uid-bench", std::to_string(world.ids[0]));
    Settle();
    auto* tc = TournamentController::Instance;
    tc->tournamentId = std::to_string(world.ids[0]);
    int turn = 0;
    for (auto _ : state) {
        tc->UpdateWinAndTurn(static_cast<float>(turn) * 1000, turn + 1);
        ++turn;
        Settle();
    }
    state.counters["rank"] = tc->LastRank(tc->tournamentId);
}
BENCHMARK(BM_ResultReport)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
