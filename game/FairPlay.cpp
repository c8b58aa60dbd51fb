#include "FairPlay.h"

#include <algorithm>
#include <cstdio>

#include "engine/Log.h"
#include "engine/Prefs.h"
#include "engine/Random.h"
#include "fairness/FairDraw.h"

namespace {

/// What the service accepts as a client seed: 1 to 64 printable characters, no spaces.
bool UsableClientSeed(const std::string& s) {
    if (s.empty() || s.size() > 64) return false;
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x21 && c <= 0x7e; });
}

/// 64 hex characters from the engine's random source.
std::string RandomHex64() {
    std::string out;
    char buf[17];
    for (int i = 0; i < 4; ++i) {
        std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(Random::NextU64()));
        out += buf;
    }
    return out;
}

}  // namespace

namespace vrb::Keno {
const char* DrawCheckName(DrawCheck c) {
    switch (c) {
        case DrawCheck::NOT_VERIFIED:
            return "NOT_VERIFIED";
        case DrawCheck::UNREVEALED:
            return "UNREVEALED";
        case DrawCheck::VERIFIED:
            return "VERIFIED";
        case DrawCheck::MISMATCH:
            return "MISMATCH";
    }
    return "?";
}
}  // namespace vrb::Keno

FairPlay& FairPlay::Shared() {
    static FairPlay instance;
    return instance;
}

std::string FairPlay::ClientSeed() {
    std::string seed = PlayerPrefs::GetString(kClientSeedKey, "");
    if (UsableClientSeed(seed)) return seed;
    // The player's part of every draw: the service must not be able to foresee it, so it comes
    // from the system's secure source when that works.
    seed = fairness::NewSeed();
    if (seed.empty()) seed = RandomHex64();
    seed.resize(32);
    PlayerPrefs::SetString(kClientSeedKey, seed);
    PlayerPrefs::Save();
    return seed;
}

std::shared_ptr<FairPlay::State> FairPlay::ForAccount(const std::string& account) {
    // Seeds belong to a player: another one signing in starts from their own commitment.
    if (state_->account != account) {
        state_ = std::make_shared<State>();
        state_->account = account;
    }
    return state_;
}

std::optional<FairSeed> FairPlay::Seed() const {
    FairDrawService* svc = FairDraws::Installed();
    if (!svc || svc->Account().empty() || svc->Account() != state_->account) return std::nullopt;
    return state_->seed;
}

void FairPlay::Reset() { state_ = std::make_shared<State>(); }

void FairPlay::Prefetch() {
    FairDrawService* svc = FairDraws::Installed();
    if (!svc || svc->Account().empty()) return;
    auto state = ForAccount(svc->Account());
    if (state->seed || state->fetching) return;
    state->fetching = true;
    svc->Commitment([state](FairSeedReply r) {
        state->fetching = false;
        if (r.ok && !state->seed) state->seed = r.seed;
        if (!r.ok) Log::Warning("Fair draws: no commitment (" + r.error + ")");
    });
}

FairGame FairPlay::LocalDraw() {
    FairGame g;
    const std::string seed = RandomHex64();
    // The player's seed guards against a server that could foresee it; a local draw has no
    // such server, and a fixed text keeps seeded runs repeatable.
    g.clientSeed = kLocalClientSeed;
    const fairness::Draw d = fairness::DrawNumbers(seed, g.clientSeed, 0);
    g.numbers.assign(d.begin(), d.end());
    g.commitment = fairness::Commitment(seed);
    return g;
}

void FairPlay::Fallback(const Pending<FairGame>& out, const std::string& why) {
    Log::Warning("Fair draw unavailable (" + why + "): this game uses a local draw, not verified");
    out.Complete(Shared().LocalDraw());
}

Pending<FairGame> FairPlay::Begin(FairDrawAsk ask) {
    Pending<FairGame> out;
    FairDrawService* svc = FairDraws::Installed();
    if (!svc || svc->Account().empty()) {
        out.Complete(LocalDraw());
        return out;
    }
    ask.clientSeed = ClientSeed();
    auto state = ForAccount(svc->Account());
    if (state->seed) {
        SendDraw(state, std::move(ask), out, false);
        return out;
    }
    svc->Commitment([state, ask = std::move(ask), out](FairSeedReply r) {
        if (!r.ok) return Fallback(out, r.error);
        if (!state->seed) state->seed = r.seed;
        SendDraw(state, ask, out, false);
    });
    return out;
}

