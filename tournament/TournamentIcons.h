#pragma once
#include <filesystem>
#include <string>

#include "engine/GameObject.h"
#include "ui/Ui.h"

/// Tournament icons: downloaded once through the web service's icon client and kept in the
/// data folder ("tournament-icons"), so later visits show them without a download. The sprite
/// of a downloaded icon is "file:" followed by its path.
namespace TournamentIcons {

/// Where an icon of this name is kept (empty for a name that is not a plain file name).
std::filesystem::path CachePath(const std::string& image);

/// True when the bytes look like a picture the game can show (PNG, JPEG, GIF, WebP or SVG).
bool LooksLikePicture(const std::string& bytes);

/// Shows the icon `image` on `target`: at once from the folder when kept, else after a
/// download (a failed or unusable download leaves the target as it was). `baseUrl` is the
/// web service's base address now.
void Show(Image* target, const std::string& baseUrl, const std::string& image);

}  // namespace TournamentIcons
