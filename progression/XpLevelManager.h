#pragma once
#include "engine/GameObject.h"

/// Experience levels of the game screen: decides whether a level-up is due and its reward.
class XpLevelManager : public Component {
public:
    float currentWinAmount = 0;
    int currentXpLevel = 1;
    /// True when a level-up has just been applied (its reward is then in currentWinAmount).
    bool CalculateCurrentXpLevel();
    std::string TypeName() const override { return "XpLevelManager"; }
    void Inspect(nlohmann::json& out) const override;
};
