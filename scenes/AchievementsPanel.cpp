// Scene content of the achievements: titles and rewards, the reach pop-up, the list panel with
// its rows and the main menu's badge.
#include "BonusPanels.h"
#include "Scenes.h"
#include "progression/AchievementController.h"
#include "shell/PopUp.h"

namespace {

/// Titles and rewards, in the order of the achievements' indices.
const AchievementItems kItems[] = {
    {0, "Match 4 Balls", 5000, 0},
    {1, "Match 5 Balls", 10000, 0},
    {2, "Match 6 Balls", 25000, 0},
    {3, "Match 7 Balls", 50000, 0},
    {4, "Match 8 Balls", 100000, 0},
    {5, "Match 9 Balls", 250000, 0},
    {6, "Match 10 Balls", 1000000, 0},
    {7, "First Double Or Nothing Win", 5000, 0},
    {8, "10 Double Or Nothing Wins", 50000, 0},
    {9, "100 Double Or Nothing Wins", 500000, 0},
    {10, "Play 10 Games", 5000, 0},
    {11, "Play 100 Games", 25000, 0},
    {12, "Play 1,000 Games", 100000, 0},
    {13, "Play 10,000 Games", 500000, 0},
    {14, "Play 100,000 Games", 2000000, 0},
};

/// The panel's shape per screen: every row fits without scrolling (one column on a phone,
/// two on a tablet).
struct AchievementsLayout {
    Vec2 body;
    int columns;
    Vec2 row;
    float gap, titleFont, smallFont;
    Vec2 button;
    Vec2 toast;
};
// Fifteen rows must fit the viewport. On the phone 15 x 96 plus 14 gaps of 4 take 1496 of 1610; on
// the tablet 8 x 138 plus 7 gaps of 10 take 1174 of 1190. Check these sums again when adding an
// achievement or changing a size.
const AchievementsLayout kPhone{{1040, 1860}, 1, {980, 96}, 4, 36, 28, {200, 76}, {900, 190}};
const AchievementsLayout kTablet{{1960, 1440}, 2, {920, 138}, 10, 36, 28, {220, 80}, {1000, 190}};

// Makes an object's image ignore touches and returns it, so that a sprite can be set in the same
// statement. The result is null for an object without an image.
Image* NoTouch(GameObject* o) {
    auto* img = o->GetComponent<Image>();
    if (img) img->raycastTarget = false;
    return img;
}

Prefab Toast(Vec2 canvasSize, const AchievementsLayout& L) {
    // The size and layout are captured by value, because the prefab is run long after this
    // function has returned.
    return [canvasSize, L](GameObject* parent) {
        // Near the top and touch-through: the screen stays usable under it.
        auto* root = parent->AddChild("AchievementPopup");
        // Positions count from the centre with y growing downwards. A canvas 1920 high gives -960
        // + 95 + 170 = -695, which leaves 170 free above the toast.
        root->transform.localPosition = {0, -canvasSize.y / 2 + L.toast.y / 2 + 170};
        root->transform.size = L.toast;
        root->AddComponent<Animator>();
        auto* body = ui::Panel(root, "Image", {0, 0}, L.toast, Palette::Purple, 30);
        NoTouch(body)->sprite = "panel";
        NoTouch(ui::Sprite(body, "Star", {-L.toast.x / 2 + 95, 0}, {120, 120}, "level_star"));
        // Both texts are centred 60 to the right, which keeps them clear of the star at the left
        // edge.
        ui::Label(body, "Caption", {60, -35}, {L.toast.x - 260, 50}, "ACHIEVEMENT UNLOCKED", 34, Palette::Gold)->bold =
            true;
        ui::Label(body, "Title", {60, 30}, {L.toast.x - 260, 60}, "", 44, Palette::White)->bold = true;
        return root;
    };
}

Prefab Row(const AchievementsLayout& L) {
    return [L](GameObject* parent) {
        const Vec2 r = L.row;
        auto* row = ui::Panel(parent, "Row", {0, 0}, r, Palette::PanelLight, 18);
        NoTouch(row)->sprite = "history_row";
        // The 260 taken off are the reward's width of 220 and the side margins of 24 and 16. A
        // phone row leaves 980 - 200 - 260 = 520 for the title and the progress.
        const float textW = r.x - L.button.x - 260;
        const float left = -r.x / 2 + 24 + textW / 2;
        auto* title = ui::Label(row, "Title", {left, -r.y / 4 + 4}, {textW, r.y / 2}, "", L.titleFont);
        title->bold = true;
        title->alignment = TextAlign::Left;
        ui::Label(row, "Progress", {left, r.y / 4 + 2}, {textW, r.y / 2 - 8}, "", L.smallFont, Palette::Gold)
            ->alignment = TextAlign::Left;
        const float bx = r.x / 2 - L.button.x / 2 - 16;
        ui::Label(row, "Reward", {bx - L.button.x / 2 - 120, 0}, {220, r.y}, "", L.smallFont, Palette::Green)->bold =
            true;
        ui::MakeButton(row, "Button", {bx, 0}, L.button, "NA", Palette::Green, "button_green");
        // Added after the button and with the same place and size, so that it shades the button;
        // being touch-through, it does not block taps by itself.
        auto* off = ui::Panel(row, "Disabled", {bx, 0}, L.button, Color::Hex(0x000000, 0.45f), 16);
        NoTouch(off);
        return row;
    };
}

}  // namespace

