// The start-up scene: the loading view (logo, loading bar, version and player id) and the
// sign-in view (social network, the hidden platform-vendor button, guest), with the objects
// that live for the whole run: the state store, sound, the backend start-up component and the
// user service.
#include "Scenes.h"
#include "engine/Engine.h"
#include "engine/Time.h"
#include "player/BackendModuleManager.h"
#include "player/Botnames.h"
#include "player/Splash.h"
#include "player/UserData.h"

namespace {

/// Where the loading and sign-in views put their parts, per screen shape (canvas coordinates,
/// top-left origin). The title sits where the main menu has it, so it stays in one place from
/// loading to sign-in to the menu.
struct SplashLayout {
    Vec2 canvas;
    Vec2 logo, logoSize;
    float logoFont;
    Vec2 tagline, taglineSize;
    Vec2 bar, barSize;
    Vec2 loading, loadingSize;
    Vec2 version, versionSize;
    Vec2 userId, userIdSize;
    Vec2 social, vendor, guest, buttonSize;  ///< the guest button right below the social one
};

const SplashLayout kPhone{
    {1080, 1920}, {540, 360},  {900, 220}, 200,         {540, 520}, {900, 80},   {540, 1500}, {760, 44},   {540, 1430},
    {760, 60},    {540, 1820}, {1000, 50}, {540, 1870}, {1000, 40}, {540, 1150}, {540, 1490}, {540, 1320}, {720, 140},
};

// Landscape: the title and the loading bar on the left as in the menu, the sign-in buttons where
// the menu's right-hand column is.
const SplashLayout kTablet{
    {2048, 1536}, {560, 400},   {900, 240}, 200,          {560, 570}, {900, 80},   {560, 1010}, {760, 44},   {560, 940},
    {760, 60},    {1024, 1440}, {1400, 50}, {1024, 1490}, {1400, 40}, {1510, 560}, {1510, 920}, {1510, 740}, {720, 140},
};

void BuildSplash(GameObject& root) {
    const double ratio = Screen::height > 0 ? static_cast<double>(Screen::width) / Screen::height : 0;
    const SplashLayout& L = ratio >= 1.2 && ratio <= 1.5 ? kTablet : kPhone;
    SceneParts::Services(root);
    if (!BackendModuleManager::Instance) root.AddChild("BackendModuleManager")->AddComponent<BackendModuleManager>();
    if (!UserData::Instance) root.AddChild("UserData")->AddComponent<UserData>();
    root.AddChild("Botnames")->AddComponent<Botnames>();

    auto* canvas = SceneParts::Canvas(root, L.canvas);
    CanvasSpace cs{L.canvas};

    // Loading view.
    auto* loadingView = canvas->AddChild("Splash");
    loadingView->transform.size = L.canvas;
    auto* logo =
        ui::Label(loadingView, "Logo", cs.At(L.logo.x, L.logo.y), L.logoSize, "KENO", L.logoFont, Palette::Gold);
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
    // The player id is filled in for support and tests, but a raw account id means nothing to a
    // player on the loading view: it is kept out of sight.
    userId->gameObject->SetActive(false);

    // Sign-in view.
    auto* loginView = canvas->AddChild("Login");
    loginView->transform.size = L.canvas;
    ui::Label(loginView, "Logo", cs.At(L.logo.x, L.logo.y), L.logoSize, "KENO", L.logoFont, Palette::Gold)->bold = true;
    auto* social = ui::MakeButton(loginView, "SocialLogin", cs.At(L.social.x, L.social.y), L.buttonSize,
                                  "Log in with Social", Palette::Blue, "button_blue");
    auto* vendor = ui::MakeButton(loginView, "VendorLogin", cs.At(L.vendor.x, L.vendor.y), L.buttonSize,
                                  "Sign in with Vendor", Palette::White);
    auto* guest = ui::MakeButton(loginView, "GuestLogin", cs.At(L.guest.x, L.guest.y), L.buttonSize, "Play as Guest",
                                 Palette::Green, "button_green");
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
