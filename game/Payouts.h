#pragma once
#include "engine/GameObject.h"

/// The side panel's paytable and the settlement of every game.
class Payouts : public Component {
public:
    void DisableHighlight();
    void ClearPayouts();
    std::string TypeName() const override { return "Payouts"; }
    void Inspect(nlohmann::json& out) const override;
};
