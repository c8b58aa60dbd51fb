#pragma once
#include "engine/GameObject.h"

/// The celebration of a win pop-up copy.
class WinEffects : public Component {
public:
    GameObject* doubleButton = nullptr;  ///< the bonus-game offer
    double amount = 0;
    bool bAuto = false;
    void StartWinEffect(double winAmount, bool auto_);
    std::string TypeName() const override { return "WinEffects"; }
    void Inspect(nlohmann::json& out) const override;
};
