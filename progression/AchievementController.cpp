#include "AchievementController.h"

bool AchievementController::CheckForAchievementsToBallMatches(int) { return false; }
bool AchievementController::CheckForAchievemntsToNumberOfGamesPlayed(int) { return false; }
