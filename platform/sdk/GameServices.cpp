/*
 * Signs in to a leaderboard service, records reported scores and fetches top lists, through the
 * installed provider or, without one, by answers of its own. Initialize has to succeed before
 * scores are taken, lists fetched or the screen opened, and gSigningIn keeps a second sign-in from
 * starting meanwhile. Its own answers go through MainThreadQueue instead of being given inside the
 * call.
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
std::unique_ptr<LeaderboardProvider> gProvider;
}  // namespace

// Takes ownership and destroys the provider installed before; the sign-in flags stay as they are.
void GameServices::InstallProvider(std::unique_ptr<LeaderboardProvider> provider) { gProvider = std::move(provider); }

void GameServices::FetchLeaderboard(const std::string& leaderboard, int limit,
                                    std::function<void(LeaderboardPage)> done) {
    if (!gProvider || !gInitialized) {
        MainThreadQueue::Post([done = std::move(done), leaderboard] {
            LeaderboardPage page;
            page.name = leaderboard;
            page.error = "not signed in to the game services";
            if (done) done(page);
        });
        return;
    }
    gProvider->TopList(leaderboard, limit, std::move(done));
}

bool GameServices::IsInitialized() { return gInitialized; }

Event<>& GameServices::SignInSucceeded() {
    static Event<> e;
    return e;
}

void GameServices::Initialize() {
    ++gInits;
    // A second request while one is on its way is answered by the first one.
    if (gInitialized || gSigningIn) return;
    gSigningIn = true;
    Log::Info("Game services: signing in");
    auto finish = [](bool ok) {
        // Cleared on failure too, so a later Initialize can try again.
        gSigningIn = false;
        if (!ok) {
            Log::Warning("Game services: sign-in failed");
            return;
        }
        // Set before the event is raised, so its listeners can already report scores.
        gInitialized = true;
        Log::Info("Game services: signed in");
        SignInSucceeded()();
    };
    const bool ok = !failSignIn;
    // A forced failure bypasses the provider and is answered from the queue.
    if (gProvider && ok)
        gProvider->SignIn(finish);
    else
        MainThreadQueue::Post([ok, finish] { finish(ok); });
}

void GameServices::ReportScore(int64_t score, const std::string& leaderboard) {
    if (!gInitialized) {
        Log::Info("Game services: not signed in, score for " + leaderboard + " not reported");
        return;
    }
    // Kept with or without a provider. Reports to A and then B leave shownLeaderboard at A, since
    // only an empty name is filled.
    gScores.push_back({leaderboard, score});
    if (shownLeaderboard.empty()) shownLeaderboard = leaderboard;
    if (gProvider) gProvider->ReportScore(score, leaderboard);
    Log::Info("Game services: score " + Numbers::ToText(score) + " reported to " + leaderboard);
}

void GameServices::ShowLeaderboard() {
    ++gShows;
    Log::Info(gInitialized ? "Game services: leaderboard shown" : "Game services: leaderboard needs a sign-in");
    if (gInitialized && openLeaderboardScreen) openLeaderboardScreen();
}

const std::vector<GameServices::Score>& GameServices::ReportedScores() { return gScores; }
int GameServices::LeaderboardShowCount() { return gShows; }
int GameServices::InitializeCount() { return gInits; }

// The provider, the event's listeners, knownLeaderboards and openLeaderboardScreen are left in
// place.
void GameServices::ResetForTests() {
    gInitialized = false;
    gSigningIn = false;
    gShows = 0;
    gInits = 0;
    gScores.clear();
    failSignIn = false;
    shownLeaderboard.clear();
    displayName.clear();
}
