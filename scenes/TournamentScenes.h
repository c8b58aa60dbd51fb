#pragma once
#include "engine/GameObject.h"
#include "ui/Ui.h"

/// Registers the tournament game's scenes ("TournamentGamePlay", "TournamentGamePlay_Ipad").
void RegisterTournamentScenes();

class MainMenu;

/// Adds the tournament parts of the main menu to its canvas: the lobby panel (hidden until
/// `TournamentLobby::Open`), the results of finished tournaments (shown when the menu opens),
/// and the controller that carries a chosen tournament into its game. Errors, the credits
/// panel and prizes go through `menu` (plain stand-ins without one). Returns the lobby panel.
GameObject* AddTournamentMenuParts(GameObject& root, GameObject* canvas, Vec2 canvasSize, MainMenu* menu = nullptr);

/// The leaderboard pop-up of a tournament, for a canvas of this size.
Prefab TournamentLeaderboardPrefab(Vec2 canvasSize);
