// Scene content of the tournaments: the tournament game screen (the game screen with the
// tournament's displays in place of the bet, jackpot and level ones), the lobby panel of the
// main menu with its rows and pop-ups, the leaderboard pop-up and the result pop-up.
#include "TournamentScenes.h"

#include "Scenes.h"
#include "engine/Engine.h"
#include "game/GamePlay.h"
#include "player/GameController.h"
#include "player/RemoteConfigData.h"
#include "services/SoundManager.h"
#include "shell/MainMenu.h"
#include "shell/PopUp.h"
#include "tournament/GiveTournamentReward.h"
#include "tournament/ListPager.h"
#include "tournament/LoadTournaments.h"
#include "tournament/TournamentController.h"
#include "tournament/TournamentGamePlay.h"
#include "tournament/TournamentLeaderboard.h"

namespace {

// Stops the object's Image from taking touches and returns it, so that a sprite can be set in the
// same statement. It returns null for an object without an Image, so such a chain is for objects
// made by ui::Panel or ui::Sprite.
Image* NoTouch(GameObject* o) {
    auto* img = o->GetComponent<Image>();
    if (img) img->raycastTarget = false;
    return img;
}

// The position is still the middle of the box, although the text starts at its left edge. To start
// a text at x, callers pass x plus half the width.
Text* LeftLabel(GameObject* parent, const std::string& name, Vec2 pos, Vec2 size, const std::string& text, float font,
                Color color = Palette::White) {
    auto* t = ui::Label(parent, name, pos, size, text, font, color);
    t->alignment = TextAlign::Left;
    return t;
}

// Both the menu parts and the game screen call this before anything else. The check keeps a second
// controller from being made while one is there.
void EnsureController(GameObject& root) {
    if (!TournamentController::Instance) root.AddChild("TournamentController")->AddComponent<TournamentController>();
}

/// A pop-up shell: a dim background over the canvas (touches pass until it is opened) and a
/// body "Image" with a "Title"; starts hidden when `hidden`.
GameObject* Shell(GameObject* parent, const std::string& name, Vec2 canvasSize, Vec2 body, const std::string& title,
                  bool hidden = true) {
    auto* popup = ui::Panel(parent, name, {0, 0}, canvasSize, Palette::Dim);
    NoTouch(popup);
    popup->AddComponent<PopUp>();
    auto* b = ui::Panel(popup, "Image", {0, 0}, body, Palette::Panel, 36);
    b->GetComponent<Image>()->sprite = "panel";
    ui::Label(b, "Title", {0, -body.y / 2 + 70}, {body.x - 60, 90}, title, 56, Palette::Gold)->bold = true;
    // The leaderboard passes false: its prefab runs when the board is wanted, so the pop-up is
    // active as soon as it is made.
    if (hidden) popup->SetActive(false);
    return popup;
}

/// Page buttons for a list's view (which clips its rows), placed in `parent`.
void AddPager(GameObject* view, GameObject* parent, Vec2 upPos, Vec2 downPos) {
    auto* pager = view->AddComponent<ListPager>();
    // Looked up by name, so the view's "Content" has to be made before this is called; otherwise
    // the pager would get a null content.
    pager->content = view->Child("Content");
    pager->up = ui::MakeButton(parent, "PageUp", upPos, {120, 84}, "\u25B2", Palette::PanelLight, "button_dark");
    pager->down = ui::MakeButton(parent, "PageDown", downPos, {120, 84}, "\u25BC", Palette::PanelLight, "button_dark");
    pager->up->AddListener([pager] { pager->Page(-1); });
    pager->down->AddListener([pager] { pager->Page(+1); });
    // Both buttons start hidden, since a list has no rows yet when it is built. Showing them is
    // left to the pager.
    pager->up->gameObject->SetActive(false);
    pager->down->gameObject->SetActive(false);
}

// ---- the leaderboard pop-up ------------------------------------------------------------------

Prefab LeaderboardRow(float width) {
    // Returns a function that makes one empty row. The texts are blank and the children have fixed
    // names, by which the code that fills a row can find them; renaming one here breaks that.
    return [width](GameObject* parent) {
        // The list's grid uses cells of the same 150, so the two have to be changed together.
        const float h = 150;
        auto* row = ui::Panel(parent, "Player", {0, 0}, {width, h}, Palette::PanelLight, 20);
        NoTouch(row);
        // Made before the labels so that it lies under them, and hidden until a row is to stand
        // out.
        auto* mark = ui::Panel(row, "Highlight", {0, 0}, {width, h}, Color::Hex(0xF5C542, 0.25f), 20);
        NoTouch(mark)->sprite = "row_highlight";
        mark->SetActive(false);
        // The parts on the left are placed from this edge and those on the right from the other,
        // so a wider row only opens the space between them.
        const float left = -width / 2;
        ui::Label(row, "Rank", {left + 60, 0}, {100, h}, "", 52, Palette::Gold)->bold = true;
        auto* icon = ui::Panel(row, "Icon", {left + 170, 0}, {100, 100}, Palette::Blue, 50);
        NoTouch(icon);
        ui::Label(icon, "Initial", {0, 0}, {100, 100}, "", 52)->bold = true;
        LeftLabel(row, "Name", {left + 240 + 230, -28}, {460, 60}, "", 40)->bold = true;
        LeftLabel(row, "Level", {left + 240 + 230, 32}, {460, 50}, "", 32, Color::Hex(0xC8D2F0));
        // Hidden at first, so a row shows the badge only if the code filling it switches it on.
        NoTouch(ui::Sprite(row, "Badge", {width / 2 - 300, 0}, {60, 60}, "badge_vip"))->gameObject->SetActive(false);
        NoTouch(ui::Sprite(row, "Platform", {width / 2 - 230, 0}, {60, 60}, "platform_android"));
        auto* win = ui::Label(row, "Win", {width / 2 - 100, 0}, {180, h}, "", 40, Palette::Gold);
        win->bold = true;
        win->alignment = TextAlign::Right;
        return row;
    };
}

}  // namespace

