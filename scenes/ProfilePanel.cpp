// The profile panel: the avatar with its letter and badge, the level, the name with its edit
// button and the rejection message, the player's id, and the buttons of the account and the
// legal pages.
#include <algorithm>
#include <string>

#include "Scenes.h"
#include "ShellPanels.h"
#include "shell/Profile.h"

namespace {
constexpr float kFont = 42, kTitleFont = 60;
}

namespace ShellPanels {

// The returned function builds a new panel on each call. The Profile component on its root holds
// pointers to the parts that change, and the buttons call its methods.
Prefab ProfileTemplate(Vec2 canvasSize) {
    return [canvasSize](GameObject* parent) {
        auto* root = ui::Panel(parent, "ProfilePanel", {0, 0}, canvasSize, Palette::Dim);
        auto* p = root->AddComponent<Profile>();
        p->statsTemplate = StatsTemplate(canvasSize);
        // Both canvases of the menu get the full 900 x 1380. A smaller canvas shrinks the body,
        // leaving 40 free at each side and 30 above and below.
        const Vec2 b{std::min(900.0f, canvasSize.x - 80), std::min(1380.0f, canvasSize.y - 60)};
        auto* body = ui::Panel(root, "Image", {0, 0}, b, Palette::Panel, 36);
        body->GetComponent<Image>()->sprite = "panel";
        const float top = -b.y / 2, w = b.x - 80;
        // Rows from the top, spread over the body's height.
        const float step = (b.y - 140) / 11;
        // Rows may be fractions. At a height of 1380 a step is about 112.7, so row(0) is -620 and
        // row(11) would be 620, each 70 inside the body.
        auto row = [&](float k) { return top + 70 + step * k; };

        ui::Label(body, "Title", {0, row(0)}, {w - 160, 90}, "Profile", kTitleFont, Palette::Gold)->bold = true;
        ui::MakeButton(body, "Close", {b.x / 2 - 80, row(0)}, {100, 100}, "X", Palette::Red, "button_red")
            ->AddListener([p] { p->OnClickClose(); });

        // At full height 2.1 steps are about 237, so the limit of 220 applies. On a body lower
        // than about 1292 the avatar shrinks with the rows.
        const float avatar = std::min(220.0f, step * 2.1f);
        auto* av = ui::Sprite(body, "Avatar", {0, row(1.8f)}, {avatar, avatar}, "avatar");
        av->GetComponent<Image>()->raycastTarget = false;
        p->iconText = ui::Label(av, "Letter", {0, 0}, {avatar, avatar}, "", avatar * 0.5f);
        p->iconText->bold = true;
        auto* badge = ui::Sprite(av, "Platform", {avatar * 0.36f, avatar * 0.36f}, {64, 64}, "level_star");
        p->currentPlatFormInAvtar = badge->GetComponent<Image>();
        p->currentPlatFormInAvtar->raycastTarget = false;
        p->currentLevelText = ui::Label(body, "Level", {0, row(3.1f)}, {w, 70}, "", kFont, Palette::Gold);
        p->currentLevelText->bold = true;

        // The name, editable once the edit button is pressed.
        const float editW = 180;
        // The field and the edit button share one row of width w. With w = 820 the field spans
        // -410 to 210 and the button 230 to 410.
        auto* field =
            ui::Panel(body, "Name", {-(editW + 20) / 2, row(4.2f)}, {w - editW - 20, 100}, Palette::Night, 20);
        p->nameText = field->AddComponent<InputField>();
        // Room for a few surrounding spaces; the rules count the name without them.
        p->nameText->characterLimit = 24;
        p->nameText->placeholder = "Your name";
        auto* edit = ui::MakeButton(body, "Edit", {w / 2 - editW / 2, row(4.2f)}, {editW, 100}, "EDIT", Palette::Blue,
                                    "button_blue");
        edit->AddListener([p] { p->OnClickEdit(); });
        p->edit = edit;
        p->errorText = ui::Label(body, "Error", {0, row(5.1f)}, {w, 70}, "", 34, Palette::Red);
        p->userId = ui::Label(body, "UserId", {0, row(5.9f)}, {w, 60}, "", 32);

        // Two equal columns with 30 between them: with w = 820 each is 395 wide and centred 212.5
        // from the middle.
        const float half = (w - 30) / 2, dx = (half + 30) / 2;
        // Every button made here calls one Profile method. The height stays 10 below a row step,
        // so buttons one row apart can't touch.
        auto button = [&](const char* name, const char* label, Vec2 pos, float width, Color c, const char* sprite,
                          void (Profile::*fn)()) {
            auto* btn = ui::MakeButton(body, name, pos, {width, std::min(110.0f, step - 10)}, label, c, sprite);
            // The method pointer and the panel are captured by value, because the helper's own
            // variables are gone when the button is pressed.
            btn->AddListener([p, fn] { (p->*fn)(); });
            return btn;
        };
        p->save = button("Save", "SAVE", {-dx, row(7)}, half, Palette::Green, "button_green", &Profile::OnClickSave);
        button("Cancel", "CANCEL", {dx, row(7)}, half, Palette::Red, "button_red", &Profile::OnClickCancel);
        button("Stats", "STATISTICS", {-dx, row(8.2f)}, half, Palette::Blue, "button_blue", &Profile::OnClickStats);
        // Sign-in and sign-out lie on the same spot, so only one may be visible at a time. Profile
        // gets both objects to switch between them.
        p->loginObj =
            button("Login", "SIGN IN", {dx, row(8.2f)}, half, Palette::Purple, "button_purple", &Profile::OnClickLogin)
                ->gameObject;
        p->logoutObj = button("Logout", "SIGN OUT", {dx, row(8.2f)}, half, Palette::Purple, "button_purple",
                              &Profile::OnClickLogout)
                           ->gameObject;
        button("Terms", "TERMS", {-dx, row(9.4f)}, half, Palette::PanelLight, "button_dark",
               &Profile::OnClickTermsCondition);
        button("Privacy", "PRIVACY", {dx, row(9.4f)}, half, Palette::PanelLight, "button_dark",
               &Profile::OnClickPrivacyPolicy);
        return root;
    };
}

}  // namespace ShellPanels
