#pragma once
#include "engine/GameObject.h"

class GamePlay;

/// The game screen's side panel (paytable and hot/cold tabs) at `pos` with `size`, wired to
/// `gp`. `tablet` picks the tablet layout.
void BuildPayoutPanel(GameObject* canvas, GamePlay* gp, Vec2 pos, Vec2 size, bool tablet);
/// The pop-ups of the paytable, the history and the win celebration; call after everything
/// else of the screen so that they lie on top.
void BuildPayoutPopUps(GameObject* canvas, GamePlay* gp, Vec2 canvasSize, bool tablet);
