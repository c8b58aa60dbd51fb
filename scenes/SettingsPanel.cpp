// The settings side panel of the game screens: it slides in from the right over a dim
// background, with the six switches, the shortcuts, the links and the account button, and
// its three questions.
#include <string>

#include "Scenes.h"
#include "ShellPanels.h"
#include "shell/PopUp.h"
#include "services/SoundManager.h"
#include "shell/Settings.h"

namespace {

/// Sizes of the side panel, per screen shape.
struct SettingsLayout {
    float width;
    // The row and button heights are steps from one line to the next, not drawn sizes: a switch
    // row is drawn 12 shorter and a button 14 shorter, and that difference is the space between
    // neighbours.
    float header, rowHeight, buttonHeight, gap;
    float font, titleFont;
    Vec2 switchSize;
    Vec2 questionBody;
};
// With the phone values the contents end 1486 below the top edge, and with the tablet values 1188
// below. A larger height here, or another switch, has to be checked against the canvas height, as
// nothing in this panel scrolls.
const SettingsLayout kPhone{780, 150, 112, 112, 24, 42, 64, {150, 75}, {820, 560}};
const SettingsLayout kTablet{720, 120, 88, 92, 18, 36, 56, {130, 65}, {820, 520}};

// Stops the object's Image from taking touches. Returns null when there is no Image, so a caller
// may use the result unchecked only on an object made with one.
Image* NoTouch(GameObject* o) {
    auto* img = o->GetComponent<Image>();
    if (img) img->raycastTarget = false;
    return img;
}

/// A row with its caption on the left and a switch (a button with a "State" image) on the right.
GameObject* SwitchRow(GameObject* parent, const std::string& name, const std::string& caption, float y,
                      const SettingsLayout& L, std::function<void()> onTap) {
    const float w = L.width - 60;
    auto* row = ui::Panel(parent, name + "Row", {0, y}, {w, L.rowHeight - 12}, Palette::PanelLight, 20);
    NoTouch(row);
    // The caption fills what the switch leaves. On the phone the row is 720 wide: the caption runs
    // from -350 to 160 and the switch from 190 to 340, so a long caption has 510 to fit in.
    auto* c = ui::Label(row, "Caption", {-L.switchSize.x / 2 - 20, 0}, {w - L.switchSize.x - 60, L.rowHeight - 12},
                        caption, L.font);
    c->alignment = TextAlign::Left;
    auto* sw = ui::MakeButton(row, name, {w / 2 - 20 - L.switchSize.x / 2, 0}, L.switchSize, "", Palette::PanelLight);
    if (auto* img = sw->gameObject->GetComponent<Image>()) img->color.a = 0;  // the State image is the look
    // The button's own label is empty here and is switched off, so that the State image is the one
    // thing seen on it.
    if (GameObject* label = sw->gameObject->Child("Text")) label->SetActive(false);
    // The image covers the whole button, so it must let touches through to it. It starts as
    // "switch_off" whatever the player has chosen; the real state has to be set later through the
    // returned object.
    NoTouch(ui::Sprite(sw->gameObject, "State", {0, 0}, L.switchSize, "switch_off"));
    sw->AddListener(std::move(onTap));
    // Returns the switch button and not the row, as this is the object that BuildSettings stores
    // in the Settings fields.
    return sw->gameObject;
}

/// A question pop-up over the panel: a title, a message and two answers.
GameObject* Question(GameObject* parent, const std::string& name, Vec2 canvasSize, const SettingsLayout& L,
                     const std::string& title, const std::string& message, const std::string& noLabel,
                     std::function<void()> onYes, std::function<void()> onNo) {
    auto* popup = ui::Panel(parent, name, {0, 0}, canvasSize, Palette::Dim);
    NoTouch(popup);  // takes touches once opened for a second
    popup->AddComponent<PopUp>();
    const Vec2 b = L.questionBody;
    auto* body = ui::Panel(popup, "Image", {0, 0}, b, Palette::Panel, 36);
    body->GetComponent<Image>()->sprite = "panel";
    ui::Label(body, "Title", {0, -b.y / 2 + 70}, {b.x - 60, 90}, title, 54, Palette::Gold)->bold = true;
    ui::Label(body, "Message", {0, -20}, {b.x - 90, b.y - 320}, message, 40);
    // Measured from the middle of the body. For the phone's 820 x 560 the buttons are centred at y
    // 195, below a message that ends at 100; 170 to either side leaves 40 between two buttons 300
    // wide.
    const float y = b.y / 2 - 85, dx = 170;
    // Nothing here closes the pop-up on an answer: that is left to the two callbacks.
    ui::MakeButton(body, "Yes", {-dx, y}, {300, 100}, "YES", Palette::Green, "button_green")->AddListener(onYes);
    ui::MakeButton(body, "No", {dx, y}, {300, 100}, noLabel, Palette::Red, "button_red")->AddListener(onNo);
    popup->SetActive(false);
    return popup;
}

/// "How to play": the rules of the game on one short page over the panel, with a close button.
GameObject* HowToPlay(GameObject* parent, Vec2 canvasSize, bool tablet) {
    auto* popup = ui::Panel(parent, "HowToPlay", {0, 0}, canvasSize, Palette::Dim);
    NoTouch(popup);  // takes touches once opened for a second
    auto* pop = popup->AddComponent<PopUp>();
    const Vec2 b = tablet ? Vec2{1300, 1180} : Vec2{980, 1500};
    auto* body = ui::Panel(popup, "Image", {0, 0}, b, Palette::Panel, 36);
    body->GetComponent<Image>()->sprite = "panel";
    ui::Label(body, "Title", {0, -b.y / 2 + 80}, {b.x - 60, 100}, "How to Play", 60, Palette::Gold)->bold = true;
    struct Step {
        const char* heading;
        const char* text;
    };
    // The row height below divides by a fixed 5, the number of these entries. A sixth entry needs
    // that divisor changed too, or the last row runs down into the CLOSE button.
    const Step steps[] = {
        {"Spots", "Pick 4 to 10 numbers from 1 to 80 on the board, or tap QUICK PICK. ERASE clears them."},
        {"Bet", "Tap BET to choose what one game costs; MAX BET takes the largest bet your credits allow."},
        {"Draw", "Tap START: 20 of the 80 numbers are drawn. Every drawn number you picked is a hit."},
        {"Paytable",
         "It shows what each number of hits pays for your spots and bet. 9 or 10 hits also win the "
         "jackpot."},
        {"Auto play", "Hold START for two seconds to play game after game; tap STOP to end."},
    };
    // The steps share the space between title and button. On the phone (980 x 1500) it runs from
    // -580 to 580, so a row is 232 high and the text column 630 wide; on the tablet (1300 x 1180)
    // it is 168 and 900.
    const float top = -b.y / 2 + 170, bottom = b.y / 2 - 170;
    const float rowH = (bottom - top) / 5, headW = tablet ? 280 : 230, textW = b.x - 100 - headW - 20;
    const float left = -(b.x - 100) / 2;
    int i = 0;
    for (const Step& st : steps) {
        // The middle of row i, counted from 0: on the phone the first is at -464 and the last at
        // 464. It has to be worked out before the next line raises i, which then numbers the
        // objects from 1.
        const float y = top + rowH * (static_cast<float>(i) + 0.5f);
        const std::string n = std::to_string(++i);
        auto* h =
            ui::Label(body, "Heading" + n, {left + headW / 2, y}, {headW, rowH - 10}, st.heading, 42, Palette::Gold);
        h->bold = true;
        h->alignment = TextAlign::Left;
        auto* t = ui::Label(body, "Text" + n, {left + headW + 20 + textW / 2, y}, {textW, rowH - 10}, st.text, 36);
        t->alignment = TextAlign::Left;
    }
    auto* close = ui::MakeButton(body, "Close", {0, b.y / 2 - 85}, {300, 100}, "CLOSE", Palette::Green, "button_green");
    close->AddListener([pop] { pop->ClosePopUp(); });
    popup->SetActive(false);
    return popup;
}

}  // namespace

