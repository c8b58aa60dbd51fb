#pragma once
// Where a game's 20 numbers come from. With a fair-draw service the game asks it for each draw
// of (server seed, the player's client seed, nonce) before the balls fall, and keeps the
// commitment it was shown, so that after the seed is revealed it can recompute every game
// itself. Without one (no server, signed out, the service unreachable or refusing), the same
// function runs on a local seed and the game is marked "not verified".

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KenoTypes.h"
#include "hosted/FairDraws.h"
#include "net/Pending.h"

/// What one game's draw was made from.
struct FairGame {
    std::vector<int> numbers;  ///< 20 distinct numbers of 1..80 in fall order
    bool fromServer = false;   ///< drawn by the service (else from a local seed: not verified)
    int64_t seedId = 0;
    uint64_t nonce = 0;
    std::string commitment;  ///< of the seed the draw came from, as shown before the game
    std::string clientSeed;
};

/// The result of checking a revealed seed against the games of this visit.
struct FairCheck {
    int checked = 0;               ///< records of the revealed seed
    std::vector<size_t> mismatch;  ///< their positions in the list whose draw did not match
};

/// The game's side of the fair draws; one for the whole run (the commitment and the next nonce
/// outlive a game screen). Main thread only.
class FairPlay {
public:
    static FairPlay& Shared();

    /// The preference key of the player's client seed (made once, 32 hex characters).
    static constexpr const char* kClientSeedKey = "FairClientSeed";
    /// The stored client seed; a missing or unusable one is replaced by a fresh one.
    std::string ClientSeed();

    /// Asks for the commitment ahead of the first game, so that game needs one request only.
    void Prefetch();
    /// The draw of the next game. Completes with the service's draw, or, when there is no
    /// service or it fails, with a local one; never stays open longer than the transfer.
    Pending<FairGame> Begin(FairDrawAsk ask);
    /// The client seed of local draws.
    static constexpr const char* kLocalClientSeed = "local";
    /// A draw from a fresh local seed made with the engine's random source (so seeded runs
    /// repeat), the client seed "local" and nonce 0.
    FairGame LocalDraw();

    /// The current committed seed of the signed-in player, when known.
    std::optional<FairSeed> Seed() const;

    /// Reveals the current seed and commits a new one; `done` gets the service's reply (a
    /// failure when there is no service or nobody is signed in). The new seed is current then.
    void NewSeed(std::function<void(const FairRevealReply&)> done);

    /// Checks every record drawn from the revealed seed: its commitment must be the SHA-256
    /// of the seed and its numbers the draw of (seed, its client seed, its nonce).
    static FairCheck CheckRevealed(std::vector<vrb::Keno::History>& records, const FairRevealReply& reveal);

    /// Game seconds a game start waits for the service's draw before it plays a local one.
    double drawWaitSeconds = 5;

    /// Forgets the seed and any request on its way (tests, or another player signing in).
    void Reset();

private:
    struct State {
        std::string account;
        std::optional<FairSeed> seed;
        bool fetching = false;  // a commitment request is on its way
    };
    std::shared_ptr<State> ForAccount(const std::string& account);
    static void SendDraw(std::shared_ptr<State> state, FairDrawAsk ask, Pending<FairGame> out, bool retried);
    static void ReplayTurn(FairDrawAsk ask, Pending<FairGame> out, FairSeed seed);
    static void Fallback(const Pending<FairGame>& out, const std::string& why);

    std::shared_ptr<State> state_ = std::make_shared<State>();
};
