#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

/// What `keno` was started with.
struct AppOptions {
    bool headless = false;
    std::string dataDir;
    std::string server;    ///< a shared keno-server's base address; empty: start the built-in one
    bool offline = false;  ///< no server: the in-process stand-ins answer
    std::optional<uint64_t> seed;
    std::string screenshot;
    double after = 0;
    std::string script;  ///< headless commands run before the screenshot
    int width = 1080;
    int height = 1920;
    std::string startScene;  ///< empty: the game's own first scene
    /// The game scene that fits a screen of this size (the window reloads on a change).
    std::function<std::string(int width, int height)> sceneForSize;
    /// Runs before every simulated frame (screenshots): waits for the replies of the services,
    /// so that a reply takes no game time.
    std::function<void()> beforeFrame;
};
