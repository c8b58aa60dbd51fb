#pragma once
#include <filesystem>
#include <string>

namespace sdl {

/// Where the front-end finds its art and the font that draws text.
struct AssetPaths {
    std::filesystem::path sprites;  ///< a folder of "<sprite id>.svg" files (may be missing)
    std::string font;               ///< a TrueType file for text; empty when none was found
    std::string fontBold;           ///< the bold face; empty: the regular face is emboldened
};

/// Looks the assets up: $KENO_ASSETS, then an "assets" folder next to the program or in
/// ../share/keno, then the source tree the program was built from. The font comes from
/// $KENO_FONT / $KENO_FONT_BOLD, else DejaVu Sans from the system's font folders.
AssetPaths FindAssets();

/// Sprite and clip ids name files, so only plain names are accepted (letters, digits, '_',
/// '-', '.' but not "..").
bool IsPlainAssetId(const std::string& id);

}  // namespace sdl
