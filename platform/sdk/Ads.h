#pragma once
#include <functional>
#include <string>

/// The advertising service's rewarded videos as the game sees them: is a video ready for a
/// placement, show it, and the result when it ends. Until the stand-in video exists no video
/// is ever ready, so a show request is logged and ends without a result.
class Ads {
public:
    enum class ShowResult { Failed, Skipped, Finished };
    using FinishedHandler = std::function<void(const std::string& placementId, ShowResult result)>;

    static bool IsReady(const std::string& placementId);
    /// Shows a video when one is ready; the result goes to the finished handler.
    static void Show(const std::string& placementId);
    /// The listener of finished videos (one: the game's ads manager).
    static inline FinishedHandler onFinished;

    // For tests and scripted runs.
    static int ShowRequestCount();
    static void ResetForTests();
};
