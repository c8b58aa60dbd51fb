#pragma once
#include "engine/GameObject.h"

/// The shared progressive jackpot as the game screen shows it.
class Jackpot : public Component {
public:
    double jackpotWinAmt = 0;
    void ResetJackpot();
    std::string TypeName() const override { return "Jackpot"; }
    void Inspect(nlohmann::json& out) const override;
};
