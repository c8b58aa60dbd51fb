/*
 * Draws the engine's object tree by recording a list of texture copies and fills, comparing it
 * with the previous frame's list and redrawing the places that differ. When pictures are missing,
 * Render walks the tree twice: the first walk notes them, RasteriseWanted makes them on a few
 * threads, and the second records with them. Sprites, texts and composed panels sit in caches
 * stamped with the frame of last use, which Sweep and FreeUnused trim. Serial numbers tell
 * pictures apart, so a cached picture whose pixels change needs a new serial. Calls on the SDL
 * renderer stay on the thread that calls Render.
 */
#include "Renderer.h"

#include <SDL_image.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <unordered_map>

#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Time.h"
#include "ui/Ui.h"

namespace sdl {
namespace {

constexpr float kPi = 3.14159265358979f;
constexpr SDL_Color kLetterbox{6, 9, 20, 255};

// The sign is dropped, so a mirrored object (scale -1) also counts as being at its resting size.
bool NearOne(float v) { return std::fabs(std::fabs(v) - 1.0f) < 0.01f; }

// Rounds to the nearest byte: 0.5 becomes 127.5 + 0.5 = 128. Clamping first keeps the cast in
// range for tints above 1 or below 0.
Uint8 ToByte(float v) { return static_cast<Uint8>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

// A file that cannot be opened gives an empty vector, which callers treat the same as an empty
// file.
std::vector<unsigned char> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The value of attribute `name` on the root <svg> element ("" when absent).
std::string RootAttribute(const std::string& svg, const std::string& name) {
    size_t start = svg.find("<svg");
    if (start == std::string::npos) return "";
    size_t end = svg.find('>', start);
    // The search stays inside the root tag, so attributes of inner elements are not found. Without
    // a closing '>' the rest of the text is taken.
    const std::string tag = svg.substr(start, end == std::string::npos ? std::string::npos : end - start);
    for (size_t at = tag.find(name + "="); at != std::string::npos; at = tag.find(name + "=", at + 1)) {
        // The name must follow white space, otherwise a search for "width" would also match the
        // end of "stroke-width".
        if (at > 0 && !std::isspace(static_cast<unsigned char>(tag[at - 1]))) continue;
        size_t q = at + name.size() + 1;
        if (q >= tag.size()) return "";
        // Whatever character follows the '=' is taken as the quote, so single and double quotes
        // both work. An unclosed value counts as absent.
        char quote = tag[q];
        size_t close = tag.find(quote, q + 1);
        if (close == std::string::npos) return "";
        return tag.substr(q + 1, close - q - 1);
    }
    return "";
}

// The same drawing at exactly w x h pixels: our own size attributes go last on the root
// element, where they override any the file carries.
std::string SizedSvg(const std::string& svg, int w, int h) {
    size_t start = svg.find("<svg");
    size_t end = start == std::string::npos ? std::string::npos : svg.find('>', start);
    if (end == std::string::npos) return svg;
    // In a self-closing root ("<svg ... />") the attributes have to go before the slash, so the
    // insertion point moves back by one.
    if (end > 0 && svg[end - 1] == '/') --end;
    std::ostringstream attrs;
    // Without preserveAspectRatio="none" a drawing whose viewBox has other proportions than w x h
    // would be centred with empty margins instead of filling the picture.
    attrs << " width=\"" << w << "\" height=\"" << h << "\" preserveAspectRatio=\"none\"";
    std::string out = svg;
    out.insert(end, attrs.str());
    return out;
}

// `s` as ARGB8888, the format the renderer draws in (`s` is freed). The rasteriser writes its
// bytes in RGBA order; SDL's own conversion of that, at upload or in SDL_ConvertSurfaceFormat,
// costs about ten times this swap of the red and blue bytes.
SDL_Surface* ToArgb(SDL_Surface* s) {
    // Null passes straight through, so callers can hand over the result of a failed load without
    // checking it.
    if (!s || s->format->format == SDL_PIXELFORMAT_ARGB8888) return s;
    SDL_Surface* out = nullptr;
    if (s->format->format == SDL_PIXELFORMAT_ABGR8888) {
        out = SDL_CreateRGBSurfaceWithFormat(0, s->w, s->h, 32, SDL_PIXELFORMAT_ARGB8888);
        if (out)
            for (int y = 0; y < s->h; ++y) {
                // Rows are found through the pitch in bytes, since a surface may pad its rows
                // beyond w pixels.
                const auto* in =
                    reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(s->pixels) + y * s->pitch);
                auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(out->pixels) + y * out->pitch);
                for (int x = 0; x < s->w; ++x) {
                    const uint32_t p = in[x];
                    // Alpha and green stay in place while the outer colour bytes change seats:
                    // 0x80112233 becomes 0x80332211.
                    row[x] = (p & 0xFF00FF00U) | ((p >> 16) & 0xFFU) | ((p & 0xFFU) << 16);
                }
            }
    } else {
        out = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
    }
    // When conversion fails the original comes back in its own format. Either way the caller owns
    // exactly one surface, the returned one.
    if (!out) return s;
    SDL_FreeSurface(s);
    return out;
}

// `s` smoothly stretched to w x h (`s` is freed), into `into` when given (a surface of that
// size over a locked texture's pixels); `s` itself when that fails.
SDL_Surface* StretchedTo(SDL_Surface* s, int w, int h, SDL_Surface* into = nullptr) {
    // SDL's soft stretch needs both surfaces in the same format, so the source is converted first
    // and a new target copies its format.
    s = ToArgb(s);
    SDL_Surface* out = into ? into : SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, s->format->format);
    if (!out || SDL_SoftStretchLinear(s, nullptr, out, nullptr) != 0) {
        // The target given in `into` belongs to the caller and is left alone on failure; a target
        // made here is freed. The caller can tell the outcomes apart by comparing the result with
        // `into`.
        if (out && out != into) SDL_FreeSurface(out);
        return s;
    }
    SDL_FreeSurface(s);
    return out;
}

// Takes over the surface and frees it even when no texture can be made, so callers must read its
// size beforehand. Null in gives null out.
SDL_Texture* ToTexture(SDL_Renderer* r, SDL_Surface* s) {
    if (!s) return nullptr;
    s = ToArgb(s);
    SDL_Texture* t = SDL_CreateTextureFromSurface(r, s);
    SDL_FreeSurface(s);
    if (t) {
        SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(t, SDL_ScaleModeLinear);
    }
    return t;
}

