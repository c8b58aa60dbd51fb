#pragma once
#include <cstdint>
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
};

/// The outcome of reading the command line: the options, or the text for the user and the
/// exit status (0 after --help).
struct ParsedOptions {
    std::optional<AppOptions> options;
    std::string message;  ///< the usage (--help) or what was wrong, for stderr
    int exitStatus = 0;
};

/// Reads keno's command line. Never exits or throws: a wrong value comes back as a message.
ParsedOptions ParseOptions(int argc, const char* const* argv);

/// The usage text.
const char* UsageText();