// Fills the controller in steps: the items, canvas and toast are set in every case, the badge only
// with a badgeParent, the list only when panel is true. Returns the list's root, still hidden, or
// null when no list was asked for.
GameObject* SetUpAchievements(AchievementController* controller, GameObject* canvas, Vec2 canvasSize, bool panel,
                              GameObject* badgeParent) {
    // A canvas wider than it is high counts as a tablet; a square one gets the phone layout.
    const bool tablet = canvasSize.x > canvasSize.y;
    const AchievementsLayout& L = tablet ? kTablet : kPhone;
    // Replaces the whole list, so setting up the same controller again does not double the
    // entries.
    controller->items.assign(std::begin(kItems), std::end(kItems));
    controller->canvas = canvas;
    controller->achievementPopup = Toast(canvasSize, L);
    if (badgeParent) {
        const Vec2 s = badgeParent->transform.size;
        // Centred 12 inside the parent's top right corner; being 36 wide, it sticks out by 6 on
        // both sides.
        auto* badge = ui::Panel(badgeParent, "Indicator", {s.x / 2 - 12, -s.y / 2 + 12}, {36, 36}, Palette::Red, 18);
        NoTouch(badge);
        badge->SetActive(false);
        controller->indicator = badge;
    }
    if (!panel) return nullptr;

    auto* root = ui::Panel(canvas, "AchievementPanel", {0, 0}, canvasSize, Palette::Dim);
    NoTouch(root);  // takes touches once opened for a second
    root->AddComponent<PopUp>();
    const Vec2 b = L.body;
    auto* body = ui::Panel(root, "Image", {0, 0}, b, Palette::Panel, 36);
    body->GetComponent<Image>()->sprite = "panel";
    ui::Label(body, "Title", {0, -b.y / 2 + 60}, {b.x - 200, 80}, "Achievements", 56, Palette::Gold)->bold = true;
    // Keeps 120 for the title above and 130 for the close button below. On the phone the viewport
    // runs from -810 to 800, so its centre lies at -5 and not at 0.
    const float top = -b.y / 2 + 120, bottom = b.y / 2 - 130;
    auto* view = body->AddChild("Viewport");
    view->transform.localPosition = {0, (top + bottom) / 2};
    view->transform.size = {b.x - 40, bottom - top};
    auto* scroll = view->AddComponent<ScrollRect>();
    auto* content = view->AddChild("Content");
    content->transform.size = view->transform.size;
    auto* grid = content->AddComponent<GridLayout>();
    grid->columns = L.columns;
    grid->cellSize = L.row;
    // The gap between columns is four times the gap between rows: 40 on the tablet, where two
    // columns of 920 then take 1880 of the 1920 available.
    grid->spacing = {L.gap * 4, L.gap};
    grid->fitHeight = true;
    scroll->content = content;
    auto* close = ui::MakeButton(body, "Close", {0, b.y / 2 - 70}, {300, 100}, "CLOSE", Palette::Green, "button_green");
    // The listener keeps a bare pointer, so the controller must live as long as this button can be
    // pressed.
    close->AddListener([controller] { controller->OnClickClose(); });
    root->SetActive(false);
    controller->achievementPanel = root;
    controller->achievementbase = content;
    // Only the recipe for a row is handed over; the content stays empty until rows are built under
    // it.
    controller->achievementElement = Row(L);
    return root;
}