// Scrambles an integer so that neighbouring inputs, such as particle indices, give unrelated bits.
// The same input gives the same result.
uint32_t Hash(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// With y pointing down, a positive angle turns clockwise on the screen: (1, 0) at 90 degrees
// becomes (0, 1). Zero returns the input exactly, without rounding from cos and sin.
SDL_FPoint Rotate(float x, float y, float degrees) {
    if (degrees == 0) return {x, y};
    const float a = degrees * kPi / 180.0f, c = std::cos(a), s = std::sin(a);
    return {x * c - y * s, x * s + y * c};
}

// Rectangles that do not meet give the all-zero rectangle, so Empty recognises the result and
// comparisons see one form of "nothing".
SDL_Rect Intersect(const SDL_Rect& a, const SDL_Rect& b) {
    SDL_Rect out{0, 0, 0, 0};
    if (!SDL_IntersectRect(&a, &b, &out)) return {0, 0, 0, 0};
    return out;
}

bool Empty(const SDL_Rect& r) { return r.w <= 0 || r.h <= 0; }

// Both inputs must be non-empty: a zero rectangle would stretch the result to the origin.
SDL_Rect Union(const SDL_Rect& a, const SDL_Rect& b) {
    const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const int x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
    return {x0, y0, x1 - x0, y1 - y0};
}

// True when the rectangles overlap or lie less than `gap` apart. With a gap of 16, an edge at 10
// is near one at 25 but not near one at 26.
bool Near(const SDL_Rect& a, const SDL_Rect& b, int gap) {
    return a.x - gap < b.x + b.w && b.x - gap < a.x + a.w && a.y - gap < b.y + b.h && b.y - gap < a.y + a.h;
}

// Folds `v` into the hash `h`; the order of the calls matters, so swapping two values gives
// another hash.
uint64_t Mix(uint64_t h, uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
}

// The float's bit pattern, copied with memcpy because reading it through a cast pointer would
// break the aliasing rules.
uint64_t Bits(float f) {
    uint32_t u = 0;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

}  // namespace

// Fits the reference layout into the output at one scale and centres it. A 1080 x 1920 layout in a
// 540 x 1200 output gets scale min(0.5, 0.625) = 0.5 and bars of (1200 - 960) / 2 = 120 pixels
// above and below.
View MakeView(int outputW, int outputH, Vec2 reference) {
    View v;
    v.outputW = outputW;
    v.outputH = outputH;
    v.reference = reference;
    // A zero size, as from an empty window, returns before the divisions and leaves scale and
    // offsets at their defaults.
    if (reference.x <= 0 || reference.y <= 0 || outputW <= 0 || outputH <= 0) return v;
    v.scale = std::min(outputW / reference.x, outputH / reference.y);
    v.offsetX = (outputW - reference.x * v.scale) / 2;
    v.offsetY = (outputH - reference.y * v.scale) / 2;
    return v;
}

// The scene's own Canvas decides the layout size when it has one with a positive area. Otherwise a
// screen wider than it is high gets the landscape default and everything else the portrait one.
Vec2 ActiveReferenceSize() {
    if (GameObject* root = Engine::SceneRoot())
        if (GameObject* canvas = root->Child("Canvas"))
            if (canvas->transform.size.x > 0 && canvas->transform.size.y > 0) return canvas->transform.size;
    if (Screen::width > 0 && Screen::height > 0 && Screen::width > Screen::height) return {2048, 1536};
    return {1080, 1920};
}

// The SDL renderer is borrowed: the destructor leaves it alone but destroys textures made from it,
// so this object has to go before the renderer does.
SceneRenderer::SceneRenderer(SDL_Renderer* renderer, AssetPaths assets) : r_(renderer), assets_(std::move(assets)) {
    if (!TTF_WasInit()) TTF_Init();
    // The font files are held in memory for the life of this object, because Font opens fonts
    // directly over these bytes.
    if (!assets_.font.empty()) fontData_ = ReadFile(assets_.font);
    if (!assets_.fontBold.empty()) boldData_ = ReadFile(assets_.fontBold);
    if (fontData_.empty()) Log::Warning("No font found for text (set KENO_FONT to a .ttf file)");
    if (assets_.sprites.empty()) Log::Warning("No sprite folder found (set KENO_ASSETS); drawing plain panels");
    // Without render targets there is no kept canvas, base layer or composed panel; drawing falls
    // back to full frames and to slicing panels piece by piece.
    targets_ = SDL_RenderTargetSupported(r_) == SDL_TRUE;
    SDL_RendererInfo info{};
    software_ = SDL_GetRendererInfo(r_, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) != 0;
}

// Fonts are closed here in the body, while the byte buffers they read from still exist as members.
SceneRenderer::~SceneRenderer() {
    for (auto& [k, c] : sprites_) SDL_DestroyTexture(c.texture);
    for (auto& [k, c] : corners_) SDL_DestroyTexture(c.texture);
    for (auto& [k, c] : texts_) SDL_DestroyTexture(c.texture);
    for (auto& [k, c] : composites_) SDL_DestroyTexture(c.texture);
    for (SDL_Texture* t : doomed_) SDL_DestroyTexture(t);
    if (canvas_) SDL_DestroyTexture(canvas_);
    if (base_) SDL_DestroyTexture(base_);
    for (auto& [k, f] : fonts_) TTF_CloseFont(f);
    for (auto& [k, t] : turned_) {
        SDL_FreeSurface(t.source);
        SDL_DestroyTexture(t.shown.texture);
    }
}

// Stamps a picture with the current frame and a fresh serial. Commands are compared by serial, not
// by texture pointer, since SDL may hand out the address of a destroyed texture again.
SceneRenderer::Cached SceneRenderer::Make(SDL_Texture* t, int w, int h) {
    Cached c;
    c.texture = t;
    c.w = w;
    c.h = h;
    c.lastUsed = frame_;
    c.serial = ++serial_;
    return c;
}

// ---- caches --------------------------------------------------------------------------------

const SceneRenderer::SvgInfo& SceneRenderer::Svg(const std::string& id) {
    // Failures are stored as well, with `exists` false, so a missing file is looked up on disk
    // once and not on every frame.
    auto it = svgs_.find(id);
    if (it != svgs_.end()) return it->second;
    SvgInfo info;
    // A picture the game keeps in its data folder (a downloaded tournament icon): any format
    // SDL_image reads, drawn whole and fitted like an icon.
    if (id.rfind("file:", 0) == 0) {
        auto bytes = ReadFile(id.substr(5));
        if (!bytes.empty()) {
            // The picture is decoded here just to learn its size. The encoded bytes are what is
            // kept, and Rasterise decodes them again when the pixels are needed.
            if (SDL_Surface* s = IMG_Load_RW(SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size())), 1)) {
                info.exists = info.raster = true;
                info.viewW = static_cast<float>(s->w);
                info.viewH = static_cast<float>(s->h);
                info.text.assign(bytes.begin(), bytes.end());
                SDL_FreeSurface(s);
            }
        }
        return svgs_.emplace(id, std::move(info)).first->second;
    }
    if (!assets_.sprites.empty() && IsPlainAssetId(id)) {
        auto bytes = ReadFile((assets_.sprites / (id + ".svg")).string());
        if (!bytes.empty()) {
            info.text.assign(bytes.begin(), bytes.end());
            std::istringstream vb(RootAttribute(info.text, "viewBox"));
            float x = 0, y = 0, w = 0, h = 0;
            // The viewBox must hold four numbers separated by white space with a positive width
            // and height. The size is needed as a divisor later, so a drawing without it stays
            // marked as not existing.
            if (vb >> x >> y >> w >> h && w > 0 && h > 0) {
                info.exists = true;
                info.viewW = w;
                info.viewH = h;
            } else {
                Log::Warning("Sprite '" + id + "' has no viewBox; drawing a plain panel");
            }
            const std::string fit = RootAttribute(info.text, "data-fit");
            if (fit == "stretch")
                info.fit = SvgInfo::Fit::Stretch;
            else if (fit == "slice")
                info.fit = SvgInfo::Fit::Slice;
            info.border = std::strtof(RootAttribute(info.text, "data-border").c_str(), nullptr);
            info.round = RootAttribute(info.text, "data-round") == "1";
            const float scale = std::strtof(RootAttribute(info.text, "data-raster-scale").c_str(), nullptr);
            // A missing attribute parses as 0 and falls outside the range, so the default scale
            // stays. Values of 1 and above are ignored too.
            if (scale >= 0.1f && scale < 1.0f) info.rasterScale = scale;
        }
    }
    return svgs_.emplace(id, std::move(info)).first->second;
}

bool SceneRenderer::HasSprite(const std::string& id) { return Svg(id).exists; }

// The drawing of `info` at w x h pixels, ready to upload; nullptr when it cannot be read.
// With `into` (a w x h surface over a locked texture's pixels), a stretched drawing is written
// there and `into` returned. Uses nothing but its arguments, so pictures can be made on several
// threads at once.
SDL_Surface* SceneRenderer::Rasterise(const SvgInfo& info, int w, int h, SDL_Surface* into) {
    if (!info.exists) return nullptr;
    // A soft drawing (gradients, glows) may be rasterised smaller and stretched once to its
    // shown size: the rasteriser's cost grows with the pixels it fills, while a smooth
    // stretch of a soft picture looks the same and costs a fraction of it.
    const int rw = std::max(1, static_cast<int>(std::lround(w * info.Scale())));
    const int rh = std::max(1, static_cast<int>(std::lround(h * info.Scale())));
    const std::string sized = info.raster ? info.text : SizedSvg(info.text, rw, rh);
    // The stream reads straight from `sized`, which therefore has to live until the load has
    // finished.
    SDL_RWops* ops = SDL_RWFromConstMem(sized.data(), static_cast<int>(sized.size()));
    SDL_Surface* s = info.raster ? IMG_Load_RW(ops, 1) : IMG_LoadSVG_RW(ops);
    // IMG_Load_RW was told to close the stream itself, while IMG_LoadSVG_RW leaves it open, so
    // only the second case is closed here.
    if (!info.raster) SDL_RWclose(ops);
    if (s && (rw != w || rh != h)) s = StretchedTo(s, w, h, into);
    return ToArgb(s);
}

const SceneRenderer::Cached* SceneRenderer::SpriteTexture(const std::string& id, int w, int h) {
    // Clamped before the key is built, so that a request beyond the limit finds the picture stored
    // under the clamped size.
    w = std::clamp(w, 1, 4096);
    h = std::clamp(h, 1, 4096);
    auto key = std::make_tuple(id, w, h);
    if (auto it = sprites_.find(key); it != sprites_.end()) {
        it->second.lastUsed = frame_;
        // An entry without a texture records an earlier failure; it answers null without trying
        // again.
        return it->second.texture ? &it->second : nullptr;
    }
    const SvgInfo& info = Svg(id);
    // During the first walk a missing picture is only noted and the object is left out of the
    // list. Ids that have no drawing skip this and are stored as failures at once.
    if (collecting_ && info.exists) {
        wanted_.insert(key);
        return nullptr;
    }
    return Store(key, Rasterise(info, w, h));
}

// Takes over `s`, which may be null. The returned pointer leads into the cache, so it is valid
// until that entry is dropped or replaced.
const SceneRenderer::Cached* SceneRenderer::Store(const std::tuple<std::string, int, int>& key, SDL_Surface* s) {
    Cached c = Make(nullptr, 0, 0);
    if (s) {
        // The size is read now because ToTexture frees the surface.
        c.w = s->w;
        c.h = s->h;
    }
    c.texture = ToTexture(r_, s);
    auto& stored = sprites_[key] = c;
    return stored.texture ? &stored : nullptr;
}

// The pictures a frame asked for and the cache did not hold, rasterised on a few threads (the
// first frame of a screen needs dozens; one at a time they took most of that frame), then
// uploaded here, where the renderer lives. A stretched drawing (the background) is written
// straight into its texture, which spares this thread a copy of the largest picture.
void SceneRenderer::RasteriseWanted() {
    // One picture to make. `key` points into wanted_, so that set must stay unchanged until the
    // jobs are finished.
    struct Job {
        const std::tuple<std::string, int, int>* key;
        const SvgInfo* info;
        SDL_Surface* surface = nullptr;
        SDL_Texture* texture = nullptr;  // locked; `into` covers its pixels
        SDL_Surface* into = nullptr;
        double cost = 0;
    };
    std::vector<Job> jobs;
    for (const auto& key : wanted_) {
        Job j{&key, &Svg(std::get<0>(key))};
        const int w = std::get<1>(key), h = std::get<2>(key);
        // Estimates the work in pixels. A 1000 x 2000 drawing at scale 0.5 costs 500,000 to fill
        // plus 500,000 for the stretch, against 2,000,000 at full scale.
        j.cost = w * h * j.info->Scale() * j.info->Scale();
        if (j.info->Scale() < 1) {
            j.texture = SDL_CreateTexture(r_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
            void* pixels = nullptr;
            int pitch = 0;
            // If the texture cannot be made or locked, `into` stays null and Rasterise allocates
            // an ordinary surface, which is uploaded further down.
            if (j.texture && SDL_LockTexture(j.texture, nullptr, &pixels, &pitch) == 0)
                j.into = SDL_CreateRGBSurfaceWithFormatFrom(pixels, w, h, 32, pitch, SDL_PIXELFORMAT_ARGB8888);
            j.cost += w * h * 0.25;  // the stretch
        }
        jobs.push_back(j);
    }
    // The largest first, so the longest job does not start last.
    std::sort(jobs.begin(), jobs.end(), [](const Job& a, const Job& b) { return a.cost > b.cost; });
    // The shared counter hands each index to one thread, so the jobs need no lock. The vector must
    // not grow while threads hold references into it.
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i; (i = next.fetch_add(1)) < jobs.size();) {
            Job& j = jobs[i];
            // Picture files are decoded here after the others: their decoders may load on
            // first use, which is not for several threads at once.
            if (!j.info->raster) j.surface = Rasterise(*j.info, std::get<1>(*j.key), std::get<2>(*j.key), j.into);
        }
    };
    // This thread works too, so one core and one job are left out of the count: 8 cores and 3 jobs
    // give 2 helpers. An unknown core count (0) is treated as 1 and gives none.
    const size_t helpers = std::min<size_t>(std::max(1u, std::thread::hardware_concurrency()) - 1,
                                            std::min<size_t>(3, jobs.empty() ? 0 : jobs.size() - 1));
    std::vector<std::thread> threads;
    for (size_t i = 0; i < helpers; ++i) threads.emplace_back(work);
    work();
    // Joining comes before the surfaces are read below; it is also what makes the threads' writes
    // visible here.
    for (auto& t : threads) t.join();
    for (Job& j : jobs)
        if (j.info->raster) j.surface = Rasterise(*j.info, std::get<1>(*j.key), std::get<2>(*j.key), j.into);
    for (Job& j : jobs) {
        if (j.texture) {
            // The texture has to be unlocked before it can be drawn, and this is also when SDL
            // takes over the written pixels.
            SDL_UnlockTexture(j.texture);
            if (j.surface == j.into && j.into) {
                SDL_FreeSurface(j.into);  // the wrapper only; the pixels are the texture's
                SDL_SetTextureBlendMode(j.texture, SDL_BLENDMODE_BLEND);
                SDL_SetTextureScaleMode(j.texture, SDL_ScaleModeLinear);
                Cached c = Make(j.texture, std::get<1>(*j.key), std::get<2>(*j.key));
                sprites_[*j.key] = c;
                continue;
            }
            // The drawing did not end up in the texture's memory, because rasterising or
            // stretching failed. The wrapper and texture are dropped, and whatever surface came
            // back is uploaded by Store.
            if (j.into) SDL_FreeSurface(j.into);
            SDL_DestroyTexture(j.texture);
        }
        // A null surface is stored too, so the second walk finds a recorded failure instead of
        // trying to rasterise again.
        Store(*j.key, j.surface);
    }
    // Cleared last, since the jobs' keys point into this set.
    wanted_.clear();
}

