/*
 * Builds the game screen from one of two fixed layouts and registers it as a phone scene and a
 * tablet scene. The canvas and its GamePlay component come first, because the widgets made after
 * them are stored in GamePlay's fields or have their events bound to its methods. Order also
 * decides what covers what: later siblings lie on top, so displays that share a place are created
 * in that order and the pop-ups come near the end. Afterwards two small components poll each
 * frame, one reading the speed label's text and the other GamePlay's auto flag, so nothing has to
 * notify them.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "Scenes.h"
#include "AutoPlayPanel.h"
#include "BonusPanels.h"
#include "GamePlayControls.h"
#include "GamePlayPayouts.h"
#include "bonus/Jackpot.h"
#include "engine/Engine.h"
#include "game/FallingBall.h"
#include "game/GamePlay.h"
#include "game/Payouts.h"
#include "player/GameController.h"
#include "progression/AchievementController.h"
#include "progression/XpLevelManager.h"
#include "shell/PopUp.h"

namespace {

/// Where everything of the game screen sits, in canvas coordinates (top-left origin).
struct GameLayout {
    // Both layout tables below fill these fields by position, so a field added, removed or moved
    // here needs the same change in each table, or the values after it shift. Positions are
    // centres: the phone's top bar at y 75 with height 150 covers 0 to 150.
    Vec2 canvas;
    Vec2 topBar, topBarSize;
    // The free credits button has no position of its own and uses `home`; `iconSize` serves all
    // the icon buttons of the bar.
    Vec2 home, cash, cashSize, leaderboard, tournament, settings, iconSize;
    Vec2 levelBar, levelBarSize;
    // The jackpot display and the win display share this place.
    Vec2 win, winSize;
    Vec2 flask, flaskSize;
    Vec2 panel, panelSize;
    // Each ticket position is the centre of a grid of 10 by 4 cells; the grid's size is worked out
    // in Ticket from `cellSize` and `cellGap`.
    Vec2 topTicket, bottomTicket, cellSize;
    float cellGap;
    Vec2 bet, erase, quickPick, autoSpeed, controlSize;
    // Start and Stop share this place, and only one of them is active when the screen is built.
    Vec2 start, startSize;
    Vec2 popupBody;
    Vec2 hitCounter, hitCounterSize;
    float hitCounterFont;
    float flaskInset;  // the balls' tray keeps clear of the flask's rounded ends
    float ticketPad;   // the ticket's frame reaches this far past its cells
};

// The tickets sit tightly here. A frame is 4 * 80 + 3 * 6 + 2 * 8 = 354 high, so the top one
// covers y 835 to 1189 and the bottom one 1195 to 1549. A larger cell, gap or pad needs the two
// centres moved apart as well.
const GameLayout kPhone{
    {1080, 1920}, {540, 75},   {1080, 150}, {80, 75},    {360, 75},  {380, 100}, {760, 75},   {880, 75},
    {1000, 75},   {100, 100},  {540, 185},  {1000, 36},  {540, 262}, {700, 90},  {540, 440},  {1000, 230},
    {540, 702},   {1000, 264}, {540, 1012}, {540, 1372}, {96, 80},   6,          {115, 1725}, {305, 1725},
    {495, 1725},  {685, 1725}, {170, 130},  {925, 1725}, {270, 160}, {900, 640}, {600, 1600}, {700, 70},
    44,           60,          8,
};

// The wide canvas is split in two: the board and most controls on the left, with win display,
// flask, panel and Start in a column centred on x 1650. A ticket frame is 1192 wide around x 640
// and so ends at 1236, before the panel begins at 1300.
const GameLayout kTablet{
    {2048, 1536}, {1024, 70}, {2048, 140}, {80, 70},    {400, 70},   {420, 100},  {1760, 70},  {1870, 70},   {1980, 70},
    {96, 96},     {640, 176}, {1172, 36},  {1650, 470}, {620, 80},   {1650, 290}, {700, 250},  {1650, 830},  {700, 560},
    {640, 420},   {640, 842}, {110, 90},   8,           {200, 1330}, {470, 1330}, {740, 1330}, {1010, 1330}, {230, 150},
    {1650, 1330}, {460, 180}, {1000, 620}, {700, 1175}, {720, 80},   48,          56,          10,
};

// Builds one ticket of forty numbered cells, counting up from `firstNumber`, and returns the grid
// object without its frame. Frame and grid are siblings with the same centre, the frame added
// first so that it is drawn behind.
GameObject* Ticket(GameObject* board, const char* name, Vec2 pos, const GameLayout& L, int firstNumber,
                   const CanvasSpace& cs) {
    // Ten cells have nine gaps between them and four rows have three. On the phone that gives 10 *
    // 96 + 9 * 6 = 1014 by 4 * 80 + 3 * 6 = 338.
    const Vec2 gridSize{10 * L.cellSize.x + 9 * L.cellGap, 4 * L.cellSize.y + 3 * L.cellGap};
    // The frame lies behind the cells and around them, so no cell covers its gold edge.
    auto* frame = board->AddChild(std::string(name) + "Frame");
    frame->transform.localPosition = cs.At(pos.x, pos.y);
    frame->transform.size = {gridSize.x + 2 * L.ticketPad, gridSize.y + 2 * L.ticketPad};
    auto* bg = frame->AddComponent<Image>();
    bg->color = Palette::Panel;
    bg->cornerRadius = 24;
    bg->sprite = "ticket";
    bg->raycastTarget = false;
    auto* t = board->AddChild(name);
    t->transform.localPosition = cs.At(pos.x, pos.y);
    auto* grid = t->AddComponent<GridLayout>();
    grid->columns = 10;
    grid->cellSize = L.cellSize;
    grid->spacing = {L.cellGap, L.cellGap};
    t->transform.size = gridSize;
    // Forty cells fill exactly the four rows of ten that `gridSize` allows for; another count
    // would need a new height there.
    for (int i = 0; i < 40; ++i) {
        const int number = firstNumber + i;
        auto* c = t->AddChild("Cell " + std::to_string(number));
        c->transform.size = L.cellSize;
        auto* img = c->AddComponent<Image>();
        img->sprite = "cell_unselected";
        c->AddComponent<Button>();
        ui::Label(c, "Number", {0, 0}, L.cellSize, std::to_string(number), L.cellSize.y * 0.45f, Palette::White)->bold =
            true;
        // The marks of a draw go around the number (a ring; a ring with a star for a hit), which
        // the mark shows itself while the cell's own label is hidden.
        auto* overlay = ui::Sprite(c, "Overlay", {0, 0}, {L.cellSize.y * 0.9f, L.cellSize.y * 0.9f}, "mark_star");
        // The overlay covers the middle of its cell, 72 of 80 units high on the phone, and would
        // otherwise take the presses meant for the cell's button.
        overlay->GetComponent<Image>()->raycastTarget = false;
        ui::Label(overlay, "Number", {0, 0}, L.cellSize, std::to_string(number), L.cellSize.y * 0.4f, Palette::White)
            ->bold = true;
        // A cell starts unmarked; the overlay stays hidden until a draw marks the number.
        overlay->SetActive(false);
        auto* cell = c->AddComponent<vrb::Keno::Cell>();
        cell->unSelectSprite = "cell_unselected";
        cell->selectedSprite = "cell_selected";
        cell->correctSprite = "mark_drawn";
        cell->starSprite = "mark_star";
    }
    // Has to come after the loop, since the cells are given a size there but no position.
    grid->Layout();
    return t;
}

/// The speed control's icon: five bars of rising height, as many lit as the speed its label
/// shows ("3x": three), so the control says its speed at a glance and changes with it.
class SpeedBars : public Component {
public:
    // The text that is read for the speed; without a label no bar is lit.
    Text* label = nullptr;
    // Ordered from the lowest bar to the highest, because Update lights them from index 0 upwards.
    std::vector<Image*> bars;
    void Update() override {
        int lit = 0;
        // strtod reads the leading number and stops at the "x", so "3x" gives 3. Text without a
        // number gives 0, a fraction is rounded ("1.5x" lights two bars), and the clamp keeps the
        // result between 0 and 5.
        if (label) lit = std::clamp(static_cast<int>(std::lround(std::strtod(label->text.c_str(), nullptr))), 0, 5);
        for (size_t i = 0; i < bars.size(); ++i)
            bars[i]->color = static_cast<int>(i) < lit ? Palette::Gold : Color::Hex(0xFFFFFF, 0.22f);
    }
    std::string TypeName() const override { return "SpeedBars"; }
};

/// While auto play runs, the controls it hands back for a moment between games (bet, erase,
/// quick pick, the hot and cold tab) keep their dimmed look instead of flashing bright.
class AutoRunLook : public Component {
public:
    GamePlay* game = nullptr;
    void Update() override {
        if (!game) return;
        // The flag is copied in both directions on each update, so the normal look returns by
        // itself once `bAuto` is false. Only the look is touched here, not whether a button can be
        // pressed.
        for (Button* b : {game->bet, game->erase, game->quickPick, game->hotColdText})
            if (b) b->lookDimmed = game->bAuto;
    }
    std::string TypeName() const override { return "AutoRunLook"; }
};

Button* IconButton(GameObject* parent, const std::string& name, Vec2 pos, Vec2 size, const std::string& sprite) {
    auto* o = ui::Sprite(parent, name, pos, size, sprite);
    return o->AddComponent<Button>();
}

// `L` must be kPhone or kTablet itself, not a copy: the tablet variant of the helper panels is
// chosen by comparing its address with kTablet's. A copy of kTablet would get tablet positions
// with phone panels.
void BuildGameScreen(GameObject& root, const GameLayout& L, const GameScreenController& controller = {}) {
    SceneParts::Services(root);
    CanvasSpace cs{L.canvas};
    auto* canvas = SceneParts::Canvas(root, L.canvas);
    // A given controller puts its own GamePlay on the canvas in place of the plain one. Its result
    // is used at once without a check, so it must not return null.
    auto* gp = controller ? controller(canvas) : canvas->AddComponent<GamePlay>();
    gp->canvas = canvas;
    canvas->AddComponent<XpLevelManager>();
    // Kept for the last step of this function, which sets it up when the rest of the canvas is
    // there.
    auto* achievements = canvas->AddComponent<AchievementController>();

    // Top bar: home / free credits, credits, leaderboards, tournaments, settings.
    auto* top = ui::Panel(canvas, "TopBar", cs.At(L.topBar.x, L.topBar.y), L.topBarSize, Palette::Panel);
    top->GetComponent<Image>()->raycastTarget = false;
    gp->homeBtn = IconButton(canvas, "Home", cs.At(L.home.x, L.home.y), L.iconSize, "icon_home");
    gp->FreeBtn = IconButton(canvas, "FreeCredits", cs.At(L.home.x, L.home.y), L.iconSize, "icon_free");
    // It lies exactly over the home button, so just one of the two should be active at a time; the
    // screen starts with home.
    gp->FreeBtn->gameObject->SetActive(false);
    auto* cashObj = ui::Panel(canvas, "Cash", cs.At(L.cash.x, L.cash.y), L.cashSize, Palette::Night, L.cashSize.y / 2);
    cashObj->GetComponent<Image>()->sprite = "credits_box";
    gp->cash = cashObj->AddComponent<Button>();
    gp->cash->dimWhenNotInteractable = false;  // the balance stays readable while a draw runs
    // The offsets keep the coin and the amount apart: with a box 380 wide the coin covers x -175
    // to -105 and the label starts at -100.
    ui::Sprite(cashObj, "Coin", {-L.cashSize.x / 2 + 50, 0}, {70, 70}, "coin");
    ui::Label(cashObj, "Amount", {30, 0}, {L.cashSize.x - 120, L.cashSize.y}, "0", 46, Palette::Gold)->bold = true;
    auto* leaderboard =
        IconButton(canvas, "Leaderboard", cs.At(L.leaderboard.x, L.leaderboard.y), L.iconSize, "icon_leaderboard");
    auto* tournament =
        IconButton(canvas, "Tournament", cs.At(L.tournament.x, L.tournament.y), L.iconSize, "icon_tournament");
    auto* settings = IconButton(canvas, "Settings", cs.At(L.settings.x, L.settings.y), L.iconSize, "icon_settings");
    (void)leaderboard;
    (void)tournament;
    (void)settings;

    // Level bar.
    auto* level = ui::Panel(canvas, "XpBar", cs.At(L.levelBar.x, L.levelBar.y), L.levelBarSize, Palette::Night,
                            L.levelBarSize.y / 2);
    level->GetComponent<Image>()->raycastTarget = false;
    auto* fill = ui::Panel(level, "Fill", {0, 0}, L.levelBarSize, Palette::Green, L.levelBarSize.y / 2);
    fill->GetComponent<Image>()->filled = true;
    // The fill has the full size of the bar and shows progress through `fillAmount` alone, so its
    // width need not change. It starts empty.
    fill->GetComponent<Image>()->fillAmount = 0;
    fill->GetComponent<Image>()->raycastTarget = false;
    ui::Label(level, "Label", {0, 0}, L.levelBarSize, "Level 1", L.levelBarSize.y * 0.8f);

    // Win display and the jackpot display in the same place.
    auto* jackpot = ui::Panel(canvas, "Jackpot", cs.At(L.win.x, L.win.y), L.winSize, Palette::Purple, 30);
    jackpot->GetComponent<Image>()->sprite = "jackpot_box";
    jackpot->GetComponent<Image>()->raycastTarget = false;
    jackpot->AddComponent<Jackpot>();
    ui::Label(jackpot, "Title", {-L.winSize.x / 4, 0}, {L.winSize.x / 2, L.winSize.y}, "JACKPOT", 40, Palette::Gold)
        ->bold = true;
    ui::Label(jackpot, "Amount", {L.winSize.x / 4, 0}, {L.winSize.x / 2, L.winSize.y}, "0", 44)->bold = true;
    gp->jackpot = jackpot;
    // Created after the jackpot display, so it covers that display whenever it is active.
    auto* winObj = ui::Panel(canvas, "Win", cs.At(L.win.x, L.win.y), L.winSize, Palette::Green, 30);
    winObj->GetComponent<Image>()->sprite = "win_box";
    winObj->GetComponent<Image>()->raycastTarget = false;
    ui::Label(winObj, "Title", {-L.winSize.x / 4, 0}, {L.winSize.x / 2, L.winSize.y}, "WIN", 40, Palette::Gold)->bold =
        true;
    ui::Label(winObj, "Amount", {L.winSize.x / 4, 0}, {L.winSize.x / 2, L.winSize.y}, "0", 44)->bold = true;
    winObj->SetActive(false);
    gp->win = winObj;

    // The flask with its two drop points and the ball template.
    auto* flask = ui::Panel(canvas, "Flask", cs.At(L.flask.x, L.flask.y), L.flaskSize, Palette::PanelLight, 40);
    flask->GetComponent<Image>()->sprite = "flask";
    flask->GetComponent<Image>()->raycastTarget = false;
    gp->flask = flask;
    // GamePlay gets the same inset that the ball size below is reckoned with; the two must agree
    // for ten balls to fit between the rounded ends.
    gp->flaskInset = L.flaskInset;
    // Balls fit their slots of the tray, and appear inside the flask, not above its rim.
    const float ballSize = std::min((L.flaskSize.x - 2 * L.flaskInset) / 10 - 8, L.flaskSize.y / 2 - 12);
    gp->ballPosition1 = flask->AddChild("BallPosition1");
    // Half a ball plus 8 below the flask's top edge. On the phone, with a ball of 80, y is -115 +
    // 40 + 8 = -67, so the ball's upper edge is 8 inside the flask.
    gp->ballPosition1->transform.localPosition = {-L.flaskSize.x * 0.2f, -L.flaskSize.y / 2 + ballSize / 2 + 8};
    gp->ballPosition2 = flask->AddChild("BallPosition2");
    gp->ballPosition2->transform.localPosition = {L.flaskSize.x * 0.2f, -L.flaskSize.y / 2 + ballSize / 2 + 8};
    // A factory in place of a template object: each call makes a new ball under `parent` with an
    // empty number for the caller to fill in. The size is captured by value because this function
    // has returned by the time balls are made. The width sets it in both layouts: (1000 - 120) /
    // 10 - 8 = 80 on the phone and 50.8 on the tablet.
    gp->ball = [ballSize](GameObject* parent) {
        auto* b = ui::Sprite(parent, "Ball", {0, 0}, {ballSize, ballSize}, "ball");
        b->GetComponent<Image>()->raycastTarget = false;
        ui::Label(b, "Number", {0, 0}, {ballSize, ballSize}, "", ballSize * 0.45f, Color::Hex(0x1A1A1A))->bold = true;
        b->AddComponent<FallingBall>();
        return b;
    };
    gp->userNumberBallSprite = "ball_hit";
    gp->numberHit = MakeClip("number_hit", 0.2f);
    gp->numberSelect = MakeClip("number_select", 0.12f);

    // Side panel: paytable and hot/cold tabs.
    BuildPayoutPanel(canvas, gp, cs.At(L.panel.x, L.panel.y), L.panelSize, &L == &kTablet);

    // The board: two tickets of 40 cells.
    auto* board = canvas->AddChild("Board");
    // The first numbers 1 and 41 make the tickets run from 1 to 40 and from 41 to 80, without a
    // gap or a repeat.
    gp->topTicket = Ticket(board, "Top", L.topTicket, L, 1, cs);
    gp->bottomTicket = Ticket(board, "Bottom", L.bottomTicket, L, 41, cs);

    gp->hitCounter = ui::Label(canvas, "HitCounter", cs.At(L.hitCounter.x, L.hitCounter.y), L.hitCounterSize, "",
                               L.hitCounterFont, Palette::Gold);
    gp->hitCounter->bold = true;

    // Controls.
    auto* controls = canvas->AddChild("Controls");
    gp->bet =
        ui::MakeButton(controls, "Bet", cs.At(L.bet.x, L.bet.y), L.controlSize, "BET", Palette::Blue, "button_blue");
    gp->erase = ui::MakeButton(controls, "Erase", cs.At(L.erase.x, L.erase.y), L.controlSize, "ERASE", Palette::Red,
                               "button_red");
    gp->quickPick = ui::MakeButton(controls, "QuickPick", cs.At(L.quickPick.x, L.quickPick.y), L.controlSize,
                                   "QUICK PICK", Palette::Purple, "button_purple");
    gp->erase->AddListener([gp] { gp->EraseButton(); });
    gp->quickPick->AddListener([gp] { gp->QuickPick(); });
    // The button's own caption stays empty, since the speed label and the bars below are its face.
    auto* autoBtn = ui::MakeButton(controls, "AutoSpeed", cs.At(L.autoSpeed.x, L.autoSpeed.y), L.controlSize, "",
                                   Palette::PanelLight, "button_dark");
    auto* on = ui::Panel(autoBtn->gameObject, "On", {0, -L.controlSize.y / 2 + 14}, {L.controlSize.x - 40, 10},
                         Palette::Gold, 5);
    on->GetComponent<Image>()->raycastTarget = false;
    auto* speedLabel = ui::Label(autoBtn->gameObject, "Speed", {0, 24}, {L.controlSize.x - 30, L.controlSize.y * 0.5f},
                                 "3x", 46, Palette::Gold);
    speedLabel->bold = true;
    auto* gauge = autoBtn->gameObject->AddChild("SpeedIcon");
    gauge->transform.localPosition = {0, -L.controlSize.y / 2 + 50};
    // Five bars 16 wide with four gaps of 6 make 104.
    gauge->transform.size = {5 * 16 + 4 * 6, 30};
    auto* bars = gauge->AddComponent<SpeedBars>();
    bars->label = speedLabel;
    for (int k = 0; k < 5; ++k) {
        const float h = 10 + 5 * k;
        // The bars are 22 apart (16 plus the gap), centred on the middle one, so x runs from -44
        // to 44. With y growing downwards, 15 - h / 2 puts each lower edge at 15: the first bar is
        // 10 high at y 10, the last 30 high at y 0.
        auto* bar = ui::Panel(gauge, "Bar " + std::to_string(k + 1), {-2 * 22.0f + k * 22.0f, 15 - h / 2}, {16, h},
                              Palette::Gold, 3);
        bar->GetComponent<Image>()->raycastTarget = false;
        bars->bars.push_back(bar->GetComponent<Image>());
    }
    autoBtn->AddListener([gp] { gp->DoubleSpeed(); });
    gp->autoButton = autoBtn->gameObject;

    gp->holdForAutoSprite = "start_hold";
    gp->autoEnabledSprite = "start_auto";
    gp->startButton = ui::MakeButton(controls, "Start", cs.At(L.start.x, L.start.y), L.startSize, "START",
                                     Palette::Green, "start_hold");
    // Press and release go to GamePlay as two separate calls, which lets it tell a tap from a
    // hold; a single click event could not.
    auto* press = gp->startButton->gameObject->AddComponent<PointerEvents>();
    press->AddDownListener([gp] { gp->ButtonDown(); });
    press->AddUpListener([gp] { gp->ButtonUp(); });
    gp->stopAutoModeBtn =
        ui::MakeButton(controls, "Stop", cs.At(L.start.x, L.start.y), L.startSize, "STOP", Palette::Red, "button_red");
    gp->stopAutoModeBtn->AddListener([gp] { gp->OnClickStopAutoModeButton(); });
    gp->stopAutoModeBtn->gameObject->SetActive(false);
    controls->AddComponent<AutoRunLook>()->game = gp;

    // Pop-ups, last so that they lie on top.
    gp->selectNumbers = SceneParts::MessagePopUp(canvas, "SelectNumbers", L.canvas, L.popupBody);
    gp->Store = SceneParts::MessagePopUp(canvas, "Store", L.canvas, L.popupBody, "Credits",
                                         "You need more credits to play this bet.");
    gp->Store->GetComponent<PopUp>()->isStore = true;
    gp->exitPopUp =
        SceneParts::MessagePopUp(canvas, "ExitPopUp", L.canvas, L.popupBody, "Leave", "Do you want to leave the game?");
    // The pop-up's own close button becomes the "NO" answer and moves right to make room for "YES"
    // on the left. The lookups tolerate a pop-up without these children.
    if (auto* c = gp->exitPopUp->Find("Image/Close")) {
        if (auto* t = c->Find("Text")) t->GetComponent<Text>()->text = "NO";
        c->transform.localPosition.x = 170;
    }
    // At x -170 and 300 wide it ends at -20, left of the centre. Its y is taken from the body's
    // lower edge: 640 / 2 - 80 = 240 on the phone.
    auto* yes = ui::MakeButton(gp->exitPopUp->Child("Image"), "Yes", {-170, L.popupBody.y / 2 - 80}, {300, 100}, "YES",
                               Palette::Red, "button_red");
    yes->AddListener([gp] { gp->GoToMainMenu(); });
    BuildScreenControls(canvas, gp, L.canvas, &L == &kTablet);
    BuildPayoutPopUps(canvas, gp, L.canvas, &L == &kTablet);
    AddBonusPanels(gp, L.canvas, &L == &kTablet);
    SetUpAchievements(achievements, canvas, L.canvas, false);
}

}  // namespace

// The choice between the two constants yields a reference to one of them, not a copy, which the
// address comparison in the other overload relies on. The auto play options are not added here,
// unlike in the registered scenes.
void BuildGameScreen(GameObject& root, bool tablet, const GameScreenController& controller) {
    BuildGameScreen(root, tablet ? kTablet : kPhone, controller);
}

void RegisterGamePlayScenes() {
    Engine::RegisterScene("GamePlay", [](GameObject& root) {
        BuildGameScreen(root, kPhone);
        BuildAutoPlayOptions(root, false);
    });
    Engine::RegisterScene("GamePlay_ipad", [](GameObject& root) {
        BuildGameScreen(root, kTablet);
        BuildAutoPlayOptions(root, true);
    });
}
