#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/Event.h"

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