// Makes a white rounded square, filled or as an outline, from which panels and the focus ring are
// sliced. White lets the colour modulation give it any colour. Sweep and FreeUnused leave these
// pictures alone.
const SceneRenderer::Cached* SceneRenderer::CornerTexture(int radius, bool ring) {
    radius = std::clamp(radius, 1, 512);
    auto key = std::make_pair(radius, ring);
    if (auto it = corners_.find(key); it != corners_.end()) return &it->second;
    // Two corners plus 4 pixels of straight edge. Radius 20 gives 44 pixels, and slicing with a
    // border of radius + 1 = 21 leaves a middle of 2 to stretch.
    const int size = 2 * radius + 4;
    std::ostringstream svg;
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " << size << ' ' << size << "\" width=\"" << size
        << "\" height=\"" << size << "\">";
    if (ring) {
        // The outline is centred on its path, so the rectangle is inset by half the stroke to stay
        // inside the picture. Radius 20 gives a stroke of 4.4, an inset of 2.2 and a path radius
        // of 17.8.
        const float stroke = std::max(3.0f, radius * 0.22f);
        svg << "<rect x=\"" << stroke / 2 << "\" y=\"" << stroke / 2 << "\" width=\"" << size - stroke << "\" height=\""
            << size - stroke << "\" rx=\"" << radius - stroke / 2 << "\" fill=\"none\" stroke=\"#fff\" stroke-width=\""
            << stroke << "\"/>";
    } else {
        svg << "<rect x=\"0\" y=\"0\" width=\"" << size << "\" height=\"" << size << "\" rx=\"" << radius
            << "\" fill=\"#fff\"/>";
    }
    svg << "</svg>";
    const std::string text = svg.str();
    Cached c = Make(nullptr, 0, 0);
    SDL_Surface* s = IMG_LoadSVG_RW(SDL_RWFromConstMem(text.data(), static_cast<int>(text.size())));
    if (s) {
        c.w = s->w;
        c.h = s->h;
    }
    c.texture = ToTexture(r_, s);
    return &(corners_[key] = c);
}

// Turns a picture on the CPU. The upright drawing is kept as a surface, and the part of its turned
// image inside the clip is written into a streaming texture that can then be copied without
// rotation. `box` receives the place of that part in output pixels. Null means nothing to show or
// a failure.
const SceneRenderer::Cached* SceneRenderer::TurnedTexture(const std::string& id, int sourceW, int sourceH,
                                                          SDL_FRect dst, float rotation, SDL_Rect* box) {
    // The size check also guards the divisions by dst.w and dst.h further down.
    if (clips_.empty() || dst.w < 1 || dst.h < 1) return nullptr;
    // The part of the turned picture that can show: its turned bounds within the clip.
    const SDL_FPoint centre{dst.x + dst.w / 2, dst.y + dst.h / 2};
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    for (auto [cx, cy] :
         {std::pair{-1.0f, -1.0f}, std::pair{1.0f, -1.0f}, std::pair{-1.0f, 1.0f}, std::pair{1.0f, 1.0f}}) {
        const SDL_FPoint q = Rotate(cx * dst.w / 2, cy * dst.h / 2, rotation);
        x0 = std::min(x0, centre.x + q.x);
        y0 = std::min(y0, centre.y + q.y);
        x1 = std::max(x1, centre.x + q.x);
        y1 = std::max(y1, centre.y + q.y);
    }
    // Rounded outwards so partly covered pixels are included: an extent from 10.2 to 20.1 becomes
    // x = 10 with a width of 11.
    const SDL_Rect bounds{static_cast<int>(std::floor(x0)), static_cast<int>(std::floor(y0)),
                          static_cast<int>(std::ceil(x1) - std::floor(x0)),
                          static_cast<int>(std::ceil(y1) - std::floor(y0))};
    const SDL_Rect visible = Intersect(bounds, clips_.back());
    if (Empty(visible)) return nullptr;
    *box = visible;

    Turned& t = turned_[std::make_tuple(id, sourceW, sourceH)];
    t.lastUsed = frame_;
    if (!t.source) t.source = Rasterise(Svg(id), sourceW, sourceH);
    // The sampling below reads the pixels as 32-bit ARGB words, so another format is refused.
    if (!t.source || t.source->format->format != SDL_PIXELFORMAT_ARGB8888) return nullptr;
    // Nothing moved, so the finished picture is returned with its old serial. The recorded command
    // then equals last frame's and causes no redrawing.
    if (t.shown.texture && t.rotation == rotation && t.dst.x == dst.x && t.dst.y == dst.y && t.dst.w == dst.w &&
        t.dst.h == dst.h && t.box.x == visible.x && t.box.y == visible.y && t.box.w == visible.w &&
        t.box.h == visible.h) {
        t.shown.lastUsed = frame_;
        return &t.shown;
    }
    if (!t.shown.texture || t.shown.w != visible.w || t.shown.h != visible.h) {
        // The old texture goes through Release instead of being destroyed here, because a command
        // recorded earlier in this frame may still point to it.
        if (t.shown.texture) Release(t.shown.texture);
        SDL_Texture* tex =
            SDL_CreateTexture(r_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, visible.w, visible.h);
        if (!tex) {
            t.shown = Cached{};
            return nullptr;
        }
        SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
        t.shown = Make(tex, visible.w, visible.h);
    } else {
        t.shown = Make(t.shown.texture, visible.w, visible.h);  // new content: a new serial
    }
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(t.shown.texture, nullptr, &pixels, &pitch) != 0) return nullptr;
    // Each output pixel samples the upright picture where it came from (bilinear, 8-bit
    // weights, the red-blue and alpha-green pairs blended in one word each).
    const SDL_Surface* src = t.source;
    const int sw = src->w, sh = src->h;
    // The angle is negated because the mapping runs backwards, from an output pixel to the place
    // in the upright picture it came from.
    const float a = -rotation * kPi / 180.0f, ca = std::cos(a), sa = std::sin(a);
    // Source pixels per shown pixel; a 500-pixel source shown 1000 wide gives 0.5.
    const float kx = sw / dst.w, ky = sh / dst.h;
    auto texel = [&](int x, int y) -> uint32_t {
        // Outside the picture counts as fully transparent, so pixels on its edge blend into
        // nothing and the turned border looks smooth.
        if (x < 0 || y < 0 || x >= sw || y >= sh) return 0;
        return reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(src->pixels) + y * src->pitch)[x];
    };
    // Mixes p and q with weight f out of 256, two channels at a time. Each channel has 8 free bits
    // above it, enough for the product, so the pairs do not disturb each other. Channels 0 and 200
    // at f = 128 give 25600 >> 8 = 100.
    auto lerp = [](uint32_t p, uint32_t q, uint32_t f) {
        const uint32_t rb = (((p & 0xFF00FFU) * (256 - f) + (q & 0xFF00FFU) * f) >> 8) & 0xFF00FFU;
        const uint32_t ag = (((p >> 8) & 0xFF00FFU) * (256 - f) + ((q >> 8) & 0xFF00FFU) * f) & 0xFF00FF00U;
        return rb | ag;
    };
    // 16.16 fixed point; inside the picture the four neighbours are read directly.
    const auto* base = static_cast<const uint32_t*>(src->pixels);
    const int stride = src->pitch / 4;
    // The move in the source for one step right in the output. Without rotation and with kx = 0.5,
    // du is 32768 and dv is 0.
    const auto du = static_cast<int32_t>(std::lround(ca * kx * 65536)),
               dv = static_cast<int32_t>(std::lround(sa * ky * 65536));
    auto rows = [&](int from, int to) {
        for (int y = from; y < to; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch);
            // The 0.5 samples at pixel centres; the matching -0.5 in the next lines turns the
            // position back into a source index. Starting each row from an exact position keeps
            // the rounding of du and dv from adding up down the picture.
            const float oy = visible.y + y + 0.5f - centre.y, ox = visible.x + 0.5f - centre.x;
            auto u = static_cast<int32_t>(std::lround(((ox * ca - oy * sa) * kx + sw / 2.0f - 0.5f) * 65536));
            auto v = static_cast<int32_t>(std::lround(((ox * sa + oy * ca) * ky + sh / 2.0f - 0.5f) * 65536));
            for (int x = 0; x < visible.w; ++x, u += du, v += dv) {
                const int iu = u >> 16, iv = v >> 16;
                const auto fu = static_cast<uint32_t>((u >> 8) & 0xFF), fv = static_cast<uint32_t>((v >> 8) & 0xFF);
                // The unsigned comparison tests both ends at once, since a negative index turns
                // into a huge number. Stopping at sw - 1 and sh - 1 guarantees that the right and
                // lower neighbours exist.
                if (static_cast<unsigned>(iu) < static_cast<unsigned>(sw - 1) &&
                    static_cast<unsigned>(iv) < static_cast<unsigned>(sh - 1)) {
                    const uint32_t* p = base + iv * stride + iu;
                    row[x] = lerp(lerp(p[0], p[1], fu), lerp(p[stride], p[stride + 1], fu), fv);
                } else if (iu < -1 || iv < -1 || iu >= sw || iv >= sh) {
                    row[x] = 0;
                } else {
                    row[x] = lerp(lerp(texel(iu, iv), texel(iu + 1, iv), fu),
                                  lerp(texel(iu, iv + 1), texel(iu + 1, iv + 1), fu), fv);
                }
            }
        }
    };
    // Rows are independent: a few threads share them (a turned full-screen picture is about
    // two million samples a frame).
    const int parts = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    std::vector<std::thread> helpers;
    // The integer bounds meet without gaps or overlaps: 10 rows in 4 parts are 0-2, 2-5, 5-7 and
    // 7-10. This thread takes the first part.
    for (int k = 1; k < parts; ++k) helpers.emplace_back(rows, visible.h * k / parts, visible.h * (k + 1) / parts);
    rows(0, visible.h / parts);
    // The threads write into the locked memory and use this function's locals, so they must finish
    // before the unlock.
    for (auto& th : helpers) th.join();
    SDL_UnlockTexture(t.shown.texture);
    // Remembered after the pixels are written, so the early return above compares against what the
    // texture holds.
    t.rotation = rotation;
    t.dst = dst;
    t.box = visible;
    return &t.shown;
}