// Used by both the tournament game screen and the lobby. The size is captured by value, as the
// returned function is kept and called later.
Prefab TournamentLeaderboardPrefab(Vec2 canvasSize) {
    return [canvasSize](GameObject* parent) {
        // The body is 1000 x 1700 on a 1080 x 1920 canvas and 1000 x 1376 on a 2048 x 1536 one.
        // The list takes up the difference in height, while the parts above and below it keep
        // their sizes.
        const Vec2 b{std::min(canvasSize.x - 60, 1000.0f), std::min(canvasSize.y - 160, 1700.0f)};
        auto* popup = Shell(parent, "TournamentLeaderboard", canvasSize, b, "Leaderboard", false);
        auto* board = popup->AddComponent<TournamentLeaderboard>();
        GameObject* body = popup->Child("Image");
        board->title = body->Child("Title")->GetComponent<Text>();
        board->title->fontSize = 48;
        const float top = -b.y / 2;
        board->poolText = ui::Label(body, "Pool", {-b.x / 4, top + 150}, {b.x / 2 - 40, 60}, "Prize Pool: ", 38);
        board->entrantsText = ui::Label(body, "Entrants", {b.x / 4, top + 150}, {b.x / 2 - 40, 60}, "Entrants: ", 38);
        const char* names[] = {"First", "Second", "Third"};
        const char* places[] = {"1st", "2nd", "3rd"};
        // The addresses of the board's fields, in the order of the places, let the loop below fill
        // the three prizes and their boxes.
        Text** prizes[] = {&board->firstPrize, &board->secondPrize, &board->thirdPrize};
        GameObject** holders[] = {&board->firstHolder, &board->secondHolder, &board->thirdHolder};
        for (int i = 0; i < 3; ++i) {
            // With a body 1000 wide the boxes are centred at -312.5, 0 and 312.5 and are about 294
            // wide, which leaves some 18 between them.
            auto* holder = ui::Panel(body, names[i], {(i - 1) * b.x / 3.2f, top + 260}, {b.x / 3.4f, 110},
                                     Palette::PanelLight, 20);
            NoTouch(holder);
            ui::Label(holder, "Place", {0, -28}, {b.x / 3.4f, 44}, places[i], 32, Palette::Gold)->bold = true;
            *prizes[i] = ui::Label(holder, "Amount", {0, 22}, {b.x / 3.4f, 50}, "", 38);
            (*prizes[i])->bold = true;
            *holders[i] = holder;
        }
        auto* view = body->AddChild("List");
        // The list lies between the prize boxes and the buttons. In a body 1700 high it runs from
        // -510 to 680, that is 1190, or seven full rows of 160.
        const float viewTop = top + 340, viewBottom = b.y / 2 - 170;
        view->transform.localPosition = {0, (viewTop + viewBottom) / 2};
        view->transform.size = {b.x - 60, viewBottom - viewTop};
        auto* scroll = view->AddComponent<ScrollRect>();
        auto* content = view->AddChild("Content");
        content->transform.size = view->transform.size;
        auto* grid = content->AddComponent<GridLayout>();
        grid->columns = 1;
        grid->cellSize = {b.x - 60, 150};
        grid->spacing = {0, 10};
        // The scroll view and the board must point at the same object: rows are put under
        // dataParent, and it is the scroll view's content that moves.
        scroll->content = content;
        board->dataParent = content;
        // One cell of 150 plus the spacing of 10 set on the grid above. If either changes, this
        // has to follow, or positions worked out from it drift a little more with each row.
        board->rowHeight = 160;
        board->player = LeaderboardRow(b.x - 60);
        board->iosSprite = "platform_ios";
        board->androidSprite = "platform_android";
        auto* loading = ui::Label(body, "Loading", {0, (viewTop + viewBottom) / 2}, {b.x - 60, 80}, "Loading...", 44);
        board->loading = loading->gameObject;
        loading->gameObject->SetActive(false);
        auto* close =
            ui::MakeButton(body, "Close", {0, b.y / 2 - 90}, {320, 110}, "CLOSE", Palette::Green, "button_green");
        // Called after the "Content" exists, which the pager looks up. The page buttons stand left
        // and right of CLOSE: with a body 1000 wide at -370 and 370, while CLOSE reaches from -160
        // to 160.
        AddPager(view, body, {-b.x / 2 + 130, b.y / 2 - 90}, {b.x / 2 - 130, b.y / 2 - 90});
        close->AddListener([board] { board->OnClickClose(); });
        return popup;
    };
}

