/*
 * Gives an Image its tournament icon by name, with a folder under the data directory as a lasting
 * cache. Show turns the name into a path, uses the file there if it exists, and otherwise
 * downloads the bytes, tests them, writes them to that path and then points the sprite at the
 * file. The sprite comes from the kept file and not from the bytes in memory, so if no file ends
 * up there the target stays unchanged.
 */
#include "tournament/TournamentIcons.h"

#include <fstream>
#include <system_error>

#include "engine/Log.h"
#include "engine/Paths.h"
#include "web/WebService.h"

namespace TournamentIcons {

std::filesystem::path CachePath(const std::string& image) {
    // The empty test inside IsSafeIconName runs first, so front() has a character to read. A
    // leading dot is refused here as well.
    if (!WebService::IsSafeIconName(image) || image.front() == '.') return {};
    return Paths::DataDir() / "tournament-icons" / image;
}

bool LooksLikePicture(const std::string& b) {
    auto starts = [&b](std::string_view p) { return b.size() >= p.size() && b.compare(0, p.size(), p) == 0; };
    if (starts("\x89PNG\r\n\x1a\n") || starts("\xFF\xD8\xFF") || starts("GIF87a") || starts("GIF89a")) return true;
    // RIFF also holds other formats such as WAV, so the type at offset 8, after the four-byte
    // length, must match too.
    if (b.size() >= 12 && starts("RIFF") && b.compare(8, 4, "WEBP") == 0) return true;
    // An SVG: XML text whose first element is <svg.
    const size_t svg = b.find("<svg");
    return svg != std::string::npos && svg < 512 && b.find('\0') == std::string::npos;
}

namespace {
/// Writes the file whole or not at all: a temporary file renamed into place.
bool Keep(const std::filesystem::path& path, const std::string& bytes) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    // The inner block closes the stream before the rename, which Windows would refuse on an open
    // file.
    const auto tmp = path.string() + ".part";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        if (!out) {
            std::filesystem::remove(tmp, ec);
            return false;
        }
    }
    std::filesystem::rename(tmp, path, ec);
    if (ec) std::filesystem::remove(tmp, ec);
    return !ec;
}
}  // namespace

void Show(Image* target, const std::string& baseUrl, const std::string& image) {
    if (!target || image.empty()) return;
    const auto path = CachePath(image);
    if (path.empty()) {
        Log::Warning("Icon not fetched, the name is not a plain file name: " + image);
        return;
    }
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) {
        target->sprite = "file:" + path.string();
        return;
    }
    // The callback may run after the target is destroyed, so the raw pointer is used only while
    // this weak handle still resolves.
    WeakObject weak(target->gameObject);
    WebService::DownloadIcon(baseUrl, image).Then([weak, target, path, image](const IconReply& r) {
        if (!r.requested || !r.http.ok) return;
        if (r.http.status != 200 || !LooksLikePicture(r.http.body)) {
            Log::Warning("Icon " + image + " is not a picture; the row keeps its own icon");
            return;
        }
        if (!Keep(path, r.http.body)) Log::Warning("Icon " + image + " could not be kept in the data folder");
        std::error_code ec2;
        // The row may have gone (rebuilt, ended or the scene changed) while the icon came.
        if (weak.get() && std::filesystem::is_regular_file(path, ec2)) target->sprite = "file:" + path.string();
    });
}

}  // namespace TournamentIcons
