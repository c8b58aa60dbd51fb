// Scene content of the auto-play options: the button that opens them and their pop-up.
#include "AutoPlayPanel.h"

#include <string>

#include "Scenes.h"
#include "game/AutoPlayOptions.h"
#include "game/GamePlay.h"
#include "shell/PopUp.h"

namespace {

// Sizes for one screen shape. Apart from the opening button, positions in the pop-up are worked
// out from the body's size and rowGap.
struct AutoPlayLayout {
    Vec2 canvas;
    Vec2 button, buttonSize;  ///< canvas coordinates (top-left origin)
    float buttonFont;
    Vec2 body;
    // rowGap is the distance from one caption to the next, not the free space between rows.
    float rowGap, captionFont, valueFont;
    Vec2 choice, wideChoice, stepper, value;
};

const AutoPlayLayout kPhone{
    {1080, 1920}, {925, 1600}, {270, 76}, 30, {960, 1120}, 190, 36, 44, {140, 100}, {260, 100}, {110, 100}, {360, 100},
};

const AutoPlayLayout kTablet{
    {2048, 1536}, {1650, 1175}, {300, 90},  32,         {1100, 1120}, 180,
    36,           44,           {150, 100}, {280, 100}, {110, 100},   {380, 100},
};

}  // namespace

