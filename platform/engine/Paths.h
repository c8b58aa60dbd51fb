#pragma once
#include <filesystem>

/// The user data folder that holds the preference store and every other file the game keeps:
/// $XDG_DATA_HOME/keno, else ~/.local/share/keno; SetDataDir overrides it (tests, --data-dir).
namespace Paths {
std::filesystem::path DataDir();
void SetDataDir(const std::filesystem::path& dir);
/// Creates the data folder when missing; returns false (and logs) when that fails.
bool EnsureDataDir();
}  // namespace Paths
