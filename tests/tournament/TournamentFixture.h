#pragma once
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "../game/GameFixture.h"
#include "server/KenoServer.h"
#include "server/store/Store.h"
#include "web/Records.h"

class UserData;

/// The game's scenes against a real keno-server on a loopback port (SQLite in the test's
/// folder), with a signed-in, registered player. Time moves frame by frame, and before each
/// frame every reply already asked for is waited for (as the headless driver does), so a reply
/// takes no game time and the tests are repeatable.
class TournamentFixture : public GameFixture {
protected:
    std::unique_ptr<keno::KenoServer> server;
    std::string playerId = "uid-ann";
    /// Seconds the server's clock runs ahead of the wall clock (its closer sees ended
    /// tournaments once this passes their end).
    std::atomic<int64_t> serverAhead{0};

    void SetUp() override;
    void TearDown() override;

    /// Starts (again) the server on its folder's store; `port` 0 picks a free one.
    void StartServer(int port = 0);
    void StopServer();
    /// A running tournament (defaults: free, unlimited, 3 turns, 3 prize places, pool 25,000).
    int64_t CreateTournament(const std::string& title, int64_t fee = 0, int maxPlayers = 0, int turns = 3,
                             int winCount = 3, int64_t endsIn = 3570, int replays = 0);
    /// Registers `id` at the service under `name` and signs it in on this device.
    void SignIn(const std::string& id, const std::string& name);
    /// Runs frames for `seconds` of game time, each after the replies asked for so far.
    void Run(double seconds);
    /// Waits (wall time, bounded) until no request is open and no completion is queued.
    void Settle();
    /// The player's entry in tournament `id` as the service's lobby holds it (none when absent).
    std::optional<TournamentProgress> ProgressIn(int64_t id);

    /// The main menu of a player whose daily and weekly bonuses are already collected (their
    /// pop-ups would cover the menu), run to its first frame.
    void LoadMenu();
    /// The main menu, then the lobby opened by its button (the rules closed when shown).
    void OpenLobby();
    /// The lobby row of a tournament ("" when it is not listed).
    std::string RowPath(int64_t id) const;
    /// From the open lobby: the row's button, Yes when asked, then the tournament game.
    void Enter(int64_t id);
    /// Picks four spots and plays one game to its settlement and the controls' return.
    void PlayTurn();
    static std::string LobbyPath() { return "Canvas/TournamentLobby"; }
};
