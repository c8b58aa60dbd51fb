// The leaderboard screen of the game services: a full-screen panel over the screen that asked
// for it (so a game in progress goes on underneath), showing the top ten of one leaderboard,
// the player's own row, and buttons to step through the leaderboards reported this run.
#include <algorithm>
#include <nlohmann/json.hpp>
#include <vector>

#include "Scenes.h"
#include "engine/GameObject.h"
#include "engine/Numbers.h"
#include "sdk/GameServices.h"

namespace {

// Used both for the number of row labels built and for the number of entries asked for, so the two
// stay equal.
constexpr int kRows = 10;

/// The game's own leaderboards, then any other this run has reported to (first-report order).
std::vector<std::string> KnownLeaderboards() {
    // Works on a copy, so names added below do not end up in the shared list. The search covers
    // names already added too: known A and B with reports for B, C and C give A, B, C.
    std::vector<std::string> names = GameServices::knownLeaderboards;
    for (const auto& s : GameServices::ReportedScores())
        if (std::find(names.begin(), names.end(), s.leaderboard) == names.end()) names.push_back(s.leaderboard);
    return names;
}

class LeaderboardPanel : public Component {
public:
    Text* title = nullptr;
    Text* status = nullptr;
    Text* own = nullptr;
    std::vector<Text*> rows;
    // The leaderboard on display; empty means that none has been chosen yet.
    std::string board;
    bool loading = false;

    std::string TypeName() const override { return "LeaderboardPanel"; }

    // The first choice is a board set beforehand, then the one last stepped to, then the first
    // known one. Load writes to the labels without a null check, so they must be set before this
    // runs, as BuildPanel does.
    void Start() override {
        if (board.empty()) board = GameServices::shownLeaderboard;
        if (board.empty() && !GameServices::knownLeaderboards.empty()) board = GameServices::knownLeaderboards.front();
        Load();
    }

    void Step(int direction) {
        auto names = KnownLeaderboards();
        if (names.empty()) return;
        auto it = std::find(names.begin(), names.end(), board);
        // A board that is not in the list, such as the empty one, leads to the first entry
        // whichever way the player steps.
        long i = it == names.end() ? 0 : (it - names.begin()) + direction;
        const long n = static_cast<long>(names.size());
        // Wraps at both ends. C++ keeps the sign in `%`, hence the added n: with three boards,
        // stepping back from the first gives i = -1, then (-1 + 3) % 3 = 2, the last one. The
        // early return above keeps n from being zero.
        board = names[static_cast<size_t>(((i % n) + n) % n)];
        // Remembered outside the panel, so that a panel opened later starts on this board.
        GameServices::shownLeaderboard = board;
        Load();
    }

    void Load() {
        title->text = board.empty() ? "Leaderboards" : board;
        // Cleared before the request, so the old board's scores never stand under the new title,
        // even if the request fails.
        for (auto* r : rows) r->text.clear();
        own->text.clear();
        if (board.empty()) {
            status->text = "No scores yet";
            return;
        }
        status->text = "Loading...";
        // Set before the fetch, so that an answer delivered during the call itself is not
        // overwritten.
        loading = true;
        // The answer may come after the panel is closed. The weak reference is tested first in the
        // callback because `board` belongs to the panel and must not be read once that is gone. An
        // answer for an earlier board leaves `loading` alone, as the newer request is still open.
        WeakObject self(gameObject);
        GameServices::FetchLeaderboard(board, kRows, [this, self, asked = board](const LeaderboardPage& page) {
            if (!self || asked != board) return;  // closed, or another board asked for since
            loading = false;
            Show(page);
        });
    }

    // Fills the labels from an answer. On failure only the status changes, since Load has already
    // emptied the rest.
    void Show(const LeaderboardPage& page) {
        if (!page.ok) {
            status->text = "The leaderboard could not be loaded";
            return;
        }
        status->text = page.entries.empty() ? "No scores yet" : "";
        auto line = [](const LeaderboardRow& r) {
            return Numbers::ToText(r.rank) + ".  " + (r.displayName.empty() ? std::string("Guest") : r.displayName) +
                   "   " + Numbers::ToText(static_cast<int64_t>(r.score));
        };
        // Runs over the labels, not the entries: a short page leaves the remaining rows blank, and
        // entries beyond the last label are ignored. The colour is set each time, so gold from an
        // earlier page does not linger.
        for (size_t i = 0; i < rows.size(); ++i) {
            rows[i]->text = i < page.entries.size() ? line(page.entries[i]) : "";
            rows[i]->color = i < page.entries.size() && page.entries[i].self ? Palette::Gold : Palette::White;
        }
        own->text = page.own ? "You: " + line(*page.own) : "";
    }

    void Inspect(nlohmann::json& out) const override {
        out["board"] = board;
        out["loading"] = loading;
        out["status"] = status->text;
        out["own"] = own->text;
        auto list = nlohmann::json::array();
        // Blank rows are left out, so the list is as long as the number of entries shown.
        for (auto* r : rows)
            if (!r->text.empty()) list.push_back(r->text);
        out["rows"] = list;
    }
};

// Covers the whole parent, or takes 1080 by 1920 if the parent has no width set.
GameObject* BuildPanel(GameObject* parent) {
    const Vec2 size = parent->transform.size.x > 0 ? parent->transform.size : Vec2{1080, 1920};
    auto* panel = ui::Panel(parent, "LeaderboardScreen", {0, 0}, size, Palette::Night);
    auto* c = panel->AddComponent<LeaderboardPanel>();
    CanvasSpace cs{size};
    const float mid = size.x / 2;
    c->title = ui::Label(panel, "Title", cs.At(mid, 180), {size.x - 80, 110}, "", 64, Palette::Gold);
    c->title->bold = true;
    c->status = ui::Label(panel, "Status", cs.At(mid, 320), {size.x - 80, 70}, "", 40);
    // Rows are 100 apart, from y 420 to 1320, which leaves room for the player's own row at 1460.
    for (int i = 0; i < kRows; ++i) {
        auto* row =
            ui::Label(panel, "Row " + std::to_string(i + 1), cs.At(mid, 420 + i * 100.0f), {size.x - 120, 80}, "", 44);
        c->rows.push_back(row);
    }
    c->own = ui::Label(panel, "Own", cs.At(mid, 1460), {size.x - 120, 80}, "", 44, Palette::Gold);
    auto* prev = ui::MakeButton(panel, "Previous", cs.At(mid - 300, 1620), {260, 120}, "<", Palette::PanelLight);
    auto* next = ui::MakeButton(panel, "Next", cs.At(mid + 300, 1620), {260, 120}, ">", Palette::PanelLight);
    auto* close = ui::MakeButton(panel, "Close", cs.At(mid, 1780), {420, 130}, "CLOSE", Palette::Green, "button_green");
    prev->AddListener([c] { c->Step(-1); });
    next->AddListener([c] { c->Step(+1); });
    // Destroys the panel with its component; a fetch still under way then finds its weak reference
    // empty.
    close->AddListener([panel] { GameObject::Destroy(panel); });
    return panel;
}

}  // namespace

void RegisterLeaderboardScreen() {
    // Installs the hook through which the game services open this screen. Without a canvas it does
    // nothing, and a second request while the panel is open is ignored, so panels do not pile up.
    GameServices::openLeaderboardScreen = [] {
        GameObject* canvas = GameObject::FindByPath("Canvas");
        if (!canvas) return;
        if (GameObject::FindByPath("Canvas/LeaderboardScreen")) return;  // already open
        GameObject::Instantiate(BuildPanel, canvas);
    };
}
