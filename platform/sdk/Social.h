#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

/// The outcome of a social-network log-in.
struct SocialLoginResult {
    bool cancelled = false;
    std::string error;  ///< empty unless the log-in failed
};

/// The account provider a log-in talks to. `done(result, accessToken)` on the main thread;
/// the token is empty unless the log-in succeeded.
class SocialAccountProvider {
public:
    virtual ~SocialAccountProvider() = default;
    virtual void LogIn(std::function<void(SocialLoginResult, std::string)> done) = 0;
    /// A new access token for the account of an earlier log-in, at the start of a run that
    /// resumes it; fails when there is no such account. By default, a log-in.
    virtual void Renew(std::function<void(SocialLoginResult, std::string)> done) { LogIn(std::move(done)); }
};

/// The social-network sign-in as the game sees it. Until the sign-in service is connected a
/// stand-in answers: it initialises, and a log-in succeeds with a fixed stand-in access token
/// unless a test asks it to cancel or fail. Like a platform's sign-in, it remembers a log-in
/// across runs (in the file given to KeepStateIn) until the player logs out. Callbacks run on
/// the main thread.
class SocialSignIn {
public:
    /// Initialises the sign-in once per process; `initDone` runs when it has finished (check
    /// IsInitialized for the outcome); `onHideGame(shown)` runs whenever the network's own
    /// screens cover (false) or uncover (true) the game.
    static void Init(std::function<void()> initDone, std::function<void(bool)> onHideGame = nullptr);
    static bool IsInitialized();
    /// Tells the network that the app has been opened (its app-event log).
    static void ActivateApp();
    static bool IsLoggedIn();
    /// Asks the player to log in, granting the given read permissions.
    static void LogInWithReadPermissions(const std::vector<std::string>& permissions,
                                         std::function<void(SocialLoginResult)> done);
    /// The access token of the logged-in player; empty when nobody is logged in.
    static std::string CurrentAccessToken();
    static void LogOut();

    // For the stand-in provider and tests.
    enum class Outcome { Succeed, Cancel, Fail };
    static void SetLoggedIn(bool loggedIn);
    static inline Outcome nextLogin = Outcome::Succeed;  ///< what the next log-in does
    static inline bool failInit = false;                 ///< the next Init fails
    static inline std::string standInToken = "standin-access-token";
    /// Back to a fresh, uninitialised stand-in (tests); removes an installed provider.
    static void ResetStandIn();
    /// Log-ins that the stand-in lets succeed go to this provider for their access token
    /// (keno-server's stand-in social accounts); without one the fixed stand-in token is used.
    static void InstallProvider(std::unique_ptr<SocialAccountProvider> provider);
    /// Keeps the logged-in state in this file (readable by this user only), read by Init; an
    /// empty path keeps it in memory only.
    static void KeepStateIn(const std::filesystem::path& file);
    /// How many times Init has run in this process.
    static int InitCount();
};
