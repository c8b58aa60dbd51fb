// The start-up scene end to end: the in-process backend stand-ins for sign-in and the cloud
// profile, and a real keno-server on a loopback port for the registration.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "../game/GameFixture.h"
#include "InProcessServer.h"
#include "hosted/Backend.h"
#include "engine/Application.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/MainThreadQueue.h"
#include "engine/Numbers.h"
#include "engine/Prefs.h"
#include "engine/Time.h"
#include "net/Http.h"
#include "player/BackendModuleManager.h"
#include "player/Botnames.h"
#include "player/RemoteConfigData.h"
#include "player/Splash.h"
#include "player/UserData.h"
#include "sdk/Social.h"
#include "server/store/Store.h"
#include "ui/Ui.h"

namespace {

using json = nlohmann::json;

// Account id the guest sign-in is expected to yield. It is both the <uid> in the profile path
// users/<uid> and the player's key in the service's store.
constexpr const char* kGuestId = "local-guest";
// Account id expected after a sign-in through the social network, used in the same places as the
// guest's.
constexpr const char* kSocialId = "social-standin-access-token";

/// One keno-server for the whole suite, over a fresh SQLite file.
std::unique_ptr<InProcessServer> gServer;

// Asks the server's store directly instead of going through HTTP, so the result is what the
// service kept. The row leaves the read callback through the captured variable and stays empty
// when the store has no such player.
std::optional<keno::store::PlayerRow> RegisteredPlayer(const std::string& uid) {
    std::optional<keno::store::PlayerRow> row;
    gServer->Store().Read([&](keno::store::Tx& tx) { row = tx.FindPlayer(uid); });
    return row;
}

// Fixture for the start-up scene. The usual order is OpenSplash, a tap on a sign-in button,
// FillTheBar, then FinishRegistration. The last two belong together: FillTheBar notes how many
// registration replies the log holds, and FinishRegistration waits until there are more. Game
// state is process-wide, so Fresh has to run before each case that opens the scene as a new
// device.
class StartupTest : public GameFixture {
protected:
    // Google Test runs this once per test suite, so StartupLayoutTest, which inherits it, starts a
    // server of its own. Fresh does not touch the server: a player registered by one test is still
    // in the store for the later tests of the suite.
    static void SetUpTestSuite() {
        // The game signs in at its in-process stand-in backend here.
        gServer =
            std::make_unique<InProcessServer>("startup", [](keno::ServerConfig& c) { c.registerUnlinkedIds = true; });
    }
    static void TearDownTestSuite() { gServer.reset(); }
    void SetUp() override {
        GameFixture::SetUp();
        Fresh();
    }
    // The variable belongs to the whole process and would reach later tests if a test ended before
    // its own unsetenv, for instance through an exception.
    void TearDown() override {
        ::unsetenv("KENO_SERVICE_TOKEN");
        GameFixture::TearDown();
    }

    /// The state of a new process on a new device (used again inside table-driven tests).
    void Fresh() {
        // The main menu of an earlier case may still have a request on its way; its late reply
        // would count as this case's.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // After 10 seconds the reset goes ahead even with requests outstanding, so a stuck request
        // cannot hang the run.
        while (HttpClient::RequestsInFlight() > 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        Engine::Reset();
        MainThreadQueue::Clear();
        Backend::ResetToLocal();
        Backend::dependenciesAvailable = true;
        SocialSignIn::ResetStandIn();
        RemoteConfigData::RestoreDefaults();
        // Has to follow RestoreDefaults, which would overwrite it, and precede the opening of the
        // scene: the user service builds its addresses from this value and does not follow later
        // changes.
        RemoteConfigData::baseApiUrl = gServer->BaseUrl();
        PlayerPrefs::DeleteAll();
        Time::timeScale = 1;
        // Comes last so that lines logged during the resets above do not count in LogHas and
        // LogCount.
        Log::Clear();
    }

    /// Opens the start-up scene and lets the backend check and the social initialisation finish.
    void OpenSplash() {
        Load("Splash");
        Advance(0.1);
    }

    /// Waits, in frames of no game time, for something that a server thread brings (a reply);
    /// bounded by wall-clock time so that a fault fails the test instead of hanging it.
    static bool StepUntil(const std::function<bool()>& done, double wallSeconds = 10) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(wallSeconds);
        // The condition is tested before the deadline, so one that already holds returns true
        // without a single step.
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            // A step of zero seconds lets the game take in what another thread delivered while its
            // clock stands still. A real step length would use up part of the delays that are
            // measured afterwards, such as the second before the main menu.
            Engine::Step(0);
            std::this_thread::yield();
        }
        return true;
    }

