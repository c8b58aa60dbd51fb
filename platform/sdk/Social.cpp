#include "Social.h"

#include "engine/Log.h"
#include <utility>

#include "engine/MainThreadQueue.h"

namespace {
bool loggedIn = false;
bool initialized = false;
int initCount = 0;
std::function<void(bool)> hideHandler;
std::unique_ptr<SocialAccountProvider> provider;
std::string providerToken;  // the provider's access token of the logged-in player
}  // namespace

void SocialSignIn::InstallProvider(std::unique_ptr<SocialAccountProvider> p) {
    provider = std::move(p);
    providerToken.clear();
}

void SocialSignIn::Init(std::function<void()> initDone, std::function<void(bool)> onHideGame) {
    ++initCount;
    hideHandler = std::move(onHideGame);
    const bool ok = !std::exchange(failInit, false);
    MainThreadQueue::Post([ok, initDone = std::move(initDone)] {
        initialized = ok;
        if (initDone) initDone();
    });
}

bool SocialSignIn::IsInitialized() { return initialized; }

void SocialSignIn::ActivateApp() { Log::Info("Social sign-in: app opened"); }

bool SocialSignIn::IsLoggedIn() { return loggedIn; }

void SocialSignIn::LogInWithReadPermissions(const std::vector<std::string>& permissions,
                                            std::function<void(SocialLoginResult)> done) {
    (void)permissions;  // the stand-in grants whatever is asked
    const Outcome outcome = std::exchange(nextLogin, Outcome::Succeed);
    if (provider && outcome == Outcome::Succeed) {
        provider->LogIn([done = std::move(done)](SocialLoginResult r, std::string token) {
            loggedIn = r.error.empty() && !r.cancelled && !token.empty();
            providerToken = loggedIn ? std::move(token) : std::string();
            if (!loggedIn && !r.cancelled && r.error.empty()) r.error = "log-in refused";
            if (done) done(r);
        });
        return;
    }
    MainThreadQueue::Post([outcome, done = std::move(done)] {
        SocialLoginResult r;
        if (outcome == Outcome::Succeed)
            loggedIn = true;
        else if (outcome == Outcome::Cancel)
            r.cancelled = true;
        else
            r.error = "log-in refused";
        if (done) done(r);
    });
}

std::string SocialSignIn::CurrentAccessToken() {
    if (!loggedIn) return {};
    return provider ? providerToken : standInToken;
}

void SocialSignIn::LogOut() {
    loggedIn = false;
    providerToken.clear();
    Log::Info("Social sign-in: logged out");
}
void SocialSignIn::SetLoggedIn(bool value) { loggedIn = value; }

void SocialSignIn::ResetStandIn() {
    loggedIn = false;
    initialized = false;
    initCount = 0;
    hideHandler = nullptr;
    nextLogin = Outcome::Succeed;
    failInit = false;
    standInToken = "standin-access-token";
    provider.reset();
    providerToken.clear();
}

int SocialSignIn::InitCount() { return initCount; }
