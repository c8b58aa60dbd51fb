#pragma once
#include <SDL.h>
#include <SDL_ttf.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "Assets.h"
#include "engine/GameObject.h"

struct Color;
class Image;
class Text;
class InputField;
class ParticleSystem;

namespace sdl {

/// How the reference canvas maps onto the output: uniform scale, centred (letterboxed).
struct View {
    float scale = 1;
    float offsetX = 0, offsetY = 0;
    int outputW = 0, outputH = 0;
    Vec2 reference{1080, 1920};
    SDL_FPoint ToPixels(Vec2 p) const { return {offsetX + p.x * scale, offsetY + p.y * scale}; }
    Vec2 ToReference(float px, float py) const { return {(px - offsetX) / scale, (py - offsetY) / scale}; }
};
View MakeView(int outputW, int outputH, Vec2 reference);
/// The reference size of the active scene: the size of its root object "Canvas".
Vec2 ActiveReferenceSize();

/// Draws the engine's scene tree (the active scene, then the objects kept across scenes):
/// sprites from SVG files rasterised at the size they are shown and cached, rounded panels
/// for sprite-less images and for sprite ids that have no file, text through SDL_ttf, scale,
/// rotation, fill amounts, clipping of scroll views and particles as small sprites.
///
/// Each frame the tree is first recorded as a list of texture copies and compared with the
/// list of the frame before: when nothing differs nothing is drawn; otherwise only the
/// rectangles where the two lists differ are drawn again into a kept picture of the whole
/// output (so the background, frames and unchanged cells are not drawn again while balls
/// fall), which is then copied to the output. Nine-slice panels and rounded panels are
/// composed once at their shown size and then drawn as one copy.
class SceneRenderer {
public:
    SceneRenderer(SDL_Renderer* renderer, AssetPaths assets);
    ~SceneRenderer();
    SceneRenderer(const SceneRenderer&) = delete;
    SceneRenderer& operator=(const SceneRenderer&) = delete;

    /// Brings the drawing up to date with the scene (with a highlight around `focusRing`, the
    /// keyboard focus, when given). Returns true when the picture changed, or when `force`;
    /// the renderer's output then holds the whole new frame, ready to present. On false the
    /// output was left alone: presenting is not needed.
    bool Render(const GameObject* focusRing = nullptr, bool force = false);
    /// Forgets the kept picture (after the renderer lost its textures): the next Render draws all.
    void Invalidate() {
        canvasValid_ = false;
        baseLen_ = 0;
    }
    const View& view() const { return view_; }
    bool HasSprite(const std::string& id);
    size_t CachedTextures() const { return sprites_.size() + texts_.size() + composites_.size(); }
    /// What the last Render did: copies recorded, copies drawn again, pixels drawn again.
    struct Stats {
        size_t recorded = 0, drawn = 0;
        long long damagedPixels = 0;
    };
    const Stats& lastStats() const { return stats_; }

private:
    struct Frame {  // an object's placement in output pixels
        SDL_FPoint center;
        Vec2 scale;      // world scale of the object
        float rotation;  // degrees clockwise
    };
    struct Tint {
        float r = 1, g = 1, b = 1, a = 1;
    };
    struct SvgInfo {
        bool exists = false;
        bool raster = false;  // a picture file of the data folder; `text` holds its bytes
        std::string text;
        float viewW = 1, viewH = 1;
        enum class Fit { Contain, Stretch, Slice } fit = Fit::Contain;
        float border = 0;       // slice border in view-box units
        bool round = false;     // looks the same turned about its centre: drawn unturned
        float rasterScale = 1;  // rasterised at this share of the shown size, then stretched
        float Scale() const { return raster ? 1.0f : rasterScale; }
    };
    struct Cached {
        SDL_Texture* texture = nullptr;
        int w = 0, h = 0;
        uint64_t lastUsed = 0;
        uint64_t serial = 0;  // never reused, so a list names a picture even after it is freed
    };
    /// One recorded copy of a texture (or, without texture, a filled rectangle).
    struct Command {
        SDL_Texture* texture = nullptr;
        uint64_t serial = 0;
        SDL_Rect src{0, 0, 0, 0};
        bool hasSrc = false;
        SDL_FRect dst{0, 0, 0, 0};
        float rotation = 0;
        SDL_FPoint center{0, 0};  // rotation pivot relative to dst
        int flip = 0;
        SDL_Color mod{255, 255, 255, 255};
        SDL_Rect clip{0, 0, 0, 0};
        SDL_Rect bounds{0, 0, 0, 0};  // the pixels it may touch (within clip)
        bool SameAs(const Command& o) const;
        uint64_t Hash() const;
    };

