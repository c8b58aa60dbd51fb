#pragma once
#include "engine/GameObject.h"

/// The shared progressive jackpot as the game screen shows it. Until the shared jackpot is
/// connected it is a local amount: lost games feed it and a jackpot-tier win empties it.
class Jackpot : public Component {
public:
    double jackpotWinAmt = 0;
    void ResetJackpot();
    /// Adds a lost game's share to the jackpot.
    void UpdateJackpotAmount(double amount);
    std::string TypeName() const override { return "Jackpot"; }
    void Inspect(nlohmann::json& out) const override;

private:
    void ShowAmount();
};
