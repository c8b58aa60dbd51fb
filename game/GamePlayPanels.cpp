// The game screen's side-panel tabs and its history panel.
#include <algorithm>
#include <nlohmann/json.hpp>

#include "GamePlay.h"
#include "engine/Log.h"
#include "engine/Numbers.h"
#include "shell/PopUp.h"

namespace {
// Accepts a label on the object itself or further down, so a prefab may carry its text either way.
// The object's own label wins.
Text* TextOn(GameObject* o) {
    if (!o) return nullptr;
    if (auto* t = o->GetComponent<Text>()) return t;
    return o->GetComponentInChildren<Text>(true);
}
// A missing row or child ends in null, so a row prefab without one of the labels just lacks that
// column.
Text* TextOf(GameObject* row, const char* child) { return row ? TextOn(row->Child(child)) : nullptr; }
const Color kPureGreen{0, 1, 0, 1};
const Color kPureRed{1, 0, 0, 1};
const Color kQuiet{0.78f, 0.80f, 0.86f, 1};
const Color kCheckedGreen{0.45f, 0.95f, 0.45f, 1};
const Color kAlarmRed{1, 0.3f, 0.3f, 1};

// Writes the weight every time, so an ordinary message after an alarm also takes the bold off
// again.
void SetStatus(Text* t, const std::string& text, const Color& c, bool loud = false) {
    if (!t) return;
    t->text = text;
    t->color = c;
    t->bold = loud;
}
}  // namespace

void GamePlay::onTabChange(int index) {
    Click();
    selectedIndex = index;
    setHoldColdOrPayout();
    // Raised after the tab has switched, with the unchanged spot count, so that the paytable's
    // listeners refresh for the tab now showing.
    checkPayoutOnCellClicked(userCellSelectionCount);
}

void GamePlay::setHoldColdOrPayout() {
    // Index 0 is the paytable; any other index counts as the hot/cold tab.
    const bool hotCold = selectedIndex != 0;
    if (payoutBg) payoutBg->SetActive(!hotCold);
    if (hotColdBg) hotColdBg->SetActive(hotCold);
    if (hitsText) hitsText->text = hotCold ? "Hot" : "Hits";
    if (winText) winText->text = hotCold ? "Cold" : "Win";
    // Both labels share the paytable label's colour; the active one is opaque.
    Text* hotColdLabel = hotColdText ? TextOn(hotColdText->gameObject) : nullptr;
    // The colour is read from the paytable label and only its alpha is changed, 1.0 for the active
    // tab and 0.75 for the other. Without that label there is no source colour, and the hot/cold
    // label stays as it is.
    if (payoutText) {
        Color c = payoutText->color;
        c.a = hotCold ? 0.75f : 1.0f;
        payoutText->color = c;
        if (hotColdLabel) {
            c.a = hotCold ? 1.0f : 0.75f;
            hotColdLabel->color = c;
        }
    }
}

void GamePlay::updatePayouts() { checkPayoutOnCellClicked(userCellSelectionCount); }

void GamePlay::ShowHistoryPanel() {
    if (!historyPanel) return;
    PopUp::Open(historyPanel, 1.0f);
    // Opening the panel drops the result of an earlier check, but keeps the progress message while
    // a reveal is still awaited.
    if (fairStatus && !revealing_) fairStatus->text.clear();
    RefreshHistoryRows();
}

// Rebuilds from nothing instead of updating rows, so it can be called both on opening and after a
// seed check has changed the records.
void GamePlay::RefreshHistoryRows() {
    if (!historyPanel || !historyContent) return;
    for (auto& row : historyContent->children()) GameObject::Destroy(row.get());
    // An empty list says so rather than showing a blank panel.
    if (GameObject* empty = historyPanel->Find("Image/Empty")) empty->SetActive(histories.empty());
    if (!historyItemPrefab) return;
    for (size_t i = 0; i < histories.size(); ++i) {
        const vrb::Keno::History& h = histories[i];
        GameObject* row = GameObject::Instantiate(historyItemPrefab, historyContent);
        if (!row) continue;
        if (Text* t = TextOf(row, "Count")) t->text = std::to_string(i + 1);
        if (Text* t = TextOf(row, "BetAmount")) t->text = Numbers::ToText(h.betAmount);
        if (Text* t = TextOf(row, "Result")) {
            // A win shows the full amount paid, without taking off the bet: a bet of 5000 that
            // paid 10000 is a plus of 10000, and one that paid nothing is a minus of 5000.
            const bool won = h.WinAmount > 0;
            t->text = won ? "+" + Numbers::ToText(h.WinAmount) : "-" + Numbers::ToText(h.betAmount);
            t->color = won ? kPureGreen : kPureRed;
        }
        if (Text* t = TextOf(row, "Fair")) {
            t->text = FairLineText(h);
            using vrb::Keno::DrawCheck;
            t->color = h.check == DrawCheck::VERIFIED   ? kCheckedGreen
                       : h.check == DrawCheck::MISMATCH ? kAlarmRed
                                                        : kQuiet;
            t->bold = h.check == DrawCheck::MISMATCH;
        }
        GameObject* grid = row->Child("BallGrid");
        // A row without a grid keeps its texts and goes without balls.
        if (!grid || !ballHistoryPrefab) continue;
        for (size_t k = 0; k < h.userNumbersCopy.size(); ++k) {
            GameObject* ball = GameObject::Instantiate(ballHistoryPrefab, grid);
            if (!ball) continue;
            if (Text* t = TextOn(ball)) t->text = std::to_string(h.userNumbersCopy[k]);
            // The star flags run parallel to the spots. A list shorter than the spots is allowed,
            // and the spots beyond its end show as misses.
            const bool hit = k < h.star.size() && h.star[k];
            if (hit)
                if (auto* img = ball->GetComponent<Image>()) img->sprite = redBallHistory;
        }
        // The balls sit on the middle line of the row, as its labels do, however many rows of
        // balls the spots take.
        if (auto* gl = grid->GetComponent<GridLayout>(); gl && gl->columns > 0 && !h.userNumbersCopy.empty()) {
            const int n = static_cast<int>(h.userNumbersCopy.size());
            // Rounds up: 10 spots in 4 columns give (10 + 3) / 4 = 3 lines. With cells 20 high and
            // a spacing of 4 they use 3 * 20 + 2 * 4 = 68, so a grid 100 high gets a top padding
            // of 16. Balls taller than the grid get 0, not a negative padding.
            const int lines = (n + gl->columns - 1) / gl->columns;
            const float used = lines * gl->cellSize.y + (lines - 1) * gl->spacing.y;
            gl->paddingTop = std::max(0.0f, (grid->transform.size.y - used) / 2);
        }
    }
}