// Returns a font from the cache or opens it, with null for one that cannot be opened. A call may
// close the fonts handed out before, so a pointer must not be kept across another call.
TTF_Font* SceneRenderer::Font(int px, bool bold) {
    px = std::clamp(px, 4, 400);
    auto key = std::make_pair(px, bold);
    if (auto it = fonts_.find(key); it != fonts_.end()) return it->second;
    const auto& data = bold && !boldData_.empty() ? boldData_ : fontData_;
    TTF_Font* f = nullptr;
    if (!data.empty()) {
        f = TTF_OpenFontRW(SDL_RWFromConstMem(data.data(), static_cast<int>(data.size())), 1, px);
        // Without a bold file the regular one is opened and SDL_ttf thickens the glyphs.
        if (f && bold && boldData_.empty()) TTF_SetFontStyle(f, TTF_STYLE_BOLD);
        if (f) TTF_SetFontHinting(f, TTF_HINTING_LIGHT);
    }
    // The new font is not in the map yet, so it survives this clearing. The texts are dropped with
    // the fonts, through Release because recorded commands may still use their textures.
    if (fonts_.size() > 48) {  // sizes come and go with layouts; keep the set bounded
        for (auto& [k, font] : fonts_) TTF_CloseFont(font);
        fonts_.clear();
        for (auto& [k, c] : texts_) Release(c.texture);
        texts_.clear();
    }
    fonts_[key] = f;
    return f;
}

// Returns white text as a picture, to be coloured when it is drawn. `align` is 0 for left, 1 for
// centre and 2 for right; a wrapPx or boxH of 0 means no limit in that direction.
const SceneRenderer::Cached* SceneRenderer::TextTexture(const std::string& text, int px, bool bold, int wrapPx,
                                                        int boxH, int align) {
    // The key holds the requested size, not the one finally used, so a text that had to shrink is
    // found at once the next time.
    auto key = std::make_tuple(text, px, bold, wrapPx, boxH, align);
    if (auto it = texts_.find(key); it != texts_.end()) {
        it->second.lastUsed = frame_;
        return it->second.texture ? &it->second : nullptr;
    }
    Cached c = Make(nullptr, 0, 0);
    const int wrapAlign = align == 0   ? TTF_WRAPPED_ALIGN_LEFT
                          : align == 2 ? TTF_WRAPPED_ALIGN_RIGHT
                                       : TTF_WRAPPED_ALIGN_CENTER;
    // Text that does not fit its box is drawn smaller rather than spilling over its neighbours.
    SDL_Surface* surface = nullptr;
    // Each try is a tenth smaller, down to half the requested size: 40 goes through 36, 32, 28, 25
    // and 22 to 19, which is taken even if it does not fit.
    for (int size = px;; size = std::max(4, static_cast<int>(size * 0.9f))) {
        TTF_Font* font = Font(size, bold);
        if (!font) break;
        TTF_SetFontWrappedAlign(font, wrapAlign);
        bool wordsFit = true;
        if (wrapPx > 0) {
            // Wrapping at spaces cannot help a single word wider than the box, so words are
            // measured one by one and a wide one forces a smaller size.
            std::istringstream words(text);
            for (std::string word; words >> word;) {
                int w = 0, h = 0;
                if (TTF_SizeUTF8(font, word.c_str(), &w, &h) == 0 && w > wrapPx) wordsFit = false;
            }
        }
        SDL_Surface* s = TTF_RenderUTF8_Blended_Wrapped(font, text.c_str(), SDL_Color{255, 255, 255, 255},
                                                        static_cast<Uint32>(std::max(0, wrapPx)));
        // A height up to 8 percent over the box is accepted, so a box of 50 takes 54 pixels before
        // the text is made smaller.
        const bool fits = s && wordsFit && (boxH <= 0 || s->h <= boxH * 1.08f);
        if (fits || size <= 4 || size <= px / 2) {
            surface = s;
            break;
        }
        SDL_FreeSurface(s);
    }
    if (surface) {
        c.w = surface->w;
        c.h = surface->h;
    }
    // If no font opened or rendering failed, the entry is stored without a texture and the same
    // text is not tried again until the entry is dropped.
    c.texture = ToTexture(r_, surface);
    auto& stored = texts_[key] = c;
    return stored.texture ? &stored : nullptr;
}

namespace {
// Removes the entries last used before the given frame. The comparison is strict, so passing the
// current frame keeps what this frame has used. Erasing yields the next position, which keeps the
// loop valid.
template <class Map, class Free>
void DropOlder(Map& map, uint64_t before, Free free) {
    for (auto it = map.begin(); it != map.end();) {
        if (it->second.lastUsed < before) {
            free(it->second.texture);
            it = map.erase(it);
        } else {
            ++it;
        }
    }
}
}  // namespace

// The source surface can be freed at once, since commands refer to textures and not to it; the
// shown texture goes through Release.
void SceneRenderer::DropTurned(uint64_t before) {
    for (auto it = turned_.begin(); it != turned_.end();) {
        if (it->second.lastUsed < before) {
            SDL_FreeSurface(it->second.source);
            if (it->second.shown.texture) Release(it->second.shown.texture);
            it = turned_.erase(it);
        } else {
            ++it;
        }
    }
}

// Runs its work on one frame in 120 and must come after recording, when pictures in use carry the
// current frame number. At frame 720, sprites not used since frame 120 and texts not used since
// frame 480 go.
void SceneRenderer::Sweep() {
    if (frame_ % 120 != 0) return;
#ifdef __GLIBC__
    // Texts come and go all through a session (amounts count up, labels change): the heap keeps
    // the freed pages unless asked, and a long session's resident memory would creep up.
    if (frame_ % 1200 == 0) malloc_trim(0);
#endif
    // The comparison before each subtraction keeps the limit from wrapping below zero early in a
    // session.
    if (frame_ > 120) DropTurned(frame_ - 120);  // held only while something turns
    auto release = [this](SDL_Texture* t) { Release(t); };
    if (frame_ > 600) DropOlder(sprites_, frame_ - 600, release);
    if (frame_ > 600) DropOlder(composites_, frame_ - 600, release);
    if (frame_ > 240) DropOlder(texts_, frame_ - 240, release);
}

// A new scene shows other pictures: what the old one used and the new one does not goes now,
// not minutes later, so memory follows the screen that is open.
void SceneRenderer::FreeUnused() {
    // Expects the new scene to have been recorded already: its pictures carry the current frame,
    // and an older stamp means the picture belonged to the old scene.
    DropTurned(frame_);
    auto release = [this](SDL_Texture* t) { Release(t); };
    DropOlder(sprites_, frame_, release);
    DropOlder(composites_, frame_, release);
    DropOlder(texts_, frame_, release);
}

// Asks for a composed panel without needing its source, so DrawImage can skip the sprite lookup,
// and the source may leave its cache while the panel stays. The sizes are clamped as in Composite,
// or the keys would not match.
const SceneRenderer::Cached* SceneRenderer::FindComposite(const std::string& key, int w, int h) {
    auto it = composites_.find(std::make_tuple(key, std::clamp(w, 1, 4096), std::clamp(h, 1, 4096)));
    if (it == composites_.end() || !it->second.texture) return nullptr;
    it->second.lastUsed = frame_;
    return &it->second;
}

