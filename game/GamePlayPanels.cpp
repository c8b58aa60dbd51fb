// The game screen's side-panel tabs and its history panel.
#include <nlohmann/json.hpp>

#include "GamePlay.h"
#include "engine/Numbers.h"
#include "shell/PopUp.h"

namespace {
Text* TextOn(GameObject* o) {
    if (!o) return nullptr;
    if (auto* t = o->GetComponent<Text>()) return t;
    return o->GetComponentInChildren<Text>(true);
}
Text* TextOf(GameObject* row, const char* child) { return row ? TextOn(row->Child(child)) : nullptr; }
const Color kPureGreen{0, 1, 0, 1};
const Color kPureRed{1, 0, 0, 1};
}  // namespace

void GamePlay::onTabChange(int index) {
    Click();
    selectedIndex = index;
    setHoldColdOrPayout();
    checkPayoutOnCellClicked(userCellSelectionCount);
}

void GamePlay::setHoldColdOrPayout() {
    const bool hotCold = selectedIndex != 0;
    if (payoutBg) payoutBg->SetActive(!hotCold);
    if (hotColdBg) hotColdBg->SetActive(hotCold);
    if (hitsText) hitsText->text = hotCold ? "Hot" : "Hits";
    if (winText) winText->text = hotCold ? "Cold" : "Win";
    // Both labels share the paytable label's colour; the active one is opaque.
    Text* hotColdLabel = hotColdText ? TextOn(hotColdText->gameObject) : nullptr;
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
    if (!historyContent) return;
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
            const bool won = h.WinAmount > 0;
            t->text = won ? "+" + Numbers::ToText(h.WinAmount) : "-" + Numbers::ToText(h.betAmount);
            t->color = won ? kPureGreen : kPureRed;
        }
        GameObject* grid = row->Child("BallGrid");
        if (!grid || !ballHistoryPrefab) continue;
        for (size_t k = 0; k < h.userNumbersCopy.size(); ++k) {
            GameObject* ball = GameObject::Instantiate(ballHistoryPrefab, grid);
            if (!ball) continue;
            if (Text* t = TextOn(ball)) t->text = std::to_string(h.userNumbersCopy[k]);
            const bool hit = k < h.star.size() && h.star[k];
            if (hit)
                if (auto* img = ball->GetComponent<Image>()) img->sprite = redBallHistory;
        }
    }
}
