#include "Jackpot.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "player/GameController.h"
#include "ui/Ui.h"

// Emptied after it has been paid, so that the next jackpot-tier win does not pay it again.
void Jackpot::ResetJackpot() {
    jackpotWinAmt = 0;
    ShowAmount();
}

void Jackpot::UpdateJackpotAmount(double amount) {
    if (!std::isfinite(amount) || amount <= 0) return;
    jackpotWinAmt += amount;
    ShowAmount();
}

void Jackpot::ShowAmount() {
    if (GameObject* label = gameObject->Child("Amount"))
        if (auto* t = label->GetComponent<Text>()) t->text = GameController::FormatN0(jackpotWinAmt);
}

void Jackpot::Inspect(nlohmann::json& out) const { out["jackpotWinAmt"] = jackpotWinAmt; }
