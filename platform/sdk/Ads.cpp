/*
 * Plays the part of a rewarded-video service with one video slot shared by every placement.
 * Initialize starts a load timer, Show passes the video to the presenter once that timer has run
 * out, and Ended closes the show, restarts the timer and posts the result for onFinished.
 */
#include "Ads.h"

#include <cstdlib>
#include <string_view>

#include "engine/Log.h"
#include "engine/MainThreadQueue.h"
#include "engine/Numbers.h"
#include "engine/Time.h"

namespace {
int gShowRequests = 0;
bool gInitialized = false;
bool gShowing = false;
double gReadyAt = 0;

Ads::Settings FromEnvironment() {
    Ads::Settings s;
    if (const char* v = std::getenv("KENO_ADS_FILL")) {
        const std::string_view fill(v);
        if (fill == "nofill")
            s.fill = Ads::Settings::Fill::NoFill;
        else if (fill == "fail")
            s.fill = Ads::Settings::Fill::Failure;
        else if (!fill.empty() && fill != "video")
            Log::Warning("KENO_ADS_FILL must be video, nofill or fail; playing videos");
    }
    // An unset or empty variable falls back silently; a value outside 0 to 600 falls back with a
    // warning, so 700 keeps the default.
    auto seconds = [](const char* name, double fallback) {
        const char* v = std::getenv(name);
        if (!v || !*v) return fallback;
        auto d = Numbers::ParseDouble(v);
        if (d && *d >= 0 && *d <= 600) return *d;
        Log::Warning(std::string(name) + " must be a number of seconds from 0 to 600");
        return fallback;
    };
    s.videoSeconds = seconds("KENO_ADS_VIDEO_SECONDS", s.videoSeconds);
    s.loadSeconds = seconds("KENO_ADS_LOAD_SECONDS", s.loadSeconds);
    return s;
}
Ads::Settings& SettingsRef() {
    // The environment is read once, on first use; later changes go through the reference that
    // Config returns.
    static Ads::Settings s = FromEnvironment();
    return s;
}

}  // namespace

Ads::Settings& Ads::Config() { return SettingsRef(); }

void Ads::Initialize() {
    if (gInitialized) return;
    gInitialized = true;
    gReadyAt = Time::unscaledTime + SettingsRef().loadSeconds;
    Log::Info("Ads: initialised");
}

bool Ads::IsInitialized() { return gInitialized; }

bool Ads::IsReady(const std::string&) {
    // Failure still counts as ready, so that Show reaches its failing branch. With loadSeconds 1,
    // an Initialize at time 10 makes a video ready from 11.
    return gInitialized && !gShowing && SettingsRef().fill != Settings::Fill::NoFill && Time::unscaledTime >= gReadyAt;
}

bool Ads::IsShowing() { return gShowing; }

void Ads::Ended(const std::string& placementId, ShowResult result) {
    if (!gShowing) return;  // one report per video
    gShowing = false;
    gReadyAt = Time::unscaledTime + SettingsRef().loadSeconds;  // the next video loads
    MainThreadQueue::Post([placementId, result] {
        if (onFinished) onFinished(placementId, result);
    });
}

void Ads::Show(const std::string& placementId) {
    ++gShowRequests;
    if (!IsReady(placementId)) {
        Log::Info("Ads: no video ready for " + placementId);
        return;
    }
    if (SettingsRef().fill == Settings::Fill::Failure) {
        Log::Info("Ads: the video could not be played");
        // Ended ignores calls while nothing is showing, so the flag must be set even for this
        // failure.
        gShowing = true;
        Ended(placementId, ShowResult::Failed);
        return;
    }
    // Set before the presenter runs, so a presenter that calls Ended at once is still heard; if it
    // then returns false, the second Ended does nothing.
    gShowing = true;
    if (!presenter || !presenter(placementId, SettingsRef().videoSeconds)) {
        Ended(placementId, ShowResult::Failed);
        return;
    }
    Log::Info("Ads: showing a video for " + placementId);
}

int Ads::ShowRequestCount() { return gShowRequests; }
void Ads::ResetForTests() {
    gShowRequests = 0;
    gInitialized = false;
    gShowing = false;
    gReadyAt = 0;
    SettingsRef() = Settings{};
    SettingsRef().fill = Settings::Fill::NoFill;
    onFinished = nullptr;
    presenter = nullptr;
}