namespace {

// ---- the tournament game screen ----------------------------------------------------------------

/// Moves the objects from `first` on (in their order) behind everything else, so an object
/// made later lies below them.
void KeepOnTop(GameObject* canvas, GameObject* first, GameObject* except) {
    // The objects are collected first and moved afterwards, because moving one changes the very
    // list of children being walked.
    std::vector<GameObject*> later;
    bool from = false;
    for (auto& ch : canvas->children()) {
        // With the children A, first, B, except, the ones collected are first and B, and the order
        // becomes A, except, first, B. If `first` is not a child of the canvas, nothing is moved.
        if (ch.get() == first) from = true;
        if (from && ch.get() != except) later.push_back(ch.get());
    }
    for (GameObject* o : later) o->SetAsLastSibling();
}

// Builds the ordinary game screen with TournamentGamePlay as its component, then hides the parts
// that do not belong and puts the tournament's own in their places. Because positions and sizes
// are read from the hidden parts, the same code serves both screen shapes.
void BuildTournamentScreen(GameObject& root, bool tablet) {
    EnsureController(root);
    TournamentGamePlay* tg = nullptr;
    // The callback hands the component out through a reference to the local tg. That works only
    // because it is called before BuildGameScreen returns; the lines below use tg without a check.
    BuildGameScreen(root, tablet, [&tg](GameObject* canvas) {
        tg = canvas->AddComponent<TournamentGamePlay>();
        return tg;
    });
    GameObject* canvas = tg->canvas;
    const Vec2 canvasSize = canvas->transform.size;

    // The jackpot and the level bar have no place here (their components never wake), nor the
    // bet choice: the tournament's name, its turns and its fixed bet take their places.
    if (tg->jackpot) {
        // The box is hidden and not destroyed, since its place and size are still read for the
        // name panel that stands in for it.
        tg->jackpot->SetActive(false);
        auto* name = ui::Panel(canvas, "TournamentName", tg->jackpot->transform.localPosition,
                               tg->jackpot->transform.size, Palette::Purple, 30);
        NoTouch(name)->sprite = "jackpot_box";
        tg->tournamentNameText = ui::Label(name, "Text", {0, 0}, tg->jackpot->transform.size, "", 42, Palette::Gold);
        tg->tournamentNameText->bold = true;
        // The name panel was just added as the last child and would lie over what is drawn later
        // than the jackpot. This lifts the win object and those after it above the panel again.
        if (tg->win) KeepOnTop(canvas, tg->win, name);
    }
    if (GameObject* xp = canvas->Child("XpBar")) {
        xp->SetActive(false);
        // Keeps the place and width of the level bar but sets a height of 56, to hold two labels.
        // Each takes one half: with a width of 800 they are centred at -200 and 200.
        const Vec2 pos = xp->transform.localPosition, size = {xp->transform.size.x, 56};
        auto* turns = ui::Panel(canvas, "Turns", pos, size, Palette::Night, size.y / 2);
        NoTouch(turns);
        ui::Label(turns, "Title", {-size.x / 4, 0}, {size.x / 2, size.y}, "TURNS LEFT", 34, Palette::Gold)->bold = true;
        ui::Label(turns, "Amount", {size.x / 4, 0}, {size.x / 2, size.y}, "", 38)->bold = true;
        // The whole panel is stored, not the number, so the figure has to be reached through its
        // "Amount" child.
        tg->turn = turns;
    }
    if (tg->bet) {
        GameObject* betObj = tg->bet->gameObject;
        betObj->SetActive(false);
        // Put under the bet button's own parent and not under the canvas, because the copied
        // position is relative to that parent.
        auto* fixed = ui::Panel(betObj->parent(), "TournamentBet", betObj->transform.localPosition,
                                betObj->transform.size, Palette::Blue, betObj->transform.size.y * 0.25f);
        NoTouch(fixed)->sprite = "button_blue";
        const Vec2 s = betObj->transform.size;
        ui::Label(fixed, "Text", {0, -s.y * 0.24f}, {s.x, s.y * 0.4f}, "BET", 28);
        tg->betText = ui::Label(fixed, "Amount", {0, s.y * 0.16f}, {s.x - 12, s.y * 0.55f}, "", 40, Palette::Gold);
        tg->betText->bold = true;
        // The button object stays in the scene, switched off; the null says that this screen has
        // no bet choice. Code that runs after this has to check the pointer before using it, and
        // the same goes for maxBet below.
        tg->bet = nullptr;
    }
    if (tg->maxBet) {
        tg->maxBet->gameObject->SetActive(false);
        tg->maxBet = nullptr;
    }
    // The credits box shows the accumulated tournament win; it opens nothing here.
    if (tg->cash) tg->cash->RemoveAllListeners();
    // The way to the normal game where the tournament button was.
    if (GameObject* t = canvas->Child("Tournament")) {
        t->SetActive(false);
        auto* normal =
            ui::Sprite(canvas, "NormalGame", t->transform.localPosition, t->transform.size, "icon_normal_game");
        // A sprite is only a picture, so the Button is added by hand to make it take taps.
        tg->normalGameButton = normal->AddComponent<Button>();
        tg->normalGameButton->AddListener([tg] { tg->OnClickPlayNormalGameplay(); });
    }

    // The message pop-ups take the size of the number-selection pop-up of the same screen, so they
    // match it in both shapes. If that pop-up or its "Image" is absent, 900 x 640 is used.
    const Vec2 body = tg->selectNumbers && tg->selectNumbers->Child("Image")
                          ? tg->selectNumbers->Child("Image")->transform.size
                          : Vec2{900, 640};
    // The no-turns pop-up: the place, the leaderboard and the way back to the lobby.
    auto* noTurns = SceneParts::MessagePopUp(canvas, "NoTurnsPopup", canvasSize, body, "No Turns Left",
                                             "You are currently in # place");
    // The message pop-up comes with one close button. It is moved to the right to make room for
    // the standings button on the left, renamed, and given the way to the menu in addition to what
    // it already does.
    if (GameObject* close = noTurns->Find("Image/Close")) {
        close->transform.localPosition.x = 170;
        if (GameObject* t = close->Child("Text")) t->GetComponent<Text>()->text = "LOBBY";
        close->GetComponent<Button>()->AddListener([tg] { tg->GoToMainMenu(); });
    }
    auto* board = ui::MakeButton(noTurns->Child("Image"), "Leaderboard", {-170, body.y / 2 - 80}, {300, 100},
                                 "STANDINGS", Palette::Blue, "button_blue");
    board->AddListener([tg] { tg->OpenLeaderboard(); });
    tg->noTurnsPopup = noTurns;
    // Kept as a function and run later, so the two sizes are captured by value; references to
    // these locals would dangle by then.
    tg->ErrorPop = [canvasSize, body](GameObject* parent) {
        auto* p = SceneParts::MessagePopUp(parent, "ErrorPop", canvasSize, body, "Tournament");
        // This background takes touches from the moment the pop-up is made, so taps do not reach
        // the game below it.
        p->GetComponent<Image>()->raycastTarget = true;
        return p;
    };
    tg->leaderboard = TournamentLeaderboardPrefab(canvasSize);
}

// ---- the lobby -----------------------------------------------------------------------------------

struct LobbyLayout {
    Vec2 body;
    float rowW, rowH;
};

// Returns a function that makes one empty row of the running list. Only the captions are written
// here; the other texts are blank and are found by their child names when the row is filled.
Prefab TournamentRow(float w, float h) {
    return [w, h](GameObject* parent) {
        auto* row = ui::Panel(parent, "Tournament", {0, 0}, {w, h}, Palette::PanelLight, 24);
        NoTouch(row);
        const float left = -w / 2;
        NoTouch(ui::Sprite(row, "Icon", {left + 80, -10}, {120, 120}, "icon_tournament"));
        const float textX = left + 160;
        // Turns a width into the middle of a box that starts at textX, so that boxes of different
        // widths line up on the left. In a row 980 wide textX is -330, and a box of 440 is centred
        // at -110.
        auto at = [textX](float width) { return textX + width / 2; };
        LeftLabel(row, "Name", {at(440), -h / 2 + 32}, {440, 50}, "", 38, Palette::Gold)->bold = true;
        LeftLabel(row, "Rounds", {at(200), -h / 2 + 78}, {200, 40}, "", 28);
        LeftLabel(row, "PoolCaption", {textX + 250, -h / 2 + 78}, {100, 40}, "POOL", 24, Color::Hex(0xC8D2F0));
        LeftLabel(row, "Pool", {textX + 410, -h / 2 + 78}, {200, 40}, "", 28, Palette::Gold)->bold = true;
        const char* places[] = {"1st", "2nd", "3rd"};
        for (int i = 0; i < 3; ++i) {
            // One step of 150 holds a caption of 50 and an amount of 100. For the first prize the
            // caption covers textX + 16 to 66 and the amount follows up to 166; the caption is a
            // child of the amount, so the two move together.
            auto* prize = LeftLabel(row, "Prize" + std::to_string(i + 1), {at(140) + i * 150.0f + 46, -h / 2 + 120},
                                    {100, 40}, "", 28);
            LeftLabel(prize->gameObject, "Caption", {-75, 0}, {50, 40}, places[i], 22, Palette::Gold);
        }
        LeftLabel(row, "Spots", {at(200), h / 2 - 26}, {200, 36}, "", 24, Color::Hex(0xC8D2F0));
        LeftLabel(row, "Remain", {at(200) + 170, h / 2 - 26}, {160, 36}, "", 24, Color::Hex(0xC8D2F0));
        // The timer sits on the row itself and writes to the two labels given here, so a row's
        // countdown goes away with the row.
        auto* timer = row->AddComponent<TournamentTimer>();
        timer->tournamentTime = ui::Label(row, "Timer", {w / 2 - 140, -h / 2 + 30}, {260, 40}, "", 26, Palette::White);
        timer->endsAt = ui::Label(row, "EndsAt", {w / 2 - 140, -h / 2 + 64}, {260, 34}, "", 22, Color::Hex(0xC8D2F0));
        // The button's own text stays empty, because the two labels below split it into a line for
        // the cost and a smaller one under it.
        auto* button = ui::MakeButton(row, "Button", {w / 2 - 140, 30}, {240, 96}, "", Palette::Green, "button_green");
        ui::Label(button->gameObject, "Cost", {0, -16}, {230, 50}, "", 36)->bold = true;
        ui::Label(button->gameObject, "Entry", {0, 26}, {230, 36}, "", 24, Palette::Gold);
        return row;
    };
}

// The finished tournaments have their own row, with the rank and the win in place of the timer and
// the entry button. As there, the blank texts are filled through the child names.
Prefab HistoryRow(float w, float h) {
    return [w, h](GameObject* parent) {
        auto* row = ui::Panel(parent, "History", {0, 0}, {w, h}, Palette::PanelLight, 24);
        // The whole row is the button here. Its background must therefore go on taking touches,
        // which is why it does not go through NoTouch as the row of the running list does.
        row->AddComponent<Button>();
        const float left = -w / 2;
        NoTouch(ui::Sprite(row, "Icon", {left + 80, 0}, {120, 120}, "icon_tournament"));
        const float textX = left + 160;
        LeftLabel(row, "Name", {textX + 220, -h / 2 + 36}, {440, 50}, "", 38, Palette::Gold)->bold = true;
        LeftLabel(row, "Rounds", {textX + 100, -h / 2 + 84}, {200, 40}, "", 28);
        LeftLabel(row, "Pool", {textX + 320, -h / 2 + 84}, {200, 40}, "", 28, Palette::Gold);
        const char* places[] = {"1st", "2nd", "3rd"};
        for (int i = 0; i < 3; ++i) {
            // Measured up from the lower edge, while the name and rounds are measured down from
            // the upper one, so a change of row height moves the two groups apart or together.
            auto* prize = LeftLabel(row, "Prize" + std::to_string(i + 1), {textX + 116 + i * 150.0f, h / 2 - 36},
                                    {100, 40}, "", 28);
            LeftLabel(prize->gameObject, "Caption", {-75, 0}, {50, 40}, places[i], 22, Palette::Gold);
        }
        ui::Label(row, "RankCaption", {w / 2 - 120, -h / 2 + 34}, {200, 36}, "RANK", 26, Color::Hex(0xC8D2F0));
        ui::Label(row, "Rank", {w / 2 - 120, -8}, {200, 70}, "", 56, Palette::Gold)->bold = true;
        ui::Label(row, "Win", {w / 2 - 120, h / 2 - 32}, {220, 40}, "", 30)->bold = true;
        return row;
    };
}

/// A list area of the lobby: a scrolling "List" with its "Content", a loading line and an
/// empty-list notice.
GameObject* ListArea(GameObject* parent, const std::string& name, Vec2 pos, Vec2 size, float rowW, float rowH,
                     const std::string& emptyName, const std::string& emptyText, GameObject** content,
                     GameObject** loading) {
    // Builds one list and returns its outer object, for switching between the tabs. The object
    // that takes the rows and the loading line go back through the two pointers, which must not be
    // null.
    auto* area = parent->AddChild(name);
    area->transform.localPosition = pos;
    area->transform.size = size;
    // A one-line header above the list.
    ui::Label(area, "Header", {0, -size.y / 2 + 22}, {size.x, 44}, "Play every turn, the best totals share the pool",
              30, Color::Hex(0xC8D2F0));
    auto* view = area->AddChild("List");
    // Room for the header above and the page buttons below.
    view->transform.localPosition = {0, -15};
    // For an area of height H the view runs from 60 below the top edge to 90 above the bottom one.
    // The header ends at 44 and the page buttons are 84 high, so neither is covered by rows.
    view->transform.size = {size.x, size.y - 150};
    auto* scroll = view->AddComponent<ScrollRect>();
    auto* c = view->AddChild("Content");
    c->transform.size = size;
    auto* grid = c->AddComponent<GridLayout>();
    grid->columns = 1;
    grid->cellSize = {rowW, rowH};
    grid->spacing = {0, 14};
    scroll->content = c;
    *content = c;
    AddPager(view, area, {-80, size.y / 2 - 42}, {80, size.y / 2 - 42});
    // The notice and the loading line share one place and both start hidden, so no more than one
    // should be shown at a time. The notice is not handed back: it is reached by the name passed
    // in.
    auto* empty = ui::Label(area, emptyName, {0, -size.y / 4}, {size.x - 40, 120}, emptyText, 40);
    empty->gameObject->SetActive(false);
    auto* load = ui::Label(area, "Loading", {0, -size.y / 4}, {size.x - 40, 80}, "Loading...", 44);
    load->gameObject->SetActive(false);
    *loading = load->gameObject;
    return area;
}

// Builds the lobby with its two lists and three overlays, and fills the fields of LoadTournaments
// on the way. showError and openStore are left unset here; the caller has to supply them before
// the lobby is used.
GameObject* BuildLobby(GameObject* canvas, Vec2 canvasSize) {
    const Vec2 b{std::min(canvasSize.x - 40, 1040.0f), std::min(canvasSize.y - 120, 1780.0f)};
    const float rowW = b.x - 60, rowH = 230;
    auto* panel = ui::Panel(canvas, "TournamentLobby", {0, 0}, canvasSize, Palette::Dim);
    auto* lobby = panel->AddComponent<LoadTournaments>();
    // The row of 230 plus the spacing of 14 that ListArea sets on its grid, so 244. A change of
    // that spacing has to be repeated here.
    lobby->rowHeight = rowH + 14;
    auto* body = ui::Panel(panel, "Image", {0, 0}, b, Palette::Panel, 36);
    body->GetComponent<Image>()->sprite = "panel";
    const float top = -b.y / 2;
    ui::Label(body, "Title", {0, top + 70}, {b.x - 240, 90}, "TOURNAMENTS", 60, Palette::Gold)->bold = true;
    auto* close = ui::MakeButton(body, "Close", {b.x / 2 - 80, top + 70}, {100, 100}, "X", Palette::Red, "button_red");
    close->AddListener([lobby] { lobby->OnClickClose(); });
    auto* runningTab = ui::MakeButton(body, "TournamentsTab", {-b.x / 4, top + 180}, {b.x / 2 - 60, 100}, "RUNNING",
                                      Palette::Blue, "button_blue");
    auto* historyTab = ui::MakeButton(body, "HistoryTab", {b.x / 4, top + 180}, {b.x / 2 - 60, 100}, "FINISHED",
                                      Palette::Purple, "button_purple");
    // The click is played here because this tab calls ShowTournaments directly; the sound manager
    // may be absent, so it is checked first.
    runningTab->AddListener([lobby] {
        if (SoundManager::Instance) SoundManager::Instance->PlayClickSound();
        lobby->ShowTournaments();
    });
    historyTab->AddListener([lobby] { lobby->ShowHistory(); });

    // The area starts 260 below the body's top edge, 30 under the tabs, and ends 40 above the
    // lower edge. On a 1080 x 1920 canvas the body is 1040 x 1780, which gives an area of 1000 x
    // 1480 centred at y 110.
    const Vec2 areaSize{b.x - 40, b.y - 300};
    const Vec2 areaPos{0, top + 260 + areaSize.y / 2};
    GameObject* content = nullptr;
    GameObject* loading = nullptr;
    auto* running = ListArea(body, "Tournaments", areaPos, areaSize, rowW, rowH, "NoTournaments",
                             "No tournament is running right now. Come back soon!", &content, &loading);
    lobby->tournamentPanel = running;
    // The same two locals serve both lists, so they have to be stored before the second ListArea
    // call overwrites them.
    lobby->tournamentParent = content;
    lobby->loadingPanel = loading;
    lobby->tournaments = TournamentRow(rowW, rowH);
    // Finished rows are 40 lower than running ones, 190. The height given to the list and the one
    // given to HistoryRow below have to agree, or the rows would not fit their cells.
    auto* history = ListArea(body, "History", areaPos, areaSize, rowW, rowH - 40, "NoHistory",
                             "You have not finished a tournament yet.", &content, &loading);
    lobby->historyPanel = history;
    lobby->historyParent = content;
    lobby->loadingHistory = loading;
    lobby->tourHistory = HistoryRow(rowW, rowH - 40);
    // Both lists lie in the same place. Hiding this one makes the running tournaments the first
    // thing seen.
    history->SetActive(false);
    // The board is put under the canvas and not under the lobby, so hiding the lobby does not hide
    // an open board.
    lobby->leaderboardParent = canvas;
    lobby->leaderboardPrefab = TournamentLeaderboardPrefab(canvasSize);

    // The rules, on the first opening.
    auto* rules = Shell(panel, "Rules", canvasSize, {b.x - 80, 1000}, "How Tournaments Work");
    ui::Label(rules->Child("Image"), "Message", {0, -20}, {b.x - 180, 640},
              "Enter a running tournament (some are free, some take an entry fee from your credits).\n\n"
              "Every entrant plays the same number of turns at the same bet. Your wins add up, and "
              "the best totals when the tournament ends share the prize pool.\n\n"
              "Your turns cost no credits, and you can leave and continue until the tournament ends.",
              38);
    // The 500 is half of the body height of 1000 passed to Shell above; the two have to be changed
    // together to keep the button 90 from the lower edge.
    auto* gotIt = ui::MakeButton(rules->Child("Image"), "Close", {0, 500 - 90}, {320, 110}, "GOT IT", Palette::Green,
                                 "button_green");
    gotIt->AddListener([lobby] { lobby->OnClickCloseFirstTimePopup(); });
    lobby->firstTimePopUp = rules;

    // The entry confirmation.
    auto* sure = Shell(panel, "AreYouSure", canvasSize, {b.x - 80, 700}, "Enter Tournament");
    GameObject* sb = sure->Child("Image");
    // The name, the balance and the fee on the Yes button are blanks to be filled for the chosen
    // tournament before the question is shown.
    ui::Label(sb, "Name", {0, -150}, {b.x - 180, 70}, "", 48, Palette::White)->bold = true;
    ui::Label(sb, "Balance", {0, -40}, {b.x - 180, 60}, "", 40);
    auto* yes = ui::MakeButton(sb, "Yes", {-190, 230}, {340, 120}, "Enter: 0", Palette::Green, "button_green");
    auto* no = ui::MakeButton(sb, "No", {190, 230}, {340, 120}, "NO", Palette::Red, "button_red");
    yes->AddListener([lobby] { lobby->OnClickAreYouSureYes(); });
    no->AddListener([lobby] { lobby->OnClickAreYouSureNo(); });
    lobby->AreYouSure = sure;

    // Blocks every touch while an entry is on its way.
    auto* layover = ui::Panel(panel, "Layover", {0, 0}, canvasSize, Color::Hex(0x000000, 0.35f));
    ui::Label(layover, "Text", {0, 0}, {canvasSize.x, 100}, "Entering...", 48);
    // Unlike the pop-ups, this panel keeps its touches, which is how it blocks. It is the last
    // child added to the lobby, so it also lies over the rules and the confirmation.
    layover->SetActive(false);
    lobby->layover = layover;

    // The lobby is handed back hidden, and opening it is left to the caller's screen.
    panel->SetActive(false);

    return panel;
}

/// Plain stand-ins for the main menu's error pop-up and credits panel, over the lobby.
void StandInPopUps(GameObject* canvas, Vec2 canvasSize, LoadTournaments* lobby) {
    auto* error = SceneParts::MessagePopUp(canvas, "TournamentError", canvasSize, {900, 640}, "Tournament");
    // One pop-up is made up front and used again for each error: the new text replaces the last
    // one. Without a "Message" child it would still open, with its text unchanged.
    lobby->showError = [error](const std::string& text) {
        PopUp::Open(error, 1.0f);
        if (GameObject* m = error->Find("Image/Message")) m->GetComponent<Text>()->text = text;
    };
    auto* store = SceneParts::MessagePopUp(canvas, "NoCredits", canvasSize, {900, 640}, "Credits",
                                           "You need more credits for this tournament's entry fee.");
    lobby->openStore = [store] { PopUp::Open(store, 1.0f); };
}

// Returns a function that makes the pop-up for one finished tournament. The name, rank and prize
// are blank, and the CLAIM button has no listener yet: the code that calls this has to fill the
// texts and wire the button.
Prefab ResultPopUp(Vec2 canvasSize) {
    return [canvasSize](GameObject* parent) {
        // At most 860 wide, and 60 clear of the canvas on each side when that is narrower than
        // 980. The height is fixed at 760, which the offsets below rely on.
        const Vec2 b{std::min(canvasSize.x - 120, 860.0f), 760};
        auto* popup = ui::Panel(parent, "TournamentResult", {0, 0}, canvasSize, Palette::Dim);
        auto* body = ui::Panel(popup, "Image", {0, 0}, b, Palette::Panel, 36);
        body->GetComponent<Image>()->sprite = "panel";
        ui::Label(body, "Title", {0, -b.y / 2 + 70}, {b.x - 60, 90}, "Tournament Result", 56, Palette::Gold)->bold =
            true;
        ui::Label(body, "Name", {0, -190}, {b.x - 80, 70}, "", 46)->bold = true;
        ui::Label(body, "Rank", {0, -100}, {b.x - 80, 70}, "", 44, Palette::Gold);
        NoTouch(ui::Sprite(body, "Coin", {0, 20}, {130, 130}, "coin"));
        ui::Label(body, "Prize", {0, 140}, {b.x - 80, 70}, "", 48)->bold = true;
        ui::MakeButton(body, "Button", {0, b.y / 2 - 90}, {340, 120}, "CLAIM", Palette::Green, "button_green");
        return popup;
    };
}

}  // namespace