// Builds the pop-up first and the button that opens it last. Without a canvas, or without a
// GamePlay on it, nothing at all is added.
void BuildAutoPlayOptions(GameObject& root, bool tablet) {
    const AutoPlayLayout& L = tablet ? kTablet : kPhone;
    GameObject* canvas = root.Child("Canvas");
    if (!canvas) return;
    if (!canvas->GetComponent<GamePlay>()) return;
    CanvasSpace cs{L.canvas};

    // The pop-up: a dim background that takes touches a second after opening, and its body.
    auto* popup = ui::Panel(canvas, "AutoPlayOptions", {0, 0}, L.canvas, Palette::Dim);
    popup->GetComponent<Image>()->raycastTarget = false;
    popup->AddComponent<PopUp>();
    auto* options = popup->AddComponent<AutoPlayOptions>();
    const Vec2 b = L.body;
    auto* body = ui::Panel(popup, "Image", {0, 0}, b, Palette::Panel, 36);
    body->GetComponent<Image>()->sprite = "panel";
    body->GetComponent<Image>()->raycastTarget = true;  // taps on the body do not close anything
    ui::Label(body, "Title", {0, -b.y / 2 + 70}, {b.x - 60, 90}, "Auto Play", 60, Palette::Gold)->bold = true;

    // Running height of the next element, shared by the two helpers below through capture by
    // reference; the order of the calls is therefore the order on the screen.
    float y = -b.y / 2 + 170;
    auto caption = [&](const char* name, const std::string& text) {
        ui::Label(body, name, {0, y}, {b.x - 60, 50}, text, L.captionFont, Palette::White);
        // Moves from the caption to the middle of its controls. Each section later adds rowGap -
        // 80, so both steps together make one rowGap: phone captions lie at -390, -200, -10 and
        // 180.
        y += 80;
    };

    // Number of games.
    caption("GamesCaption", "Number of games");
    {
        const char* labels[5] = {"10", "25", "50", "100", "UNTIL STOPPED"};
        const float gap = 16;
        // The whole row is centred. On the phone 4 x 140 + 260 + 4 x 16 = 884, so it starts at
        // -442 and leaves 38 on either side of the 960 wide body.
        const float total = 4 * L.choice.x + L.wideChoice.x + 4 * gap;
        float x = -total / 2;
        for (int i = 0; i < 5; ++i) {
            const Vec2 size = i < 4 ? L.choice : L.wideChoice;
            // x marks the left edge, while a button is placed by its centre, hence the half width.
            auto* btn = ui::MakeButton(body, std::string("Games") + (i < 4 ? labels[i] : "Unlimited"),
                                       {x + size.x / 2, y}, size, labels[i], Palette::Blue, "button_blue");
            // The last label is far longer than the numbers and needs a smaller font to fit its
            // button.
            if (i == 4)
                if (auto* t = btn->gameObject->Find("Text")) t->GetComponent<Text>()->fontSize = 28;
            // The index is copied into the listener; a reference would dangle once the loop is
            // over. It is also the slot in gameButtons, so labels, slots and ChooseGames must keep
            // the same order.
            btn->AddListener([options, i] { options->ChooseGames(i); });
            options->gameButtons[static_cast<size_t>(i)] = btn;
            x += size.x + gap;
        }
    }
    y += L.rowGap - 80;

    // An amount condition: "<" value ">".
    auto stepper = [&](const char* name, const std::string& text, std::function<void(int)> step) {
        caption((std::string(name) + "Caption").c_str(), text);
        // Leaves 20 between the value box and each arrow: 180 + 20 + 55 = 255 on the phone.
        const float dx = L.value.x / 2 + 20 + L.stepper.x / 2;
        auto* less =
            ui::MakeButton(body, std::string(name) + "Less", {-dx, y}, L.stepper, "<", Palette::Blue, "button_blue");
        // Each arrow holds its own copy of step, since the parameter is gone when the helper
        // returns.
        less->AddListener([step] { step(-1); });
        auto* more =
            ui::MakeButton(body, std::string(name) + "More", {dx, y}, L.stepper, ">", Palette::Blue, "button_blue");
        more->AddListener([step] { step(1); });
        auto* box = ui::Panel(body, std::string(name) + "Value", {0, y}, L.value, Palette::Night, L.value.y / 2);
        box->GetComponent<Image>()->raycastTarget = false;
        auto* value = ui::Label(box, "Text", {0, 0}, L.value, "OFF", L.valueFont, Palette::Gold);
        value->bold = true;
        y += L.rowGap - 80;
        // The text is returned so that the options can rewrite it when the amount changes; "OFF"
        // is only the starting text.
        return value;
    };
    options->winValue = stepper("Win", "Stop when a single win reaches", [options](int d) { options->StepWin(d); });
    options->creditsValue =
        stepper("Credits", "Stop when credits fall below", [options](int d) { options->StepCredits(d); });

    caption("JackpotCaption", "Stop on a jackpot win");
    auto* jackpot = ui::MakeButton(body, "Jackpot", {0, y}, L.value, "OFF", Palette::Blue, "button_blue");
    jackpot->AddListener([options] { options->ToggleJackpot(); });
    // The button's own label doubles as the display of the setting, so no separate value box is
    // needed.
    options->jackpotValue = jackpot->gameObject->Find("Text")->GetComponent<Text>();

    const float by = b.y / 2 - 80;
    auto* play = ui::MakeButton(body, "Play", {-170, by}, {300, 100}, "PLAY", Palette::Green, "button_green");
    play->AddListener([options] { options->PlayAuto(); });
    auto* close = ui::MakeButton(body, "Close", {170, by}, {300, 100}, "CLOSE", Palette::Green, "button_green");
    close->AddListener([options] { options->Close(); });
    // Hidden only once all parts exist and are wired up.
    popup->SetActive(false);

    // The button that opens it, beside START.
    GameObject* controls = canvas->Child("Controls");
    // A screen without a "Controls" group gets the button directly on the canvas.
    if (!controls) controls = canvas;
    auto* open = ui::MakeButton(controls, "AutoOptions", cs.At(L.button.x, L.button.y), L.buttonSize, "AUTO PLAY",
                                Palette::Purple, "button_purple");
    if (auto* t = open->gameObject->Find("Text")) t->GetComponent<Text>()->fontSize = L.buttonFont;
    // Changing the conditions during a run is fine: they are read before each following game.
    open->AddListener([options] { options->Open(); });
}