// Draws the source nine-sliced into a w x h texture of its own, so a panel costs one copy per
// frame instead of nine. `border` is in source pixels and `dstBorder` in pixels of the result.
// Null means no render targets or no texture.
const SceneRenderer::Cached* SceneRenderer::Composite(const std::string& key, const Cached& source, float border, int w,
                                                      int h, float dstBorder) {
    if (!targets_) return nullptr;
    w = std::clamp(w, 1, 4096);
    h = std::clamp(h, 1, 4096);
    auto id = std::make_tuple(key, w, h);
    if (auto it = composites_.find(id); it != composites_.end()) {
        it->second.lastUsed = frame_;
        return it->second.texture ? &it->second : nullptr;
    }
    SDL_Texture* t = SDL_CreateTexture(r_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
    Cached c = Make(t, w, h);
    if (t) {
        // This runs while the tree is recorded, so the render target in use is put back
        // afterwards.
        SDL_Texture* previous = SDL_GetRenderTarget(r_);
        SDL_SetRenderTarget(r_, t);
        SDL_RenderSetClipRect(r_, nullptr);
        SDL_SetRenderDrawBlendMode(r_, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(r_, 0, 0, 0, 0);
        // A new target texture has undefined content, so it is cleared to transparent.
        SDL_RenderClear(r_);
        // The pieces do not overlap: copied as they are, alpha included.
        SDL_SetTextureBlendMode(source.texture, SDL_BLENDMODE_NONE);
        SDL_SetTextureColorMod(source.texture, 255, 255, 255);
        SDL_SetTextureAlphaMod(source.texture, 255);
        const int tb = std::clamp(static_cast<int>(std::lround(border)), 0, std::min(source.w, source.h) / 2);
        const float db = std::clamp(std::round(dstBorder), 0.0f, std::min(w, h) / 2.0f);
        if (tb == 0 || db < 0.5f) {
            SDL_RenderCopy(r_, source.texture, nullptr, nullptr);
        } else {
            // Cut positions along one axis. A 100-pixel source with border 20 is cut at 0, 20, 80
            // and 100; a 300-pixel panel gets 0, 20, 280 and 300, so the corners keep their size
            // and the middle stretches.
            const int sx[4] = {0, tb, source.w - tb, source.w};
            const int sy[4] = {0, tb, source.h - tb, source.h};
            const int bd = static_cast<int>(db);
            const int dx[4] = {0, bd, w - bd, w};
            const int dy[4] = {0, bd, h - bd, h};
            for (int j = 0; j < 3; ++j)
                for (int i = 0; i < 3; ++i) {
                    SDL_Rect s{sx[i], sy[j], sx[i + 1] - sx[i], sy[j + 1] - sy[j]};
                    SDL_Rect d{dx[i], dy[j], dx[i + 1] - dx[i], dy[j + 1] - dy[j]};
                    if (s.w > 0 && s.h > 0 && d.w > 0 && d.h > 0) SDL_RenderCopy(r_, source.texture, &s, &d);
                }
        }
        // The source goes back to normal blending, as it may also be drawn directly.
        SDL_SetTextureBlendMode(source.texture, SDL_BLENDMODE_BLEND);
        SDL_SetRenderTarget(r_, previous);
        SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(t, SDL_ScaleModeLinear);
    }
    auto& stored = composites_[id] = c;
    return stored.texture ? &stored : nullptr;
}

// ---- primitives (recorded, drawn later by Replay) -------------------------------------------

void SceneRenderer::DrawTextureQuad(const Cached& c, const SDL_Rect* src, SDL_FRect dst, float rotation,
                                    SDL_FPoint pivot, bool flipX, bool flipY, SDL_Color mod) {
    if (!c.texture || clips_.empty() || Empty(clips_.back())) return;
    Command cmd;
    cmd.texture = c.texture;
    cmd.serial = c.serial;
    if (src) {
        cmd.src = *src;
        cmd.hasSrc = true;
    }
    const float sw = src ? src->w : c.w, sh = src ? src->h : c.h;
    if (std::fabs(rotation) < 0.01f) {
        rotation = 0;
        // A picture made for this size lands on whole pixels at its own size: a plain copy,
        // sharp, and the same whichever part of it is drawn again.
        if (std::fabs(dst.w - sw) <= 1.01f && std::fabs(dst.h - sh) <= 1.01f) {
            dst = {std::round(dst.x + (dst.w - sw) / 2), std::round(dst.y + (dst.h - sh) / 2), sw, sh};
        }
    }
    cmd.dst = dst;
    cmd.rotation = rotation;
    // SDL wants the turning point relative to the target's corner. Without rotation it has no
    // effect, so it is zeroed to keep it from making equal commands look different.
    cmd.center = {pivot.x - dst.x, pivot.y - dst.y};
    if (rotation == 0) cmd.center = {0, 0};
    cmd.flip = (flipX ? SDL_FLIP_HORIZONTAL : 0) | (flipY ? SDL_FLIP_VERTICAL : 0);
    cmd.mod = mod;
    cmd.clip = clips_.back();
    SDL_Rect box;
    if (rotation == 0) {
        // Bounds must cover the pixels the copy can touch, since Damage and Replay go by them and
        // a box too small would leave old pixels standing. x = 10.5 with width 20 gives 9 to 32.
        box = {static_cast<int>(std::floor(dst.x)) - 1, static_cast<int>(std::floor(dst.y)) - 1,
               static_cast<int>(std::ceil(dst.w)) + 3, static_cast<int>(std::ceil(dst.h)) + 3};
    } else {
        float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
        const SDL_FPoint p{dst.x + cmd.center.x, dst.y + cmd.center.y};
        for (auto [cx, cy] : {std::pair{dst.x, dst.y}, std::pair{dst.x + dst.w, dst.y}, std::pair{dst.x, dst.y + dst.h},
                              std::pair{dst.x + dst.w, dst.y + dst.h}}) {
            // The four corners are turned about the pivot and the box is drawn around the results,
            // with a wider margin for smoothed edges.
            const SDL_FPoint q = Rotate(cx - p.x, cy - p.y, rotation);
            x0 = std::min(x0, p.x + q.x);
            y0 = std::min(y0, p.y + q.y);
            x1 = std::max(x1, p.x + q.x);
            y1 = std::max(y1, p.y + q.y);
        }
        box = {static_cast<int>(std::floor(x0)) - 2, static_cast<int>(std::floor(y0)) - 2,
               static_cast<int>(std::ceil(x1 - x0)) + 5, static_cast<int>(std::ceil(y1 - y0)) + 5};
    }
    cmd.bounds = Intersect(box, cmd.clip);
    if (Empty(cmd.bounds) || mod.a == 0) return;
    list_.push_back(cmd);
}

// Records a panel as up to nine copies: corners at their own scale, edges stretched one way, the
// middle both ways. The pieces share one pivot, so a rotated panel turns as a whole.
void SceneRenderer::DrawSliced(const Cached& c, float border, SDL_FRect dst, float dstBorder, float rotation,
                               SDL_FPoint pivot, SDL_Color mod) {
    const int tb = std::clamp(static_cast<int>(std::lround(border)), 0, std::min(c.w, c.h) / 2);
    float db = std::clamp(dstBorder, 0.0f, std::min(dst.w, dst.h) / 2);
    if (tb == 0 || db < 0.5f) {
        DrawTextureQuad(c, nullptr, dst, rotation, pivot, false, false, mod);
        return;
    }
    const int sx[4] = {0, tb, c.w - tb, c.w};
    const int sy[4] = {0, tb, c.h - tb, c.h};
    // Whole-pixel seams keep neighbouring pieces from leaving hairline gaps.
    const float dx[4] = {std::round(dst.x), std::round(dst.x + db), std::round(dst.x + dst.w - db),
                         std::round(dst.x + dst.w)};
    const float dy[4] = {std::round(dst.y), std::round(dst.y + db), std::round(dst.y + dst.h - db),
                         std::round(dst.y + dst.h)};
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            SDL_Rect s{sx[i], sy[j], sx[i + 1] - sx[i], sy[j + 1] - sy[j]};
            SDL_FRect d{dx[i], dy[j], dx[i + 1] - dx[i], dy[j + 1] - dy[j]};
            if (s.w <= 0 || s.h <= 0 || d.w <= 0 || d.h <= 0) continue;
            DrawTextureQuad(c, &s, d, rotation, pivot, false, false, mod);
        }
}

// Draws a filled panel in one colour. The rest sizes are those the panel has when it is not being
// scaled; zero means that `r` is already that size.
void SceneRenderer::DrawRoundedRect(SDL_FRect r, float radius, float rotation, SDL_FPoint pivot, SDL_Color col,
                                    float restW, float restH, float restRadius) {
    // A radius above half the shorter side would make the corners overlap.
    radius = std::min(radius, std::min(r.w, r.h) / 2);
    if (radius < 1.0f) {
        if (std::fabs(rotation) < 0.01f) {
            if (clips_.empty() || Empty(clips_.back()) || col.a == 0) return;
            // A command without a texture is a plain fill, which Execute draws as a rectangle in
            // the `mod` colour.
            Command cmd;
            cmd.dst = r;
            cmd.mod = col;
            cmd.clip = clips_.back();
            cmd.bounds = Intersect({static_cast<int>(std::floor(r.x)) - 1, static_cast<int>(std::floor(r.y)) - 1,
                                    static_cast<int>(std::ceil(r.w)) + 3, static_cast<int>(std::ceil(r.h)) + 3},
                                   cmd.clip);
            if (!Empty(cmd.bounds)) list_.push_back(cmd);
            return;
        }
        // A plain fill cannot be turned, so a rotated square panel takes the textured path with
        // the smallest radius.
        radius = 1.0f;
    }
    // The panel is composed once at the size it rests at; while it is being scaled that
    // picture is stretched instead of a new one made every frame.
    float w = r.w, h = r.h, rad = radius;
    if (restW > 0 && restH > 0) {
        w = restW;
        h = restH;
        rad = std::min(restRadius > 0 ? restRadius : radius, std::min(w, h) / 2);
        if (rad < 1.0f) rad = 1.0f;
    }
    const int ir = static_cast<int>(std::lround(rad));
    const Cached* corner = CornerTexture(ir, false);
    if (!corner || !corner->texture) return;
    const float b = ir + 1.0f;
    // The colour is left out of the key: the composed panel is white and tinted by `col` when
    // drawn, so panels of one size and radius share a picture.
    const std::string key = "#panel" + std::to_string(ir);
    if (const Cached* whole =
            Composite(key, *corner, b, static_cast<int>(std::lround(w)), static_cast<int>(std::lround(h)), b)) {
        DrawTextureQuad(*whole, nullptr, r, rotation, pivot, false, false, col);
        return;
    }
    // Reached when no panel could be composed. The corner picture is then chosen by the radius
    // shown now, not the resting one.
    const float rb = std::lround(radius) + 1.0f;
    const Cached* small = CornerTexture(static_cast<int>(std::lround(radius)), false);
    if (small && small->texture) DrawSliced(*small, rb, r, rb, rotation, pivot, col);
}

// Narrows the current clip by `r`. The result is pushed even when it is empty, so a PopClip must
// follow in both cases; false tells the caller that nothing inside can show.
bool SceneRenderer::PushClip(SDL_Rect r) {
    SDL_Rect top = clips_.empty() ? SDL_Rect{0, 0, view_.outputW, view_.outputH} : clips_.back();
    SDL_Rect c = Intersect(top, r);
    clips_.push_back(c);
    return !Empty(c);
}

void SceneRenderer::PopClip() { clips_.pop_back(); }

// ---- comparing and drawing the list -------------------------------------------------------

bool SceneRenderer::Command::SameAs(const Command& o) const {
    auto sameRect = [](const SDL_Rect& a, const SDL_Rect& b) {
        return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
    };
    // The serial stands for the texture and its content. `bounds` is not compared because it
    // follows from the fields that are. A new field that changes the look of a copy has to be
    // added here, or its changes would not be redrawn.
    return serial == o.serial && hasSrc == o.hasSrc && (!hasSrc || sameRect(src, o.src)) && dst.x == o.dst.x &&
           dst.y == o.dst.y && dst.w == o.dst.w && dst.h == o.dst.h && rotation == o.rotation &&
           center.x == o.center.x && center.y == o.center.y && flip == o.flip && mod.r == o.mod.r && mod.g == o.mod.g &&
           mod.b == o.mod.b && mod.a == o.mod.a && sameRect(clip, o.clip);
}

// Covers part of the fields; a clash is settled by SameAs. Any field added here must also be
// compared there, or equal commands could land in different buckets.
uint64_t SceneRenderer::Command::Hash() const {
    uint64_t h = serial;
    for (float f : {dst.x, dst.y, dst.w, dst.h, rotation}) h = Mix(h, Bits(f));
    h = Mix(h, (uint64_t(mod.r) << 24) | (uint64_t(mod.g) << 16) | (uint64_t(mod.b) << 8) | mod.a);
    h = Mix(h, (uint64_t(uint32_t(clip.x)) << 32) | uint32_t(clip.y));
    if (hasSrc) h = Mix(h, (uint64_t(uint32_t(src.x)) << 32) | uint32_t(src.y));
    return h;
}

// Where this frame's list differs from the last one's: the places of the copies that are new
// or gone. Copies that both lists hold in the same order look the same outside those places,
// so only there must anything be drawn again.
std::vector<SDL_Rect> SceneRenderer::Damage() const {
    // Maps a hash to the positions in the last list, in ascending order, so that identical copies
    // are matched one after another.
    std::unordered_map<uint64_t, std::vector<int>> before;
    before.reserve(last_.size());
    for (int i = 0; i < static_cast<int>(last_.size()); ++i) before[last_[i].Hash()].push_back(i);
    std::vector<char> kept(last_.size(), 0);
    std::vector<SDL_Rect> rects;
    auto add = [&rects](SDL_Rect r) {
        if (Empty(r)) return;
        // Touching or nearby places become one, so a moving ball is one place, not two.
        for (bool merged = true; merged;) {
            merged = false;
            for (size_t i = 0; i < rects.size(); ++i)
                if (Near(rects[i], r, 16)) {
                    r = Union(rects[i], r);
                    rects.erase(rects.begin() + static_cast<long>(i));
                    merged = true;
                    break;
                }
        }
        rects.push_back(r);
    };
    int lastKept = -1;
    for (const Command& c : list_) {
        bool found = false;
        if (auto it = before.find(c.Hash()); it != before.end())
            for (int i : it->second)
                if (i > lastKept && !kept[i] && last_[i].SameAs(c)) {
                    kept[i] = 1;
                    lastKept = i;
                    found = true;
                    break;
                }
        if (!found) add(c.bounds);
    }
    // Copies that are gone, or were passed over, leave their old place to be repainted.
    for (size_t i = 0; i < last_.size(); ++i)
        if (!kept[i]) add(last_[i].bounds);
    // With more than 24 places the list is walked too often, so one rectangle around them all is
    // drawn instead.
    if (rects.size() > 24) {
        SDL_Rect all = rects[0];
        for (const SDL_Rect& r : rects) all = Union(all, r);
        rects = {all};
    }
    return rects;
}

void SceneRenderer::Execute(const Command& c) {
    if (!c.texture) {
        SDL_SetRenderDrawBlendMode(r_, SDL_BLENDMODE_BLEND);
        SDL_SetRenderDrawColor(r_, c.mod.r, c.mod.g, c.mod.b, c.mod.a);
        SDL_RenderFillRectF(r_, &c.dst);
        return;
    }
    // Colour and alpha belong to the texture, which many commands may share, so they are set
    // before each copy.
    SDL_SetTextureColorMod(c.texture, c.mod.r, c.mod.g, c.mod.b);
    SDL_SetTextureAlphaMod(c.texture, c.mod.a);
    const SDL_Rect* src = c.hasSrc ? &c.src : nullptr;
    if (c.rotation == 0 && c.flip == 0) {
        SDL_RenderCopyF(r_, c.texture, src, &c.dst);
        return;
    }
    SDL_RenderCopyExF(r_, c.texture, src, &c.dst, c.rotation, &c.center, static_cast<SDL_RendererFlip>(c.flip));
}

// Repaints the given places from list_ on the current render target. Each place is first covered
// with the base layer or the letterbox colour, then gets the commands that touch it in their
// recorded order, so blending starts from a known ground.
void SceneRenderer::Replay(const std::vector<SDL_Rect>& rects, size_t from) {
    stats_.drawn = 0;
    stats_.damagedPixels = 0;
    for (const SDL_Rect& area : rects) {
        stats_.damagedPixels += static_cast<long long>(area.w) * area.h;
        SDL_RenderSetClipRect(r_, &area);
        if (from > 0 && base_) {
            SDL_RenderCopy(r_, base_, &area, &area);  // the first `from` copies, drawn once
        } else {
            // Without a base picture the commands it would have replaced must be drawn too.
            from = 0;
            SDL_SetRenderDrawBlendMode(r_, SDL_BLENDMODE_NONE);
            SDL_SetRenderDrawColor(r_, kLetterbox.r, kLetterbox.g, kLetterbox.b, 255);
            SDL_RenderFillRect(r_, &area);
        }
        for (size_t i = from; i < list_.size(); ++i) {
            const Command& c = list_[i];
            if (!SDL_HasIntersection(&c.bounds, &area)) continue;
            // Keeps a copy inside both its own clip and the place being repainted, since drawing
            // past it would blend a second time over pixels that are already right.
            const SDL_Rect clip = Intersect(c.clip, area);
            if (Empty(clip)) continue;
            SDL_RenderSetClipRect(r_, &clip);
            Execute(c);
            ++stats_.drawn;
        }
    }
    SDL_RenderSetClipRect(r_, nullptr);
}

// Layers that stay while something large changes on top of them every frame (the game screen
// under a win pop-up whose rays turn) are kept drawn in a picture of their own, so such a frame
// copies them instead of drawing every panel, cell and the dimming again. Returns how many of
// this frame's first copies that picture holds (0: none).
size_t SceneRenderer::BaseLayer(const std::vector<SDL_Rect>& rects, int w, int h) {
    // Counts how many commands at the start of the list are the same as last frame.
    size_t prefix = 0;
    while (prefix < list_.size() && prefix < last_.size() && list_[prefix].SameAs(last_[prefix])) ++prefix;
    if (base_ && baseW_ == w && baseH_ == h && baseLen_ > 0 && list_.size() >= baseLen_) {
        bool holds = true;
        for (size_t i = 0; i < baseLen_ && holds; ++i) holds = list_[i].SameAs(baseList_[i]);
        // A base made while the layers above it still moved (a pop-up growing) is made again
        // once more of them stay, at most twice a second.
        if (holds && (prefix <= baseLen_ + 1 || frame_ - baseMade_ < 30)) {
            baseUsed_ = frame_;
            return baseLen_;
        }
    }
    // After more than 60 frames without use the full-size texture is given back.
    if (base_ && frame_ - baseUsed_ > 60) {
        Release(base_);
        base_ = nullptr;
        baseLen_ = 0;
        baseList_.clear();
    }
    // Worth it only when much is drawn again over a long unchanged start of the list.
    long long area = 0;
    for (const SDL_Rect& r : rects) area += static_cast<long long>(r.w) * r.h;
    // At least a quarter of the output must change: for 1080 x 1920 that is 518,400 pixels.
    // Smaller changes are cheap to replay directly.
    if (!targets_ || !canvasValid_ || area * 4 < static_cast<long long>(w) * h) return 0;
    // At least 16 commands and half of the list must be unchanged: a list of 40 needs 20.
    if (prefix < 16 || prefix * 2 < list_.size()) return 0;
    if (!base_ || baseW_ != w || baseH_ != h) {
        if (base_) Release(base_);
        base_ = SDL_CreateTexture(r_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
        baseW_ = w;
        baseH_ = h;
        if (!base_) return 0;
        SDL_SetTextureBlendMode(base_, SDL_BLENDMODE_NONE);
    }
    baseList_.assign(list_.begin(), list_.begin() + static_cast<long>(prefix));
    baseLen_ = prefix;
    baseUsed_ = baseMade_ = frame_;
    // Drawn whole, the way Replay draws the full picture.
    std::swap(list_, baseList_);
    SDL_SetRenderTarget(r_, base_);
    // Replay resets the counters; the frame's own figures are put back.
    const Stats keep = stats_;
    Replay({SDL_Rect{0, 0, w, h}}, 0);
    stats_ = keep;
    // The target is left at the default output, so the caller has to select the canvas after this
    // call.
    SDL_SetRenderTarget(r_, nullptr);
    std::swap(list_, baseList_);
    return baseLen_;
}

// ---- the tree ------------------------------------------------------------------------------

bool SceneRenderer::Render(const GameObject* focusRing, bool force) {
    ++frame_;
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(r_, &w, &h);
    // Computed before recording, because the Draw methods convert sizes and positions through
    // view_.
    view_ = MakeView(w, h, ActiveReferenceSize());
    // Nothing is drawn into the letterbox bars, even objects that move off the canvas.
    SDL_Rect canvas{static_cast<int>(std::floor(view_.offsetX)), static_cast<int>(std::floor(view_.offsetY)),
                    static_cast<int>(std::ceil(view_.reference.x * view_.scale)),
                    static_cast<int>(std::ceil(view_.reference.y * view_.scale))};
    // The tree is recorded once noting the pictures it lacks; those are made together (on a
    // few threads) and the tree recorded again with them.
    auto record = [&] {
        list_.clear();
        clips_.clear();
        PushClip(canvas);
        Frame base{view_.ToPixels({0, 0}), {1, 1}, 0};
        for (GameObject* root : {Engine::SceneRoot(), Engine::PersistentRoot()})
            if (root) DrawObject(*root, base, Tint{});
        clips_.clear();
        // The focus ring gets the whole output as its clip, so it may reach into the bars around a
        // control at the canvas edge.
        PushClip({0, 0, w, h});
        if (focusRing) DrawFocusRing(focusRing);
        clips_.clear();
    };
    collecting_ = true;
    record();
    collecting_ = false;
    // If nothing was missing the first recording is complete and is used as it is.
    if (!wanted_.empty()) {
        RasteriseWanted();
        record();
    }
    stats_.recorded = list_.size();

    const GameObject* root = Engine::SceneRoot();
    const uint64_t sceneId = root ? root->id : 0;
    // Comes after recording, because FreeUnused keeps what carries the current frame number.
    if (sceneId != sceneId_) {
        sceneId_ = sceneId;
        FreeUnused();
    }
    Sweep();

    // The kept picture of the whole output, drawn into only where something changed.
    if (targets_ && (!canvas_ || canvasW_ != w || canvasH_ != h)) {
        if (canvas_) SDL_DestroyTexture(canvas_);
        canvas_ =
            w > 0 && h > 0 ? SDL_CreateTexture(r_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h) : nullptr;
        canvasW_ = w;
        canvasH_ = h;
        canvasValid_ = false;
        if (canvas_) SDL_SetTextureBlendMode(canvas_, SDL_BLENDMODE_NONE);
    }
    std::vector<SDL_Rect> rects;
    if (!canvas_ || !canvasValid_) {
        rects = {SDL_Rect{0, 0, w, h}};
    } else {
        rects = Damage();
        long long area = 0;
        for (const SDL_Rect& r : rects) area += static_cast<long long>(r.w) * r.h;
        // Above 70 percent of the output a single full redraw replaces the separate places: at
        // 1000 x 1000 that is more than 700,000 pixels.
        if (area * 10 > static_cast<long long>(w) * h * 7) rects = {SDL_Rect{0, 0, w, h}};
    }
    const bool changed = !rects.empty();
    if (!changed) {
        stats_.drawn = 0;
        stats_.damagedPixels = 0;
    } else {
        // BaseLayer changes the render target, so it must run before the canvas is selected.
        const size_t from = canvas_ ? BaseLayer(rects, w, h) : 0;
        if (canvas_) SDL_SetRenderTarget(r_, canvas_);
        Replay(rects, from);
        if (canvas_) SDL_SetRenderTarget(r_, nullptr);
        canvasValid_ = canvas_ != nullptr;
    }
    // This frame's list becomes the one to compare with next time. The old vector is kept for its
    // memory and cleared by the next recording.
    std::swap(last_, list_);
    if ((changed || force) && canvas_) {
        SDL_RenderSetClipRect(r_, nullptr);
        SDL_RenderCopy(r_, canvas_, nullptr, nullptr);
    } else if (force && !changed) {
        Replay({SDL_Rect{0, 0, w, h}});  // nothing kept to show: draw it all
    }
    // Destroyed after drawing, since the commands just replayed hold plain pointers to these
    // textures. The pointers left in last_ are not drawn from again; the next comparison goes by
    // serial.
    for (SDL_Texture* t : doomed_) SDL_DestroyTexture(t);
    doomed_.clear();
    return changed || force;
}

// Draws an object, then its children over it, then its particles on top. The frame carries centre,
// scale and rotation down the tree: the parent's scale and rotation move this object, while its
// own apply to itself and its children.
void SceneRenderer::DrawObject(const GameObject& o, const Frame& parent, Tint tint) {
    if (!o.activeSelf() || o.IsDestroyed()) return;
    const Transform& t = o.transform;
    Frame f;
    SDL_FPoint offset = Rotate(t.localPosition.x * parent.scale.x * view_.scale,
                               t.localPosition.y * parent.scale.y * view_.scale, parent.rotation);
    f.center = {parent.center.x + offset.x, parent.center.y + offset.y};
    f.scale = {parent.scale.x * t.localScale.x, parent.scale.y * t.localScale.y};
    f.rotation = parent.rotation + t.rotation;

    // `tint` is passed by value, so the dimming reaches the button's own pictures and its children
    // but not its siblings.
    if (auto* b = o.GetComponent<Button>(); b && ((!b->interactable && b->dimWhenNotInteractable) || b->lookDimmed)) {
        tint.r *= 0.5f;
        tint.g *= 0.5f;
        tint.b *= 0.5f;
    }
    for (const auto& c : o.components()) {
        if (!c->enabled()) continue;
        if (auto* img = dynamic_cast<const Image*>(c.get()))
            DrawImage(o, *img, f, tint);
        else if (auto* txt = dynamic_cast<const Text*>(c.get()))
            DrawText(o, *txt, f, tint);
        else if (auto* field = dynamic_cast<const InputField*>(c.get()))
            DrawInputField(o, *field, f, tint);
    }
    bool clipped = false, visible = true;
    if (auto* scroll = o.GetComponent<ScrollRect>(); scroll && scroll->enabled()) {
        const float w = t.size.x * std::fabs(f.scale.x) * view_.scale,
                    h = t.size.y * std::fabs(f.scale.y) * view_.scale;
        // The clip is an upright rectangle around the centre; the object's rotation does not enter
        // into it.
        SDL_Rect r{static_cast<int>(std::floor(f.center.x - w / 2)), static_cast<int>(std::floor(f.center.y - h / 2)),
                   static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(h))};
        visible = PushClip(r);
        clipped = true;
    }
    if (visible)
        for (const auto& child : o.children()) DrawObject(*child, f, tint);
    // Popped whenever it was pushed, even if the clip was empty. Particles come after this, so
    // they can leave the scroll area.
    if (clipped) PopClip();
    if (auto* ps = o.GetComponent<ParticleSystem>(); ps && ps->enabled() && ps->isPlaying) DrawParticles(o, *ps, f);
}

void SceneRenderer::DrawImage(const GameObject& o, const Image& img, const Frame& f, Tint tint) {
    const Vec2 size = o.transform.size;
    const float w = size.x * std::fabs(f.scale.x) * view_.scale, h = size.y * std::fabs(f.scale.y) * view_.scale;
    const float alpha = img.color.a * tint.a;
    if (w < 0.5f || h < 0.5f || alpha <= 0.004f) return;
    SDL_FRect dst{f.center.x - w / 2, f.center.y - h / 2, w, h};
    // Skips pictures wholly outside the output. The test uses the unrotated box, so turned
    // pictures are left to the bounds check in DrawTextureQuad.
    if (std::fabs(f.rotation) < 0.01f &&
        (dst.x > view_.outputW || dst.y > view_.outputH || dst.x + dst.w < 0 || dst.y + dst.h < 0))
        return;

    bool clipped = false;
    if (img.filled && img.fillAmount < 1) {
        if (img.fillAmount <= 0) return;
        // A partly filled image is cut off on the right instead of being squeezed: 200 pixels at
        // 0.25 shows the left 50.
        SDL_Rect fill{static_cast<int>(std::floor(dst.x)), static_cast<int>(std::floor(dst.y)),
                      static_cast<int>(std::ceil(w * img.fillAmount)), static_cast<int>(std::ceil(h)) + 1};
        clipped = true;
        if (!PushClip(fill)) {
            PopClip();
            return;
        }
    }

    const SvgInfo* svg = img.sprite.empty() ? nullptr : &Svg(img.sprite);
    if (svg && svg->exists) {
        // An object that is being scaled (a pop-up growing) reuses the picture of its
        // resting size instead of rasterising a new one every frame.
        const bool resting = NearOne(f.scale.x) && NearOne(f.scale.y);
        // The size the picture is made for. A 400-unit panel at object scale 0.5 and view scale 1
        // has w = 200, baseW = 400 and k = 0.5, so the 400-pixel picture is drawn at half size.
        const float baseW = resting ? w : size.x * view_.scale, baseH = resting ? h : size.y * view_.scale;
        const float k = w / std::max(baseW, 0.001f);
        auto fitted = [&](float bw, float bh) {
            // The largest size with the drawing's proportions that fits: a 100 x 50 viewBox in 200
            // x 200 is scaled by 2 to 200 x 100.
            const float s = std::min(bw / svg->viewW, bh / svg->viewH);
            return std::make_pair(svg->viewW * s, svg->viewH * s);
        };
        SvgInfo::Fit fit = svg->fit;
        if (fit == SvgInfo::Fit::Contain && !img.preserveAspect) fit = SvgInfo::Fit::Stretch;
        const Cached* c = nullptr;
        SDL_FRect target = dst;
        float sliceBorder = 0, dstBorder = 0;
        if (fit == SvgInfo::Fit::Slice) {
            // One picture of the whole panel at the size it rests at, composed once.
            const int cw = static_cast<int>(std::lround(baseW)), ch = static_cast<int>(std::lround(baseH));
            const Cached* whole = FindComposite(img.sprite, cw, ch);
            if (!whole) {
                auto [fw, fh] = fitted(baseW, baseH);
                if (const Cached* piece = SpriteTexture(img.sprite, static_cast<int>(std::lround(fw)),
                                                        static_cast<int>(std::lround(fh)))) {
                    // Converts the border from viewBox units to pixels of the piece: 10 units of
                    // 100 in a 200-pixel piece are 20.
                    const float b = svg->border * (piece->w / svg->viewW);
                    whole = Composite(img.sprite, *piece, b, cw, ch, b);
                    // No panel could be composed, so the piece is sliced at draw time. The border
                    // on the screen follows the current scale through k.
                    if (!whole) {
                        c = piece;
                        sliceBorder = b;
                        dstBorder = b * k;
                    }
                }
            }
            if (whole) {
                c = whole;
                fit = SvgInfo::Fit::Stretch;  // drawn as one copy
            }
        } else if (fit == SvgInfo::Fit::Stretch) {
            c = SpriteTexture(img.sprite, static_cast<int>(std::lround(baseW)), static_cast<int>(std::lround(baseH)));
        } else {
            auto [fw, fh] = fitted(baseW, baseH);
            c = SpriteTexture(img.sprite, static_cast<int>(std::lround(fw)), static_cast<int>(std::lround(fh)));
            // The picture is chosen by the resting size, but its place on the screen follows the
            // size shown now.
            auto [tw, th] = fitted(w, h);
            target = {f.center.x - tw / 2, f.center.y - th / 2, tw, th};
        }
        // A round picture (a glow) looks the same turned about its centre.
        const float rotation = svg->round && fit != SvgInfo::Fit::Slice ? 0.0f : f.rotation;
        if (c) {
            const SDL_Color mod{ToByte(tint.r), ToByte(tint.g), ToByte(tint.b), ToByte(alpha)};
            SDL_Rect box;
            // Used for targets of at least 400 x 400 pixels in area. Mirrored objects are excluded
            // because TurnedTexture has no flipping, and raster pictures because they are not made
            // at a requested size.
            const bool turnHere = software_ && fit != SvgInfo::Fit::Slice && std::fabs(rotation) >= 0.01f &&
                                  f.scale.x > 0 && f.scale.y > 0 && !svg->raster && target.w * target.h >= 160000;
            if (turnHere) {
                // Large turning pictures (the win pop-up's rays, the fortune wheel): SDL's software
                // renderer makes a new turned surface of the whole picture for every copy.
                if (const Cached* t = TurnedTexture(img.sprite, c->w, c->h, target, rotation, &box))
                    DrawTextureQuad(*t, nullptr,
                                    SDL_FRect{static_cast<float>(box.x), static_cast<float>(box.y),
                                              static_cast<float>(box.w), static_cast<float>(box.h)},
                                    0, f.center, false, false, mod);
            } else if (fit == SvgInfo::Fit::Slice) {
                DrawSliced(*c, sliceBorder, target, dstBorder, rotation, f.center, mod);
            } else {
                DrawTextureQuad(*c, nullptr, target, rotation, f.center, f.scale.x < 0, f.scale.y < 0, mod);
            }
        }
    } else {
        // No picture: a panel of the image's colour (an unknown sprite id still shows as a
        // rounded tile, so nothing the scene asks for is ever invisible).
        float radius = img.cornerRadius * std::fabs(f.scale.y) * view_.scale;
        if (!img.sprite.empty() && radius <= 0) radius = std::min(w, h) * 0.18f;
        SDL_Color col{ToByte(img.color.r * tint.r), ToByte(img.color.g * tint.g), ToByte(img.color.b * tint.b),
                      ToByte(alpha)};
        const bool resting = NearOne(f.scale.x) && NearOne(f.scale.y);
        if (resting) {
            DrawRoundedRect(dst, radius, f.rotation, f.center, col);
        } else {
            // The resting radius is worked out the same way without the object's scale, so a
            // growing panel keeps one composed picture.
            float restRadius = img.cornerRadius * view_.scale;
            if (!img.sprite.empty() && restRadius <= 0) restRadius = std::min(size.x, size.y) * view_.scale * 0.18f;
            DrawRoundedRect(dst, radius, f.rotation, f.center, col, size.x * view_.scale, size.y * view_.scale,
                            restRadius);
        }
    }
    if (clipped) PopClip();
}

void SceneRenderer::DrawText(const GameObject& o, const Text& t, const Frame& f, Tint tint) {
    const float alpha = t.color.a * tint.a;
    if (t.text.empty() || alpha <= 0.004f || fontData_.empty()) return;
    // The object's own scale is left out of the font size. Text in a growing pop-up is rendered
    // once and stretched by drawScale, instead of being rendered at a new size each frame.
    const int px = static_cast<int>(std::lround(t.fontSize * view_.scale));
    if (px < 2) return;
    const float drawScale = NearOne(f.scale.y) ? 1.0f : std::fabs(f.scale.y);
    if (drawScale * px < 1.5f) return;
    const float boxW = o.transform.size.x * view_.scale, boxH = o.transform.size.y * view_.scale;
    const int align = t.alignment == TextAlign::Left ? 0 : t.alignment == TextAlign::Right ? 2 : 1;
    const Cached* c = TextTexture(t.text, px, t.bold, boxW >= 1 ? static_cast<int>(boxW) : 0,
                                  boxH >= 1 ? static_cast<int>(boxH) : 0, align);
    if (!c) return;
    // Offsets are taken from the object's centre, about which it also turns. A 100-pixel text in a
    // 300-pixel box starts at -50 when centred, -150 at the left and 50 at the right.
    float x0 = -c->w / 2.0f;
    if (boxW >= 1 && align == 0) x0 = -boxW / 2;
    if (boxW >= 1 && align == 2) x0 = boxW / 2 - c->w;
    const float y0 = -c->h / 2.0f;
    SDL_FRect dst{f.center.x + x0 * drawScale, f.center.y + y0 * drawScale, c->w * drawScale, c->h * drawScale};
    if (drawScale == 1.0f && std::fabs(f.rotation) < 0.01f) {
        dst.x = std::round(dst.x);  // whole pixels keep glyphs sharp
        dst.y = std::round(dst.y);
    }
    DrawTextureQuad(
        *c, nullptr, dst, f.rotation, f.center, false, false,
        SDL_Color{ToByte(t.color.r * tint.r), ToByte(t.color.g * tint.g), ToByte(t.color.b * tint.b), ToByte(alpha)});
}

// Draws the typed text, or the placeholder at half strength, and the caret. Sizes follow the
// field's height: 80 units at view scale 1 give 36-pixel text and a margin of 20.
void SceneRenderer::DrawInputField(const GameObject& o, const InputField& field, const Frame& f, Tint tint) {
    if (fontData_.empty()) return;
    const float h = o.transform.size.y, w = o.transform.size.x;
    const bool empty = field.text.empty();
    const std::string& shown = empty ? field.placeholder : field.text;
    const float scale = NearOne(f.scale.y) ? 1.0f : std::fabs(f.scale.y);
    const int px = static_cast<int>(std::lround(h * 0.45f * view_.scale));
    const float pad = h * 0.25f * view_.scale;
    float textW = 0;
    if (!shown.empty() && px >= 2) {
        // Single-line and without limits, so long text is neither wrapped nor made smaller.
        if (const Cached* c = TextTexture(shown, px, false, 0, 0, 0)) {
            SDL_FRect dst{f.center.x + (-w * view_.scale / 2 + pad) * scale, f.center.y - c->h * scale / 2,
                          c->w * scale, c->h * scale};
            DrawTextureQuad(
                *c, nullptr, dst, f.rotation, f.center, false, false,
                SDL_Color{ToByte(tint.r), ToByte(tint.g), ToByte(tint.b), ToByte((empty ? 0.5f : 1.0f) * tint.a)});
            // Set for typed text only, which leaves the caret at the start of the line while the
            // placeholder shows.
            if (!empty) textW = c->w * scale;
        }
    }
    // Visible for 0.55 of each second, on unscaled time.
    if (field.isFocused && std::fmod(Time::unscaledTime, 1.0) < 0.55) {
        const float ch = px * 1.1f * scale;
        SDL_FRect caret{f.center.x + (-w * view_.scale / 2 + pad) * scale + textW + 2, f.center.y - ch / 2,
                        std::max(2.0f, px * 0.08f), ch};
        DrawRoundedRect(caret, 0, 0, f.center, SDL_Color{255, 255, 255, ToByte(tint.a)});
    }
}

void SceneRenderer::DrawParticles(const GameObject& o, const ParticleSystem&, const Frame& f) {
    // Stateless bursts: each particle's path is a function of time and its index, so the
    // effect needs no bookkeeping and looks the same in every screenshot of the same moment.
    static const SDL_Color kColors[] = {
        {255, 214, 74, 255}, {255, 120, 160, 255}, {110, 200, 255, 255}, {130, 235, 140, 255}, {255, 255, 255, 255}};
    // Bursts spread over 60 percent of the object's larger side, counted as at least 400 units, so
    // small objects still give 240 units.
    const float reach =
        std::max({o.transform.size.x, o.transform.size.y, 400.0f}) * 0.6f * view_.scale * std::fabs(f.scale.y);
    const int count = 28;
    const double life = 1.4;
    const uint32_t salt = Hash(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&o)));
    for (int i = 0; i < count; ++i) {
        // Separate parts of one hash choose angle, speed, size and colour, so a particle keeps its
        // character for as long as its index does.
        const uint32_t h = Hash(salt + i * 7919U);
        // Runs from 0 to 1 over 1.4 seconds. The starts are spread evenly, 1.4 / 28 = 0.05 seconds
        // apart, so the burst is a steady stream.
        const double phase = std::fmod(Time::unscaledTime + life * i / count, life) / life;
        const float angle = (h % 3600) / 10.0f * kPi / 180.0f;
        // Between 0.55 and 1.0 of the reach.
        const float speed = 0.55f + ((h >> 12) % 100) / 220.0f;
        const float dist = static_cast<float>(phase) * reach * speed;
        // The drop grows with the square of the phase, like gravity: a quarter of the final drop
        // at half the life.
        const float fall = static_cast<float>(phase * phase) * reach * 0.35f;
        SDL_FPoint p{f.center.x + std::cos(angle) * dist, f.center.y + std::sin(angle) * dist + fall};
        const float size = (16.0f + (h >> 20) % 22) * view_.scale;
        SDL_Color col = kColors[(h >> 8) % 5];
        col.a = ToByte(1.0f - static_cast<float>(phase));
        SDL_FRect dst{p.x - size / 2, p.y - size / 2, size, size};
        // One and a half turns over the particle's life, with the direction taken from the lowest
        // bit of the hash.
        const float spin = static_cast<float>(phase) * 540.0f * ((h & 1) ? 1 : -1);
        if (HasSprite("particle")) {
            if (const Cached* c = SpriteTexture("particle", static_cast<int>(size), static_cast<int>(size)))
                DrawTextureQuad(*c, nullptr, dst, spin, p, false, false, col);
        } else {
            DrawRoundedRect(dst, size / 4, spin, p, col);
        }
    }
}

