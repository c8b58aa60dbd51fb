/*
 * Measures how far the player is through the current level and applies a due level-up. The check
 * reads level and counters from GameController, has Progress fill the two counter fields, then
 * either stores the next level with its reward or passes the progress to DrawBar.
 */
#include "XpLevelManager.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "player/GameController.h"
#include "ui/Ui.h"

float XpLevelManager::Progress(int level, int games, int count) {
    // Past the tables only the separate count matters: 1250 games leave 3750 to go and fill a
    // quarter of the bar.
    if (level >= kFirstLevelAfterTable) {
        totalgamesForNextLevel = kGamesPerLevelAfterTable;
        gamesNeededForNextXpLevel = kGamesPerLevelAfterTable - count;
        return std::clamp(static_cast<float>(count) / kGamesPerLevelAfterTable, 0.0f, 1.0f);
    }
    // A stored level below 1 cannot come from the game itself; it reads as level 1.
    const int L = std::max(1, level);
    const int next = gamesNeeded[L - 1];
    // The table holds running totals, so a level spans the difference of two entries. Level 3 with
    // 300 games lies between 200 and 400: 100 to go, progress 0.5.
    const int prev = L == 1 ? 0 : gamesNeeded[L - 2];
    gamesNeededForNextXpLevel = next - games;
    totalgamesForNextLevel = next;
    return std::clamp(static_cast<float>(games - prev) / static_cast<float>(next - prev), 0.0f, 1.0f);
}

bool XpLevelManager::CalculateCurrentXpLevel() {
    auto* gc = GameController::Instance;
    if (!gc) return false;
    const int L = gc->GetCurrentXpLevel();
    const int G = gc->GetTotalGamesPlayed();
    const int c = gc->GetGameplayCountForXp();
    currentXpLevel = L;
    const float progress = Progress(L, G, c);
    if (L >= kFirstLevelAfterTable) {
        if (c >= kGamesPerLevelAfterTable) {
            gc->SetCurrentXpLevel(L + 1);
            gc->ResetGameplayCountForForXp();
            currentWinAmount = kRewardAfterTable;
            // A level-up returns without drawing; ShowProgress brings the bar up to date
            // afterwards.
            return true;
        }
    } else if (gamesNeededForNextXpLevel <= 0) {
        const int from = std::max(1, L);
        gc->SetCurrentXpLevel(from + 1);
        // Leaving level 1 pays entry 0, 2000; leaving level 12 pays the last entry and leads to
        // level 13.
        currentWinAmount = rewardAtXp[from - 1];
        return true;
    }
    DrawBar(progress, L);
    return false;
}

void XpLevelManager::ShowProgress() {
    auto* gc = GameController::Instance;
    if (!gc) return;
    const int L = gc->GetCurrentXpLevel();
    DrawBar(Progress(L, gc->GetTotalGamesPlayed(), gc->GetGameplayCountForXp()), L);
}

void XpLevelManager::DrawBar(float progress, int level) {
    if (!xpBar) return;
    if (GameObject* fill = xpBar->Find("Fill"))
        if (auto* img = fill->GetComponent<Image>()) img->fillAmount = progress;
    if (GameObject* label = xpBar->Find("Label"))
        if (auto* t = label->GetComponent<Text>()) t->text = "Level " + std::to_string(level);
}

void XpLevelManager::Inspect(nlohmann::json& out) const {
    out["currentWinAmount"] = currentWinAmount;
    out["currentXpLevel"] = currentXpLevel;
    out["gamesNeededForNextXpLevel"] = gamesNeededForNextXpLevel;
    out["totalgamesForNextLevel"] = totalgamesForNextLevel;
}
