#include "Jackpot.h"

#include <nlohmann/json.hpp>

void Jackpot::ResetJackpot() {}

void Jackpot::Inspect(nlohmann::json& out) const { out["jackpotWinAmt"] = jackpotWinAmt; }