// Adds the lobby to the canvas and the reward component to the scene root, then connects both to
// the menu. It returns the hidden lobby panel; the menu may be null, in which case the lobby gets
// pop-ups of its own.
GameObject* AddTournamentMenuParts(GameObject& root, GameObject* canvas, Vec2 canvasSize, MainMenu* menu) {
    EnsureController(root);
    GameObject* panel = BuildLobby(canvas, canvasSize);
    auto* lobby = panel->GetComponent<LoadTournaments>();
    auto* rewards = root.AddChild("GiveTournamentReward")->AddComponent<GiveTournamentReward>();
    rewards->canvas = canvas;
    rewards->collectReawrd = ResultPopUp(canvasSize);
    if (menu) {
        // The menu is made with its scene and outlives every call from its lobby and results.
        lobby->showError = [menu](const std::string& text) { menu->ShowErrorPopupThroughJson(text); };
        lobby->openStore = [menu] { menu->OpenStore(); };
        // Set only when there is a menu. Without one, payCredits keeps whatever
        // GiveTournamentReward starts with.
        rewards->payCredits = [menu](double amount) { menu->UpdateCoin(amount); };
    } else {
        StandInPopUps(canvas, canvasSize, lobby);
    }
    // Has to come after the branch above, since both of its sides set showError. Copied any
    // earlier, the rewards would not get the handler chosen there.
    rewards->showError = lobby->showError;
    return panel;
}

// Both names lead to the same builder and differ only in the tablet flag. Registering stores the
// functions; a screen is built when the engine runs one with a scene root.
void RegisterTournamentScenes() {
    Engine::RegisterScene("TournamentGamePlay", [](GameObject& root) { BuildTournamentScreen(root, false); });
    Engine::RegisterScene("TournamentGamePlay_Ipad", [](GameObject& root) { BuildTournamentScreen(root, true); });
}
