#pragma once
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "hosted/Backend.h"
#include "engine/Event.h"
#include "engine/GameObject.h"

class Authentication;
class Image;
class Text;
struct AuthResult;

struct SocialLoginResult;

/// The start-up screen's controller: brings up the backend and the social sign-in, starts the
/// remote-configuration fetch once per run, signs the player in (guest or social network),
/// merges the cloud profile into the local state, fills the loading bar and hands over to the
/// user service, which registers the player and opens the main menu. Every failure on the way
/// leads back to the sign-in view, from where the player can try again.
class Splash : public Component {
public:
    static constexpr const char* COIN = "coin";

    Image* fillImage = nullptr;            ///< the loading bar
    GameObject* splashElements = nullptr;  ///< the loading view
    GameObject* LoginElemets = nullptr;    ///< the sign-in view
    GameObject* socialLoginButton = nullptr;
    GameObject* vendorLoginButton = nullptr;  ///< not offered on this platform: stays hidden
    GameObject* guestLogin = nullptr;
    Authentication* auth = nullptr;
    std::string fcmToken;
    Text* userId = nullptr;
    Text* version = nullptr;

    void Start() override;
    void OnDestroy() override;
    std::string TypeName() const override { return "Splash"; }
    void Inspect(nlohmann::json& out) const override;

    static Splash* Current();

    void ShowUserIdAndAppVersion();
    void AndroidLoginElements();
    void showLoginButtons() { AndroidLoginElements(); }
    void initCallback();
    void onHideGame(bool isGameScreenShown);
    void OnClickGuest();
    void OnClickSocialLogin();
    void OnClickVendorLogin();
    void AnonymousLogin();
    void SocialLogin();
    void AuthCallback(const SocialLoginResult& result);
    void fetchUserDataFromCloud(bool isFromSocial);
    Routine FillOverTime();
    void GoToMainMenu();
    void loadMainMenu();
    void OnTokenReceived(const std::string& token);

    /// Applies one child of an existing cloud profile to the local state; `credits` is the
    /// balance the merge is building. Throws when the value does not read in its key's type.
    static void ApplyProfileValue(const std::string& key, const nlohmann::json& value, double& credits);
    /// This device's own value of a profile key, in the form its writer sends; nothing for a
    /// key the device keeps no value of (the cloud profile's value is then taken as it is).
    static std::optional<nlohmann::json> LocalProfileValue(const std::string& key);

private:
    /// What the merge knows of the versions of the keys this device keeps a value of.
    struct ProfileMerge {
        std::string uid;
        bool sameOwner = false;                               ///< the local state is this account's
        std::map<std::string, std::optional<int64_t>> known;  ///< versions last written or read here
        std::map<std::string, DbRead> cloud;                  ///< each key read on its own
        size_t waiting = 0;
        std::string error;
    };
    void ShowLoadingView();
    void OnDependencies(bool available, const std::string& status);
    void ResumeSocialSignIn();
    void SignInWithSocialToken();
    void OnProfileNode(const DbRead& node, bool isFromSocial, const std::string& uid);
    void OnProfile(const DbRead& read, bool isFromSocial, const ProfileMerge* merge);
    void LogOutSocialIfLoggedIn();
    /// A callback that runs only while this controller still exists.
    template <class F>
    auto Guarded(F fn);

    Subscription tokenSub_;
};
