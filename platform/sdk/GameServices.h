#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/Event.h"

/// One row of a leaderboard as the service shows it (other players by display name only).
struct LeaderboardRow {
    int64_t rank = 0;
    std::string displayName;
    double score = 0;
    bool self = false;
};
struct LeaderboardPage {
    bool ok = false;
    std::string error;
    std::string name;
    std::vector<LeaderboardRow> entries;
    std::optional<LeaderboardRow> own;  ///< the caller's row, also when below the list
};

/// The leaderboard service behind the game services (keno-server's leaderboards). Main thread.
class LeaderboardProvider {
public:
    virtual ~LeaderboardProvider() = default;
    /// Signs in to the leaderboards: `done(true)` when the player can report scores.
    virtual void SignIn(std::function<void(bool)> done) = 0;
    virtual void ReportScore(int64_t score, const std::string& leaderboard) = 0;
    virtual void TopList(const std::string& leaderboard, int limit, std::function<void(LeaderboardPage)> done) = 0;
};

/// The platform's game services as the game sees them: initialise with sign-in, a sign-in
/// succeeded event, score reports to named leaderboards and the leaderboard screen. This build
/// has no platform account behind it: the stand-in signs in at once (answered on the main
/// thread's queue), keeps the reported scores and logs every step.
class GameServices {
public:
    static bool IsInitialized();
    /// Initialises and signs in; a successful sign-in raises SignInSucceeded on the main thread.
    static void Initialize();
    static Event<>& SignInSucceeded();
    static void ReportScore(int64_t score, const std::string& leaderboard);
    static void ShowLeaderboard();

    /// With a provider installed, sign-in, reports and the top lists go to it; without one the
    /// stand-in answers as described above.
    static void InstallProvider(std::unique_ptr<LeaderboardProvider> provider);
    /// The top list of a leaderboard (a failed page without a provider or a sign-in).
    static void FetchLeaderboard(const std::string& leaderboard, int limit, std::function<void(LeaderboardPage)> done);
    /// What the leaderboard screen opens on (the first leaderboard reported, until one is chosen).
    static inline std::string shownLeaderboard;
    /// The leaderboards the game reports to, in its order: the leaderboard screen steps through
    /// these and any other reported this run.
    static inline std::vector<std::string> knownLeaderboards;
    /// The name the player's scores are shown under (empty: the account's own name).
    static inline std::string displayName;
    /// Runs when the leaderboard screen is asked for (a scene that shows it can hook in here).
    static inline std::function<void()> openLeaderboardScreen;

    struct Score {
        std::string leaderboard;
        int64_t score;
    };
    // For tests and scripted runs: make sign-in fail, read what was asked for.
    static inline bool failSignIn = false;
    static const std::vector<Score>& ReportedScores();
    static int LeaderboardShowCount();
    static int InitializeCount();
    static void ResetForTests();
};
