#include "Splash.h"

#include <nlohmann/json.hpp>
#include <memory>
#include <stdexcept>

#include "Botnames.h"
#include "GameController.h"
#include "RemoteConfigData.h"
#include "UserData.h"
#include "hosted/Backend.h"
#include "engine/Application.h"
#include "engine/Log.h"
#include "engine/Numbers.h"
#include "engine/Prefs.h"
#include "engine/Random.h"
#include "engine/Time.h"
#include "sdk/Social.h"
#include "services/SoundManager.h"
#include "ui/Ui.h"

namespace {

constexpr double kFillSeconds = 1.2;
constexpr const char* kProfileRoot = "users/";
/// The account whose cloud profile the local state was last merged with.
constexpr const char* kProfileOwnerKey = "CloudProfileOwner";

void Click() {
    if (SoundManager::Instance) SoundManager::Instance->PlayClickSound();
}

void SetActive(GameObject* o, bool active) {
    if (o) o->SetActive(active);
}

/// Every profile value is read through its text: a JSON string as it stands, anything else as
/// its JSON text.
std::string ValueText(const nlohmann::json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

std::string Trimmed(const std::string& s) {
    const char* ws = " \t\r\n\f\v";
    const size_t b = s.find_first_not_of(ws);
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

double ParseDoubleOrThrow(const nlohmann::json& v) {
    auto d = Numbers::ParseDouble(Trimmed(ValueText(v)));
    if (!d) throw std::invalid_argument("not a number");
    return *d;
}

int ParseInt32OrThrow(const nlohmann::json& v) {
    auto i = Numbers::ParseInt(Trimmed(ValueText(v)));
    if (!i || *i < INT32_MIN || *i > INT32_MAX) throw std::invalid_argument("not a 32-bit integer");
    return static_cast<int>(*i);
}

}  // namespace

template <class F>
auto Splash::Guarded(F fn) {
    return [self = WeakObject(gameObject), this, fn = std::move(fn)](auto&&... args) {
        GameObject* o = self.get();
        if (!o || o->IsDestroyed()) return;  // the scene was left before the answer came
        fn(std::forward<decltype(args)>(args)...);
    };
}

Splash* Splash::Current() { return GameObject::FindObjectOfType<Splash>(true); }

// ---- the sequence ----------------------------------------------------------------------

void Splash::Start() {
    ShowUserIdAndAppVersion();
    Backend::CheckDependencies(
        Guarded([this](bool available, const std::string& status) { OnDependencies(available, status); }));
}

void Splash::OnDependencies(bool available, const std::string& status) {
    if (!available) {
        Log::Error("Could not resolve all backend dependencies: " + status);
        AndroidLoginElements();
        return;
    }
    Log::Info("Backend is ready");
    auth = &Backend::Auth();
    Backend::SetTokenRegistrationOnInitEnabled(true);
    tokenSub_ =
        Backend::TokenReceived().Subscribe(Guarded([this](const std::string& token) { OnTokenReceived(token); }));
    if (!SocialSignIn::IsInitialized()) {
        SocialSignIn::Init(Guarded([this] { initCallback(); }), Guarded([this](bool shown) { onHideGame(shown); }));
    } else {
        AndroidLoginElements();
    }
}

void Splash::initCallback() {
    if (SocialSignIn::IsInitialized()) {
        SocialSignIn::ActivateApp();
        if (SocialSignIn::IsLoggedIn()) {
            ResumeSocialSignIn();
            if (GameController::Instance) GameController::Instance->isGuest = false;
        } else {
            AndroidLoginElements();
        }
    } else {
        AndroidLoginElements();
        Log::Error("Failed to initialize the social sign-in");
    }
    // The remote configuration is fetched once per run, from here: the social sign-in is
    // initialised only on the first pass.
    try {
        if (GameController::Instance && GameController::Instance->configData)
            GameController::Instance->configData->Init();
    } catch (const std::exception& e) {
        Log::Warning(std::string("Remote configuration could not start: ") + e.what());
    }
}

void Splash::onHideGame(bool isGameScreenShown) { Time::timeScale = isGameScreenShown ? 1.0f : 0.0f; }

// ---- views -----------------------------------------------------------------------------

void Splash::AndroidLoginElements() {
    SetActive(splashElements, false);
    SetActive(LoginElemets, true);
    SetActive(socialLoginButton, true);
    SetActive(guestLogin, true);
    SetActive(vendorLoginButton, false);
}

void Splash::ShowLoadingView() {
    SetActive(splashElements, true);
    SetActive(LoginElemets, false);
}

void Splash::ShowUserIdAndAppVersion() {
    try {
        if (version) version->text = "Version: " + Application::Version();
        if (userId) userId->text = UserData::Instance ? UserData::Instance->user_Id : std::string();
    } catch (...) {
        // labels are cosmetic; nothing of the start-up depends on them
    }
}

// ---- sign-in ---------------------------------------------------------------------------

void Splash::OnClickGuest() {
    // The views switch before the sign-in starts, so that a failure reported at once still
    // ends on the sign-in view.
    Click();
    ShowLoadingView();
    AnonymousLogin();
}

void Splash::OnClickSocialLogin() {
    Click();
    ShowLoadingView();
    SocialLogin();
}

void Splash::OnClickVendorLogin() {
    Click();
    ShowLoadingView();
}

void Splash::AnonymousLogin() {
    if (!auth) auth = &Backend::Auth();
    auth->SignInAnonymously(Guarded([this](const AuthResult& r) {
        if (r.status == AuthResult::Status::Cancelled) {
            AndroidLoginElements();
            Log::Error("Anonymous sign-in was cancelled.");
            return;
        }
        if (r.status != AuthResult::Status::Ok) {
            AndroidLoginElements();
            Log::Error("Anonymous sign-in failed: " + r.error);
            return;
        }
        if (UserData::Instance) UserData::Instance->user_Id = auth->CurrentUserId();
        if (GameController::Instance) GameController::Instance->isGuest = true;
        fetchUserDataFromCloud(false);
    }));
}

void Splash::SocialLogin() {
    SocialSignIn::LogInWithReadPermissions({"public_profile", "email"},
                                           Guarded([this](const SocialLoginResult& r) { AuthCallback(r); }));
}

void Splash::AuthCallback(const SocialLoginResult& result) {
    (void)result;  // the log-in state tells all: cancelled and refused both leave nobody logged in
    if (!SocialSignIn::IsLoggedIn()) {
        Log::Info("User cancelled login");
        AndroidLoginElements();
        return;
    }
    SignInWithSocialToken();
}

void Splash::ResumeSocialSignIn() {
    if (!auth) auth = &Backend::Auth();
    // The backend clients keep their session in memory only: a run that resumes the social
    // log-in signs in with its access token first, as after a log-in.
    if (auth->CurrentUserId().empty())
        SignInWithSocialToken();
    else
        fetchUserDataFromCloud(true);
}

void Splash::SignInWithSocialToken() {
    if (!auth) auth = &Backend::Auth();
    auth->SignInWithSocialToken(SocialSignIn::CurrentAccessToken(), Guarded([this](const AuthResult& r) {
                                    if (r.status == AuthResult::Status::Cancelled) {
                                        AndroidLoginElements();
                                        Log::Error("Sign-in with the social account was cancelled.");
                                        return;
                                    }
                                    if (r.status != AuthResult::Status::Ok) {
                                        AndroidLoginElements();
                                        Log::Error("Sign-in with the social account failed: " + r.error);
                                        return;
                                    }
                                    if (UserData::Instance) UserData::Instance->user_Id = auth->CurrentUserId();
                                    if (GameController::Instance) GameController::Instance->isGuest = false;
                                    fetchUserDataFromCloud(true);
                                }));
}

void Splash::LogOutSocialIfLoggedIn() {
    if (SocialSignIn::IsLoggedIn()) SocialSignIn::LogOut();
}

// ---- the cloud profile -----------------------------------------------------------------

void Splash::fetchUserDataFromCloud(bool isFromSocial) {
    ShowUserIdAndAppVersion();
    if (GameController::Instance) GameController::Instance->isGuest = !isFromSocial;
    if (!auth) auth = &Backend::Auth();
    const std::string uid = auth->CurrentUserId();
    if (uid.empty()) {
        Log::Error("The cloud profile cannot be read: nobody is signed in");
        LogOutSocialIfLoggedIn();
        AndroidLoginElements();
        return;
    }
    // A resumed social sign-in reaches here without a sign-in of this pass: the id is taken
    // from the signed-in account in every case.
    if (UserData::Instance) UserData::Instance->user_Id = uid;
    // Writes that an earlier run left unanswered go first, so that the profile read below
    // holds them (or shows that another device has changed those keys since).
    Backend::Database().SendPending(Guarded([this, isFromSocial, uid] {
        Backend::Database().Read(kProfileRoot + uid, Guarded([this, isFromSocial, uid](const DbRead& r) {
                                     OnProfileNode(r, isFromSocial, uid);
                                 }));
    }));
}

void Splash::OnProfileNode(const DbRead& node, bool isFromSocial, const std::string& uid) {
    const bool versioned = node.ok && node.version && node.value && node.value->is_object();
    if (!versioned) {
        OnProfile(node, isFromSocial, nullptr);
        return;
    }
    // The version of every key the merge may take, each read on its own (the node's read tells
    // only its own version); what the device knew is taken before these reads teach it more.
    auto merge = std::make_shared<ProfileMerge>();
    merge->uid = uid;
    merge->sameOwner = PlayerPrefs::GetString(kProfileOwnerKey, "") == uid;
    std::vector<std::string> keys;
    for (auto it = node.value->begin(); it != node.value->end(); ++it)
        if (LocalProfileValue(it.key())) keys.push_back(it.key());
    for (const auto& key : keys) merge->known[key] = Backend::Database().KnownVersion(kProfileRoot + uid + "/" + key);
    merge->waiting = keys.size();
    if (keys.empty()) {
        OnProfile(node, isFromSocial, merge.get());
        return;
    }
    for (const auto& key : keys) {
        Backend::Database().Read(kProfileRoot + uid + "/" + key,
                                 Guarded([this, node, isFromSocial, merge, key](const DbRead& r) {
                                     if (r.ok)
                                         merge->cloud[key] = r;
                                     else if (merge->error.empty())
                                         merge->error = r.error;
                                     if (--merge->waiting > 0) return;
                                     if (!merge->error.empty()) {
                                         DbRead failed;
                                         failed.error = merge->error;
                                         OnProfile(failed, isFromSocial, nullptr);
                                         return;
                                     }
                                     OnProfile(node, isFromSocial, merge.get());
                                 }));
    }
}

void Splash::ApplyProfileValue(const std::string& key, const nlohmann::json& value, double& credits) {
    GameController* gc = GameController::Instance;
    if (key == "credits") {
        const double v = ParseDoubleOrThrow(value);
        credits = v;
        PlayerPrefs::SetString(COIN, Numbers::ToText(v));
        PlayerPrefs::Save();
    } else if (key == "sevenDayReward") {
        if (gc) gc->lastWeeklyRewardCollectedTime = ValueText(value);
    } else if (key == "Initial_Timer") {
        PlayerPrefs::SetString("Initial_Timer", ValueText(value));
        PlayerPrefs::Save();
    } else if (key == "DayCount") {
        PlayerPrefs::SetInt("DayCount", ParseInt32OrThrow(value));
        PlayerPrefs::Save();
    } else if (key == "name") {
        if (gc) gc->PlayerName = ValueText(value);
    } else if (key == "CurrentXpLevel") {
        const int level = ParseInt32OrThrow(value);
        if (gc) gc->SetCurrentXpLevel(level);
    } else if (key == "GetTotalGamesPlayedForXp") {
        PlayerPrefs::SetInt("GetTotalGamesPlayedForXp", ParseInt32OrThrow(value));
        PlayerPrefs::Save();
    } else if (key == "IsReadyToPlayWithNewBet") {
        PlayerPrefs::SetInt("IsReadyToPlayWithNewBet", ParseInt32OrThrow(value));
        PlayerPrefs::Save();
    }
    // Every other key ("fcm_token", "Achievements", ...) belongs to other parts of the game.
}

std::optional<nlohmann::json> Splash::LocalProfileValue(const std::string& key) {
    // The keys this device keeps a value of; the name and the weekly bonus's time are kept
    // only in the cloud profile, which holds the device's own latest value of them once its
    // pending writes have gone.
    if (key == "credits") {
        if (!PlayerPrefs::HasKey(COIN) || !GameController::Instance) return std::nullopt;
        return nlohmann::json(GameController::Instance->coins);
    }
    if (key == "Initial_Timer") {
        if (!PlayerPrefs::HasKey(key)) return std::nullopt;
        return nlohmann::json(PlayerPrefs::GetString(key, ""));
    }
    if (key == "DayCount" || key == "CurrentXpLevel" || key == "GetTotalGamesPlayedForXp" ||
        key == "IsReadyToPlayWithNewBet") {
        if (!PlayerPrefs::HasKey(key)) return std::nullopt;
        return nlohmann::json(PlayerPrefs::GetInt(key, 0));
    }
    return std::nullopt;
}

namespace {
/// Whether a cloud value says what the local one says, read the way the merge reads it.
bool SameValue(const nlohmann::json& cloud, const nlohmann::json& local) {
    if (local.is_number()) {
        auto v = Numbers::ParseDouble(Trimmed(ValueText(cloud)));
        return v && *v == local.get<double>();
    }
    return ValueText(cloud) == ValueText(local);
}
}  // namespace

void Splash::OnProfile(const DbRead& r, bool isFromSocial, const ProfileMerge* merge) {
    if (!r.ok) {
        Log::Error("Reading the cloud profile failed: " + r.error);
        LogOutSocialIfLoggedIn();
        AndroidLoginElements();
        return;
    }
    ShowUserIdAndAppVersion();
    GameController* gc = GameController::Instance;
    double credits = gc ? gc->coins : 0;
    const bool exists = r.value && !r.value->is_null();
    std::vector<std::pair<std::string, nlohmann::json>> repairs;
    if (exists) {
        if (r.value->is_object()) {
            for (auto it = r.value->begin(); it != r.value->end(); ++it) {
                nlohmann::json value = it.value();
                if (merge && merge->known.count(it.key())) {
                    // A key this device keeps: its value stands unless the cloud's version is
                    // newer than the one this device last wrote or read (another device wrote
                    // it), or the local state is another account's.
                    auto cloud = merge->cloud.find(it.key());
                    if (cloud == merge->cloud.end() || !cloud->second.value) continue;  // gone meanwhile
                    value = *cloud->second.value;
                    const auto known = merge->known.at(it.key());
                    const auto version = cloud->second.version;
                    if (merge->sameOwner && known && version && *version <= *known) {
                        auto local = LocalProfileValue(it.key());
                        if (local && !SameValue(value, *local)) repairs.emplace_back(it.key(), *local);
                        continue;
                    }
                }
                try {
                    ApplyProfileValue(it.key(), value, credits);
                } catch (const std::exception& e) {
                    Log::Warning("Cloud profile value \"" + it.key() + "\" skipped: " + e.what());
                }
            }
        }
    } else if (gc) {
        if (isFromSocial) {
            gc->isfirstTimeSocialUserIn = true;
            gc->PlayerName = auth ? auth->DisplayName() : std::string();
        }
        // A guest, and a social account that gives no display name, get a name from the list.
        if (!isFromSocial || gc->PlayerName.empty()) {
            gc->PlayerName =
                std::string(Botnames::bot_names[Random::Range(0, static_cast<int>(Botnames::bot_names.size()))]);
            if (!isFromSocial) gc->isFirstTimeToChangeName = true;
        }
        PlayerPrefs::SetInt("IsReadyToPlayWithNewBet", 0);
        PlayerPrefs::Save();
        gc->SetPlayername();
    }
    if (gc) gc->coins = credits;
    // The local state now follows this account's profile.
    const std::string uid = auth ? auth->CurrentUserId() : std::string();
    if (!uid.empty() && PlayerPrefs::GetString(kProfileOwnerKey, "") != uid) {
        PlayerPrefs::SetString(kProfileOwnerKey, uid);
        PlayerPrefs::Save();
    }
    // A local value newer than the cloud's that no write carried (the run ended between the
    // two) goes to the cloud now.
    for (const auto& [key, value] : repairs) GameController::WriteCloud(key, value);
    StartCoroutine(FillOverTime());
}

// ---- loading bar and hand-over ---------------------------------------------------------

Routine Splash::FillOverTime() {
    const float from = fillImage ? fillImage->fillAmount : 0.0f;
    const double startedAt = Time::time;
    for (;;) {
        const double elapsed = Time::time - startedAt;
        const double t = elapsed >= kFillSeconds ? 1.0 : elapsed / kFillSeconds;
        if (fillImage) fillImage->fillAmount = static_cast<float>(from + (1.0f - from) * t);
        if (elapsed >= kFillSeconds) break;
        co_await NextFrame{};
    }
    loadMainMenu();
}

void Splash::GoToMainMenu() { StartCoroutine(FillOverTime()); }

void Splash::loadMainMenu() {
    if (UserData::Instance)
        UserData::Instance->LoadUserData(fcmToken);
    else
        Log::Error("The user service is missing; the start-up cannot go on");
}

void Splash::OnTokenReceived(const std::string& token) {
    try {
        Log::Info("Received Registration Token: " + GameController::MaskToken(token));
        fcmToken = token;
        UserData::SaveFcmId(token);
    } catch (...) {
        // a token that cannot be stored now is stored by the registration at the end of start-up
    }
}

void Splash::OnDestroy() { tokenSub_.Reset(); }

void Splash::Inspect(nlohmann::json& out) const {
    out["fcmToken"] = GameController::MaskToken(fcmToken);
    out["fillAmount"] = fillImage ? fillImage->fillAmount : 0.0f;
    out["loadingView"] = splashElements && splashElements->activeSelf();
    out["signInView"] = LoginElemets && LoginElemets->activeSelf();
}
