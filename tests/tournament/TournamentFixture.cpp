/*
 * Runs the game's scenes in the test process against a keno-server started there too. SetUp brings
 * up the folder, then the server, then the signed-in player, since signing in already posts to the
 * server; TearDown resets the engine before it stops the server. Game frames and HTTP replies meet
 * in Settle, which Run calls before each frame, so scripted taps see answered requests.
 * serverAhead is the shared offset: both the server's clock and the times of new tournaments are
 * built from it.
 */
#include "TournamentFixture.h"

#include <chrono>
#include <ctime>
#include <thread>

#include "hosted/Backend.h"
#include "engine/Clock.h"
#include "engine/Engine.h"
#include "engine/Numbers.h"
#include "engine/MainThreadQueue.h"
#include "engine/Paths.h"
#include "engine/Prefs.h"
#include "net/Http.h"
#include "player/RemoteConfigData.h"
#include "progression/DailyLoginReward.h"
#include "player/UserData.h"
#include "server/tournament/TournamentService.h"
#include "tournament/TournamentController.h"
#include "web/WebService.h"

void TournamentFixture::SetUp() {
    GameFixture::SetUp();
    Paths::SetDataDir(dir);
    std::filesystem::create_directories(dir / "server" / "icons");
    StartServer();
    SignIn(playerId, "Ann");
}

void TournamentFixture::TearDown() {
    Engine::Reset();
    // StopServer returns at once when a test has already stopped the server itself.
    StopServer();
    // StartServer wrote this server's address into a static; left there, it would carry over into
    // the next test.
    RemoteConfigData::RestoreDefaults();
    GameFixture::TearDown();
}

void TournamentFixture::StartServer(int port) {
    keno::ServerConfig config;
    config.db = (dir / "server" / "keno.db").string();
    config.port = port;
    config.iconsDir = (dir / "server" / "icons").string();
    config.accessLog = "";
    config.threads = 8;
    // Read anew on each call, so a test moves the running server's time just by raising
    // serverAhead. The lambda holds `this`: the server must be gone before the fixture is.
    config.clock = [this] { return static_cast<int64_t>(std::time(nullptr)) + serverAhead.load(); };
    config.registerUnlinkedIds = true;  // the game's ids come from its in-process stand-in backend here
    server = std::make_unique<keno::KenoServer>(config);
    server->Start();
    RemoteConfigData::baseApiUrl = server->BaseUrl();
}

void TournamentFixture::StopServer() {
    if (!server) return;
    HttpClient::CloseIdleConnections();
    server->Stop();
    server.reset();
}

int64_t TournamentFixture::CreateTournament(const std::string& title, int64_t fee, int maxPlayers, int turns,
                                            int winCount, int64_t endsIn, int replays) {
    keno::store::TournamentRow t;
    // The same sum as the server's clock. With serverAhead at 4000 and a wall time of 10,000, now
    // is 14,000 and the tournament runs from 13,940 to 17,570 by default; plain wall time would
    // create it already ended.
    const int64_t now = static_cast<int64_t>(std::time(nullptr)) + serverAhead.load();
    t.title = title;
    t.startTime = now - 60;
    t.endTime = now + endsIn;
    t.buyIn = fee;
    t.maxPlayers = maxPlayers;
    t.turns = turns;
    t.bet = 1000;
    t.winCount = winCount;
    t.replayCount = replays;
    t.basePool = 25000;
    return server->Service().Create(t);
}

void TournamentFixture::SignIn(const std::string& id, const std::string& name) {
    // With the real sign-in clients installed the id is that of the account they signed in.
    if (auto* local = Backend::LocalAuth()) local->userId = id;
    auto reply = WebService(server->BaseUrl()).RegisterUser(id, name, "", 20000);
    Settle();
    // A failed ASSERT leaves only SignIn, not the test that called it.
    ASSERT_TRUE(reply.Ready());
    ASSERT_EQ(reply.Value().status, ReplyStatus::Success) << reply.Value().body;
    // The user service lives for the whole run, as after a real start-up.
    if (!UserData::Instance) {
        LoadMenu();
        Engine::SceneRoot()->AddChild("UserData")->AddComponent<UserData>();
        // UserData::Instance is dereferenced just below, so the new component has to be in place
        // by then.
        Engine::FlushEndOfFrame();
    }
    UserData::Instance->user_Id = id;
    if (gc()) gc()->PlayerName = name;
}

