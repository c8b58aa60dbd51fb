/*
 * Resolves the folder of sprites and the font files by trying places in a fixed order and taking
 * the first that exists on disk. FindAssets builds the list of asset folders, then settles the
 * regular and bold fonts, falling back to a search of the font folders. File checks report errors
 * as "not there" instead of throwing, so a missing place just moves the search on. IsPlainAssetId
 * stands apart and checks ids by their characters alone.
 */
#include "Assets.h"

#include <cctype>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace sdl {
namespace {

// Empty when the link cannot be read; FindAssets then skips the places next to the program.
fs::path ExecutableDir() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe.parent_path();
}

bool IsDir(const fs::path& p) {
    std::error_code ec;
    return !p.empty() && fs::is_directory(p, ec);
}

bool IsFile(const fs::path& p) {
    std::error_code ec;
    return !p.empty() && fs::is_regular_file(p, ec);
}

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Debian puts DejaVu under /usr/share/fonts/truetype/dejavu; other layouts differ, so the
// font folders are searched for the file name when the usual place is empty.
std::string FindFontFile(const std::string& fileName) {
    std::vector<fs::path> roots = {"/usr/share/fonts", "/usr/local/share/fonts"};
    if (auto home = Env("HOME"); !home.empty()) roots.push_back(fs::path(home) / ".local/share/fonts");
    if (auto xdg = Env("XDG_DATA_HOME"); !xdg.empty()) roots.push_back(fs::path(xdg) / "fonts");
    const fs::path usual = fs::path("/usr/share/fonts/truetype/dejavu") / fileName;
    if (IsFile(usual)) return usual.string();
    for (const auto& root : roots) {
        if (!IsDir(root)) continue;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
             it != end; it.increment(ec)) {
            if (ec) break;
            if (it->path().filename() == fileName && IsFile(it->path())) return it->path().string();
        }
    }
    return "";
}

}  // namespace

bool IsPlainAssetId(const std::string& id) {
    if (id.empty() || id.size() > 128 || id.find("..") != std::string::npos) return false;
    // The unsigned type matters: std::isalnum is undefined for negative values, which bytes above
    // 127 give where char is signed. "coin.svg" passes, while "a/b" fails on the slash.
    for (unsigned char c : id)
        if (!(std::isalnum(c) || c == '_' || c == '-' || c == '.')) return false;
    return true;
}

AssetPaths FindAssets() {
    AssetPaths out;
    std::vector<fs::path> candidates;
    if (auto env = Env("KENO_ASSETS"); !env.empty()) candidates.push_back(env);
    if (auto dir = ExecutableDir(); !dir.empty()) {
        candidates.push_back(dir / "assets");
        candidates.push_back(dir / "../share/keno/assets");
    }
#ifdef KENO_SOURCE_ASSETS
    candidates.push_back(KENO_SOURCE_ASSETS);
#endif
    // A folder counts only if it holds "sprites", so an existing but unrelated folder does not end
    // the search. With no match, sprites stays empty.
    for (const auto& c : candidates)
        if (IsDir(c / "sprites")) {
            out.sprites = c / "sprites";
            break;
        }
    out.font = Env("KENO_FONT");
    if (out.font.empty() || !IsFile(out.font)) out.font = FindFontFile("DejaVuSans.ttf");
    out.fontBold = Env("KENO_FONT_BOLD");
    // With KENO_FONT set and no usable bold file, this stays empty, so a chosen face is not paired
    // with DejaVu's bold.
    if (out.fontBold.empty() || !IsFile(out.fontBold))
        out.fontBold = Env("KENO_FONT").empty() ? FindFontFile("DejaVuSans-Bold.ttf") : "";
    return out;
}

}  // namespace sdl
