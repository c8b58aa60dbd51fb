#pragma once
#include "engine/GameObject.h"

class GamePlay;
class AchievementController;

/// The game screen's three double-or-nothing panels (ball, coin, cards), in the order the
/// lifetime games count chooses them, and the return of a stake an earlier run left held.
void AddBonusPanels(GamePlay* gp, Vec2 canvasSize, bool tablet);

/// The achievements' scene values (titles, rewards, the reach pop-up) for a screen's
/// controller; with `panel`, also the list panel opened from the main menu and the badge
/// under `badgeParent` (when given). Returns the list panel (nullptr without one).
GameObject* SetUpAchievements(AchievementController* controller, GameObject* canvas, Vec2 canvasSize, bool panel,
                              GameObject* badgeParent = nullptr);
