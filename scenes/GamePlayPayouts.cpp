// Scene content of the game screen's side panel, the enlarged paytable, the history panel and
// the five win pop-ups.
#include "GamePlayPayouts.h"

#include <algorithm>
#include <array>

#include "Scenes.h"
#include "game/GamePlay.h"
#include "game/PayoutPopUp.h"
#include "game/Payouts.h"
#include "game/WinEffects.h"
#include "shell/PopUp.h"

namespace {

/// Sizes of the paytable panel's parts, the pop-ups and their rows, per screen shape. The
/// panel itself is placed by the screen's own layout.
struct PayoutLayout {
    // Side panel.
    float tabHeight, tabFont, headingFont;
    // Also decides the shape of a row: stacked labels in a tall cell, or side by side in a flat
    // one.
    bool rowsAcross;  ///< phone: one column per hit count; tablet: one line per hit count
    Vec2 rowCell;     ///< the size of one paytable row
    float rowGap;
    // The marker size is the side of a square. It also sets the height of the jackpot legend and
    // the size of its text.
    float hitFont, multiplierFont, markerSize;
    // Win pop-ups.
    Vec2 winBody;
    // The side of the square rays. The glow is 0.8 of it, so 1500 gives a glow of 1200, wider than
    // the body in both layouts.
    float raysSize, winTitleFont, winAmountFont;
    Vec2 doubleSize;
    // History panel.
    Vec2 historyBody;
    // The row height includes the fairness strip at the bottom, so the figures and balls share
    // what remains.
    float historyRowHeight, historyFont, historyBall;
    // Five columns put ten spots in two lines: two balls of 66 and a gap of 6 take 138 of the
    // phone row's 154.
    int historyBallColumns;
    // The height of the strip at the bottom of each history row that holds the draw's line.
    float historyFairHeight;
    // Enlarged paytable.
    Vec2 payoutBody, payoutCell;
    float payoutFont;
};

// Matched to the fields by position, so keep both tables in step with the struct. Ten rows side by
// side take 10 * 84 + 9 * 4 = 876, and the panel must be wider than that by its margins and the
// headings.
const PayoutLayout kPhone{
    60,  30,         30,          true, {84, 134}, 4,  42, 28, 26,           {880, 700}, 1500, 90,
    120, {340, 110}, {980, 1500}, 210,  36,        66, 5,  44, {1020, 1150}, {170, 74},  46,
};

// Here the rows are lines under one another: eleven of them take 11 * 33 + 10 * 2 = 383 in height.
const PayoutLayout kTablet{
    60,  30,         30,           false, {660, 33}, 2,  30, 30, 26,           {900, 720}, 1400, 90,
    120, {340, 110}, {1300, 1300}, 144,   36,        70, 10, 40, {1300, 1050}, {190, 70},  44,
};

const PayoutLayout& For(bool tablet) { return tablet ? kTablet : kPhone; }

Image* NoTouch(GameObject* o) {
    // Gives back the image so a sprite or colour can be set in the same statement. It is null when
    // the object has no Image, so that chaining is just for panels and sprites.
    auto* img = o->GetComponent<Image>();
    if (img) img->raycastTarget = false;
    return img;
}

/// A row of the paytable: the highlight behind, the two labels and the two markers.
Prefab PaytableRow(const PayoutLayout& L) {
    // Holds its own copy of the layout, because rows are made from this prefab after the panel has
    // been built.
    return [L](GameObject* parent) {
        const Vec2 c = L.rowCell;
        auto* row = parent->AddChild("Row");
        row->transform.size = c;
        auto* hl = ui::Panel(row, "Highlight", {0, 0}, c, Color::Hex(0xF5C542, 0.35f), 12);
        hl->GetComponent<Image>()->sprite = "row_highlight";
        NoTouch(hl);
        // The highlight is the row's first child, so the labels and markers lie over it when it is
        // switched on.
        hl->SetActive(false);
        const float m = L.markerSize;
        if (L.rowsAcross) {
            // The cell is cut into an upper and a lower half. In a cell 134 high the labels are 67
            // high, with centres at -33.5 and 33.5.
            ui::Label(row, "Hit", {0, -c.y / 4}, {c.x, c.y / 2}, "", L.hitFont, Palette::White)->bold = true;
            ui::Label(row, "Multiplier", {0, c.y / 4}, {c.x, c.y / 2}, "", L.multiplierFont, Palette::Gold)->bold =
                true;
            // The two markers take opposite upper corners, so a row can show both. With a cell of
            // 84 x 134 and a marker of 26 this one is centred at {29, -54}.
            NoTouch(ui::Sprite(row, "Double", {c.x / 2 - m / 2, -c.y / 2 + m / 2}, {m, m}, "row_double"));
            auto* jp = ui::Sprite(row, "Jackpot", {-c.x / 2 + m / 2, -c.y / 2 + m / 2}, {m, m}, "row_jackpot");
            NoTouch(jp);
            // The jackpot marker starts hidden while the double marker starts shown, so whatever
            // fills a row has to set both to suit it.
            jp->SetActive(false);
        } else {
            // Each label is narrower than its half by one marker: 330 - 26 = 304 in the 660 wide
            // line. The parts keep the names used in the tall cell, so code that finds them by
            // name works for both shapes.
            ui::Label(row, "Hit", {-c.x / 4, 0}, {c.x / 2 - m, c.y}, "", L.hitFont, Palette::White)->bold = true;
            ui::Label(row, "Multiplier", {c.x / 4, 0}, {c.x / 2 - m, c.y}, "", L.multiplierFont, Palette::Gold)->bold =
                true;
            // Placed near the outer end of the line, centred one marker's width in from the edge:
            // 330 - 26 = 304 to the right, and the jackpot marker at -304.
            NoTouch(ui::Sprite(row, "Double", {c.x / 2 - m, 0}, {m, m}, "row_double"));
            auto* jp = ui::Sprite(row, "Jackpot", {-c.x / 2 + m, 0}, {m, m}, "row_jackpot");
            NoTouch(jp);
            jp->SetActive(false);
        }
        return row;
    };
}

/// One of the five win pop-ups: a full-screen background that takes taps once enabled, and a
/// body "Image" with the turning "bg" and "Rays", the plaque, the title, "Amount" and "Double".
Prefab WinPopUp(const PayoutLayout& L, Vec2 canvasSize, const std::string& tier, const std::string& title, Color tint) {
    // Copies the layout, the strings and the colour, since the prefab is stored in the GamePlay
    // and run after the building function and its temporary strings are gone.
    return [L, canvasSize, tier, title, tint](GameObject* parent) {
        auto* root = ui::Panel(parent, "WinPopUp_" + tier, {0, 0}, canvasSize, Palette::Dim);
        NoTouch(root);  // takes taps once the celebration enables them
        auto* fx = root->AddComponent<WinEffects>();
        auto* body = root->AddChild("Image");
        body->transform.size = L.winBody;
        // The tier is part of the object's name and of two sprite names, such as "win_glow_big"
        // and "popup_win_big". A new tier therefore needs both pictures.
        auto* bg = ui::Sprite(body, "bg", {0, 0}, {L.raysSize * 0.8f, L.raysSize * 0.8f}, "win_glow_" + tier);
        NoTouch(bg)->color = Color::Hex(0xFFFFFF, 0.8f);
        // The glow and the rays are added before the plaque, so they show around its edges and do
        // not cover the text. Neither takes touches.
        NoTouch(ui::Sprite(body, "Rays", {0, 0}, {L.raysSize, L.raysSize}, "win_rays"));
        auto* plaque = ui::Panel(body, "Plaque", {0, 0}, L.winBody, tint, 48);
        plaque->GetComponent<Image>()->sprite = "popup_win_" + tier;  // catches taps: none reach the board
        ui::Label(body, "Title", {0, -L.winBody.y / 2 + 110}, {L.winBody.x - 80, 140}, title, L.winTitleFont,
                  Palette::Gold)
            ->bold = true;
        auto* amount =
            ui::Label(body, "Amount", {0, -20}, {L.winBody.x - 60, 170}, "", L.winAmountFont, Palette::White);
        amount->bold = true;
        // The lower edge ends 50 above the bottom of the body. On the phone that is 350 - 55 - 50
        // = 245 for the centre.
        auto* dbl = ui::MakeButton(body, "Double", {0, L.winBody.y / 2 - L.doubleSize.y / 2 - 50}, L.doubleSize,
                                   "DOUBLE", Palette::Purple, "button_double");
        // The listener uses the WinEffects of this same copy, so two pop-ups made from one prefab
        // do not share a state through the button.
        dbl->AddListener([fx] { fx->OnClickDoubleNothing(); });
        // Hidden until the effects component, which is given the button in the next line, or its
        // user decides to offer the double.
        dbl->gameObject->SetActive(false);
        fx->doubleButton = dbl->gameObject;
        root->SetActive(false);  // the game screen activates its copy
        return root;
    };
}

void BuildHistoryPanel(GameObject* canvas, GamePlay* gp, Vec2 canvasSize, const PayoutLayout& L) {
    auto* popup = ui::Panel(canvas, "HistoryPanel", {0, 0}, canvasSize, Palette::Dim);
    NoTouch(popup);
    auto* pop = popup->AddComponent<PopUp>();
    const Vec2 b = L.historyBody;
    auto* body = ui::Panel(popup, "Image", {0, 0}, b, Palette::Panel, 36);
    body->GetComponent<Image>()->sprite = "panel";
    ui::Label(body, "Title", {0, -b.y / 2 + 70}, {b.x - 60, 90}, "History", 60, Palette::Gold)->bold = true;

    // Columns: count, bet, result, the spots.
    const float countW = 70, betW = b.x * 0.22f, resultW = b.x * 0.24f;
    // The spots get the width left by the other three columns. On the phone that is 980 - 60 - 70
    // - 215.6 - 235.2 = 399.2, enough for five balls of 66 with gaps of 6, which take 354.
    const float gridW = b.x - 60 - countW - betW - resultW;
    // The columns start 30 inside the body's left edge, at -460 for a width of 980. Each centre
    // below is the sum of the widths before it plus half its own.
    const float left = -(b.x - 60) / 2;
    const float countX = left + countW / 2, betX = left + countW + betW / 2,
                resultX = left + countW + betW + resultW / 2;
    // These centres serve both the headings on the body and the cells in each row. That works
    // because the viewport, its content and the rows share the width and the middle; a sideways
    // shift of the viewport would pull the columns off their headings.
    const float gridX = left + countW + betW + resultW + gridW / 2;
    const float headY = -b.y / 2 + 150;
    ui::Label(body, "HeadCount", {countX, headY}, {countW, 50}, "#", L.historyFont, Palette::Gold);
    ui::Label(body, "HeadBet", {betX, headY}, {betW, 50}, "Bet", L.historyFont, Palette::Gold);
    ui::Label(body, "HeadResult", {resultX, headY}, {resultW, 50}, "Result", L.historyFont, Palette::Gold);
    ui::Label(body, "HeadNumbers", {gridX, headY}, {gridW, 50}, "Numbers", L.historyFont, Palette::Gold);

    // The list fills the space between the headings and the lower controls. On the phone it runs
    // from -560 to 540, so it is 1100 high and shows about five rows. The 210 at the bottom leaves
    // room for the seed status and the buttons.
    const float viewTop = headY + 40, viewBottom = b.y / 2 - 210;
    auto* view = body->AddChild("Viewport");
    view->transform.localPosition = {0, (viewTop + viewBottom) / 2};
    view->transform.size = {b.x - 60, viewBottom - viewTop};
    auto* scroll = view->AddComponent<ScrollRect>();
    auto* content = view->AddChild("Content");
    // The content begins as large as the viewport. It is a child of the viewport so that the
    // scroll can move it, and it receives the history rows.
    content->transform.size = view->transform.size;
    auto* list = content->AddComponent<GridLayout>();
    list->columns = 1;
    // One cell is a full row, as wide as the viewport; it must agree with the row size given to
    // the prefab further down.
    list->cellSize = {b.x - 60, L.historyRowHeight};
    list->spacing = {0, 8};
    scroll->content = content;
    gp->historyContent = content;
    // Lies on the body at the viewport's centre and not in the content, so it does not scroll and
    // is not laid out or counted as a row. It starts hidden.
    ui::Label(body, "Empty", view->transform.localPosition, {b.x - 120, 120}, "No games played yet", L.historyFont,
              Palette::White)
        ->gameObject->SetActive(false);

    const float rowH = L.historyRowHeight;
    const float ball = L.historyBall;
    const int cols = L.historyBallColumns;
    const float font = L.historyFont;
    const Vec2 rowSize{b.x - 60, rowH};
    // The draw's line (nonce, commitment, check) runs along the bottom of the row; the game's
    // figures share the part above it.
    const float fairH = L.historyFairHeight, mainH = rowH - fairH, mainY = -fairH / 2;
    // The capture by value copies the sizes and positions used inside. The prefab is kept by the
    // GamePlay and called after these locals are gone, so a capture by reference would dangle.
    gp->historyItemPrefab = [=](GameObject* parent) {
        auto* row = ui::Panel(parent, "HistoryItem", {0, 0}, rowSize, Palette::PanelLight, 18);
        row->GetComponent<Image>()->sprite = "history_row";
        NoTouch(row);
        ui::Label(row, "Count", {countX, mainY}, {countW, mainH}, "", font, Palette::White)->bold = true;
        ui::Label(row, "BetAmount", {betX, mainY}, {betW, mainH}, "", font, Palette::White);
        ui::Label(row, "Result", {resultX, mainY}, {resultW, mainH}, "", font, Palette::White)->bold = true;
        // Sits 4 above the row's bottom edge: 105 - 22 - 4 = 79 on the phone. The smaller font,
        // 0.72 of 36 or about 26, lets the long line fit better.
        ui::Label(row, "Fair", {0, rowH / 2 - fairH / 2 - 4}, {rowSize.x - 40, fairH}, "", font * 0.72f,
                  Palette::White);
        auto* grid = row->AddChild("BallGrid");
        grid->transform.localPosition = {gridX, mainY};
        // Leaves 6 free above and below the balls, so the phone's grid is 154 high.
        grid->transform.size = {gridW, mainH - 12};
        auto* gl = grid->AddComponent<GridLayout>();
        gl->columns = cols;
        gl->cellSize = {ball, ball};
        gl->spacing = {6, 6};
        return row;
    };
    // Made apart from the row, because a row holds as many balls as spots were picked. The
    // number's font follows the ball's size: 0.45 of 66 is about 30.
    gp->ballHistoryPrefab = [ball](GameObject* parent) {
        auto* o = ui::Sprite(parent, "Ball", {0, 0}, {ball, ball}, "ball_history");
        NoTouch(o);
        ui::Label(o, "Number", {0, 0}, {ball, ball}, "", ball * 0.45f, Color::Hex(0x1A1A1A))->bold = true;
        return o;
    };
    gp->redBallHistory = "ball_history_hit";

    // The seed check: its outcome above the buttons, "NEW SEED" beside CLOSE.
    gp->fairStatus =
        ui::Label(body, "FairStatus", {0, b.y / 2 - 175}, {b.x - 80, 60}, "", L.historyFont * 0.8f, Palette::White);
    // Two buttons 300 wide, centred 170 to either side, leave 40 between them. The status line
    // above ends 145 from the bottom edge and the buttons begin at 130, so they do not touch.
    auto* newSeed =
        ui::MakeButton(body, "NewSeed", {-170, b.y / 2 - 80}, {300, 100}, "NEW SEED", Palette::Purple, "button_purple");
    newSeed->AddListener([gp] { gp->OnClickNewSeed(); });
    auto* close =
        ui::MakeButton(body, "Close", {170, b.y / 2 - 80}, {300, 100}, "CLOSE", Palette::Green, "button_green");
    // Closing goes through the PopUp component and does not just hide the object, so the pop-up's
    // own closing steps run.
    close->AddListener([pop] { pop->ClosePopUp(); });
    popup->SetActive(false);
    // Kept so that the GamePlay can open the panel, which was hidden once its parts were in place.
    gp->historyPanel = popup;
}

PayoutPopUp* BuildPayoutView(GameObject* canvas, GameObject* rows, Vec2 canvasSize, const PayoutLayout& L) {
    auto* popup = ui::Panel(canvas, "PayoutPopUp", {0, 0}, canvasSize, Palette::Dim);
    NoTouch(popup);
    auto* view = popup->AddComponent<PayoutPopUp>();
    // Points at the very rows object of the side panel, not at a copy. The view depends on it and
    // must not outlive it.
    view->winPayouts = rows;
    const Vec2 b = L.payoutBody;
    auto* body = ui::Panel(popup, "Image", {0, 0}, b, Palette::Panel, 36);
    body->GetComponent<Image>()->sprite = "popup_paytable";
    ui::Label(body, "Title", {0, -b.y / 2 + 70}, {b.x - 60, 90}, "Paytable", 60, Palette::Gold)->bold = true;
    const Vec2 cell = L.payoutCell;
    const float gridH = 6 * cell.y + 5 * 6;  // the 10-spot column has 11 rows: 6 on the left
    // The grids' upper edge is 200 below the top of the body. With cells of 74 the height is 6 *
    // 74 + 5 * 6 = 474, and in a body of 1150 the centre falls at -575 + 200 + 237 = -138.
    const float gridY = -b.y / 2 + 200 + gridH / 2;
    // Each half of the body holds three columns: hits, win and the chance of that many hits.
    const float half = b.x / 2 - 20;
    // The three shares add up to 1, so the columns fill the half exactly; a change to one must be
    // made up in the others. With a half of 490 they are 98, 161.7 and 230.3 wide.
    const std::array<float, 3> widths{half * 0.2f, half * 0.33f, half * 0.47f};
    // Captures by reference, which is fine because it is called just within this function. It
    // makes one single-column grid; the six grids share height and vertical place, so their lines
    // match up.
    auto grid = [&](const char* name, float x, float w) {
        auto* g = body->AddChild(name);
        g->transform.localPosition = {x, gridY};
        g->transform.size = {w, gridH};
        auto* gl = g->AddComponent<GridLayout>();
        gl->columns = 1;
        gl->cellSize = {w, cell.y};
        gl->spacing = {0, 6};
        return g;
    };
    const float headY = -b.y / 2 + 160;
    const char* heads[3] = {"Hits", "Win", "Chance"};
    const char* sides[2] = {"Left", "Right"};
    std::array<std::array<GameObject*, 3>, 2> grids{};
    for (int side = 0; side < 2; ++side) {
        // The left half starts 20 inside the body and the right half at the middle. In a body 1020
        // wide the left one runs from -490 to 0, exactly where the right one begins.
        float x = side == 0 ? -b.x / 2 + 20 : 0;
        for (int c = 0; c < 3; ++c) {
            const float cx = x + widths[c] / 2;
            const std::string suffix = sides[side];
            ui::Label(body,
                      std::string("Head") +
                          (c == 0   ? "Hits"
                           : c == 1 ? "Win"
                                    : "Chance") +
                          suffix,
                      {cx, headY}, {widths[c], 50}, heads[c], 34, Palette::White);
            // Indexed by side and then by column, in the order hits, win, chance. The joined name
            // is a temporary that lives until the end of this statement, so its pointer is still
            // good during the call.
            grids[side][c] = grid((std::string(c == 0   ? "HitGrid"
                                               : c == 1 ? "WinGrid"
                                                        : "ChanceGrid") +
                                   suffix)
                                      .c_str(),
                                  cx, widths[c]);
            // Moves on to the next column's left edge; cx is the centre, since positions are
            // measured to the middle of an object.
            x += widths[c];
        }
    }
    // Hands the six grids over by place. A change to the column order in the loop has to be
    // repeated here, or hits would land under the wrong heading.
    view->hitGridLeft = grids[0][0];
    view->winGridLeft = grids[0][1];
    view->chanceGridLeft = grids[0][2];
    view->hitGridRight = grids[1][0];
    view->winGridRight = grids[1][1];
    view->chanceGridRight = grids[1][2];
    const float font = L.payoutFont;
    // The cells of a line differ in width but not in height. Each line is spread over three
    // separate grids, so this common height, together with equal numbers of entries, keeps its
    // hits, win and chance side by side.
    const Vec2 hitCell{widths[0], cell.y}, winCell{widths[1], cell.y}, chanceCell{widths[2], cell.y};
    // The three text prefabs keep copies of their cell size and font, so the view can make new
    // lines whenever it fills the grids.
    view->hitText = [hitCell, font](GameObject* parent) {
        return ui::Label(parent, "HitText", {0, 0}, hitCell, "", font, Palette::White)->gameObject;
    };
    view->multiplyText = [winCell, font](GameObject* parent) {
        auto* t = ui::Label(parent, "MultiplyText", {0, 0}, winCell, "", font, Palette::Gold);
        t->bold = true;
        return t->gameObject;
    };
    view->chanceText = [chanceCell](GameObject* parent) {
        return ui::Label(parent, "ChanceText", {0, 0}, chanceCell, "", 28, Palette::White)->gameObject;
    };
    // Starts empty and lies below the grids: with a body 1150 high it is centred at 375, while the
    // grids end at 99.
    view->returnText = ui::Label(body, "ReturnToPlayer", {0, b.y / 2 - 200}, {b.x - 60, 60}, "", 40, Palette::Gold);
    view->returnText->bold = true;
    auto* close = ui::MakeButton(body, "Close", {0, b.y / 2 - 80}, {300, 100}, "CLOSE", Palette::Green, "button_green");
    // Uses the ClosePopUp of this panel's own component; no separate PopUp is added to it as on
    // the history panel.
    close->AddListener([view] { view->ClosePopUp(); });
    popup->SetActive(false);
    return view;
}

}  // namespace