void FairPlay::SendDraw(std::shared_ptr<State> state, FairDrawAsk ask, Pending<FairGame> out, bool retried) {
    FairDrawService* svc = FairDraws::Installed();
    if (!svc || !state->seed || svc->Account() != state->account) return Fallback(out, "the player changed");
    ask.nonce = state->seed->nextNonce;
    const FairSeed seed = *state->seed;
    svc->Draw(ask, [state, ask, out, retried, seed](FairDrawReply r) {
        // Even a reply the game no longer waits for moves the nonce on, so the next game asks
        // for the right one.
        if (r.nextNonce && state->seed && state->seed->seedId == seed.seedId) state->seed->nextNonce = *r.nextNonce;
        if (out.Ready()) return;
        if (r.ok) {
            FairGame g;
            g.numbers = r.numbers;
            g.fromServer = true;
            g.seedId = r.seedId;
            g.nonce = r.nonce;
            g.clientSeed = ask.clientSeed;
            if (r.seedId == seed.seedId) {
                g.commitment = seed.commitment;
            } else {
                // The service moved to another seed (revealed elsewhere): this draw's commitment
                // was never shown, so it cannot be checked; the next game fetches the new one.
                Log::Warning("Fair draws: the service drew from a seed whose commitment this game did not see");
                state->seed.reset();
            }
            out.Complete(std::move(g));
            return;
        }
        if (r.nonceOutOfOrder && r.nextNonce && !retried) return SendDraw(state, ask, out, true);
        if (r.code == "turn_drawn" && ask.tournament > 0) return ReplayTurn(ask, out, seed);
        if (r.nonceOutOfOrder) state->seed.reset();  // fetched afresh by the next game
        Fallback(out, r.error);
    });
}

void FairPlay::ReplayTurn(FairDrawAsk ask, Pending<FairGame> out, FairSeed seed) {
    // The service drew this turn already, in a game that never reported (the program ended
    // during its draw). That draw stands: played again with the same spots it gives the win the
    // service holds for the turn, where a new draw would make the stay's total disagree.
    FairDrawService* svc = FairDraws::Installed();
    if (!svc) return Fallback(out, "turn_drawn");
    svc->SeedDraws(seed.seedId, [ask, out, seed](FairSeedDrawsReply r) {
        if (out.Ready()) return;
        auto sorted = [](std::vector<int> v) {
            std::sort(v.begin(), v.end());
            return v;
        };
        const FairIssuedDraw* found = nullptr;
        for (const FairIssuedDraw& d : r.draws)
            if (d.tournament == ask.tournament && d.turn == ask.turn && sorted(d.spots) == sorted(ask.spots))
                found = &d;
        if (!found) return Fallback(out, r.ok ? "turn_drawn with other spots" : r.error);
        Log::Info("Tournament turn " + std::to_string(ask.turn) + " replays its draw of nonce " +
                  std::to_string(found->nonce));
        FairGame g;
        g.numbers = found->numbers;
        g.fromServer = true;
        g.seedId = seed.seedId;
        g.nonce = found->nonce;
        g.commitment = seed.commitment;
        g.clientSeed = found->clientSeed;
        out.Complete(std::move(g));
    });
}

void FairPlay::NewSeed(std::function<void(const FairRevealReply&)> done) {
    FairDrawService* svc = FairDraws::Installed();
    if (!svc || svc->Account().empty()) {
        FairRevealReply r;
        r.error = "no fair-draw service (offline or not signed in)";
        if (done) done(r);
        return;
    }
    auto state = ForAccount(svc->Account());
    svc->NewSeed([state, done = std::move(done)](const FairRevealReply& r) {
        if (r.ok) state->seed = r.next;
        if (done) done(r);
    });
}

FairCheck FairPlay::CheckRevealed(std::vector<vrb::Keno::History>& records, const FairRevealReply& reveal) {
    FairCheck out;
    if (!reveal.ok) return out;
    const std::string commitment = fairness::Commitment(reveal.serverSeed);
    for (size_t i = 0; i < records.size(); ++i) {
        vrb::Keno::History& h = records[i];
        if (!h.fromServer || h.commitment.empty() || h.seedId != reveal.seedId) continue;
        ++out.checked;
        bool ok = h.commitment == commitment && h.drawnNumbers.size() == fairness::kDrawCount;
        if (ok) {
            fairness::Draw d{};
            std::copy(h.drawnNumbers.begin(), h.drawnNumbers.end(), d.begin());
            ok = fairness::Verify(d, reveal.serverSeed, h.clientSeed, h.nonce);
        }
        h.check = ok ? vrb::Keno::DrawCheck::VERIFIED : vrb::Keno::DrawCheck::MISMATCH;
        if (!ok) out.mismatch.push_back(i);
    }
    return out;
}