    /// From the loading bar's end to the main menu: the registration reply, then one second.
    void FinishRegistration() {
        // Waiting for more replies than before the bar filled, not just for one, matters when a
        // test registers twice: the log still holds the first reply after a sign-out.
        const int replies = repliesBefore_;
        ASSERT_TRUE(StepUntil([replies] { return Replies() > replies; })) << "no reply from the web service; log:\n"
                                                                          << [] {
                                                                                 // Runs only when the assertion fails, and joins the
                                                                                 // captured log lines into the failure message.
                                                                                 std::string all;
                                                                                 for (auto& l : Log::Peek())
                                                                                     all += l.text + "\n";
                                                                                 return all;
                                                                             }();
        Engine::Step(0);  // the waiting routine resumes on the next frame
        // Pins the delay from both sides: at 0.95 s the start-up scene must still be open, at 0.95
        // + 0.1 = 1.05 s the main menu must have replaced it.
        Advance(0.95);
        EXPECT_EQ(Engine::ActiveSceneName(), "Splash") << "the main menu opens 1 second after the reply, not before";
        Advance(0.1);
        EXPECT_EQ(Engine::ActiveSceneName(), "MainMenu");
    }

    /// Frame by frame until the loading bar is full, which is when registration goes out (so
    /// that no game time passes between the request and the start of the wait for its reply).
    void FillTheBar() {
        // Counted before the bar moves, hence before registration can go out. A count taken later
        // might already include the reply, and FinishRegistration would then wait for another one
        // until its time ran out.
        repliesBefore_ = Replies();
        // The bar needs 1.2 s, or 72 frames at 60 per second. The limit of 200 frames, about 3.3
        // s, makes a bar that never fills end in the failed assertion below instead of an endless
        // loop.
        for (int i = 0; i < 200 && Fill()->fillAmount < 1.0f; ++i) Engine::Step(1.0 / 60);
        ASSERT_EQ(Fill()->fillAmount, 1.0f);
        // The bar may show full a hair before its 1.2 s are over; the next frame ends it.
        Engine::Step(1.0 / 60);
    }
    /// Replies to the registration only: other requests of the run (a reward check, a report)
    /// may answer late, while the loading bar fills, and must not be taken for it.
    static int Replies() {
        // Reads the count off the game's log. The address searched for is the test server's, so
        // when a test points the game at another port the first pattern does not match and the
        // network error line alone raises the count.
        return LogCount(" API URL :: " + gServer->BaseUrl() + "/api/register_user.php") +
               LogCount("Error While Sending: ");
    }
    // Result of Replies() at the latest FillTheBar, read by FinishRegistration.
    int repliesBefore_ = 0;

    void GuestToMainMenu() {
        OpenSplash();
        // A failed ASSERT returns from the function it stands in, here the helper and not the
        // test. Tests that build on the main menu therefore check the active scene again after the
        // call.
        ASSERT_TRUE(Tap("Canvas/Login/GuestLogin"));
        FillTheBar();
        FinishRegistration();
    }

    // Looks at both views, so a state with both or neither on screen satisfies neither this nor
    // LoadingView.
    bool SignInView() const { return Active("Canvas/Login") && !Active("Canvas/Splash"); }
    bool LoadingView() const { return Active("Canvas/Splash") && !Active("Canvas/Login"); }
    // Fetched anew on each call: Fresh resets the backend in the middle of table-driven tests, so
    // a pointer kept across it might no longer be valid.
    static InProcessDatabase* db() { return Backend::LocalDatabase(); }
    static LocalAuthentication* auth() { return Backend::LocalAuth(); }
    // Part of the start-up scene, so it has to be read before the main menu opens. The fill amount
    // rests at 0.1 until the bar starts and ends at 1.
    Image* Fill() const { return Obj("Canvas/Splash/LoadingBar/Fill")->GetComponent<Image>(); }
    // Searches the recorded writes for exactly this path: a write of the whole profile at
    // users/<uid> does not count as one to users/<uid>/name. Tests clear the record first, or
    // remember its size, to leave out earlier writes.
    static bool WroteTo(const std::string& path) {
        return std::any_of(db()->writes.begin(), db()->writes.end(), [&](auto& w) { return w.path == path; });
    }
    /// Whether a captured log line holds `text`.
    static bool LogHas(const std::string& text) { return LogCount(text) > 0; }
    // Counts lines, not occurrences: a line that holds the text twice adds one.
    static int LogCount(const std::string& text) {
        int n = 0;
        for (auto& l : Log::Peek())
            if (l.text.find(text) != std::string::npos) ++n;
        return n;
    }
    static bool IsBotName(const std::string& name) {
        return std::find(Botnames::bot_names.begin(), Botnames::bot_names.end(), name) != Botnames::bot_names.end();
    }
};

// ---- first runs ------------------------------------------------------------------------