    void DrawObject(const GameObject& o, const Frame& parent, Tint tint);
    void DrawImage(const GameObject& o, const Image& img, const Frame& f, Tint tint);
    void DrawText(const GameObject& o, const Text& t, const Frame& f, Tint tint);
    void DrawInputField(const GameObject& o, const InputField& field, const Frame& f, Tint tint);
    void DrawParticles(const GameObject& o, const ParticleSystem& ps, const Frame& f);
    void DrawFocusRing(const GameObject* object);
    /// A rounded panel; `restW`/`restH`/`restRadius` (when > 0) are its size at rest, which an
    /// object being scaled reuses instead of composing a new picture every frame.
    void DrawRoundedRect(SDL_FRect r, float radius, float rotation, SDL_FPoint pivot, SDL_Color c, float restW = 0,
                         float restH = 0, float restRadius = 0);
    void DrawTextureQuad(const Cached& c, const SDL_Rect* src, SDL_FRect dst, float rotation, SDL_FPoint pivot,
                         bool flipX, bool flipY, SDL_Color mod);
    void DrawSliced(const Cached& c, float border, SDL_FRect dst, float dstBorder, float rotation, SDL_FPoint pivot,
                    SDL_Color mod);
    bool PushClip(SDL_Rect r);  ///< false when nothing of r is visible
    void PopClip();

    const SvgInfo& Svg(const std::string& id);
    const Cached* SpriteTexture(const std::string& id, int w, int h);
    static SDL_Surface* Rasterise(const SvgInfo& info, int w, int h, SDL_Surface* into = nullptr);
    const Cached* Store(const std::tuple<std::string, int, int>& key, SDL_Surface* s);
    void RasteriseWanted();
    const Cached* CornerTexture(int radius, bool ring);
    const Cached* TextTexture(const std::string& text, int px, bool bold, int wrapPx, int boxH, int align);
    /// `source` sliced with `border` source pixels kept at each edge (`dstBorder` pixels in the
    /// picture), composed once into a w x h picture; nullptr when the renderer cannot compose.
    const Cached* Composite(const std::string& key, const Cached& source, float border, int w, int h, float dstBorder);
    const Cached* FindComposite(const std::string& key, int w, int h);
    /// Sprite `id` as drawn into `sourceW` x `sourceH`, shown at `dst` turned by `rotation`
    /// degrees about its centre: a picture of just the visible part (`box`, output pixels),
    /// turned by our own code; nullptr when nothing of it shows or it cannot be made.
    const Cached* TurnedTexture(const std::string& id, int sourceW, int sourceH, SDL_FRect dst, float rotation,
                                SDL_Rect* box);
    TTF_Font* Font(int px, bool bold);
    void Sweep();
    void DropTurned(uint64_t before);
    void FreeUnused();
    void Release(SDL_Texture* t) { doomed_.push_back(t); }
    Cached Make(SDL_Texture* t, int w, int h);

    std::vector<SDL_Rect> Damage() const;
    /// Draws `rects` again; the first `from` copies come from the base layer.
    void Replay(const std::vector<SDL_Rect>& rects, size_t from = 0);
    size_t BaseLayer(const std::vector<SDL_Rect>& rects, int w, int h);
    void Execute(const Command& c);

    SDL_Renderer* r_;
    AssetPaths assets_;
    View view_;
    uint64_t frame_ = 0;
    uint64_t serial_ = 0;
    uint64_t sceneId_ = 0;
    std::vector<SDL_Rect> clips_;
    std::vector<unsigned char> fontData_, boldData_;
    std::map<std::string, SvgInfo> svgs_;
    std::map<std::tuple<std::string, int, int>, Cached> sprites_;
    bool collecting_ = false;  // a first recording: missing pictures are noted, made afterwards
    std::set<std::tuple<std::string, int, int>> wanted_;
    std::map<std::pair<int, bool>, Cached> corners_;
    std::map<std::tuple<std::string, int, bool, int, int, int>, Cached> texts_;
    std::map<std::tuple<std::string, int, int>, Cached> composites_;
    std::map<std::pair<int, bool>, TTF_Font*> fonts_;
    struct Turned {
        SDL_Surface* source = nullptr;  // the upright picture, ARGB8888
        Cached shown;                   // the turned picture of `box`
        float rotation = 0;
        SDL_FRect dst{0, 0, 0, 0};
        SDL_Rect box{0, 0, 0, 0};
        uint64_t lastUsed = 0;
    };
    std::map<std::tuple<std::string, int, int>, Turned> turned_;
    bool software_ = false;             // SDL's own turning is slow there (a new surface every copy)
    std::vector<SDL_Texture*> doomed_;  // freed once the frame that may still copy them is drawn
    std::vector<Command> list_, last_;
    bool targets_ = false;  // the renderer can draw into textures
    SDL_Texture* canvas_ = nullptr;
    int canvasW_ = 0, canvasH_ = 0;
    bool canvasValid_ = false;
    SDL_Texture* base_ = nullptr;  // the unchanged first copies of the list, drawn once
    int baseW_ = 0, baseH_ = 0;
    size_t baseLen_ = 0;
    std::vector<Command> baseList_;
    uint64_t baseUsed_ = 0, baseMade_ = 0;
    Stats stats_;
};

/// Saves what the renderer has drawn as a PNG; false (with SDL's error in `error`) on failure.
bool SaveRendererPng(SDL_Renderer* renderer, const std::string& path, std::string* error = nullptr);

}  // namespace sdl
