#pragma once
#include <functional>
#include <string>

#include "engine/GameObject.h"
#include "ui/Ui.h"

/// Registers every scene of the game with the engine.
void RegisterAllScenes();

/// The normal game's scene for a screen: the tablet layout when width / height lies in
/// 1.2 .. 1.5 (inclusive), else the phone layout.
std::string GameSceneFor(int width, int height, bool tournament = false);
/// The same for the current screen.
std::string GameScene(bool tournament = false);

class GamePlay;
/// Adds the controller of a game screen to its canvas (the tournament screen brings its own).
using GameScreenController = std::function<GamePlay*(GameObject* canvas)>;
/// Builds the game screen in the phone or tablet layout, its controller made by `controller`
/// (the normal game's when empty).
void BuildGameScreen(GameObject& root, bool tablet, const GameScreenController& controller);

/// Layout helpers shared by the scene builders: positions are given in canvas coordinates
/// (top-left origin) and turned into positions relative to the canvas centre.
struct CanvasSpace {
    Vec2 size;
    Vec2 At(float x, float y) const { return {x - size.x / 2, y - size.y / 2}; }
};

/// The palette of the game's look.
namespace Palette {
inline const Color Night = Color::Hex(0x101B3A);
inline const Color Panel = Color::Hex(0x1C2C5B);
inline const Color PanelLight = Color::Hex(0x2B3F7A);
inline const Color Gold = Color::Hex(0xF5C542);
inline const Color Green = Color::Hex(0x2FB86B);
inline const Color Red = Color::Hex(0xD94141);
inline const Color Blue = Color::Hex(0x3B7DDD);
inline const Color Purple = Color::Hex(0x7B4FD6);
inline const Color White = Color::Hex(0xFFFFFF);
inline const Color Dim = Color::Hex(0x000000, 0.6f);
}  // namespace Palette

/// Common pieces of the scenes.
namespace SceneParts {
/// The scene's root canvas with its background.
GameObject* Canvas(GameObject& root, Vec2 size);
/// The objects that every scene carries (state store, sound, haptics, motion helper); the first
/// copies become the single instances, later copies remove themselves or stay inert.
void Services(GameObject& root);
/// A message pop-up: full-screen background, body "Image" with "Title", "Message" and a
/// "Close" button; starts hidden.
GameObject* MessagePopUp(GameObject* canvas, const std::string& name, Vec2 canvasSize, Vec2 bodySize,
                         const std::string& title = "", const std::string& message = "");
}  // namespace SceneParts