TEST_F(StartupTest, FirstRunAsGuestGetsABotNameFillsTheBarRegistersAndOpensTheMainMenu) {
    OpenSplash();
    ASSERT_TRUE(SignInView());
    EXPECT_TRUE(Active("Canvas/Login/SocialLogin"));
    EXPECT_TRUE(Active("Canvas/Login/GuestLogin"));
    EXPECT_FALSE(Active("Canvas/Login/VendorLogin")) << "no platform-vendor sign-in on this platform";
    EXPECT_EQ(TextAt("Canvas/Splash/Version"), "Version: " + Application::Version());

    ASSERT_TRUE(Tap("Canvas/Login/GuestLogin"));
    EXPECT_TRUE(LoadingView()) << "a sign-in button switches to the loading view at once";
    // Enough for the sign-in and the reading of the profile to finish, yet short against the 1.2 s
    // of the bar.
    Advance(0.05);
    EXPECT_EQ(auth()->CurrentUserId(), kGuestId);
    const std::string name = gc()->PlayerName;
    EXPECT_TRUE(IsBotName(name)) << name;
    EXPECT_TRUE(gc()->isGuest);
    EXPECT_TRUE(gc()->isFirstTimeToChangeName) << "the main menu then opens the profile";
    EXPECT_FALSE(gc()->isfirstTimeSocialUserIn);
    // The fallback of -1 tells a stored 0 from a key that was never written. The same fallback
    // serves the other integer preferences below.
    EXPECT_EQ(PlayerPrefs::GetInt("IsReadyToPlayWithNewBet", -1), 0);
    EXPECT_EQ(db()->Peek(std::string("users/") + kGuestId + "/name"), json(name));
    EXPECT_EQ(UserData::Instance->user_Id, kGuestId);
    EXPECT_EQ(TextAt("Canvas/Splash/UserId"), kGuestId);
    EXPECT_FALSE(Active("Canvas/Splash/UserId")) << "a raw account id is not shown to the player";
    EXPECT_EQ(gc()->coins, 20000);

    // The bar fills over 1.2 s; registration goes out only once it is full.
    Advance(0.6);
    // Between 0.6 and 0.65 s of 1.2 s have passed, about half the way. The wide bounds rule out
    // only a bar that has not started or has already finished.
    EXPECT_GT(Fill()->fillAmount, 0.3f);
    EXPECT_LT(Fill()->fillAmount, 1.0f);
    EXPECT_FALSE(LogHas(" API URL :: "));
    const double before = Time::time;
    FillTheBar();
    // Of the 1.2 s, 0.6 s were spent above, plus whatever part of the first 0.05 s the bar was
    // already running. FillTheBar rounds up to whole frames and adds one more of about 0.017 s.
    // The tolerance covers these differences.
    EXPECT_NEAR(Time::time - before, 0.6, 0.05) << "1.2 s in all";
    FinishRegistration();

    EXPECT_TRUE(LogHas(" API URL :: " + gServer->BaseUrl() + "/api/register_user.php"));
    EXPECT_TRUE(LogHas("userjson"));
    auto row = RegisteredPlayer(kGuestId);
    ASSERT_TRUE(row) << "the service knows the player";
    EXPECT_EQ(row->name, name);
    EXPECT_EQ(row->credit, 20000) << "a new player registers with the local credits";
    // Comes from the service's reply, whereas the id below is already set at sign-in. After a
    // failed registration the credit therefore stays 0 while the id remains.
    EXPECT_EQ(UserData::Instance->user_Credit, 20000.0f);
    EXPECT_EQ(UserData::Instance->user_Id, kGuestId);
}

// The title does not jump between the loading view, the sign-in view and the main menu, and the
// start-up views take the tablet's landscape layout on a landscape screen.
class StartupLayoutTest : public StartupTest, public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(StartupLayoutTest, TheTitleStaysInOnePlaceFromLoadingToSignInToTheMenu) {
    const auto [w, h] = GetParam();
    // The size has to be set before the scene opens, because the canvas is expected to take the
    // layout of the screen it finds then.
    Screen::width = w;
    Screen::height = h;
    OpenSplash();
    ASSERT_TRUE(SignInView());
    EXPECT_EQ(Obj("Canvas")->transform.size.x, static_cast<float>(w)) << "the layout of this screen's shape";
    EXPECT_EQ(Obj("Canvas")->transform.size.y, static_cast<float>(h));
    // Each centre is kept as a value, since the start-up scene has closed by the time the three
    // are compared.
    const Vec2 signIn = Obj("Canvas/Login/Logo")->WorldCenter();
    ASSERT_TRUE(Tap("Canvas/Login/GuestLogin"));
    ASSERT_TRUE(LoadingView());
    const Vec2 loading = Obj("Canvas/Splash/Logo")->WorldCenter();
    FillTheBar();
    FinishRegistration();
    ASSERT_NE(Obj("Canvas/Logo"), nullptr) << "the main menu is open";
    const Vec2 menu = Obj("Canvas/Logo")->WorldCenter();
    EXPECT_FLOAT_EQ(signIn.x, menu.x);
    EXPECT_FLOAT_EQ(signIn.y, menu.y);
    EXPECT_FLOAT_EQ(loading.x, menu.x);
    EXPECT_FLOAT_EQ(loading.y, menu.y);
}

// A screen wider than high is named Tablet, any other Phone: 2048 x 1536 gives Tablet, 1080 x 1920
// gives Phone. Google Test needs distinct names within one instantiation, so a second landscape or
// portrait shape would need a different naming rule.
INSTANTIATE_TEST_SUITE_P(Shapes, StartupLayoutTest, ::testing::Values(std::pair{1080, 1920}, std::pair{2048, 1536}),
                         [](const auto& info) { return info.param.first > info.param.second ? "Tablet" : "Phone"; });