namespace ShellPanels {

// Works from top to bottom with a running y, and hands each part the Settings object needs to its
// fields on the way. The button handlers keep the raw pointer s, so they count on that component
// living as long as the buttons below it.
Settings* BuildSettings(GameObject* canvas, Vec2 canvasSize, GamePlay* gamePlay) {
    // A canvas wider than it is high gets the tablet layout; a square one counts as a phone.
    const bool tablet = canvasSize.x > canvasSize.y;
    const SettingsLayout& L = tablet ? kTablet : kPhone;
    auto* root = ui::Panel(canvas, "SettingPanel", {0, 0}, canvasSize, Palette::Dim);
    NoTouch(root);  // the background catches touches from 2 s after opening
    auto* s = root->AddComponent<Settings>();
    s->gamePlay = gamePlay;
    // This stores the function that makes the statistics panel. The panel itself does not exist
    // until that function is called with a parent.
    s->statsPop = StatsTemplate(canvasSize);

    auto* side = ui::Panel(root, "SidePopUp", {0, 0}, {L.width, canvasSize.y}, Palette::Panel, 0);
    side->GetComponent<Image>()->sprite = "panel";
    side->AddComponent<Animator>();
    s->sidePopUp = side;
    // Both places have the panel flush with the right edge, once inside and once outside. On a
    // canvas 1080 wide the phone panel of 780 is centred at 150 when shown and at 930 when hidden,
    // where its left edge is exactly at the canvas edge, 540.
    s->shownPosition = {canvasSize.x / 2 - L.width / 2, 0};
    s->hiddenPosition = {canvasSize.x / 2 + L.width / 2, 0};
    side->transform.localPosition = s->hiddenPosition;

    const float top = -canvasSize.y / 2, w = L.width - 60;
    float y = top + L.header / 2 + 10;
    // The title is moved left and narrowed to keep clear of the X: on the phone it ends at 230 and
    // the button starts at 240.
    ui::Label(side, "Title", {-60, y}, {w - 140, L.header - 20}, "Settings", L.titleFont, Palette::Gold)->bold = true;
    ui::MakeButton(side, "Menu", {w / 2 - 60, y}, {120, 100}, "X", Palette::Red, "button_red")->AddListener([s] {
        s->Menu();
    });

    // From here y is the middle of the next switch row. After the loop it is half a row below the
    // last one, and the buttons then use it as their top edge, so on the phone the space between
    // the two groups is 56 + 24.
    y = top + L.header + L.rowHeight / 2;
    // Pointers to members let one loop make the switches, store them and wire them. A new switch
    // is one more entry, with its field and handler in Settings.
    struct SwitchDef {
        const char* name;
        const char* caption;
        GameObject* Settings::*field;
        void (Settings::*handler)();
    };
    const SwitchDef switches[] = {
        {"Sound", "Sound", &Settings::soundObj, &Settings::ToggleSound},
        {"Music", "Music", &Settings::musicObj, &Settings::ToggleMusic},
        {"Vibration", "Vibration", &Settings::vibrationObj, &Settings::ToggleVibraion},
        {"Ambient", "Ambient Music", &Settings::ambientObj, &Settings::ToggleAmbient},
        {"WinPopUp", "Win Pop-up in Auto Play", &Settings::winPopObject, &Settings::ToggleWinPopOnAuto},
        {"BonusGames", "Bonus Games", &Settings::miniGameObj, &Settings::ToggleMiniGame},
    };
    for (const SwitchDef& d : switches) {
        // The handler is copied out of the table because the table is a local that is gone when
        // the player taps; capturing d by reference would leave the listener with a dangling one.
        auto handler = d.handler;
        s->*(d.field) = SwitchRow(side, d.name, d.caption, y, L, [s, handler] { (s->*handler)(); });
        y += L.rowHeight;
    }

    // Shortcuts and links: two buttons a row.
    struct ButtonDef {
        const char* name;
        const char* label;
        Color color;
        const char* sprite;
        void (Settings::*handler)();
    };
    // The order here is the order on screen, filled left to right. Seven entries leave the right
    // half of the fourth row free for the rules button.
    const ButtonDef buttons[] = {
        {"Stats", "STATISTICS", Palette::Blue, "button_blue", &Settings::OnClickStats},
        {"History", "HISTORY", Palette::Blue, "button_blue", &Settings::History},
        {"Help", "SPEED & AUTO", Palette::Blue, "button_blue", &Settings::OnClickHelp},
        {"Home", "MAIN MENU", Palette::Blue, "button_blue", &Settings::Home},
        {"ContactUs", "CONTACT US", Palette::Purple, "button_purple", &Settings::ContactUs},
        {"RateUs", "RATE US", Palette::Purple, "button_purple", &Settings::RateUs},
        {"MoreApps", "MORE GAMES", Palette::Purple, "button_purple", &Settings::MoreApps},
    };
    y += L.gap;
    // Two columns with one gap between them: on the phone 348 wide each, centred at -186 and 186.
    const float bw = (w - L.gap) / 2;
    int column = 0;
    for (const ButtonDef& d : buttons) {
        const float x = column == 0 ? -(bw + L.gap) / 2 : (bw + L.gap) / 2;
        auto handler = d.handler;
        auto* b = ui::MakeButton(side, d.name, {x, y + L.buttonHeight / 2}, {bw, L.buttonHeight - 14}, d.label, d.color,
                                 d.sprite);
        b->AddListener([s, handler] { (s->*handler)(); });
        if (GameObject* t = b->gameObject->Child("Text")) t->GetComponent<Text>()->fontSize = L.font - 4;
        // y moves down only once the right-hand place is filled, so two buttons share one y.
        if (++column == 2) {
            column = 0;
            y += L.buttonHeight;
        }
    }
    // The rules, in the free place beside the last link.
    GameObject* rules = HowToPlay(root, canvasSize, tablet);
    {
        // The same column rule as in the loop, so the button follows the table: with seven entries
        // it lands on the right, with eight it would start a new row.
        const float x = column == 0 ? -(bw + L.gap) / 2 : (bw + L.gap) / 2;
        auto* b = ui::MakeButton(side, "HowToPlay", {x, y + L.buttonHeight / 2}, {bw, L.buttonHeight - 14},
                                 "HOW TO PLAY", Palette::Green, "button_green");
        // No Settings method stands behind this button, so it plays the click itself, if there is
        // a sound manager. The questions are made later under the same root and would lie above
        // the rules, hence the move to the last place before opening.
        b->AddListener([rules] {
            if (SoundManager::Instance) SoundManager::Instance->PlayClickSound();
            rules->SetAsLastSibling();
            PopUp::Open(rules);
        });
        if (GameObject* t = b->gameObject->Child("Text")) t->GetComponent<Text>()->fontSize = L.font - 4;
        if (++column == 2) {
            column = 0;
            y += L.buttonHeight;
        }
    }
    // Steps past a row that is only half filled. With the present eight buttons the column is back
    // at 0 and nothing is added; with an odd number the account button would otherwise cover the
    // last one.
    if (column != 0) y += L.buttonHeight;

    // The account: sign in for guests, sign out for everybody else.
    y += L.gap;
    const Vec2 accountSize{w * 0.7f, L.buttonHeight};
    // Sign in and sign out take the same place, and neither is hidden here. Both objects are
    // handed to Settings so that one can be shown at a time.
    auto* login = ui::MakeButton(side, "Login", {0, y + L.buttonHeight / 2}, accountSize, "SIGN IN", Palette::Green,
                                 "button_green");
    login->AddListener([s] { s->OnClickLogin(); });
    auto* logout = ui::MakeButton(side, "Logout", {0, y + L.buttonHeight / 2}, accountSize, "SIGN OUT", Palette::Red,
                                  "button_red");
    logout->AddListener([s] { s->OnClickLogout(); });
    s->loginObj = login->gameObject;
    s->logoutObj = logout->gameObject;

    // The questions hang under the root and not under the side panel, so they cover the whole
    // canvas and do not move with the slide.
    s->showWinOnAutoPop = Question(
        root, "ShowWinOnAutoPopUp", canvasSize, L, "Win Pop-up",
        "Stop showing the win pop-up during auto play?\nWins are then paid without a pause.", "NO",
        [s] { s->OnClickYesToDisableWinPop(); }, [s] { s->OnClickNoToDisableWinPop(); });
    s->enableMiniGame = Question(
        root, "EnableMiniGamePopUp", canvasSize, L, "Bonus Games",
        "Bonus games are offered in the win pop-up, so it is shown during auto play too.\nTurn both on?", "CANCEL",
        [s] { s->OnClickEnableMiniGameYes(); }, [s] { s->OnClickEnableMiniGameCancel(); });
    s->disableMiniGame = Question(
        root, "DisableMiniGamePopUp", canvasSize, L, "Bonus Games",
        "Turn the bonus games off?\nWins will no longer offer a Double.", "CANCEL",
        [s] { s->OnClikDisableMiniGamePopYes(); }, [s] { s->OnClickDisableMiniGameCancel(); });
    // Switched off last, with the parts in place and the fields filled, so whoever opens the panel
    // finds it complete.
    root->SetActive(false);
    return s;
}

}  // namespace ShellPanels