void BuildPayoutPanel(GameObject* canvas, GamePlay* gp, Vec2 pos, Vec2 size, bool tablet) {
    // Run this before BuildPayoutPopUps, which looks for the Payouts component on the canvas and
    // passes its rows to the enlarged view. The panel's place and size come from the caller and
    // the sizes of its parts from the layout.
    const PayoutLayout& L = For(tablet);
    auto* panel = ui::Panel(canvas, "Payouts", pos, size, Palette::Panel, 30);
    panel->GetComponent<Image>()->sprite = "paytable_panel";
    auto* payouts = panel->AddComponent<Payouts>();
    // A touch anywhere on the panel gives it the short size emphasis.
    panel->AddComponent<PointerEvents>()->AddDownListener([payouts] { payouts->Touch(); });

    // Tabs: the active one has its background shown.
    const float tabY = -size.y / 2 + L.tabHeight / 2 + 10;
    // Each tab is half the panel less 30 and is centred a quarter of the width from the middle.
    // For a panel 1000 wide that is 470 wide, with centres at -250 and 250.
    const Vec2 tabSize{size.x / 2 - 30, L.tabHeight};
    auto* tabs = ui::Panel(panel, "Tabs", {0, tabY}, {size.x - 20, L.tabHeight}, Palette::Night, L.tabHeight / 2);
    NoTouch(tabs);
    // Both tabs have their own background at the same place as their label, so switching tabs
    // means showing one and hiding the other. They are added before the labels in order to lie
    // behind them.
    gp->payoutBg = ui::Panel(panel, "PayoutBg", {-size.x / 4, tabY}, tabSize, Palette::Blue, L.tabHeight / 2);
    NoTouch(gp->payoutBg)->sprite = "tab_active";
    gp->hotColdBg = ui::Panel(panel, "HotColdBg", {size.x / 4, tabY}, tabSize, Palette::Blue, L.tabHeight / 2);
    NoTouch(gp->hotColdBg)->sprite = "tab_active";
    // The paytable tab is the active one at the start, so just this background is hidden.
    gp->hotColdBg->SetActive(false);
    gp->payoutText =
        ui::Label(panel, "PayoutText", {-size.x / 4, tabY}, tabSize, "PAYTABLE", L.tabFont, Palette::White);
    gp->payoutText->bold = true;
    // The label itself carries the tab's Button, so it has to take touches; the bar and the
    // backgrounds let them through.
    gp->payoutText->raycastTarget = true;
    auto* payTab = gp->payoutText->gameObject->AddComponent<Button>();
    auto* hotCold =
        ui::Label(panel, "HotColdText", {size.x / 4, tabY}, tabSize, "HOT / COLD", L.tabFont, Palette::White);
    hotCold->bold = true;
    hotCold->raycastTarget = true;
    // Despite its name this field holds the tab's Button, whereas payoutText holds the label.
    gp->hotColdText = hotCold->gameObject->AddComponent<Button>();
    // The index names the tab: 0 is the paytable and 1 is hot and cold.
    payTab->AddListener([gp] { gp->onTabChange(0); });
    gp->hotColdText->AddListener([gp] { gp->onTabChange(1); });

    // Headings and the rows.
    const float top = tabY + L.tabHeight / 2 + 10;  // below the tabs
    // Invisible, with an alpha of 0, but it has an image that the Button added below can be
    // touched through. The place and the size are set in the branches, which know the shape.
    auto* rows = ui::Panel(panel, "WinAmounts", {0, 0}, {0, 0}, Color::Hex(0x000000, 0));
    auto* grid = rows->AddComponent<GridLayout>();
    grid->cellSize = L.rowCell;
    if (L.rowsAcross) {
        // Headings on the left, one column per hit count to their right.
        const float headW = size.x - 20 - (10 * L.rowCell.x + 9 * L.rowGap);
        const float rowsH = L.rowCell.y;
        const float rowsY = top + 4 + rowsH / 2;  // the jackpot legend goes below
        // The headings stand beside the two halves of the rows, a quarter of the height above and
        // below the centre, matching the labels inside each cell.
        gp->hitsText = ui::Label(panel, "HitsText", {-size.x / 2 + 10 + headW / 2, rowsY - rowsH / 4},
                                 {headW, rowsH / 2}, "Hits", L.headingFont, Palette::White);
        gp->winText = ui::Label(panel, "WinText", {-size.x / 2 + 10 + headW / 2, rowsY + rowsH / 4}, {headW, rowsH / 2},
                                "Win", L.headingFont, Palette::Gold);
        // The middle of the space between the headings' right edge and the right margin. In a
        // panel 1040 wide the headings take 1040 - 20 - 876 = 144, so the rows go from -366 to 510
        // and their centre is 72.
        rows->transform.localPosition = {(-size.x / 2 + 10 + headW) / 2 + (size.x / 2 - 10) / 2, rowsY};
        rows->transform.size = {10 * L.rowCell.x + 9 * L.rowGap, rowsH};
        grid->columns = 10;
        grid->spacing = {L.rowGap, 0};
        grid->spread = true;  // five paying rows use the whole width, their amounts apart
    } else {
        const float headH = 44;
        // Centred a quarter of the row's width from the middle, as the labels in a flat row are,
        // so each heading stands over its column.
        gp->hitsText = ui::Label(panel, "HitsText", {-L.rowCell.x / 4, top + headH / 2}, {L.rowCell.x / 2, headH},
                                 "Hits", L.headingFont, Palette::White);
        gp->winText = ui::Label(panel, "WinText", {L.rowCell.x / 4, top + headH / 2}, {L.rowCell.x / 2, headH}, "Win",
                                L.headingFont, Palette::Gold);
        const float listTop = top + headH + 6;
        // Room for the longest table, eleven lines, with one gap fewer than lines. A shorter table
        // leaves the rest of this space empty.
        const float listH = 11 * L.rowCell.y + 10 * L.rowGap;
        rows->transform.localPosition = {0, listTop + listH / 2};
        rows->transform.size = {L.rowCell.x, listH};
        grid->columns = 1;
        grid->spacing = {0, L.rowGap};
    }
    gp->hitsText->bold = true;
    gp->winText->bold = true;
    // Lies over the rows' place. The height is at least 120 so the sentence can wrap: the tablet's
    // lines are just 33 high, while the phone's 134 is used as it is. It starts hidden.
    auto* need =
        ui::Label(panel, "NeedSpots", rows->transform.localPosition, {size.x - 60, std::max(L.rowCell.y, 120.0f)},
                  "Pick at least 4 numbers to see what they pay", L.headingFont, Palette::White);
    need->gameObject->SetActive(false);
    // What the marker on the 9 and 10 hit rows means, shown while such a row is.
    const float legendY = rows->transform.localPosition.y + rows->transform.size.y / 2 + 6 + L.markerSize / 2;
    auto* legend = panel->AddChild("JackpotLegend");
    legend->transform.localPosition = {0, legendY};
    legend->transform.size = {size.x - 60, L.markerSize + 6};
    // The text is at most 420 wide and gives way in a narrow panel: 700 leaves 420, while 500
    // leaves 380.
    const float legendTextW = std::min(size.x - 120, 420.0f);
    // Centres icon, gap and text as one group. With a marker of 26 and a text of 420 the group is
    // 458 wide and starts at -229, so the text goes from -191 to 229.
    const float legendLeft = -(L.markerSize + 12 + legendTextW) / 2;
    NoTouch(
        ui::Sprite(legend, "Icon", {legendLeft + L.markerSize / 2, 0}, {L.markerSize, L.markerSize}, "row_jackpot"));
    auto* legendText = ui::Label(legend, "Text", {legendLeft + L.markerSize + 12 + legendTextW / 2, 0},
                                 {legendTextW, L.markerSize + 6}, "9 or 10 hits also win the jackpot",
                                 L.markerSize * 0.85f, Palette::Gold);
    legendText->alignment = TextAlign::Left;
    legend->SetActive(false);
    // A tap on the rows opens the enlarged view.
    rows->AddComponent<Button>()->AddListener([payouts] { payouts->TouchedPayout(); });
    // Also the source from which the pop-up builder takes the rows, so it must be set before that
    // runs.
    payouts->winAmounts = rows;
    // No rows are made here; this hands over the prefab from which they are built in the shape the
    // layout asks for.
    payouts->item = PaytableRow(L);

    // Reaches 8 past the panel on each side. It is the last child and covers the rest, so it must
    // let touches through or the tabs and rows could not be tapped while it shows.
    auto* outline = ui::Panel(panel, "outline", {0, 0}, {size.x + 16, size.y + 16}, Color::Hex(0xF5C542, 0.25f), 36);
    NoTouch(outline)->sprite = "panel_outline";
    outline->SetActive(false);
}

