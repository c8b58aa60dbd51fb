/*
 * Keeps the player's social log-in for the running program and, when KeepStateIn has named a file,
 * across runs. The file holds only the fact of the log-in, and its absence means logged out; the
 * access token stays in memory. Init resumes a stored log-in, so KeepStateIn and InstallProvider
 * have to be called before it for that to work. An installed provider handles log-ins and
 * renewals; other answers are posted to the main-thread queue.
 */
#include "Social.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <utility>

#include "engine/Log.h"
#include "engine/MainThreadQueue.h"

namespace {
bool loggedIn = false;
bool initialized = false;
int initCount = 0;
std::function<void(bool)> hideHandler;
std::unique_ptr<SocialAccountProvider> provider;
std::string providerToken;  // the provider's access token of the logged-in player
std::filesystem::path stateFile;

constexpr const char* kLoggedIn = "logged-in";

bool StoredLoggedIn() {
    if (stateFile.empty()) return false;
    struct stat st {};
    if (::stat(stateFile.c_str(), &st) != 0) return false;
    // 077 covers the group and other bits: mode 0644 leaves 044, so the file is narrowed to its
    // owner.
    if ((st.st_mode & 077) != 0) ::chmod(stateFile.c_str(), 0600);
    std::ifstream in(stateFile);
    std::string line;
    // getline drops the newline that StoreLoggedIn writes, so the first line must equal the marker
    // exactly; an empty file counts as logged out.
    std::getline(in, line);
    return line == kLoggedIn;
}

/// Replaces the state file atomically, created readable by this user only.
void StoreLoggedIn(bool value) {
    if (stateFile.empty()) return;
    if (!value) {
        ::unlink(stateFile.c_str());
        return;
    }
    // The new file sits beside the old one, so the rename stays within one directory. A leftover
    // of the same name is removed first, because O_EXCL refuses an existing file.
    const std::string tmp = stateFile.string() + ".new";
    ::unlink(tmp.c_str());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool ok = fd >= 0;
    if (ok) {
        ::fchmod(fd, 0600);
        const std::string line = std::string(kLoggedIn) + "\n";
        ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
        // fsync and close stand before "&& ok" so that they run even after a failed write and the
        // descriptor is closed. Syncing before the rename keeps the final name from pointing at
        // data not yet on disk.
        ok = ::fsync(fd) == 0 && ok;
        ok = ::close(fd) == 0 && ok;
    }
    if (ok) ok = ::rename(tmp.c_str(), stateFile.c_str()) == 0;
    if (!ok) {
        ::unlink(tmp.c_str());
        Log::Warning("Social sign-in: the log-in could not be kept for the next run");
    }
}
}  // namespace

void SocialSignIn::KeepStateIn(const std::filesystem::path& file) { stateFile = file; }

void SocialSignIn::InstallProvider(std::unique_ptr<SocialAccountProvider> p) {
    provider = std::move(p);
    providerToken.clear();
}

void SocialSignIn::Init(std::function<void()> initDone, std::function<void(bool)> onHideGame) {
    ++initCount;
    hideHandler = std::move(onHideGame);
    // failInit works once: reading it resets it. A failed Init skips the stored log-in but still
    // calls initDone.
    const bool ok = !std::exchange(failInit, false);
    if (ok && StoredLoggedIn()) {
        // A log-in of an earlier run is resumed: the player is logged in again, with a new
        // access token when a provider hands them out (a token is exchanged only once).
        loggedIn = true;
        if (provider) {
            provider->Renew([initDone = std::move(initDone)](SocialLoginResult r, std::string token) {
                if (!r.error.empty())
                    Log::Warning("Social sign-in: the earlier log-in could not be renewed: " + r.error);
                providerToken = std::move(token);
                initialized = true;
                if (initDone) initDone();
            });
            return;
        }
    }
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
    // Used up by one log-in. A forced cancel or refusal is answered below without asking the
    // provider.
    const Outcome outcome = std::exchange(nextLogin, Outcome::Succeed);
    if (provider && outcome == Outcome::Succeed) {
        provider->LogIn([done = std::move(done)](SocialLoginResult r, std::string token) {
            loggedIn = r.error.empty() && !r.cancelled && !token.empty();
            providerToken = loggedIn ? std::move(token) : std::string();
            if (loggedIn) StoreLoggedIn(true);
            // An empty token without an error counts as a refusal, so the caller is given a
            // reason.
            if (!loggedIn && !r.cancelled && r.error.empty()) r.error = "log-in refused";
            if (done) done(r);
        });
        return;
    }
    MainThreadQueue::Post([outcome, done = std::move(done)] {
        SocialLoginResult r;
        if (outcome == Outcome::Succeed) {
            loggedIn = true;
            StoreLoggedIn(true);
        } else if (outcome == Outcome::Cancel) {
            r.cancelled = true;
        } else {
            r.error = "log-in refused";
        }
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
    StoreLoggedIn(false);
    Log::Info("Social sign-in: logged out");
}
// Changes the flag alone; the state file and the token stay as they are.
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
    // Forgets the path only; the file itself stays on disk.
    stateFile.clear();
}

int SocialSignIn::InitCount() { return initCount; }