TEST_F(StartupTest, FirstRunThroughTheSocialNetworkTakesTheAccountsName) {
    OpenSplash();
    ASSERT_TRUE(Tap("Canvas/Login/SocialLogin"));
    EXPECT_TRUE(LoadingView());
    Advance(0.05);
    EXPECT_EQ(auth()->CurrentUserId(), kSocialId);
    EXPECT_EQ(gc()->PlayerName, "Social Player");
    EXPECT_FALSE(gc()->isGuest);
    EXPECT_TRUE(gc()->isfirstTimeSocialUserIn) << "the main menu pays the login bonus";
    EXPECT_FALSE(gc()->isFirstTimeToChangeName);
    EXPECT_EQ(PlayerPrefs::GetInt("IsReadyToPlayWithNewBet", -1), 0);
    EXPECT_EQ(db()->Peek(std::string("users/") + kSocialId + "/name"), json("Social Player"));
    EXPECT_EQ(UserData::Instance->user_Id, kSocialId);
}

/// An account provider that knows no display name for its social accounts.
class NamelessSocialAuth : public LocalAuthentication {
public:
    void SignInWithSocialToken(const std::string& token, std::function<void(AuthResult)> done) override {
        LocalAuthentication::SignInWithSocialToken(token, std::move(done));
        // Clearing after the base call removes whatever name that call stored; clearing before it
        // would let the name come back.
        displayName.clear();
    }
};

TEST_F(StartupTest, ASocialAccountWithoutADisplayNameGetsABotName) {
    // Has to come after the Fresh in SetUp, which puts the local backend back, and before the
    // scene opens and signs in.
    Backend::Install(std::make_unique<NamelessSocialAuth>(), nullptr);
    OpenSplash();
    ASSERT_TRUE(Tap("Canvas/Login/SocialLogin"));
    Advance(0.05);
    EXPECT_TRUE(IsBotName(gc()->PlayerName)) << "'" << gc()->PlayerName << "'";
    EXPECT_TRUE(gc()->isfirstTimeSocialUserIn);
}

TEST_F(StartupTest, AResumedSocialSignInSkipsTheSignInView) {
    // Both sides must remember the player for this path: the network through this flag and the
    // backend through its user id. With the flag alone the game first has to sign in with the
    // token, which a later test covers.
    SocialSignIn::SetLoggedIn(true);
    auth()->userId = kSocialId;  // the backend kept its session
    db()->SetValue(std::string("users/") + kSocialId + "/name", "Kept Name");
    OpenSplash();
    EXPECT_TRUE(LoadingView());
    EXPECT_FALSE(gc()->isGuest);
    EXPECT_EQ(gc()->PlayerName, "Kept Name");
    EXPECT_EQ(UserData::Instance->user_Id, kSocialId);
    Advance(0.6);
    EXPECT_GT(Fill()->fillAmount, 0.3f) << "the loading bar runs";
}

TEST_F(StartupTest, TheConfigurationFetchedAtStartUpDoesNotMoveTheUserServicesAddresses) {
    // Kept before the scene opens, because the fetch at start-up replaces this value.
    const std::string builtIn = RemoteConfigData::baseApiUrl;
    Backend::LocalConfig()->serviceValues["base_api_url_v2"] = "http://127.0.0.1:9/elsewhere";
    OpenSplash();
    EXPECT_EQ(RemoteConfigData::baseApiUrl, "http://127.0.0.1:9/elsewhere") << "fetched and activated at start-up";
    // The fetched address is already active at this point, so a service that built its addresses
    // on demand would show the new one here.
    EXPECT_EQ(UserData::Instance->USER, builtIn + "/api/register_user.php");
    EXPECT_EQ(UserData::Instance->USERUPDATE, builtIn + "/api/update_user.php");
    ASSERT_TRUE(Tap("Canvas/Login/GuestLogin"));
    FillTheBar();
    FinishRegistration();
    EXPECT_TRUE(RegisteredPlayer(kGuestId)) << "registration went to the built-in address";
}

// ---- returning players -----------------------------------------------------------------

