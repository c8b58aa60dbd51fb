#pragma once
#include "engine/GameObject.h"

class GamePlay;

/// The game screen's bet controls and bet pop-up, the top bar's wiring, the level bar, the
/// level-up pop-up, the speed and auto tutorial, the video offer, the credits pop-up's video
/// button and the settings panel. Call after the screen's own objects exist and before the
/// pop-ups that must lie above the settings panel.
void BuildScreenControls(GameObject* canvas, GamePlay* gp, Vec2 canvasSize, bool tablet);
