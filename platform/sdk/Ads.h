#pragma once
#include <functional>
#include <string>

/// The advertising service's rewarded videos as the game sees them: is a video ready for a
/// placement, show it, and the result when it ends.
///
/// There is no advertising network behind this build, so a stand-in plays the part: once
/// initialised it has a video ready after a short load; showing it hands the video to the
/// presenter the game installs (a full-screen panel with a countdown), which reports how it
/// ended through Ended. The settings can make it report "no fill" (never ready) or a failure,
/// so that those paths can be played. Results arrive through the main-thread queue, as an
/// outside service's callback would.
class Ads {
public:
    enum class ShowResult { Failed, Skipped, Finished };
    using FinishedHandler = std::function<void(const std::string& placementId, ShowResult result)>;

    /// What the stand-in does: from KENO_ADS_FILL ("video", "nofill" or "fail"),
    /// KENO_ADS_VIDEO_SECONDS and KENO_ADS_LOAD_SECONDS when they are set.
    struct Settings {
        enum class Fill { Video, NoFill, Failure };
        Fill fill = Fill::Video;
        double videoSeconds = 5;  ///< length of a video
        double loadSeconds = 1;   ///< time to load the next video
    };
    static Settings& Config();

    /// Starts loading the first video (the game's ads manager calls it once).
    static void Initialize();
    static bool IsInitialized();
    static bool IsReady(const std::string& placementId);
    /// Shows a video when one is ready; the result goes to the finished handler.
    static void Show(const std::string& placementId);
    /// Whether a video is on screen.
    static bool IsShowing();
    /// The listener of finished videos (one: the game's ads manager).
    static inline FinishedHandler onFinished;
    /// Puts a video of `seconds` on screen; false when it cannot (the show then fails).
    using Presenter = std::function<bool(const std::string& placementId, double seconds)>;
    static inline Presenter presenter;
    /// The presenter's report of how a shown video ended (once per video).
    static void Ended(const std::string& placementId, ShowResult result);

    // For tests and scripted runs.
    static int ShowRequestCount();
    /// Back to an uninitialised service that has no video to show.
    static void ResetForTests();
};
