// Scene content of the game screen's bet controls, displays and side pop-ups.
#include "GamePlayControls.h"

#include <string>

#include "Scenes.h"
#include "ShellPanels.h"
#include "game/GamePlay.h"
#include "player/GameController.h"
#include "progression/XpLevelManager.h"
#include "services/SoundManager.h"
#include "shell/PopUp.h"
#include "shell/Settings.h"
#include "shell/Store.h"

namespace {

/// Sizes and places of this file's pieces, per screen shape (canvas coordinates, top-left
/// origin, for the controls; pop-up parts relative to their body's centre).
struct ControlsLayout {
    // The centre of the MAX BET button in canvas coordinates, turned into a centre-based position
    // by CanvasSpace when the button is built.
    Vec2 maxBet, maxBetSize;
    float betCaptionFont, betAmountFont, maxCaptionFont, maxAmountFont;
    Vec2 betBody, betCell;
    float betGap;
    // Also fixes the number of rows, since the grid has twelve bets: 3 columns make 4 rows, 4
    // columns make 3.
    int betColumns;
    float betCellFont;
    Vec2 levelBody;
    // The level number's size is the side of the star and of the label box on it. The number's
    // font is 0.4 of that, so 170 gives 68.
    float levelNumberSize, levelFont, levelCreditsFont;
    // The card's place is in canvas coordinates. The button's width is taken off the room left for
    // the title and the two texts.
    Vec2 tutorialCard, tutorialBody, tutorialButton;
    float tutorialIcon, tutorialTitleFont, tutorialFont;
    Vec2 videoBody;
    Vec2 settingsBody, settingsButton;
    Vec2 popupButton;
    float titleFont;
};

// The values are matched to the fields by position, so a field added or moved in the struct needs
// the same change in both tables. Here three bet cells of 240 with two gaps of 30 take 780 of the
// 900 wide body.
const ControlsLayout kPhone{
    {115, 1600}, {170, 76}, 28,         44,         22,         32,         {900, 1000}, {240, 130},  30,
    3,           50,        {720, 460}, 170,        64,         48,         {540, 440},  {1000, 320}, {220, 90},
    80,          44,        30,         {880, 620}, {760, 900}, {520, 120}, {300, 100},  60,
};

// Four bet cells of 200 with three gaps of 30 take 890 of the 1000 wide body, so a fifth column
// would not fit.
const ControlsLayout kTablet{
    {200, 1175}, {230, 90}, 30,         48,         24,         36,         {1000, 860}, {200, 120}, 30,
    4,           46,        {760, 480}, 180,        64,         48,         {1650, 300}, {720, 300}, {200, 90},
    72,          40,        26,         {900, 600}, {760, 820}, {520, 110}, {300, 100},  60,
};

Image* NoTouch(GameObject* o) {
    // Returns the image so that callers can go on to set its sprite. The result is null for an
    // object without an Image, so chain on it just for panels and sprites.
    auto* img = o->GetComponent<Image>();
    if (img) img->raycastTarget = false;
    return img;
}

void PlayClick() {
    // The sound is skipped when no SoundManager exists, so the buttons still work without one.
    if (SoundManager::Instance) SoundManager::Instance->PlayClickSound();
}

/// A pop-up with the common parts: a dim full-screen background that takes touches only once
/// opened for a second, a body "Image" with a "Title", and a PopUp. Starts hidden.
GameObject* PopUpShell(GameObject* canvas, const std::string& name, Vec2 canvasSize, Vec2 body,
                       const std::string& title, float titleFont, const std::string& sprite) {
    auto* popup = ui::Panel(canvas, name, {0, 0}, canvasSize, Palette::Dim);
    // The image stays visible but lets touches through at first. The body panel added below keeps
    // its own touch setting.
    NoTouch(popup);
    popup->AddComponent<PopUp>();
    auto* b = ui::Panel(popup, "Image", {0, 0}, body, Palette::Panel, 36);
    b->GetComponent<Image>()->sprite = sprite;
    ui::Label(b, "Title", {0, -body.y / 2 + 70}, {body.x - 60, 90}, title, titleFont, Palette::Gold)->bold = true;
    popup->SetActive(false);
    return popup;
}

/// Turns a plain labelled control into one with a small caption above its "Amount".
void CaptionAndAmount(Button* control, const std::string& caption, float captionFont, float amountFont) {
    GameObject* o = control->gameObject;
    const Vec2 s = o->transform.size;
    GameObject* text = o->Child("Text");
    // A button that already has a "Text" child keeps it and has it restyled below. One without
    // gets a new label, so both kinds end up with the same two parts.
    if (!text) text = ui::Label(o, "Text", {0, 0}, s, caption, captionFont)->gameObject;
    // The offsets are shares of the button's height, so one rule serves both controls. For a
    // height of 76 the caption's centre is about 18 above the middle and the amount's about 12
    // below it.
    text->transform.localPosition = {0, -s.y * 0.24f};
    text->transform.size = {s.x, s.y * 0.4f};
    auto* t = text->GetComponent<Text>();
    t->text = caption;
    t->fontSize = captionFont;
    t->color = Palette::White;
    // Starts empty and is found later by the name "Amount", as the recolouring of the MAX BET
    // button does.
    auto* amount = ui::Label(o, "Amount", {0, s.y * 0.16f}, {s.x - 12, s.y * 0.55f}, "", amountFont, Palette::Gold);
    amount->bold = true;
}

void BuildBetControls(GameObject* canvas, GamePlay* gp, const ControlsLayout& L, Vec2 canvasSize) {
    CanvasSpace cs{canvasSize};
    // The bet button is optional here, and without it the MAX BET button is still built. The
    // listeners keep the raw gp pointer, so the GamePlay must outlive the buttons.
    if (gp->bet) {
        CaptionAndAmount(gp->bet, "BET", L.betCaptionFont, L.betAmountFont);
        gp->bet->AddListener([gp] { gp->ShowBetAmounts(); });
    }
    // Reuses a "Controls" group that the screen already made, so that the button joins it rather
    // than a second group of the same name.
    GameObject* controls = canvas->Child("Controls");
    if (!controls) controls = canvas->AddChild("Controls");
    gp->maxBet = ui::MakeButton(controls, "MaxBet", cs.At(L.maxBet.x, L.maxBet.y), L.maxBetSize, "MAX BET",
                                Palette::Gold, "button_maxbet");
    CaptionAndAmount(gp->maxBet, "MAX BET", L.maxCaptionFont, L.maxAmountFont);
    // CaptionAndAmount paints the caption white and the amount gold, which would hardly show on
    // this gold button. Both are set to the dark colour, and this must come after that call, which
    // would otherwise overwrite it.
    gp->maxBet->gameObject->Find("Amount")->GetComponent<Text>()->color = Palette::Night;
    gp->maxBet->gameObject->Find("Text")->GetComponent<Text>()->color = Palette::Night;
    gp->maxBet->AddListener([gp] { gp->OnClickMaxBet(); });
}

void BuildBetPopUp(GameObject* canvas, GamePlay* gp, const ControlsLayout& L, Vec2 canvasSize) {
    auto* popup = PopUpShell(canvas, "SelectBet", canvasSize, L.betBody, "Choose Your Bet", L.titleFont, "panel");
    GameObject* body = popup->Child("Image");
    auto* grid = body->AddChild("Grid");
    auto* layout = grid->AddComponent<GridLayout>();
    layout->columns = L.betColumns;
    layout->cellSize = L.betCell;
    layout->spacing = {L.betGap, L.betGap};
    // Integer division rounded up, so a partly filled last row still counts: (12 + 3 - 1) / 3 is 4
    // and (12 + 4 - 1) / 4 is 3. The 12 must match the loop that makes the buttons.
    const int rows = (12 + L.betColumns - 1) / L.betColumns;
    // There is one gap fewer than there are cells. On the phone this gives 3 * 240 + 2 * 30 = 780
    // wide and 4 * 130 + 3 * 30 = 610 high.
    grid->transform.size = {L.betColumns * L.betCell.x + (L.betColumns - 1) * L.betGap,
                            rows * L.betCell.y + (rows - 1) * L.betGap};
    grid->transform.localPosition = {0, -10};
    for (int k = 0; k < 12; ++k) {
        // The names count from 1 while k counts from 0, so the first button is "Bet 1" and the
        // last "Bet 12". The labels start empty, as the amounts are not known here.
        auto* b = ui::MakeButton(grid, "Bet " + std::to_string(k + 1), {0, 0}, L.betCell, "", Palette::Blue,
                                 "button_bet_chip");
        ui::Label(b->gameObject, "Text", {0, 0}, L.betCell, "", L.betCellFont, Palette::White)->bold = true;
    }
    // The buttons were all made at {0, 0} and would lie on one another without this. It runs after
    // the loop so that the twelve of them exist.
    layout->Layout();
    auto* pop = popup->GetComponent<PopUp>();
    auto* close = ui::MakeButton(body, "Close", {0, L.betBody.y / 2 - 80}, L.popupButton, "CLOSE", Palette::Green,
                                 "button_green");
    close->AddListener([pop] { pop->ClosePopUp(); });
    gp->selectBet = popup;
}

void WireTopBar(GameObject* canvas, GamePlay* gp) {
    // Each control is wired just when the screen has it, so a layout may leave one out. The home
    // and free buttons play the click here, while the others go straight to the GamePlay method.
    if (gp->homeBtn)
        gp->homeBtn->AddListener([gp] {
            PlayClick();
            gp->OpenExitPopUP();
        });
    if (gp->FreeBtn)
        gp->FreeBtn->AddListener([gp] {
            PlayClick();
            gp->ShowVideoAdsPopUp();
        });
    if (gp->cash) gp->cash->AddListener([gp] { gp->OpenStore(); });
    auto wire = [canvas](const char* name, std::function<void()> fn) {
        // An object that is missing, or has no Button, is passed over without a message. After
        // renaming one of these children on the canvas, change its name below too, or its button
        // does nothing.
        if (GameObject* o = canvas->Child(name))
            if (auto* b = o->GetComponent<Button>()) b->AddListener(std::move(fn));
    };
    wire("Leaderboard", [gp] { gp->OpenLeaderboard(); });
    wire("Tournament", [gp] { gp->OnClickTournamentBtn(); });
    wire("Settings", [gp] { gp->OpenSetting(); });
}

void WireLevelBar(GameObject* canvas) {
    // Takes the manager already on the canvas if there is one, so a second call adds no duplicate.
    auto* xp = canvas->GetComponent<XpLevelManager>();
    if (!xp) xp = canvas->AddComponent<XpLevelManager>();
    // May be null when the screen has no "XpBar"; the manager is kept either way and just the fill
    // sprite is skipped.
    xp->xpBar = canvas->Child("XpBar");
    if (xp->xpBar)
        if (GameObject* fill = xp->xpBar->Child("Fill")) fill->GetComponent<Image>()->sprite = "xp_bar_fill";
}

Prefab LevelUpPopUp(const ControlsLayout& L) {
    // The capture copies the whole layout although the parameter is a reference, so the prefab can
    // be run long after this function has returned.
    return [L](GameObject* parent) {
        // A card over the screen that lets touches through: it goes by itself after 5 s.
        auto* root = parent->AddChild("LevelUpPopUp");
        root->transform.size = L.levelBody;
        auto* body = ui::Panel(root, "Image", {0, 0}, L.levelBody, Palette::Purple, 40);
        NoTouch(body)->sprite = "popup_levelup";
        auto* title = ui::Label(body, "Title", {0, -L.levelBody.y / 2 + 60}, {L.levelBody.x - 40, 80}, "LEVEL UP!",
                                L.levelFont, Palette::Gold);
        title->bold = true;
        const float n = L.levelNumberSize;
        // Added before the number, which shares its centre and size, so that the number is drawn
        // over the star.
        NoTouch(ui::Sprite(body, "Star", {0, -10}, {n, n}, "level_star"));
        auto* level = ui::Label(body, "Level", {0, -10}, {n, n}, "", n * 0.4f, Palette::Night);
        level->bold = true;
        auto* credits = ui::Label(body, "Credits", {0, L.levelBody.y / 2 - 70}, {L.levelBody.x - 40, 80}, "",
                                  L.levelCreditsFont, Palette::White);
        credits->bold = true;
        return root;
    };
}

Prefab SpeedAndAutoTutorial(const ControlsLayout& L, Vec2 canvasSize) {
    return [L, canvasSize](GameObject* parent) {
        // A card over the flask that explains the two controls without stopping play: only its
        // button takes touches, the board and the controls stay usable beside it.
        auto* root = parent->AddChild("SpeedAndAutoTutorial");
        root->transform.localPosition = CanvasSpace{canvasSize}.At(L.tutorialCard.x, L.tutorialCard.y);
        const Vec2 b = L.tutorialBody;
        root->transform.size = b;
        auto* body = ui::Panel(root, "Image", {0, 0}, b, Palette::PanelLight, 36);
        NoTouch(body)->sprite = "popup_tutorial";
        const float icon = L.tutorialIcon, buttonW = L.tutorialButton.x;
        // The text gets what is left after the margins, the icon, the button and two gaps of 20.
        // On the phone that is 1000 - 60 - 80 - 20 - 220 - 20 = 600, starting from a left edge of
        // -470.
        const float left = -b.x / 2 + 30, textW = b.x - 60 - icon - 20 - buttonW - 20;
        ui::Label(body, "Title", {left + (b.x - 80 - buttonW) / 2, -b.y / 2 + 45}, {b.x - 80 - buttonW, 60},
                  "Speed & Auto", L.tutorialTitleFont, Palette::Gold)
            ->bold = true;
        // The part below the title is split into two equal rows. For a card 320 high each is 110
        // high, with centres at -25 and 85, which leaves 20 free at the bottom.
        const float row1 = -b.y / 2 + 80 + (b.y - 100) / 4, row2 = row1 + (b.y - 100) / 2;
        // The centre of the text column, -70 on the phone. Its right edge is then at 230, 20 short
        // of the button's left edge at 250.
        const float textX = left + icon + 20 + textW / 2;
        NoTouch(ui::Sprite(body, "SpeedIcon", {left + icon / 2, row1}, {icon, icon}, "tutorial_speed"));
        auto* t1 = ui::Label(body, "SpeedText", {textX, row1}, {textW, (b.y - 100) / 2},
                             "Tap the speed button to make the balls fall faster: 1x up to 5x.", L.tutorialFont);
        t1->alignment = TextAlign::Left;
        NoTouch(ui::Sprite(body, "AutoIcon", {left + icon / 2, row2}, {icon, icon}, "tutorial_hold"));
        auto* t2 = ui::Label(body, "AutoText", {textX, row2}, {textW, (b.y - 100) / 2},
                             "Hold START for two seconds to play game after game. Tap STOP to end.", L.tutorialFont);
        t2->alignment = TextAlign::Left;
        ui::MakeButton(body, "Close", {b.x / 2 - 30 - buttonW / 2, 0}, L.tutorialButton, "GOT IT", Palette::Green,
                       "button_green");
        return root;
    };
}

void BuildVideoOffer(GameObject* canvas, GamePlay* gp, const ControlsLayout& L, Vec2 canvasSize) {
    const Vec2 b = L.videoBody;
    auto* popup = PopUpShell(canvas, "VideoAdsPopUp", canvasSize, b, "Free Credits", L.titleFont, "panel");
    GameObject* body = popup->Child("Image");
    NoTouch(ui::Sprite(body, "Icon", {-b.x / 2 + 130, -20}, {160, 160}, "icon_video"));
    // Moved right by 90 to clear the icon. In the 880 wide body the text runs from -220 to 400,
    // and the icon ends at -230.
    auto* msg = ui::Label(body, "Message", {90, -20}, {b.x - 260, 200}, "", 44);
    msg->bold = true;
    auto* pop = popup->GetComponent<PopUp>();
    // Half a button plus 20 on each side of the middle, which leaves a gap of 40 between the two
    // whatever their width.
    const float y = b.y / 2 - 80, dx = L.popupButton.x / 2 + 20;
    auto* watch = ui::MakeButton(body, "Watch", {-dx, y}, L.popupButton, "WATCH", Palette::Green, "button_video");
    watch->AddListener([gp] { gp->GetVideoCoins(); });
    auto* later = ui::MakeButton(body, "Close", {dx, y}, L.popupButton, "LATER", Palette::Red, "button_red");
    later->AddListener([pop] { pop->ClosePopUp(); });
    gp->videoAdsPopUp = popup;
}

void AddStoreVideoButton(GamePlay* gp, const ControlsLayout& L) {
    // Needs the credits pop-up and its "Image" body to exist already. Without either, the offer is
    // left out and the rest of the screen is still built.
    if (!gp->Store) return;
    GameObject* body = gp->Store->Child("Image");
    if (!body) return;
    const Vec2 bs = body->transform.size;
    // Sits above the bottom edge by 90, one button height and 30 more: 220 with a button height of
    // 100. The label reads its figure from the reward constant, so the two cannot differ.
    auto* btn = ui::MakeButton(
        body, "VideoAdBtn", {0, bs.y / 2 - 90 - L.popupButton.y - 30}, {L.popupButton.x * 1.6f, L.popupButton.y},
        "FREE " + std::to_string(GameController::VIDEO_COINS_REWARD), Palette::Purple, "button_video");
    // Hidden at the start; the Store component added next gets the button, so it can be shown from
    // there.
    btn->gameObject->SetActive(false);
    auto* offer = gp->Store->AddComponent<Store>();
    offer->VideoAdBtn = btn->gameObject;
    btn->AddListener([offer] { offer->OnClickVideoAdBtn(); });
}

}  // namespace

void BuildScreenControls(GameObject* canvas, GamePlay* gp, Vec2 canvasSize, bool tablet) {
    // The screen must have set its buttons and credits pop-up on gp before this runs, because
    // missing ones are skipped silently. The two prefabs are just stored here and build nothing
    // until called. The bet pop-up, video offer and settings panel join the canvas in that order,
    // so the settings panel lies above the other two.
    const ControlsLayout& L = tablet ? kTablet : kPhone;
    BuildBetControls(canvas, gp, L, canvasSize);
    WireTopBar(canvas, gp);
    WireLevelBar(canvas);
    gp->levelUpPopUp = LevelUpPopUp(L);
    gp->speedAndAutoTutorial = SpeedAndAutoTutorial(L, canvasSize);
    AddStoreVideoButton(gp, L);
    BuildBetPopUp(canvas, gp, L, canvasSize);
    BuildVideoOffer(canvas, gp, L, canvasSize);
    gp->settingPanel = ShellPanels::BuildSettings(canvas, canvasSize, gp)->gameObject;
}
