// The statistics panel: a card with the level and its progress over a table of the player's
// lifetime figures.
#include <algorithm>
#include <string>

#include "Scenes.h"
#include "ShellPanels.h"
#include "player/Stats.h"
#include "progression/XpLevelManager.h"

namespace {

// Ties a line of the table to the Text pointer in Stats that will show its figure, so a single
// loop can build the lines and fill the pointers.
struct StatsRow {
    const char* name;
    const char* caption;
    Text* Stats::*field;
};

// The order here is the order on the card. The card's height is worked out from the number of
// entries, so a new line needs no other change as long as the canvas has room.
const StatsRow kRows[] = {
    {"Played", "Games Played", &Stats::totalGamesPlayed},
    {"Won", "Games Won", &Stats::totalGamesWon},
    {"Lost", "Games Lost", &Stats::totalGamesLost},
    {"BiggestWin", "Biggest Win", &Stats::biggestWin},
    {"BiggestLoss", "Biggest Loss", &Stats::biggestLoss},
    {"TournamentsWon", "Tournaments Won", &Stats::tournamnetWins},
    {"TournamentsLost", "Tournaments Lost", &Stats::tournamentLosses},
    {"Luckiest", "Luckiest Number", &Stats::luckiestNumber},
    {"Unluckiest", "Unluckiest Number", &Stats::unLuckiestNumber},
};

constexpr float kRowHeight = 84, kFont = 40, kTitleFont = 60;

// Makes a dark track with a coloured fill of the same size over it and returns the fill's Image,
// not the track. The fill is cut by its amount and not resized, so progress is shown by setting
// fillAmount on the result.
Image* Bar(GameObject* parent, const std::string& name, Vec2 pos, Vec2 size, Color fill) {
    auto* track = ui::Panel(parent, name, pos, size, Palette::Night, size.y / 2);
    track->GetComponent<Image>()->raycastTarget = false;
    auto* f = ui::Panel(track, "Fill", {0, 0}, size, fill, size.y / 2);
    auto* img = f->GetComponent<Image>();
    img->sprite = "xp_bar_fill";
    img->filled = true;
    img->raycastTarget = false;
    return img;
}

}  // namespace

namespace ShellPanels {

Prefab StatsTemplate(Vec2 canvasSize) {
    // The size is captured by value because this runs later, when the builder has long returned.
    return [canvasSize](GameObject* parent) {
        auto* root = ui::Panel(parent, "StatsPanel", {0, 0}, canvasSize, Palette::Dim);
        auto* stats = root->AddComponent<Stats>();
        stats->xpLevel = root->AddComponent<XpLevelManager>();
        const float rowsHeight = kRowHeight * static_cast<float>(std::size(kRows));
        // Nine rows of 84 make 756, and 560 more hold the title, the level and the button: 900 x
        // 1316 on a 1080 x 1920 canvas. On a canvas under 1396 high the card is cut to fit, but
        // the rows keep their height.
        const Vec2 b{std::min(900.0f, canvasSize.x - 80), std::min(rowsHeight + 560, canvasSize.y - 80)};
        auto* body = ui::Panel(root, "Image", {0, 0}, b, Palette::Panel, 36);
        body->GetComponent<Image>()->sprite = "panel";
        float y = -b.y / 2 + 70;
        ui::Label(body, "Title", {0, y}, {b.x - 60, 90}, "Statistics", kTitleFont, Palette::Gold)->bold = true;

        // The level: a star with the number, and what remains to the next level.
        y += 150;
        auto* level = body->AddChild("Level");
        level->transform.localPosition = {0, y};
        level->transform.size = {b.x - 80, 160};
        const float star = 150, left = -(b.x - 80) / 2;
        ui::Sprite(level, "Star", {left + star / 2, 0}, {star, star}, "level_star")
            ->GetComponent<Image>()
            ->raycastTarget = false;
        stats->levelText = ui::Label(level, "Number", {left + star / 2, 6}, {star, star}, "", 54, Palette::Night);
        stats->levelText->bold = true;
        // The bars take the width that the star leaves: on a card 900 wide they start at -230 and
        // are 640 wide.
        const float barX = left + star + 30, barW = (b.x - 80) - star - 30;
        auto* caption =
            ui::Label(level, "Caption", {barX + barW / 2, -48}, {barW, 50}, "Games to next level", 34, Palette::White);
        caption->alignment = TextAlign::Left;
        stats->levelFiller = Bar(level, "Bar", {barX + barW / 2, 10}, {barW, 44}, Palette::Green);
        // Made after the bar in the same place, so the text lies over the fill.
        stats->playerProgression = ui::Label(level, "Progress", {barX + barW / 2, 10}, {barW, 44}, "", 32);
        stats->playerProgression->bold = true;
        stats->progressLevelFiller = Bar(level, "Line", {barX + barW / 2, 56}, {barW, 10}, Palette::Gold);

        // The figures: caption on the left, value on the right.
        y += 130;
        auto* table = body->AddChild("Figures");
        for (const StatsRow& r : kRows) {
            // y is moved first and is then the row's lower edge, which is why the row is centred
            // half a height above it. On the card 1316 high the first row is centred at -266 and
            // the last ends at 448, above the button.
            y += kRowHeight;
            auto* row =
                ui::Panel(table, r.name, {0, y - kRowHeight / 2}, {b.x - 80, kRowHeight - 10}, Palette::PanelLight, 18);
            row->GetComponent<Image>()->raycastTarget = false;
            const float w = (b.x - 80) / 2 - 30;
            auto* c = ui::Label(row, "Caption", {-w / 2 - 10, 0}, {w, kRowHeight - 10}, r.caption, kFont);
            c->alignment = TextAlign::Left;
            auto* v = ui::Label(row, "Value", {w / 2 + 10, 0}, {w, kRowHeight - 10}, "", kFont, Palette::Gold);
            v->alignment = TextAlign::Right;
            v->bold = true;
            // Hands the empty value label to the Stats field named by the row; the figure is
            // written there later.
            stats->*(r.field) = v;
        }
        auto* close =
            ui::MakeButton(body, "Close", {0, b.y / 2 - 85}, {300, 100}, "CLOSE", Palette::Green, "button_green");
        close->AddListener([stats] { stats->OnlickCloseBtn(); });
        return root;
    };
}

}  // namespace ShellPanels
