#pragma once
// The fair-draw service as the game sees it: a commitment to a secret server seed, draws of
// (server seed, client seed, nonce) asked for one game at a time, and the reveal of the seed
// with a new one committed. The draw function itself lives with the game's fairness code; this
// layer only carries requests and replies. Every completion is delivered on the main thread.
// With the in-process stand-ins nothing is installed, and the game draws from a local seed.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/// A committed seed: its id, the SHA-256 of the secret seed (lower-case hex) and the nonce the
/// next draw must use.
struct FairSeed {
    int64_t seedId = 0;
    std::string commitment;
    uint64_t nextNonce = 0;
};

/// One draw asked for: the player's client seed and the seed's next nonce; the spots are kept
/// with the draw. A tournament turn names its tournament and turn (both 0 otherwise).
struct FairDrawAsk {
    std::string clientSeed;
    uint64_t nonce = 0;
    std::vector<int> spots;
    int64_t tournament = 0;
    int turn = 0;
};

/// The service's answer to a commitment request.
struct FairSeedReply {
    bool ok = false;
    std::string error;  ///< the refusal or the transfer's failure
    FairSeed seed;
};

/// The service's answer to a draw request. `numbers` are 20 distinct numbers of 1..80 in fall
/// order when ok (a reply that is not is reported as a failure).
struct FairDrawReply {
    bool ok = false;
    std::string error;
    /// The nonce was not the seed's next one (used already, or skipped); `nextNonce` then says
    /// which one is.
    bool nonceOutOfOrder = false;
    std::optional<uint64_t> nextNonce;
    std::string code;  ///< the refusal's code ("turn_drawn", ...); empty for other failures
    int64_t seedId = 0;
    uint64_t nonce = 0;
    std::vector<int> numbers;
    std::optional<double> win;  ///< a tournament turn's win as the service priced it
};

/// The service's answer to "new seed": the old seed revealed and the new commitment.
struct FairRevealReply {
    bool ok = false;
    std::string error;
    int64_t seedId = 0;
    std::string serverSeed;
    std::string commitment;
    int64_t draws = 0;
    FairSeed next;
};

/// A draw the service issued earlier, as it lists them for a seed.
struct FairIssuedDraw {
    uint64_t nonce = 0;
    std::string clientSeed;
    std::vector<int> numbers;
    std::vector<int> spots;
    int64_t tournament = 0;
    int turn = 0;
};

/// The draws issued from one of the player's seeds, in nonce order.
struct FairSeedDrawsReply {
    bool ok = false;
    std::string error;
    std::vector<FairIssuedDraw> draws;
};

/// A fair-draw service.
class FairDrawService {
public:
    virtual ~FairDrawService() = default;
    /// The player the seeds belong to; empty while nobody is signed in (nothing can be asked then).
    virtual std::string Account() const = 0;
    /// The current seed's commitment (the service makes one on first use).
    virtual void Commitment(std::function<void(FairSeedReply)> done) = 0;
    virtual void Draw(const FairDrawAsk& ask, std::function<void(FairDrawReply)> done) = 0;
    /// Reveals the current seed and commits a new one.
    virtual void NewSeed(std::function<void(FairRevealReply)> done) = 0;
    /// The draws issued from one of the player's seeds.
    virtual void SeedDraws(int64_t seedId, std::function<void(FairSeedDrawsReply)> done) = 0;
};

/// Where the game finds the fair-draw service (none until a client is installed).
class FairDraws {
public:
    static FairDrawService* Installed();
    static void Install(std::unique_ptr<FairDrawService> service);
};
