#pragma once
#include "engine/GameObject.h"

/// The achievements of the current scene. The checks return true when an achievement was
/// newly granted (its pop-up is then showing).
class AchievementController : public Component {
public:
    bool CheckForAchievementsToBallMatches(int hits);
    bool CheckForAchievemntsToNumberOfGamesPlayed(int games);
    std::string TypeName() const override { return "AchievementController"; }
};
