#include "XpLevelManager.h"

#include <nlohmann/json.hpp>

bool XpLevelManager::CalculateCurrentXpLevel() { return false; }

void XpLevelManager::Inspect(nlohmann::json& out) const {
    out["currentWinAmount"] = currentWinAmount;
    out["currentXpLevel"] = currentXpLevel;
}