std::string GamePlay::FairLineText(const vrb::Keno::History& h) {
    using vrb::Keno::DrawCheck;
    std::string state;
    switch (h.check) {
        case DrawCheck::NOT_VERIFIED:
            state = "not verified";
            break;
        case DrawCheck::UNREVEALED:
            state = "awaiting reveal";
            break;
        case DrawCheck::VERIFIED:
            state = "verified";
            break;
        case DrawCheck::MISMATCH:
            state = "DOES NOT MATCH";
            break;
    }
    // Cuts only commitments longer than 10 characters, so the ellipsis always stands for something
    // left out.
    const std::string shortCommitment = h.commitment.size() > 10 ? h.commitment.substr(0, 10) + "\u2026" : h.commitment;
    const std::string source = h.fromServer ? "nonce " + std::to_string(h.nonce) : std::string("local draw");
    // An empty commitment drops its separator too, giving for example "local draw · not verified".
    return source + (shortCommitment.empty() ? "" : " \u00b7 " + shortCommitment) + " \u00b7 " + state;
}

std::string GamePlay::FairCheckText(const FairCheck& check, int64_t seedId) {
    const std::string seed = "seed #" + std::to_string(seedId);
    // Tested first because a check of no games also has an empty mismatch list and would otherwise
    // read as "all 0 games" verified.
    if (check.checked == 0) return "New seed committed. No game of this visit was drawn from " + seed + ".";
    const std::string of = std::to_string(check.checked);
    if (check.mismatch.empty())
        return check.checked == 1 ? "Verified: the game of " + seed + " matches its revealed seed."
                                  : "Verified: all " + of + " games of " + seed + " match its revealed seed.";
    std::string rows;
    // The indexes count from 0 and the panel's rows from 1, so indexes 0 and 4 read "#1, #5".
    for (size_t i : check.mismatch) rows += (rows.empty() ? "#" : ", #") + std::to_string(i + 1);
    return "WARNING: " + std::to_string(check.mismatch.size()) + " of " + of + " games of " + seed +
           " do NOT match the revealed seed: " + rows;
}

void GamePlay::OnClickNewSeed() {
    Click();
    // One request at a time: presses are ignored until the reply, good or bad, clears the flag.
    if (revealing_) return;
    if (state == GameState::BALLS_STARTED_FALLING) {
        // Its draw belongs to the seed being revealed; it would be left out of the check.
        SetStatus(fairStatus, "Wait for the running game to end, then ask for a new seed.", kQuiet);
        return;
    }
    // Set before the request goes out, so that a reply arriving during the call itself would still
    // leave the flag cleared.
    revealing_ = true;
    SetStatus(fairStatus, "Revealing the seed\u2026", kQuiet);
    // The reply holds a bare this pointer. life_ is destroyed with the screen, which makes this
    // weak pointer expire, so it has to be tested before the reply touches any member.
    std::weak_ptr<int> alive = life_;
    FairPlay::Shared().NewSeed([this, alive](const FairRevealReply& r) {
        if (alive.expired()) return;  // the screen has gone; its records went with it
        revealing_ = false;
        // A failed reveal leaves the records and their rows untouched, and the button works again.
        if (!r.ok) {
            Log::Warning("New seed failed: " + r.error);
            SetStatus(fairStatus, "The seed could not be revealed (" + r.error + "). Try again later.", kAlarmRed);
            return;
        }
        // The revealed seed is no secret any more: logged, anyone can redo the check by hand.
        Log::Info("Seed #" + std::to_string(r.seedId) + " revealed: " + r.serverSeed);
        const FairCheck check = FairPlay::CheckRevealed(histories, r);
        const std::string text = FairCheckText(check, r.seedId);
        if (check.mismatch.empty()) {
            Log::Info(text);
            SetStatus(fairStatus, text, kCheckedGreen);
        } else {
            Log::Error(text);
            SetStatus(fairStatus, text, kAlarmRed, true);
        }
        // Comes after the check, because each row's fairness line and colour are taken from the
        // record's check result.
        RefreshHistoryRows();
    });
}
