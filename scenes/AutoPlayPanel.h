#pragma once
#include "engine/GameObject.h"

/// The normal game screen's auto-play options: a button beside START and the pop-up it opens.
/// Call last, so that the pop-up lies above everything else of the screen.
void BuildAutoPlayOptions(GameObject& root, bool tablet);
