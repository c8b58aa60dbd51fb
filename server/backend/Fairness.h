#pragma once
// Verifiable draws (docs/backend-api.md, "Fair draws"): every signed-in player has one secret
// server seed at a time, published only as its commitment (SHA-256) until the player asks for
// a new seed. Each game's 20 numbers are the published function of (server seed, the player's
// client seed, nonce); nonces of a seed start at 0 and go up by one per draw, never back. The
// server keeps every draw it issued; a player reads only their own.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/backend/Backend.h"

namespace keno::backend::fair {

struct SeedState {
    int64_t seedId = 0;
    std::string commitment;
    int64_t nextNonce = 0;
};

struct IssuedDraw {
    int64_t seedId = 0;
    int64_t nonce = 0;
    std::string clientSeed;
    std::vector<int> numbers;
    std::vector<int> spots;
    int64_t tournament = 0;  ///< 0 for a normal game
    int turn = 0;            ///< the tournament turn it was drawn for
    double win = 0;          ///< what the spots win at the tournament's bet
};

/// What a player asks for one game.
struct DrawRequest {
    std::string clientSeed;
    int64_t nonce = 0;
    int64_t tournament = 0;  ///< a tournament turn: the tournament's id
    int turn = 0;            ///< and the turn (1 = the first of the current stay)
    std::vector<int> spots;  ///< required for a tournament turn, optional otherwise
};

struct DrawResult {
    std::optional<IssuedDraw> draw;
    std::optional<Failure> failure;
    int64_t nextNonce = 0;  ///< the nonce the next draw must use
};

/// 1..64 printable ASCII characters without spaces.
bool ValidClientSeed(const std::string& s);

/// The player's current commitment; a first call makes the player's first seed.
SeedState Current(store::Store& store, const std::string& userId, int64_t now);
/// Draws one game of the current seed. Refuses a nonce other than the next one (409), a bad
/// client seed or spots (400), and a tournament turn the player cannot play or drew already.
DrawResult Draw(store::Store& store, const std::string& userId, const DrawRequest& request, int64_t now);

struct Reveal {
    int64_t seedId = 0;
    std::string serverSeed;
    std::string commitment;
    int64_t draws = 0;
    SeedState next;
};
/// Reveals the current seed (it draws no more) and commits a new one.
Reveal NewSeed(store::Store& store, const std::string& userId, int64_t now);

struct SeedDraws {
    int64_t seedId = 0;
    std::string commitment;
    std::optional<std::string> serverSeed;  ///< only once revealed
    std::vector<IssuedDraw> draws;
};
/// A seed of the player with its draws; nothing when the seed is not theirs (or not there).
std::optional<SeedDraws> Draws(store::Store& store, const std::string& userId, int64_t seedId);

/// The tournament turns of one stay that were drawn here: how many of turns 1..upToTurn, and
/// what they win together. Runs inside the caller's transaction.
struct TurnTotals {
    int turns = 0;
    double win = 0;
};
TurnTotals TournamentTurns(store::Tx& tx, int64_t playerId, int64_t tournamentId, int play, int upToTurn);

/// One stay asked about in a group: the player, the stay and the last turn reported.
struct TurnsAsk {
    int64_t playerId = 0;
    int play = 0;
    int upToTurn = 0;
};
/// TournamentTurns for several stays of one tournament at once, in the order asked: on
/// PostgreSQL one statement for all of them, so a group of reports pays one round trip.
std::vector<TurnTotals> TournamentTurns(store::Tx& tx, int64_t tournamentId, const std::vector<TurnsAsk>& asks);

}  // namespace keno::backend::fair
