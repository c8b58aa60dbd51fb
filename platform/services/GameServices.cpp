/*
 * Stands in for a platform game service with a handful of file-level variables. Initialize posts
 * its answer to the main thread's queue; when that answer runs, it sets the signed-in state and
 * raises the event. Scores sent before then are logged and dropped.
 */
#include "GameServices.h"

#include "engine/Log.h"
#include "engine/MainThreadQueue.h"
#include "engine/Numbers.h"

namespace {
bool gInitialized = false;
bool gSigningIn = false;
int gShows = 0;
int gInits = 0;
std::vector<GameServices::Score> gScores;
}  // namespace

bool GameServices::IsInitialized() { return gInitialized; }

Event<>& GameServices::SignInSucceeded() {
    static Event<> e;
    return e;
}

void GameServices::Initialize() {
    // Counted before the early return, so InitializeCount includes requests that start no new
    // sign-in.
    ++gInits;
    // A second request while one is on its way is answered by the first one.
    if (gInitialized || gSigningIn) return;
    gSigningIn = true;
    Log::Info("Game services: signing in");
    // The outcome is fixed when the request is made; changing failSignIn before the queued answer
    // runs does not alter it.
    const bool ok = !failSignIn;
    MainThreadQueue::Post([ok] {
        gSigningIn = false;
        if (!ok) {
            Log::Warning("Game services: sign-in failed");
            return;
        }
        // Set before the event is raised, so a handler can report a score straight away.
        gInitialized = true;
        Log::Info("Game services: signed in");
        SignInSucceeded()();
    });
}

void GameServices::ReportScore(int64_t score, const std::string& leaderboard) {
    if (!gInitialized) {
        Log::Info("Game services: not signed in, score for " + leaderboard + " not reported");
        return;
    }
    gScores.push_back({leaderboard, score});
    Log::Info("Game services: score " + Numbers::ToText(score) + " reported to " + leaderboard);
}

void GameServices::ShowLeaderboard() {
    ++gShows;
    Log::Info(gInitialized ? "Game services: leaderboard shown" : "Game services: leaderboard needs a sign-in");
}

const std::vector<GameServices::Score>& GameServices::ReportedScores() { return gScores; }
int GameServices::LeaderboardShowCount() { return gShows; }
int GameServices::InitializeCount() { return gInits; }

void GameServices::ResetForTests() {
    gInitialized = false;
    gSigningIn = false;
    gShows = 0;
    gInits = 0;
    gScores.clear();
    failSignIn = false;
}
