// The start-up scene: the loading view (logo, loading bar, version and player id) and the
// sign-in view (social network, the hidden platform-vendor button, guest), with the objects
// that live for the whole run: the state store, sound, the backend start-up component and the
// user service.
#include "Scenes.h"
#include "engine/Engine.h"
#include "player/BackendModuleManager.h"
#include "player/Botnames.h"
#include "player/Splash.h"
#include "player/UserData.h"

namespace {

struct SplashLayout {
    Vec2 canvas{1080, 1920};
    Vec2 logo{540, 640}, logoSize{900, 260};
    Vec2 tagline{540, 800}, taglineSize{900, 80};
    Vec2 bar{540, 1500}, barSize{760, 44};
    Vec2 loading{540, 1430}, loadingSize{760, 60};
    Vec2 version{540, 1820}, versionSize{1000, 50};
    Vec2 userId{540, 1870}, userIdSize{1000, 40};
    Vec2 social{540, 1150}, vendor{540, 1320}, guest{540, 1490}, buttonSize{720, 140};
};

void BuildSplash(GameObject& root) {
    const SplashLayout L;
    SceneParts::Services(root);
    if (!BackendModuleManager::Instance) root.AddChild("BackendModuleManager")->AddComponent<BackendModuleManager>();
    if (!UserData::Instance) root.AddChild("UserData")->AddComponent<UserData>();
    root.AddChild("Botnames")->AddComponent<Botnames>();

    auto* canvas = SceneParts::Canvas(root, L.canvas);
    CanvasSpace cs{L.canvas};

    // Loading view.
    auto* loadingView = canvas->AddChild("Splash");
    loadingView->transform.size = L.canvas;
    auto* logo = ui::Label(loadingView, "Logo", cs.At(L.logo.x, L.logo.y), L.logoSize, "KENO", 220, Palette::Gold);
    logo->bold = true;
    ui::Label(loadingView, "Tagline", cs.At(L.tagline.x, L.tagline.y), L.taglineSize, "Pick your lucky numbers", 48);
    ui::Label(loadingView, "Loading", cs.At(L.loading.x, L.loading.y), L.loadingSize, "Loading...", 40);
    auto* bar =
        ui::Panel(loadingView, "LoadingBar", cs.At(L.bar.x, L.bar.y), L.barSize, Palette::Panel, L.barSize.y / 2);
    bar->GetComponent<Image>()->raycastTarget = false;
    auto* fillObj = ui::Panel(bar, "Fill", {0, 0}, L.barSize, Palette::Green, L.barSize.y / 2);
    auto* fill = fillObj->GetComponent<Image>();
    fill->filled = true;
    fill->fillAmount = 0.1f;
    fill->raycastTarget = false;
    auto* version = ui::Label(loadingView, "Version", cs.At(L.version.x, L.version.y), L.versionSize, "", 34);
    auto* userId = ui::Label(loadingView, "UserId", cs.At(L.userId.x, L.userId.y), L.userIdSize, "", 28);

    // Sign-in view.
    auto* loginView = canvas->AddChild("Login");
    loginView->transform.size = L.canvas;
    ui::Label(loginView, "Logo", cs.At(L.logo.x, L.logo.y), L.logoSize, "KENO", 220, Palette::Gold)->bold = true;
    auto* social = ui::MakeButton(loginView, "SocialLogin", cs.At(L.social.x, L.social.y), L.buttonSize,
                                  "Log in with Social", Palette::Blue);
    auto* vendor = ui::MakeButton(loginView, "VendorLogin", cs.At(L.vendor.x, L.vendor.y), L.buttonSize,
                                  "Sign in with Vendor", Palette::White);
    auto* guest = ui::MakeButton(loginView, "GuestLogin", cs.At(L.guest.x, L.guest.y), L.buttonSize, "Play as Guest",
                                 Palette::Green);
    loginView->SetActive(false);

    auto* controllerObj = root.AddChild("SplashController");
    auto* splash = controllerObj->AddComponent<Splash>();
    splash->fillImage = fill;
    splash->splashElements = loadingView;
    splash->LoginElemets = loginView;
    splash->socialLoginButton = social->gameObject;
    splash->vendorLoginButton = vendor->gameObject;
    splash->guestLogin = guest->gameObject;
    splash->userId = userId;
    splash->version = version;
    social->AddListener([splash] { splash->OnClickSocialLogin(); });
    vendor->AddListener([splash] { splash->OnClickVendorLogin(); });
    guest->AddListener([splash] { splash->OnClickGuest(); });
}

}  // namespace

void RegisterSplashScene() { Engine::RegisterScene("Splash", BuildSplash); }
