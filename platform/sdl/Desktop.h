#pragma once
#include <SDL.h>

#include <functional>
#include <memory>
#include <string>

#include "Audio.h"
#include "Focus.h"
#include "Renderer.h"

namespace sdl {

/// What the window is opened with (the program's options that the front-end honours).
struct DesktopOptions {
    int width = 1080;  ///< window size in pixels (the reference layout is scaled into it)
    int height = 1920;
    std::string startScene;  ///< loaded when the window opens; empty: whatever the engine holds
    std::string screenshot;  ///< non-empty: render without a window, save this PNG and return
    double after = 0;        ///< game time run before the screenshot
    /// The game scene that fits a screen of this size (the window reloads on a change).
    std::function<std::string(int width, int height)> sceneForSize;
    /// Runs before every simulated frame (screenshots): waits for the replies of the services,
    /// so that a reply takes no game time.
    std::function<void()> beforeFrame;
};

}  // namespace sdl

/// Runs the game in a window until it is closed or the game quits (or, with a screenshot file,
/// renders without any window, saves the PNG and returns). The scenes must be registered.
int RunDesktop(const sdl::DesktopOptions& opt);

namespace sdl {

/// The desktop window: turns mouse, touch and keys into the engine's input, runs the frame
/// loop with real time, plays the audio and draws the scene letterboxed into the window.
class Desktop {
public:
    explicit Desktop(DesktopOptions opt);
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    /// Creates the window, renderer and audio and loads the start scene.
    bool Open(std::string* error = nullptr);
    /// One frame: events, the engine's frame of `dt` seconds, audio, drawing.
    void Frame(double dt);
    /// Frames with real time until the window closes or the game quits.
    int Run();
    bool quitting() const { return quit_; }

    SDL_Window* window() const { return window_; }
    /// The window position (as SDL's mouse events carry it) of a point in reference units.
    SDL_Point WindowPoint(Vec2 reference) const;
    Vec2 ReferencePoint(int windowX, int windowY) const;
    FocusNavigator& focus() { return focus_; }
    bool focusVisible() const { return focusVisible_; }
    AudioPlayer& audio() { return *audio_; }
    /// Frames presented since the window opened (frames that changed nothing are not).
    uint64_t presents() const { return presents_; }
    /// Whether the last Frame presented a new picture.
    bool presented() const { return presented_; }

private:
    void HandleEvent(const SDL_Event& e);
    void HandleKeyDown(const SDL_KeyboardEvent& k);
    void HandleKeyUp(const SDL_KeyboardEvent& k);
    void OnResize();
    View CurrentView() const;

    DesktopOptions opt_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* sdlRenderer_ = nullptr;
    std::unique_ptr<SceneRenderer> renderer_;
    std::unique_ptr<AudioPlayer> audio_ = std::make_unique<AudioPlayer>();
    FocusNavigator focus_;
    bool focusVisible_ = false;
    bool vsync_ = false;
    bool quit_ = false;
    bool presented_ = false;
    bool mustPresent_ = true;
    uint64_t presents_ = 0;
    bool initedVideo_ = false, initedAudio_ = false;
    SDL_Keycode pressKey_ = SDLK_UNKNOWN;  // Enter or Space held on the focused control
    Vec2 pressPoint_;
    SDL_FingerID finger_ = -1;
    bool fingerDown_ = false;
    int lastW_ = 0, lastH_ = 0;
};

/// Renders the start scene after `opt.after` seconds of game time to `opt.screenshot`
/// with the software renderer into memory (no window, no display needed).
int RunScreenshot(const DesktopOptions& opt);

}  // namespace sdl
