// The main menu: the hub between games, in a portrait phone layout and a landscape tablet
// layout (chosen by the screen's shape when the scene is built), with the fortune-wheel panel,
// the daily bonus pop-up, the credits pop-up, the exit question and the pop-up templates that
// other parts of the game show here.
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "BonusPanels.h"
#include "Scenes.h"
#include "ShellPanels.h"
#include "TournamentScenes.h"
#include "bonus/DoubleNothingStake.h"
#include "bonus/FortuneWheelManager.h"
#include "engine/Engine.h"
#include "engine/Time.h"
#include "player/Addresses.h"
#include "player/GameController.h"
#include "progression/AchievementController.h"
#include "progression/DailyLoginReward.h"
#include "services/SoundManager.h"
#include "shell/MainMenu.h"
#include "shell/PopUp.h"
#include "shell/Store.h"

namespace {

/// Where everything sits, in canvas coordinates (top-left origin).
struct MenuLayout {
    // Every position in this struct is measured on a canvas of this size. The popupBody,
    // wheelBody, dailyBody and dayTile members are sizes, not positions.
    Vec2 canvas;
    Vec2 avatar, avatarSize;
    // For these two texts x is the left edge and y the vertical centre. BuildTopBar adds half of
    // textSize.x to get the centre that the label needs.
    Vec2 name, level, textSize;
    Vec2 credits, creditsSize;
    Vec2 logo, logoSize;
    Vec2 play, playSize;
    Vec2 tournament, tournamentSize;
    Vec2 wheel, daily, featureSize;
    Vec2 spinTime, spinTimeSize;
    Vec2 smallRow;  ///< centre of the first of four small buttons
    // Distance between the centres of neighbouring buttons. On the phone they stand at 165, 415,
    // 665 and 915, and their width of 230 leaves gaps of 20.
    float smallStep;
    Vec2 smallSize;
    Vec2 video, videoSize;
    Vec2 otherRow;  ///< centre of the first other-game button
    float otherStep;
    Vec2 otherSize;
    Vec2 moreGames, signOut, cornerSize;
    // Shared by the store, coming-soon and exit pop-ups, so a change here moves the buttons placed
    // from its lower edge in all of them.
    Vec2 popupBody;
    Vec2 wheelBody;
    // The ring of labels, the pointer and the buttons under the wheel are all placed from this
    // value.
    float wheelDiameter;
    Vec2 dailyBody;
    Vec2 dayTile;
    // Also decides the number of rows for the seven days: 3 columns give 3 rows, 4 columns give 2.
    int dayColumns;
};

// The values are matched to the members purely by order. Most members are of type Vec2, so a
// member added or moved in the struct without the same change in both tables can still compile and
// put things in the wrong places.
const MenuLayout kPhone{
    {1080, 1920}, {110, 120},  {170, 170}, {240, 85},  {240, 150},  {360, 60},   {860, 120},  {340, 110}, {540, 360},
    {900, 220},   {540, 640},  {680, 210}, {540, 880}, {680, 150},  {290, 1110}, {790, 1110}, {460, 190}, {290, 1230},
    {460, 50},    {165, 1400}, 250,        {230, 160}, {540, 1580}, {520, 130},  {190, 1740}, 350,        {320, 110},
    {850, 1860},  {230, 1860}, {360, 80},  {900, 640}, {980, 1500}, 780,         {980, 1420}, {260, 240}, 3,
};

// The left column, centred on x = 560, holds the logo, the two play buttons and sign-out; the
// feature, small, video and other-game buttons fill the right half.
const MenuLayout kTablet{
    {2048, 1536}, {120, 110},   {170, 170},  {250, 80},    {250, 140},   {420, 60},
    {1800, 110},  {380, 110},   {560, 400},  {900, 240},   {560, 760},   {720, 220},
    {560, 1010},  {720, 160},   {1270, 520}, {1750, 520},  {440, 220},   {1270, 660},
    {440, 50},    {1150, 860},  240,         {210, 160},   {1510, 1060}, {600, 130},
    {1215, 1240}, 295,          {280, 110},  {1860, 1460}, {560, 1460},  {360, 80},
    {1000, 620},  {1500, 1380}, 800,         {1500, 1380}, {280, 250},   4,
};

// Does nothing when no SoundManager exists, so handlers can call it without a check of their own.
void Click() {
    if (SoundManager::Instance) SoundManager::Instance->PlayClickSound();
}

/// A pop-up shell: a dim full-screen background (touches are taken once it is opened for a
/// second) and its body "Image" with a title.
GameObject* PopUpShell(GameObject* parent, const std::string& name, Vec2 canvasSize, Vec2 body,
                       const std::string& title) {
    auto* popup = ui::Panel(parent, name, {0, 0}, canvasSize, Palette::Dim);
    popup->GetComponent<Image>()->raycastTarget = false;
    popup->AddComponent<PopUp>();
    // The body must keep the name "Image": the builders below fetch it with Child("Image") to add
    // their own parts.
    auto* b = ui::Panel(popup, "Image", {0, 0}, body, Palette::Panel, 36);
    b->GetComponent<Image>()->sprite = "panel";
    // Positions are relative to the body's centre and y grows downwards, so -body.y / 2 is the top
    // edge. A body 1420 high puts the title at -710 + 80 = -630.
    ui::Label(b, "Title", {0, -body.y / 2 + 80}, {body.x - 60, 100}, title, 60, Palette::Gold)->bold = true;
    return popup;
}

// ---- templates of the pop-ups made for one showing ----------------------------------------

Prefab RewardPopupTemplate(Vec2 canvasSize) {
    // Nothing is created yet; the pop-up is built each time the returned function runs. The size
    // is captured by value because the parameter is gone by then.
    return [canvasSize](GameObject* parent) {
        // A notice that goes by itself: it lets touches through to the screen.
        auto* popup = ui::Panel(parent, "RewardPopup", {0, 0}, canvasSize, Color::Hex(0x000000, 0.35f));
        popup->GetComponent<Image>()->raycastTarget = false;
        auto* body = ui::Panel(popup, "Image", {0, 0}, {820, 420}, Palette::Panel, 36);
        body->GetComponent<Image>()->sprite = "panel";
        // The body needs this as well as the background, or its 820 x 420 area would still stop
        // touches.
        body->GetComponent<Image>()->raycastTarget = false;
        // Both texts start empty, so the code that shows the notice has to fill them, finding them
        // by their names.
        ui::Label(body, "Title", {0, -100}, {760, 100}, "", 60, Palette::Gold)->bold = true;
        ui::Label(body, "Amount", {0, 60}, {760, 110}, "", 72)->bold = true;
        return popup;
    };
}

// Works like the reward notice, but with a fixed title and a second line, "Bonus", under the
// amount. Both lines start empty.
Prefab DailyBonusRewardTemplate(Vec2 canvasSize) {
    return [canvasSize](GameObject* parent) {
        auto* popup = ui::Panel(parent, "DailyBonusRewardPopup", {0, 0}, canvasSize, Color::Hex(0x000000, 0.35f));
        popup->GetComponent<Image>()->raycastTarget = false;
        auto* body = ui::Panel(popup, "Image", {0, 0}, {820, 460}, Palette::Panel, 36);
        body->GetComponent<Image>()->sprite = "panel";
        body->GetComponent<Image>()->raycastTarget = false;
        ui::Label(body, "Title", {0, -140}, {760, 100}, "Daily Bonus", 60, Palette::Gold)->bold = true;
        ui::Label(body, "Amount", {0, 0}, {760, 90}, "", 60)->bold = true;
        ui::Label(body, "Bonus", {0, 110}, {760, 90}, "", 52, Palette::Green);
        return popup;
    };
}

// Unlike the two notices above, this pop-up has a button and is removed by it.
Prefab VideoRewardTemplate(Vec2 canvasSize) {
    return [canvasSize](GameObject* parent) {
        auto* popup = PopUpShell(parent, "CollectVideoReawrd", canvasSize, {820, 520}, "Free Credits");
        // The shell leaves the background open to touches. Here it takes them from the start, so
        // the menu beneath can't be pressed before the credits are collected.
        popup->GetComponent<Image>()->raycastTarget = true;
        GameObject* body = popup->Child("Image");
        ui::Label(body, "winAmount", {0, 10}, {760, 110}, "", 72)->bold = true;
        auto* close = ui::MakeButton(body, "Close", {0, 170}, {320, 110}, "COLLECT", Palette::Green, "button_green");
        // The handler is kept by a button inside the pop-up, while the pop-up can be destroyed
        // from elsewhere. A weak reference lets the handler find that out instead of using a dead
        // pointer.
        WeakObject weak(popup);
        close->AddListener([weak] {
            Click();
            if (GameObject* p = weak.get())
                if (auto* pop = p->GetComponent<PopUp>())
                    pop->Invoke("Remove", 0.3, [weak] {
                        // Asked again because the pop-up may have gone during the 0.3 delay. If
                        // two quick taps schedule the removal twice, the later call finds nothing
                        // and does nothing.
                        if (GameObject* q = weak.get()) GameObject::Destroy(q);
                    });
        });
        return popup;
    };
}

// Takes touches from the start like the video reward, but OK destroys it at once, with no delay.
// The message starts empty and has to be filled by the code that shows it.
Prefab ErrorTemplate(Vec2 canvasSize) {
    return [canvasSize](GameObject* parent) {
        auto* popup = PopUpShell(parent, "ErrorPopup", canvasSize, {860, 560}, "Oops");
        popup->GetComponent<Image>()->raycastTarget = true;
        GameObject* body = popup->Child("Image");
        ui::Label(body, "Message", {0, 0}, {780, 220}, "", 44);
        auto* ok = ui::MakeButton(body, "Ok", {0, 190}, {300, 110}, "OK", Palette::Green, "button_green");
        WeakObject weak(popup);
        ok->AddListener([weak] {
            Click();
            if (GameObject* p = weak.get()) GameObject::Destroy(p);
        });
        return popup;
    };
}

// ---- the screen ----------------------------------------------------------------------------

void BuildTopBar(GameObject* canvas, MainMenu* menu, const MenuLayout& L, const CanvasSpace& cs) {
    auto* avatar = ui::MakeButton(canvas, "Avatar", cs.At(L.avatar.x, L.avatar.y), L.avatarSize, "", Palette::Blue);
    // A radius of half the width turns the square into a circle: 170 gives 85.
    avatar->gameObject->GetComponent<Image>()->cornerRadius = L.avatarSize.x / 2;
    menu->avatarBadge = avatar->gameObject;
    // The menu keeps pointers to this text, the badge, the level and the credits, since they are
    // built empty or with a placeholder and get their contents later.
    menu->iconText = ui::Label(avatar->gameObject, "Letter", {0, 0}, L.avatarSize, "", L.avatarSize.y * 0.5f);
    menu->iconText->bold = true;
    auto* badge =
        ui::Sprite(avatar->gameObject, "Platform", {L.avatarSize.x * 0.36f, L.avatarSize.y * 0.36f}, {56, 56}, "");
    // The badge overlaps the lower right of the avatar. Without this it would take the taps meant
    // for the button under it.
    badge->GetComponent<Image>()->raycastTarget = false;
    menu->currentPlatFormInAvtar = badge->GetComponent<Image>();
    menu->androidPlatformSprite = "level_star";
    // The handlers on this screen hold the plain menu pointer, so the MainMenu component has to
    // live as long as the buttons do.
    avatar->AddListener([menu] {
        Click();
        menu->OpenProfile();
    });

    // On the phone the centre is 240 + 360 / 2 = 420, which At turns into 420 - 540 = -120 from
    // the canvas centre. With left alignment the text then begins at x = 240.
    auto* name = ui::Label(canvas, "PlayerName", cs.At(L.name.x + L.textSize.x / 2, L.name.y), L.textSize, "", 46);
    name->alignment = TextAlign::Left;
    name->bold = true;
    // Read once while the scene is built, and left empty without a GameController. The menu gets
    // no pointer to this label, unlike the level and the credits.
    if (GameController::Instance) name->text = GameController::Instance->PlayerName;
    menu->currentLevel =
        ui::Label(canvas, "Level", cs.At(L.level.x + L.textSize.x / 2, L.level.y), L.textSize, "", 40, Palette::Gold);
    menu->currentLevel->alignment = TextAlign::Left;

    // The whole box is a button that opens the store, so the coin drawn on it has to let touches
    // through.
    auto* credits = ui::MakeButton(canvas, "Credits", cs.At(L.credits.x, L.credits.y), L.creditsSize, "",
                                   Palette::PanelLight, "credits_box");
    ui::Sprite(credits->gameObject, "Coin", {-L.creditsSize.x / 2 + 50, 0}, {70, 70}, "coin")
        ->GetComponent<Image>()
        ->raycastTarget = false;
    // Moved right and narrowed to clear the coin. In a box 340 wide the coin ends at -120 + 35 =
    // -85, and the text, 230 wide around 30, begins at -85.
    menu->coinText = ui::Label(credits->gameObject, "Text", {30, 0}, {L.creditsSize.x - 110, L.creditsSize.y}, "", 48);
    menu->coinText->bold = true;
    credits->AddListener([menu] { menu->OpenStore(); });
}

void BuildButtons(GameObject* canvas, MainMenu* menu, const MenuLayout& L, const CanvasSpace& cs) {
    auto* logo = ui::Label(canvas, "Logo", cs.At(L.logo.x, L.logo.y), L.logoSize, "KENO", 200, Palette::Gold);
    logo->bold = true;
    // A child of the logo, set near its upper right corner, so it moves with the logo. It starts
    // hidden, and the menu reaches it through weeklyBadge.
    auto* vip = ui::Label(logo->gameObject, "VipBadge", {L.logoSize.x / 2 - 90, -L.logoSize.y / 2 + 30}, {180, 60},
                          "VIP", 44, Palette::Purple);
    vip->bold = true;
    vip->gameObject->SetActive(false);
    menu->weeklyBadge = vip->gameObject;

    auto* play =
        ui::MakeButton(canvas, "Play", cs.At(L.play.x, L.play.y), L.playSize, "PLAY", Palette::Green, "button_green");
    play->AddListener([menu] { menu->OnClickPlay(); });
    auto* tour = ui::MakeButton(canvas, "Tournaments", cs.At(L.tournament.x, L.tournament.y), L.tournamentSize,
                                "TOURNAMENTS", Palette::Blue, "button_blue");
    tour->AddListener([menu] { menu->OnClickTournament(); });
    auto* wheel = ui::MakeButton(canvas, "Wheel", cs.At(L.wheel.x, L.wheel.y), L.featureSize, "FORTUNE WHEEL",
                                 Palette::Purple, "button_purple");
    wheel->AddListener([menu] { menu->OnClickSpin(); });
    // Sits just below the wheel button, at 1230 against 1110 on the phone. It is a separate label
    // on the canvas, so touching it doesn't open the wheel.
    menu->SpinTimeText = ui::Label(canvas, "SpinTime", cs.At(L.spinTime.x, L.spinTime.y), L.spinTimeSize, "", 40);
    auto* daily = ui::MakeButton(canvas, "DailyBonus", cs.At(L.daily.x, L.daily.y), L.featureSize, "DAILY BONUS",
                                 Palette::Red, "button_red");
    daily->AddListener([menu] { menu->OnClickDailyBonus(); });

    // One row of the table below. A plain function pointer is enough because the lambdas capture
    // nothing; the menu is handed in at the call.
    struct Small {
        const char* name;
        const char* label;
        void (*fn)(MainMenu*);
    };
    // The order here is the order on screen from left to right. BuildMainMenu later looks up the
    // button named "Achievements", so that name must stay.
    const Small small[] = {
        {"Statistics", "STATS", [](MainMenu* m) { m->OnClickStats(); }},
        {"Leaderboards", "RANKS", [](MainMenu* m) { m->OpenLeaderboard(); }},
        {"Achievements", "AWARDS", [](MainMenu* m) { m->OpenAchievements(); }},
        {"Profile", "PROFILE",
         [](MainMenu* m) {
             Click();
             m->OpenProfile();
         }},
    };
    // The count must match the number of rows in the table.
    for (int i = 0; i < 4; ++i) {
        auto* b = ui::MakeButton(canvas, small[i].name, cs.At(L.smallRow.x + i * L.smallStep, L.smallRow.y),
                                 L.smallSize, small[i].label, Palette::PanelLight, "button_dark");
        // The table is a local array that is gone when a button is pressed, so the pointer is
        // copied out and captured by value.
        auto fn = small[i].fn;
        b->AddListener([menu, fn] { fn(menu); });
    }

    // The amount is read once, at build time, with 2000 as the fallback when there is no
    // GameController.
    auto* video = ui::MakeButton(
        canvas, "VideoAdBtn", cs.At(L.video.x, L.video.y), L.videoSize,
        "FREE " + std::to_string(GameController::Instance ? GameController::Instance->freeCoinAmount : 2000) +
            " CREDITS",
        Palette::Purple, "button_video");
    video->gameObject->AddComponent<Animator>();
    video->AddListener([menu] { menu->OnClickVideoAdBtn(); });
    // Starts hidden; the menu gets the object so that it can show the button later.
    video->gameObject->SetActive(false);
    menu->videoAdBtn = video->gameObject;

    // The game names are joined straight onto this address, so it must already end with its
    // separator.
    const std::string more = Addresses::MoreGamesPage();
    // Filled before the loop, which takes the button titles from it. The handlers pass only the
    // index, so a new order here changes both what a button says and what it opens.
    menu->otherGameLinks = {{"BINGO", more + "bingo/"}, {"SLOTS", more + "slots/"}, {"SOLITAIRE", more + "solitaire/"}};
    for (int i = 0; i < 3; ++i) {
        // Object names count from one, indexes from zero: "OtherGame1" belongs to entry 0.
        auto* b = ui::MakeButton(canvas, "OtherGame" + std::to_string(i + 1),
                                 cs.At(L.otherRow.x + i * L.otherStep, L.otherRow.y), L.otherSize,
                                 menu->otherGameLinks[static_cast<size_t>(i)].title, Palette::Panel, "button_dark");
        b->AddListener([menu, i] { menu->OpenOtherGame(i); });
    }
    auto* moreBtn = ui::MakeButton(canvas, "MoreGames", cs.At(L.moreGames.x, L.moreGames.y), L.cornerSize, "MORE GAMES",
                                   Palette::Panel, "button_dark");
    moreBtn->AddListener([menu] { menu->OpenMoreGames(); });
    auto* signOut =
        ui::MakeButton(canvas, "SignOut", cs.At(L.signOut.x, L.signOut.y), L.cornerSize, "SIGN OUT", Palette::Red);
    // Goes straight to the GameController without the menu. The instance is looked up when the
    // button is pressed, and nothing happens if there is none.
    signOut->AddListener([] {
        if (GameController::Instance) GameController::Instance->SignOut();
    });
}

void BuildWheelPanel(GameObject* canvas, MainMenu* menu, const MenuLayout& L) {
    // The dimming is a sibling added before the panel, so it lies behind it and stays in place
    // while the panel slides.
    auto* bg = ui::Panel(canvas, "SpinBg", {0, 0}, L.canvas, Palette::Dim);
    menu->spinBg = bg;
    const Vec2 b = L.wheelBody;
    // At rest the panel waits below the screen and slides up when the wheel is opened.
    auto* panel = ui::Panel(canvas, "SpinPanel", {0, L.canvas.y / 2 + b.y / 2 + 40}, b, Palette::Panel, 40);
    // On the phone the panel's centre starts at 960 + 750 + 40 = 1750. Its top edge is then at
    // 1000, which is 40 below the canvas edge at 960.
    panel->GetComponent<Image>()->sprite = "panel";
    menu->spinPanel = panel;
    auto* wheel = panel->AddComponent<FortuneWheelManager>();
    menu->wheel = wheel;
    // Menu and wheel point at each other, so both links have to be set here.
    wheel->mainMenu = menu;
    ui::Label(panel, "Title", {0, -b.y / 2 + 80}, {b.x - 60, 100}, "FORTUNE WHEEL", 64, Palette::Gold)->bold = true;

    const float d = L.wheelDiameter;
    // Leaves 170 under the panel's top edge for the title, then goes down half a diameter: -750 +
    // 170 + 390 = -190 on the phone.
    const float wheelY = -b.y / 2 + 170 + d / 2;
    auto* circle = ui::Sprite(panel, "Circle", {0, wheelY}, {d, d}, "wheel_8");
    circle->GetComponent<Image>()->raycastTarget = false;
    // This is the object that turns. The sector labels are its children and turn with it, while
    // the pointer belongs to the panel and stays still.
    wheel->Circle = circle;
    const int n = 8;
    // Needs at least n angles back, since the loop reads one for each sector. A different n also
    // calls for a wheel picture with that many sectors.
    const auto angles = FortuneWheelManager::SectorAngles(n);
    wheel->Sectors.resize(n);
    for (int i = 0; i < n; ++i) {
        // A sector stops under the pointer when the wheel has turned anticlockwise by its angle,
        // so it is drawn that far clockwise from the top.
        const float a = static_cast<float>(angles[static_cast<size_t>(i)] % 360) * std::numbers::pi_v<float> / 180;
        // Puts the labels about two thirds of the way from the hub to the rim. With d = 780, r is
        // 249.6: angle 0 gives (0, -249.6), the top, and 90 gives (249.6, 0), the right side.
        const float r = d * 0.32f;
        auto* label = ui::Label(circle, "Sector " + std::to_string(i + 1), {r * std::sin(a), -r * std::cos(a)},
                                {d * 0.3f, 70}, "", d * 0.06f);
        label->bold = true;
        // The rotation is in whole degrees, while the position above used radians. Turning each
        // label by its sector's angle keeps its top towards the rim.
        label->gameObject->transform.rotation = static_cast<float>(angles[static_cast<size_t>(i)] % 360);
        wheel->Sectors[static_cast<size_t>(i)].ValueTextObject = label;
        // The index is captured by value and counts from zero, though the label names count from
        // one.
        wheel->Sectors[static_cast<size_t>(i)].RewardCallback = [wheel, i] { wheel->RewardCoins(i); };
    }
    // Overlaps the rim so that it points into the sector at the top. On the phone it reaches from
    // -620 to -520, and the wheel begins at -580.
    ui::Sprite(panel, "Pointer", {0, wheelY - d / 2 + 10}, {80, 100}, "wheel_pointer")
        ->GetComponent<Image>()
        ->raycastTarget = false;

    // The free button, the video button and the countdown share this one spot, so only one of them
    // may be visible at a time. The free button starts visible and the other two hidden. On the
    // phone the spot is at -190 + 390 + 110 = 310.
    const float buttonsY = wheelY + d / 2 + 110;
    wheel->FreeTurnButton =
        ui::MakeButton(panel, "FreeSpin", {0, buttonsY}, {520, 140}, "SPIN FREE", Palette::Green, "button_green");
    wheel->FreeTurnButton->AddListener([wheel] { wheel->OnClickSpinButton(); });
    wheel->adTurnButton =
        ui::MakeButton(panel, "VideoSpin", {0, buttonsY}, {520, 140}, "SPIN BY VIDEO", Palette::Purple, "button_video");
    wheel->adTurnButton->AddListener([wheel] { wheel->OnClickSpinWithAd(); });
    wheel->adTurnButton->gameObject->SetActive(false);
    wheel->FreeSpinTime = ui::Label(panel, "Countdown", {0, buttonsY}, {b.x - 80, 90}, "", 48);
    wheel->FreeSpinTime->gameObject->SetActive(false);
    wheel->closeBtn =
        ui::MakeButton(panel, "Close", {b.x / 2 - 80, -b.y / 2 + 80}, {100, 100}, "X", Palette::Red, "button_red");
    wheel->closeBtn->AddListener([wheel] { wheel->OnClickClose(); });

    auto* particle = panel->AddChild("WinParticle");
    wheel->winParticle = particle->AddComponent<ParticleSystem>();

    // Has the panel's size and corner radius and is added last, so it covers the wheel and its
    // buttons exactly. It is hidden below until there is a win to show.
    auto* win = ui::Panel(panel, "WinPopUp", {0, 0}, b, Color::Hex(0x000000, 0.5f), 40);
    auto* winBody = ui::Panel(win, "Image", {0, 0}, {700, 420}, Palette::PanelLight, 36);
    winBody->GetComponent<Image>()->sprite = "panel";
    ui::Label(winBody, "Title", {0, -100}, {640, 100}, "YOU WON", 64, Palette::Gold)->bold = true;
    ui::Label(winBody, "Amount", {0, 30}, {640, 120}, "", 90)->bold = true;
    ui::Label(winBody, "Credits", {0, 130}, {640, 70}, "CREDITS", 44);
    win->SetActive(false);
    wheel->winPopUp = win;
}

// A claim starts at a tile or a collect button, goes to the PopUp, and comes back through its
// onClaimDailyBonus callback to the DailyLoginReward component, which does the claiming.
void BuildDailyPopUp(GameObject* canvas, MainMenu* menu, DailyLoginReward* daily, const MenuLayout& L) {
    const Vec2 b = L.dailyBody;
    auto* popup = PopUpShell(canvas, "DailyBonusPopUp", L.canvas, b, "DAILY BONUS");
    auto* pop = popup->GetComponent<PopUp>();
    // The flag tells Claim whether the player asked for the doubled bonus. The daily component is
    // captured as a plain pointer, so it must outlive the pop-up.
    pop->onClaimDailyBonus = [daily](PopUp& p, bool doubled) { daily->Claim(p, doubled); };
    GameObject* body = popup->Child("Image");
    auto* grid = body->AddChild("Days");
    // Division rounded up, so that a part-filled last row still counts: (7 + 2) / 3 = 3 on the
    // phone, (7 + 3) / 4 = 2 on the tablet.
    const int rows = (7 + L.dayColumns - 1) / L.dayColumns;
    // The grid is placed by its centre: 170 below the body's top edge, then half its height. On
    // the phone that is -710 + 170 + 3 * 260 / 2 = -150.
    grid->transform.localPosition = {0, -b.y / 2 + 170 + rows * (L.dayTile.y + 20) / 2};
    auto* layout = grid->AddComponent<GridLayout>();
    layout->columns = L.dayColumns;
    layout->cellSize = L.dayTile;
    layout->spacing = {20, 20};
    // The 20 added to each tile is the spacing set above. It is also used for the grid's position,
    // so all three have to change together.
    grid->transform.size = {L.dayColumns * (L.dayTile.x + 20), rows * (L.dayTile.y + 20)};
    for (int day = 1; day <= 7; ++day) {
        auto* tile = grid->AddChild("Day " + std::to_string(day));
        tile->transform.size = L.dayTile;
        auto* bgBtn = ui::MakeButton(tile, "Background", {0, 0}, L.dayTile, "", Palette::PanelLight, "button_dark");
        // No day number is passed: a tap on any tile makes the same claim, and the tile doesn't
        // choose which day is paid.
        bgBtn->AddListener([pop] { pop->ClaimDailyBonus(); });
        ui::Label(tile, "Label", {0, -L.dayTile.y / 2 + 40}, {L.dayTile.x, 60}, "DAY " + std::to_string(day), 40,
                  Palette::Gold)
            ->bold = true;
        // This is a button lying over the background one and takes the taps on its area, so it
        // needs the same handler.
        auto* amount = ui::MakeButton(tile, "Amount", {0, 40}, {L.dayTile.x - 40, 100}, "0", Palette::Green);
        amount->AddListener([pop] { pop->ClaimDailyBonus(); });
        // A thin bar along the tile's lower edge to mark the current day. It is hidden on every
        // tile at first and lets touches through to the tile.
        auto* today = ui::Panel(tile, "Today", {0, L.dayTile.y / 2 - 12}, {L.dayTile.x - 40, 12}, Palette::Gold, 6);
        today->GetComponent<Image>()->raycastTarget = false;
        today->SetActive(false);
    }
    // From here on, rows are measured from the body's lower edge, so they keep their place
    // whatever the number of tile rows. On the phone the grid ends at 240 and this text begins at
    // 295.
    ui::Label(body, "WeeklyMarker", {0, b.y / 2 - 380}, {b.x - 80, 70}, "1 MILLION VIP BONUS", 44, Palette::Purple)
        ->bold = true;
    ui::Label(body, "WeeklyCountdown", {0, b.y / 2 - 310}, {b.x - 80, 60}, "", 36);
    ui::Label(body, "Status", {0, b.y / 2 - 250}, {b.x - 80, 60}, "", 38, Palette::Gold);
    // Each button gets half the body less a margin. With a width of 980 this one spans -420 to -50
    // and its neighbour 50 to 420.
    auto* collect = ui::MakeButton(body, "Collect", {-b.x / 4 + 10, b.y / 2 - 120}, {b.x / 2 - 120, 130}, "COLLECT",
                                   Palette::Green, "button_green");
    collect->AddListener([pop] { pop->ClaimDailyBonus(); });
    auto* twice = ui::MakeButton(body, "CollectDouble", {b.x / 4 - 10, b.y / 2 - 120}, {b.x / 2 - 120, 130},
                                 "DOUBLE BY VIDEO", Palette::Purple, "button_video");
    twice->AddListener([pop] { pop->ClaimDailyBonusDouble(); });
    auto* close =
        ui::MakeButton(body, "Close", {b.x / 2 - 70, -b.y / 2 + 70}, {90, 90}, "X", Palette::Red, "button_red");
    close->AddListener([pop] { pop->ClosePopUp(); });
    popup->SetActive(false);
    menu->dailyBonusPopUp = popup;
}

void BuildMainMenu(GameObject& root) {
    // The cast matters: whole-number division would turn 2048 / 1536 into 1 and miss the tablet
    // range. A height of zero gives ratio 0, which picks the phone layout.
    const double ratio = Screen::height > 0 ? static_cast<double>(Screen::width) / Screen::height : 0;
    // 2048 x 1536 gives 1.33, the tablet. 1080 x 1920 gives 0.56 and a wide 1920 x 1080 gives
    // 1.78, and both get the phone layout. GameSceneFor uses the same limits, so change them
    // together.
    const MenuLayout& L = ratio >= 1.2 && ratio <= 1.5 ? kTablet : kPhone;
    // Comes first because the builders below already read shared instances while they create their
    // labels.
    SceneParts::Services(root);
    auto* canvas = SceneParts::Canvas(root, L.canvas);
    CanvasSpace cs{L.canvas};

    auto* menuObj = root.AddChild("MainMenu");
    // Added before any button, since the handlers capture this pointer and the builders store
    // their parts in it.
    auto* menu = menuObj->AddComponent<MainMenu>();
    auto* daily = menuObj->AddComponent<DailyLoginReward>();
    menu->dailyLoginReward = daily;
    menu->canvas = canvas;
    menu->backgroundObject = canvas->GetComponent<Image>();
    menu->backgroundSprite = "background";

    BuildTopBar(canvas, menu, L, cs);
    BuildButtons(canvas, menu, L, cs);

    // Panels and pop-ups, last so that they lie on top.
    menu->tournamentPanel = AddTournamentMenuParts(root, canvas, L.canvas, menu);
    // The wheel and daily builders put their panels straight on the canvas, so the order of these
    // calls is also the order in which they lie over each other.
    BuildWheelPanel(canvas, menu, L);
    BuildDailyPopUp(canvas, menu, daily, L);

    menu->store = SceneParts::MessagePopUp(canvas, "Store", L.canvas, L.popupBody, "Credits",
                                           "Watch a short video for free credits.");
    menu->store->GetComponent<PopUp>()->isStore = true;
    // Without a body the store gets neither the video button nor its Store component.
    if (GameObject* body = menu->store->Child("Image")) {
        auto* btn = ui::MakeButton(body, "VideoAdBtn", {0, L.popupBody.y / 2 - 230}, {560, 110},
                                   "FREE " + std::to_string(GameController::VIDEO_COINS_REWARD), Palette::Purple,
                                   "button_video");
        // Hidden at first; the Store component gets the object and can bring it back.
        btn->gameObject->SetActive(false);
        auto* offer = menu->store->AddComponent<Store>();
        offer->VideoAdBtn = btn->gameObject;
        btn->AddListener([offer] { offer->OnClickVideoAdBtn(); });
    }

    menu->comingSoonPopUp = SceneParts::MessagePopUp(canvas, "ComingSoon", L.canvas, L.popupBody, "Coming soon");

    // The achievements: this screen's controller, its list panel and the badge on the button.
    auto* achievements = canvas->AddComponent<AchievementController>();
    // The button is looked up by name, so this has to run after BuildButtons has made it.
    SetUpAchievements(achievements, canvas, L.canvas, true, canvas->Child("Achievements"));
    // A bonus stake that the last run left held comes back here, once sign-in has merged the
    // cloud profile into the credits.
    canvas->AddComponent<HeldStakeReturn>();

    menu->exitPopUp =
        SceneParts::MessagePopUp(canvas, "Exit", L.canvas, L.popupBody, "Leave", "Do you want to quit the game?");
    // The message pop-up's own close button becomes the NO answer: it gets a new text and moves
    // right to make room for YES.
    if (auto* c = menu->exitPopUp->Find("Image/Close")) {
        if (auto* t = c->Find("Text")) t->GetComponent<Text>()->text = "NO";
        c->transform.localPosition.x = 170;
    }
    auto* exitPop = menu->exitPopUp->GetComponent<PopUp>();
    // With a width of 300 around -170 it spans -320 to -20, leaving the right half to NO.
    auto* yes = ui::MakeButton(menu->exitPopUp->Child("Image"), "Yes", {-170, L.popupBody.y / 2 - 80}, {300, 100},
                               "YES", Palette::Red, "button_red");
    yes->AddListener([exitPop] { exitPop->QuitGame(); });

    // These six are templates, not objects: nothing appears until one of them is called with a
    // parent, and each call builds a fresh pop-up.
    menu->rewardPopup = RewardPopupTemplate(L.canvas);
    menu->dailybonusRewardPopup = DailyBonusRewardTemplate(L.canvas);
    menu->videoRewardPopup = VideoRewardTemplate(L.canvas);
    menu->errorPopup = ErrorTemplate(L.canvas);
    menu->statsPopup = ShellPanels::StatsTemplate(L.canvas);
    menu->profilePanel = ShellPanels::ProfileTemplate(L.canvas);
}

}  // namespace

// The builder runs when the engine loads a scene by this name, so code that opens the menu has to
// use the same string.
void RegisterMainMenuScene() { Engine::RegisterScene("MainMenu", BuildMainMenu); }
