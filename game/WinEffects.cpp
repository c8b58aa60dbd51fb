#include "WinEffects.h"

#include <nlohmann/json.hpp>

void WinEffects::StartWinEffect(double winAmount, bool auto_) {
    amount = winAmount;
    bAuto = auto_;
}

void WinEffects::Inspect(nlohmann::json& out) const {
    out["amount"] = amount;
    out["bAuto"] = bAuto;
}