TEST_F(StartupTest, SigningOutAndBackInAsTheGuestKeepsTheIdAndProfileAndFetchesTheConfigOnce) {
    GuestToMainMenu();
    ASSERT_EQ(Engine::ActiveSceneName(), "MainMenu");
    EXPECT_EQ(TextAt("Canvas/PlayerName"), gc()->PlayerName);
    gc()->PlayerName = "Renamed Player";
    gc()->SetPlayername();
    // The menu has paid this week's bonus on arrival; the cloud holds 15,000 more than that.
    const double inCloud = gc()->coins + 15000;
    // Adds to the balance and stores the sum in the profile, which is why the expected total is
    // worked out beforehand.
    gc()->UpdateCoin(15000);

    // A new guest finds the profile open, inviting a name of their own.
    ASSERT_TRUE(Tap("Canvas/ProfilePanel/Image/Cancel"));
    ASSERT_TRUE(Tap("Canvas/SignOut"));
    ASSERT_EQ(Engine::ActiveSceneName(), "Splash");
    EXPECT_EQ(auth()->CurrentUserId(), "");
    EXPECT_EQ(UserData::Instance->user_Id, "") << "no request may go out under the signed-out player's id";
    Advance(0.1);
    EXPECT_TRUE(SignInView()) << "the social sign-in is already initialised: straight to the sign-in view";

    // Meanwhile the device's own state differs from the cloud.
    gc()->coins = 20000;
    // With name and balance reset on the device, the values expected after the next sign-in can
    // only come from the cloud profile.
    gc()->PlayerName = "";
    PlayerPrefs::SetString("coin", "20000");
    // Marks where the second sign-in begins. The first one stored the bot name under the same
    // path, and the loop below must not trip over that write.
    const size_t writesBefore = db()->writes.size();
    ASSERT_TRUE(Tap("Canvas/Login/GuestLogin"));
    Advance(0.05);
    EXPECT_EQ(auth()->CurrentUserId(), kGuestId) << "the device's anonymous account comes back";
    EXPECT_EQ(gc()->PlayerName, "Renamed Player");
    EXPECT_EQ(gc()->coins, inCloud);
    EXPECT_EQ(PlayerPrefs::GetString("coin", ""), Numbers::ToText(inCloud));
    for (size_t i = writesBefore; i < db()->writes.size(); ++i)
        EXPECT_NE(db()->writes[i].path, std::string("users/") + kGuestId + "/name")
            << "an existing profile keeps its name";

    EXPECT_EQ(SocialSignIn::InitCount(), 1);
    EXPECT_EQ(LogCount("ConfiData :: Init Called"), 1) << "the remote configuration is fetched once per run";
    std::vector<UserData*> users;
    std::vector<BackendModuleManager*> managers;
    Engine::PersistentRoot()->GetComponentsInChildren(users, true);
    Engine::SceneRoot()->GetComponentsInChildren(users, true);
    Engine::PersistentRoot()->GetComponentsInChildren(managers, true);
    Engine::SceneRoot()->GetComponentsInChildren(managers, true);
    EXPECT_EQ(users.size(), 1u) << "the scene's second user service removed itself";
    EXPECT_EQ(managers.size(), 1u);

    FillTheBar();
    FinishRegistration();
    EXPECT_EQ(RegisteredPlayer(kGuestId)->name, "Renamed Player");
    EXPECT_EQ(UserData::Instance->user_Id, kGuestId);
}

// ---- the merge -------------------------------------------------------------------------

/// A local state and a cloud profile that differ in every key the merge reads.
struct MergeSetup {
    // Where Local sets the same key, the value here differs, so a test can tell which side won:
    // day count 4 against 1, level 12 against 5, credits 35000 against 20000. The push token and
    // the achievements are in the profile but must not end up in the preferences.
    static json Profile() {
        return {{"credits", 35000},
                {"sevenDayReward", "2026-01-02T03:04:05+00:00"},
                {"Initial_Timer", "-8585000000000000000"},
                {"DayCount", 4},
                {"name", "Cloud Name"},
                {"CurrentXpLevel", 12},
                {"GetTotalGamesPlayedForXp", 7},
                {"IsReadyToPlayWithNewBet", 1},
                {"fcm_token", "abcdefgh"},
                {"Achievements", "0,1,0"}};
    }
    // Stores the balance and the timer as text and the counters as integers, the types the checks
    // read them back with. Called before the scene opens, so the game starts with these values.
    static void Local() {
        PlayerPrefs::SetString("coin", "20000");
        PlayerPrefs::SetString("Initial_Timer", "1");
        PlayerPrefs::SetInt("DayCount", 1);
        PlayerPrefs::SetInt("CurrentXpLevel", 5);
        PlayerPrefs::SetInt("GetTotalGamesPlayedForXp", 2);
        PlayerPrefs::SetInt("IsReadyToPlayWithNewBet", 0);
        PlayerPrefs::Save();
    }
};

TEST_F(StartupTest, EveryKeyOfAnExistingProfileWinsOverTheLocalValue) {
    MergeSetup::Local();
    db()->SetValue(std::string("users/") + kGuestId, MergeSetup::Profile());
    // Drops the record of the test's own set-up, so that the check on the name path below sees
    // nothing but what the game wrote.
    db()->writes.clear();
    OpenSplash();
    ASSERT_TRUE(Tap("Canvas/Login/GuestLogin"));
    Advance(0.05);
    EXPECT_EQ(gc()->coins, 35000);
    EXPECT_EQ(PlayerPrefs::GetString("coin", ""), "35000");
    EXPECT_EQ(gc()->lastWeeklyRewardCollectedTime, "2026-01-02T03:04:05+00:00");
    EXPECT_EQ(PlayerPrefs::GetString("Initial_Timer", ""), "-8585000000000000000");
    EXPECT_EQ(PlayerPrefs::GetInt("DayCount", -1), 4);
    EXPECT_EQ(gc()->PlayerName, "Cloud Name");
    EXPECT_EQ(PlayerPrefs::GetInt("CurrentXpLevel", -1), 12);
    EXPECT_EQ(db()->Peek(std::string("users/") + kGuestId + "/CurrentXpLevel"), json(12))
        << "written back as it is applied";
    EXPECT_EQ(PlayerPrefs::GetInt("GetTotalGamesPlayedForXp", -1), 7);
    EXPECT_EQ(PlayerPrefs::GetInt("IsReadyToPlayWithNewBet", -1), 1);
    EXPECT_FALSE(PlayerPrefs::HasKey("fcm_token"));
    EXPECT_FALSE(PlayerPrefs::HasKey("Achievements"));
    EXPECT_FALSE(WroteTo(std::string("users/") + kGuestId + "/name")) << "an existing player keeps the cloud name";
    EXPECT_FALSE(gc()->isFirstTimeToChangeName);
    EXPECT_FALSE(gc()->isfirstTimeSocialUserIn);
    EXPECT_TRUE(LoadingView());
}