std::optional<TournamentProgress> TournamentFixture::ProgressIn(int64_t id) {
    auto lobby = WebService(server->BaseUrl()).GetTournaments(playerId, 1);
    Settle();
    for (const auto& p : lobby.Value().progress)
        if (p.tournament == id) return p;
    return std::nullopt;
}

void TournamentFixture::Settle() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int quietFrames = 0;
    auto quiet = [] { return HttpClient::RequestsInFlight() == 0 && MainThreadQueue::Pending() == 0; };
    // Nothing open means no frame at all, so a needless Settle leaves the game untouched.
    if (quiet()) return;
    while (std::chrono::steady_clock::now() < deadline) {
        if (HttpClient::RequestsInFlight() > 0) {
            std::this_thread::yield();
            continue;
        }
        // Delivers the queued completions; a routine waiting for one goes on in a later frame
        // (and may send the next request of a chain), so quiet must last a few frames.
        quietFrames = quiet() ? quietFrames + 1 : 0;
        // The fourth quiet look ends the wait: three more frames have run since the first one,
        // room for a routine to send its next request.
        if (quietFrames > 3) return;
        // Six such frames make one millisecond of game time, so waiting hardly moves timers and
        // animations.
        Engine::Step(1.0 / 6000);
    }
    ADD_FAILURE() << "replies still open after 10 s";
}

void TournamentFixture::Run(double seconds) {
    const double frame = 1.0 / 60;
    // The small margin absorbs the rounding of the summed frames; without it 0.5 s could run 31
    // frames instead of 30.
    for (double t = 0; t < seconds - 1e-9; t += frame) {
        Settle();
        Engine::Step(frame);
    }
    // Takes in the replies to whatever the last frame sent.
    Settle();
}

void TournamentFixture::LoadMenu() {
    PlayerPrefs::SetString("Initial_Timer", Numbers::ToText(DailyLadder::ToBinary(Clock::Now())));
    PlayerPrefs::SetInt("DayCount", 1);
    PlayerPrefs::SetInt("DailyBonusUnclaimed", 0);
    Load("MainMenu");
    if (gc()) gc()->lastWeeklyRewardCollectedTime = DateTime::ToText(Clock::Now() - std::chrono::hours(1));
    Settle();
    Engine::Step(1.0 / 60);
}

void TournamentFixture::OpenLobby() {
    LoadMenu();
    Run(1.2);
    // Back from a tournament game the menu opens the lobby by itself.
    if (!Active(LobbyPath())) {
        ASSERT_TRUE(Tap("Canvas/Tournaments"));
        Run(1.2);
    }
    if (Active(LobbyPath() + "/Rules")) {
        ASSERT_TRUE(Tap(LobbyPath() + "/Rules/Image/Close"));
        Run(0.5);
    }
}

std::string TournamentFixture::RowPath(int64_t id) const {
    const std::string path = LobbyPath() + "/Image/Tournaments/List/Content/" + std::to_string(id);
    return Obj(path) ? path : "";
}

void TournamentFixture::Enter(int64_t id) {
    const std::string row = RowPath(id);
    ASSERT_FALSE(row.empty()) << "tournament " << id << " is not listed";
    ASSERT_TRUE(Tap(row + "/Button"));
    Run(1.2);
    // Continuing a tournament brings no question, so Yes is tapped only when the panel is up.
    if (Active(LobbyPath() + "/AreYouSure")) {
        ASSERT_TRUE(Tap(LobbyPath() + "/AreYouSure/Image/Yes"));
        Run(0.1);
    }
}

void TournamentFixture::PlayTurn() {
    // Spots kept from the game before are played again; only a board with too few gets the taps.
    if (gp()->userCellSelectionCount < 4) TapCells({3, 14, 25, 36});
    ASSERT_TRUE(Tap("Canvas/Controls/Start"));
    // 20 balls at speed 3 and the controls' return; a win pop-up closes itself.
    Run(12);
}