void BuildPayoutPopUps(GameObject* canvas, GamePlay* gp, Vec2 canvasSize, bool tablet) {
    const PayoutLayout& L = For(tablet);
    // Finds the component that BuildPayoutPanel added. Without it the enlarged view is skipped,
    // and the history panel and win pop-ups are still made.
    if (auto* payouts = canvas->GetComponentInChildren<Payouts>(true))
        payouts->payoutPopUp = BuildPayoutView(canvas, payouts->winAmounts, canvasSize, L);
    // Added to the canvas after the enlarged paytable. The win pop-ups below are stored as prefabs
    // and join the scene when they are first made.
    BuildHistoryPanel(canvas, gp, canvasSize, L);
    // Index order: Basic, Jackpot, Big, Huge, Mega.
    gp->winPopUp = {
        WinPopUp(L, canvasSize, "basic", "WIN", Palette::Green),
        WinPopUp(L, canvasSize, "jackpot", "JACKPOT", Palette::Red),
        WinPopUp(L, canvasSize, "big", "BIG WIN", Palette::Blue),
        WinPopUp(L, canvasSize, "huge", "HUGE WIN", Palette::Purple),
        WinPopUp(L, canvasSize, "mega", "MEGA WIN", Color::Hex(0xE0731F)),
    };
}
