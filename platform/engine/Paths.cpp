/*
 * Picks the data folder anew on each call, trying the override, then the environment, then the
 * working directory, and creates it on request.
 */
#include "Paths.h"

#include <cstdlib>
#include <optional>
#include <system_error>

#include "Log.h"

namespace {
std::optional<std::filesystem::path> overrideDir;
}

namespace Paths {

std::filesystem::path DataDir() {
    if (overrideDir) return *overrideDir;
    // A variable that is set but empty counts as unset and falls through to the next choice.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::filesystem::path(xdg) / "keno";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".local" / "share" / "keno";
    return std::filesystem::current_path() / ".keno";
}

void SetDataDir(const std::filesystem::path& dir) { overrideDir = dir; }

bool EnsureDataDir() {
    std::error_code ec;
    // The error_code form reports failure without throwing; a folder that already exists is not an
    // error.
    std::filesystem::create_directories(DataDir(), ec);
    if (ec) {
        Log::Error("Cannot create the data folder " + DataDir().string() + ": " + ec.message());
        return false;
    }
    return true;
}

}  // namespace Paths