TEST_F(StartupTest, AValueThatDoesNotReadSkipsOnlyItsKey) {
    // The local value each key keeps when its cloud value is unreadable.
    const std::function<std::string()> credits = [&] {
        // Joins the running balance and the stored text, for example "20000 / 20000", so a change
        // to either one makes the comparison fail.
        return Numbers::ToText(gc()->coins) + " / " + PlayerPrefs::GetString("coin", "");
    };
    // Builds a getter that reads the preference each time it is called, once before and once after
    // the sign-in. Capturing the bare pointer is enough because the keys are string literals,
    // which last as long as the program.
    auto pref = [](const char* key) { return [key] { return std::to_string(PlayerPrefs::GetInt(key, -1)); }; };
    struct Case {
        const char* key;
        json bad;
        std::function<std::string()> local;
    };
    // The values cover text with trailing characters, empty text, the wrong JSON type, fractions
    // and a number out of range: 4294967296 is 2^32, which cut down to 32 bits would turn into 0
    // and pass for a valid day count.
    const std::vector<Case> cases = {
        {"credits", "35k", credits},
        {"credits", json::object({{"n", 1}}), credits},
        {"credits", "", credits},
        {"DayCount", "four", pref("DayCount")},
        {"DayCount", 4294967296LL, pref("DayCount")},
        {"DayCount", 2.5, pref("DayCount")},
        {"CurrentXpLevel", "3.5", pref("CurrentXpLevel")},
        {"CurrentXpLevel", true, pref("CurrentXpLevel")},
        {"GetTotalGamesPlayedForXp", "", pref("GetTotalGamesPlayedForXp")},
        {"IsReadyToPlayWithNewBet", "1x", pref("IsReadyToPlayWithNewBet")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.bad.dump());
        // SetUp resets the state just once per test, and the previous case has already merged a
        // profile into the preferences, so each case starts over.
        Fresh();
        MergeSetup::Local();
        json profile = MergeSetup::Profile();
        profile[c.key] = c.bad;
        db()->SetValue(std::string("users/") + kGuestId, profile);
        OpenSplash();
        // Read with the scene open but before the sign-in, so that anything the start-up sets by
        // itself is already included and only the merge can change it.
        const std::string before = c.local();
        ASSERT_TRUE(Tap("Canvas/Login/GuestLogin"));
        Advance(0.05);
        EXPECT_EQ(c.local(), before) << "the unreadable key keeps the local value";
        EXPECT_EQ(gc()->PlayerName, "Cloud Name") << "the other keys are still applied";
        EXPECT_EQ(PlayerPrefs::GetString("Initial_Timer", ""), "-8585000000000000000");
        // This check and the next leave out the key under test, whose local value stays in force:
        // with unreadable credits the balance remains 20000 and does not become 35000.
        if (std::string(c.key) != "credits") {
            EXPECT_EQ(gc()->coins, 35000);
        }
        if (std::string(c.key) != "DayCount") {
            EXPECT_EQ(PlayerPrefs::GetInt("DayCount", -1), 4);
        }
        EXPECT_TRUE(LoadingView()) << "the start-up goes on";
    }
}