// Works out where the object is by walking from the root down to it, because the ring is drawn
// apart from the tree. The arithmetic has to match DrawObject, or the ring would sit beside its
// control.
void SceneRenderer::DrawFocusRing(const GameObject* object) {
    if (!object) return;
    std::vector<const GameObject*> chain;
    for (const GameObject* p = object; p; p = p->parent()) chain.push_back(p);
    Frame f{view_.ToPixels({0, 0}), {1, 1}, 0};
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const Transform& t = (*it)->transform;
        SDL_FPoint off = Rotate(t.localPosition.x * f.scale.x * view_.scale,
                                t.localPosition.y * f.scale.y * view_.scale, f.rotation);
        f.center = {f.center.x + off.x, f.center.y + off.y};
        f.scale = {f.scale.x * t.localScale.x, f.scale.y * t.localScale.y};
        f.rotation += t.rotation;
    }
    // The ring stands 10 reference units outside the control on each side.
    const float grow = 10 * view_.scale;
    const float w = object->transform.size.x * std::fabs(f.scale.x) * view_.scale + 2 * grow;
    const float h = object->transform.size.y * std::fabs(f.scale.y) * view_.scale + 2 * grow;
    // A control whose ring measures 200 x 100 pixels gets a radius of 22; the minimum of 6 keeps
    // small rings visibly round.
    const int radius = std::max(6, static_cast<int>(std::min({w, h}) * 0.22f));
    const Cached* ring = CornerTexture(radius, true);
    if (!ring || !ring->texture) return;
    // Swings between 0.5 and 1, so while a ring shows, its place is usually redrawn from frame to
    // frame.
    const float pulse = 0.75f + 0.25f * static_cast<float>(std::sin(Time::unscaledTime * 6.0));
    SDL_FRect dst{f.center.x - w / 2, f.center.y - h / 2, w, h};
    const SDL_Color mod{255, 226, 90, ToByte(pulse)};
    const std::string key = "#ring" + std::to_string(radius);
    if (const Cached* whole = Composite(key, *ring, radius + 1.0f, static_cast<int>(std::lround(w)),
                                        static_cast<int>(std::lround(h)), radius + 1.0f))
        DrawTextureQuad(*whole, nullptr, dst, f.rotation, f.center, false, false, mod);
    else
        DrawSliced(*ring, radius + 1.0f, dst, radius + 1.0f, f.rotation, f.center, mod);
}

// Saves what the current render target holds. The steps stop at the first failure, whose SDL
// message goes to `error` when given, and the surface is freed in either case.
bool SaveRendererPng(SDL_Renderer* renderer, const std::string& path, std::string* error) {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer, &w, &h);
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    bool ok = s && SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, s->pixels, s->pitch) == 0 &&
              IMG_SavePNG(s, path.c_str()) == 0;
    if (!ok && error) *error = SDL_GetError();
    if (s) SDL_FreeSurface(s);
    return ok;
}

}  // namespace sdl
