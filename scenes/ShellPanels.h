#pragma once
#include "engine/GameObject.h"
#include "ui/Ui.h"

class GamePlay;
class Settings;

/// The panels of the shell that several screens make: the statistics, the settings side panel
/// and the profile. Each builder lays its panel out for the canvas it is given (phone or
/// tablet shape).
namespace ShellPanels {
/// The statistics panel's template: a dim full-screen background and a body "Image" with the
/// level, its progress and the lifetime figures, and a "Close" button.
Prefab StatsTemplate(Vec2 canvasSize);
/// The settings side panel "SettingPanel" under the game screen's canvas, inactive until the
/// screen opens it. `gamePlay` is the normal game (nullptr on the tournament screen, whose
/// history and tutorial the caller wires into the returned Settings).
Settings* BuildSettings(GameObject* canvas, Vec2 canvasSize, GamePlay* gamePlay);
/// The profile panel's template ("ProfilePanel").
Prefab ProfileTemplate(Vec2 canvasSize);
}  // namespace ShellPanels