TEST_F(StartupTest, CreditsComeBackExactlyAsWrittenAndTextIsTrimmed) {
    struct Case {
        json cloud;
        double coins;
        const char* pref;
    };
    // 16777217 is 2^24 + 1, the first whole number a 32-bit float cannot hold: it would come back
    // as 16777216. 9007199254740992 is 2^53, the end of the range in which a double holds every
    // whole number.
    const Case cases[] = {
        {16777217, 16777217, "16777217"},
        {9007199254740992.0, 9007199254740992.0, "9007199254740992"},
        {" 35000 ", 35000, "35000"},
        {"-12.5", -12.5, "-12.5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cloud.dump());
        Fresh();
        db()->SetValue(std::string("users/") + kGuestId + "/credits", c.cloud);
        OpenSplash();
        ASSERT_TRUE(Tap("Canvas/Login/GuestLogin"));
        Advance(0.05);
        EXPECT_EQ(gc()->coins, c.coins);
        EXPECT_EQ(PlayerPrefs::GetString("coin", ""), c.pref);
    }
    // And a balance the game wrote itself reads back unchanged on the next start.
    const std::string path = std::string("users/") + kGuestId + "/credits";
    for (double balance : {16777217.0, 9007199254740991.0}) {
        SCOPED_TRACE(balance);
        Fresh();
        OpenSplash();
        ASSERT_TRUE(Tap("Canvas/Login/GuestLogin"));
        Advance(0.05);
        // The call takes a difference, so the target is reached by adding the rest: from 20000,
        // adding 16757217 gives 16777217. The sum has to be exact, since the check at the end
        // compares without tolerance.
        gc()->UpdateCoin(balance - gc()->coins);
        // Kept as a copy, because Fresh resets the backend. The value is then put back in the very
        // form in which the game wrote it.
        const json written = *db()->Peek(path);
        Fresh();  // a new run on a new device
        db()->SetValue(path, written);
        OpenSplash();
        ASSERT_TRUE(Tap("Canvas/Login/GuestLogin"));
        Advance(0.05);
        EXPECT_EQ(gc()->coins, balance);
    }
}

// ---- failures --------------------------------------------------------------------------

TEST_F(StartupTest, EveryFailureEndsOnTheSignInViewAndThePlayerCanTryAgain) {
    // None stands for failures that strike during start-up, before a button is pressed.
    enum class Press { None, Guest, Social };
    struct Case {
        const char* what;
        std::function<void()> arrange;
        Press press;
        const char* logged;
        // Whether start-up gets as far as initialising the social sign-in. It does not when the
        // backend is unavailable, because that check comes first. The fetch of the remote
        // configuration is expected under the same condition.
        bool socialStarted;
        bool stillLoggedInToTheNetwork = false;  ///< only the backend refused the account
    };
    // A log-in that the network refuses is expected to leave the same log line as one the user
    // cancels. The backend's sign-in has separate texts for the two results.
    const std::vector<Case> cases = {
        {"backend unavailable", [] { Backend::dependenciesAvailable = false; }, Press::None,
         "Could not resolve all backend dependencies: UnavailableOther", false},
        {"social sign-in fails to initialise", [] { SocialSignIn::failInit = true; }, Press::None,
         "Failed to initialize the social sign-in", true},
        {"social log-in cancelled", [] { SocialSignIn::nextLogin = SocialSignIn::Outcome::Cancel; }, Press::Social,
         "User cancelled login", true},
        {"social log-in refused", [] { SocialSignIn::nextLogin = SocialSignIn::Outcome::Fail; }, Press::Social,
         "User cancelled login", true},
        {"credential sign-in faulted", [] { auth()->failNext = AuthResult::Status::Faulted; }, Press::Social,
         "Sign-in with the social account failed", true, true},
        {"credential sign-in cancelled", [] { auth()->failNext = AuthResult::Status::Cancelled; }, Press::Social,
         "Sign-in with the social account was cancelled", true, true},
        {"anonymous sign-in cancelled", [] { auth()->failNext = AuthResult::Status::Cancelled; }, Press::Guest,
         "Anonymous sign-in was cancelled", true},
        {"anonymous sign-in faulted", [] { auth()->failNext = AuthResult::Status::Faulted; }, Press::Guest,
         "Anonymous sign-in failed", true},
        {"guest profile read fails", [] { db()->failReads = true; }, Press::Guest, "Reading the cloud profile failed",
         true},
        {"social profile read fails", [] { db()->failReads = true; }, Press::Social, "Reading the cloud profile failed",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        // Runs after Fresh, which would undo the arrangement, and before the scene opens, since
        // the first two failures happen while it initialises.
        c.arrange();
        OpenSplash();
        if (c.press == Press::Guest) {
            ASSERT_TRUE(Tap("Canvas/Login/GuestLogin"));
        } else if (c.press == Press::Social) {
            ASSERT_TRUE(Tap("Canvas/Login/SocialLogin"));
        }
        // Longer than the 1.2 s the bar takes, so a bar that had started would be full by now
        // instead of resting at 0.1.
        Advance(1.5);
        EXPECT_TRUE(SignInView());
        EXPECT_TRUE(LogHas(c.logged));
        EXPECT_EQ(SocialSignIn::IsLoggedIn(), c.stillLoggedInToTheNetwork);
        EXPECT_EQ(gc()->PlayerName, "");
        EXPECT_EQ(Fill()->fillAmount, 0.1f) << "the bar does not start";
        EXPECT_EQ(Engine::ActiveSceneName(), "Splash");
        EXPECT_EQ(SocialSignIn::InitCount(), c.socialStarted ? 1 : 0);
        EXPECT_EQ(LogCount("ConfiData :: Init Called"), c.socialStarted ? 1 : 0)
            << "the remote configuration starts with the social sign-in, even when that failed";

        // The way back in: the failure has passed and the guest button works.
        Backend::dependenciesAvailable = true;
        db()->failReads = false;
        auth()->failNext.reset();
        ASSERT_TRUE(Tap("Canvas/Login/GuestLogin"));
        Advance(0.05);
        EXPECT_TRUE(LoadingView());
        EXPECT_TRUE(IsBotName(gc()->PlayerName));
    }
}

TEST_F(StartupTest, AResumedSocialLogInWithoutABackendSessionSignsInWithItsTokenFirst) {
    SocialSignIn::SetLoggedIn(true);  // the network remembers the player, the backend does not
    db()->SetValue(std::string("users/") + kSocialId + "/name", "Kept Name");
    OpenSplash();
    EXPECT_TRUE(LoadingView());
    // No button was tapped: the game signed in by itself within the 0.1 s of OpenSplash.
    EXPECT_EQ(auth()->userId, kSocialId);
    EXPECT_EQ(gc()->PlayerName, "Kept Name");
    EXPECT_FALSE(gc()->isGuest);

    // A token the backend refuses ends on the sign-in view, from where the player logs in again.
    Fresh();
    SocialSignIn::SetLoggedIn(true);
    auth()->failNext = AuthResult::Status::Faulted;
    OpenSplash();
    EXPECT_TRUE(SignInView());
    EXPECT_TRUE(LogHas("Sign-in with the social account failed"));
}

TEST_F(StartupTest, TheMainMenuOpensEvenWhenRegistrationFails) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        const char* logged;
    };
    // The cases fail at different levels. Without a service there is no answer, and the transfer
    // error is logged. In the other the service does answer, so the game logs what it received but
    // must not use it as a registration.
    const std::vector<Case> cases = {
        // A closed loopback port: the transfer fails at network level.
        {"no service", [] { RemoteConfigData::baseApiUrl = "http://127.0.0.1:1/keno2"; }, "Error While Sending: "},
        {"refused", [] { ::setenv("KENO_SERVICE_TOKEN", "11111", 1); }, "Received: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        // Has to follow Fresh, which sets the address to the running server and would undo the
        // first case, and precede the scene, which takes its addresses from that value.
        c.arrange();
        GuestToMainMenu();
        EXPECT_TRUE(LogHas(c.logged));
        EXPECT_EQ(UserData::Instance->user_Credit, 0.0f) << "nothing is taken from a failed registration";
        EXPECT_EQ(UserData::Instance->user_Id, kGuestId) << "the id of the sign-in stays";
        ::unsetenv("KENO_SERVICE_TOKEN");
    }
}

// ---- push token and name update -----------------------------------------------------------

TEST_F(StartupTest, PushTokensReachTheProfileAndRegistrationWithoutAppearingWholeInTheLog) {
    const std::string token = "push-token-0123456789-abcdef";
    OpenSplash();
    ASSERT_TRUE(Tap("Canvas/Login/GuestLogin"));
    Advance(0.05);
    const std::string path = std::string("users/") + kGuestId + "/fcm_token";
    // Calls the handler the game has registered. The checks follow without a frame in between, so
    // the handler has to store the token before it returns. Lengths 4 and 5 lie on either side of
    // the limit: the shorter is dropped, the longer kept.
    Backend::TokenReceived()("abcd");
    EXPECT_FALSE(WroteTo(path)) << "a token of 4 characters is never stored";
    Backend::TokenReceived()("abcde");
    EXPECT_EQ(db()->Peek(path), json("abcde"));
    Backend::TokenReceived()(token);
    EXPECT_EQ(db()->Peek(path), json(token));
    EXPECT_TRUE(LogHas("Received Registration Token: "));
    // Looks for the whole token only; a shortened form in the log is allowed.
    for (auto& l : Log::Peek()) EXPECT_EQ(l.text.find(token), std::string::npos) << l.text;

    FillTheBar();
    FinishRegistration();
    EXPECT_EQ(RegisteredPlayer(kGuestId)->fcm, token) << "registration carries the latest token";
    EXPECT_EQ(UserData::Instance->fcmId, token);
    // Repeated because the registration, which carries the token, has added log lines since the
    // first check.
    for (auto& l : Log::Peek()) EXPECT_EQ(l.text.find(token), std::string::npos) << l.text;

    // Once the start-up scene is gone, later tokens only reach the log.
    db()->writes.clear();
    // The handler must still be callable although the scene it was used in has closed.
    Backend::TokenReceived()("another-token-xyz");
    EXPECT_FALSE(WroteTo(path));
}

TEST_F(StartupTest, SaveFcmIdSkipsShortTokensAndPlayersNotSignedIn) {
    const std::string path = std::string("users/") + kGuestId + "/fcm_token";
    // Called without opening a scene, so saving must not depend on a running user service. It
    // takes the player from the backend's sign-in, which the test sets by hand further down.
    UserData::SaveFcmId("abcde");
    EXPECT_TRUE(db()->writes.empty()) << "nobody signed in: no <uid> to write under";
    auth()->userId = kGuestId;
    UserData::SaveFcmId("");
    UserData::SaveFcmId("abcd");
    EXPECT_TRUE(db()->writes.empty());
    UserData::SaveFcmId("abcde");
    EXPECT_EQ(db()->Peek(path), json("abcde"));
}

TEST_F(StartupTest, ANameChangeReachesTheWebService) {
    GuestToMainMenu();
    ASSERT_EQ(Engine::ActiveSceneName(), "MainMenu");
    gc()->PlayerName = "Lucky Newname";
    // The registration has already logged a userjson line. Clearing the log makes the wait below
    // depend on a line from the name update.
    Log::Clear();
    UserData::Instance->UpdateUserName();
    ASSERT_TRUE(StepUntil([] {
        // Asked again on each pass, since the server handles the request on its own thread. A
        // missing row or the old name counts as not yet, and the order of the conditions keeps an
        // empty row from being read.
        auto row = RegisteredPlayer(kGuestId);
        return row && row->name == "Lucky Newname" && LogHas("userjson");
    }));
    EXPECT_EQ(Engine::ActiveSceneName(), "MainMenu") << "a name update opens nothing";
}

}  // namespace
