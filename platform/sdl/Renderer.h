#pragma once
#include <SDL.h>
#include <SDL_ttf.h>

#include <cstdint>
#include <map>
#include <memory>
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
class SceneRenderer {
public:
    SceneRenderer(SDL_Renderer* renderer, AssetPaths assets);
    ~SceneRenderer();
    SceneRenderer(const SceneRenderer&) = delete;
    SceneRenderer& operator=(const SceneRenderer&) = delete;

    /// Draws one frame into the renderer's current target (does not present).
    void Render();
    /// A highlight around an object (the keyboard focus); call after Render.
    void DrawFocusRing(const GameObject* object);
    const View& view() const { return view_; }
    bool HasSprite(const std::string& id);
    size_t CachedTextures() const { return sprites_.size() + texts_.size(); }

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
        std::string text;
        float viewW = 1, viewH = 1;
        enum class Fit { Contain, Stretch, Slice } fit = Fit::Contain;
        float border = 0;  // slice border in view-box units
    };
    struct Cached {
        SDL_Texture* texture = nullptr;
        int w = 0, h = 0;
        uint64_t lastUsed = 0;
    };

    void DrawObject(const GameObject& o, const Frame& parent, Tint tint);
    void DrawImage(const GameObject& o, const Image& img, const Frame& f, Tint tint);
    void DrawText(const GameObject& o, const Text& t, const Frame& f, Tint tint);
    void DrawInputField(const GameObject& o, const InputField& field, const Frame& f, Tint tint);
    void DrawParticles(const GameObject& o, const ParticleSystem& ps, const Frame& f);
    void DrawRoundedRect(SDL_FRect r, float radius, float rotation, SDL_FPoint pivot, SDL_Color c);
    void DrawTextureQuad(SDL_Texture* tex, const SDL_Rect* src, SDL_FRect dst, float rotation, SDL_FPoint pivot,
                         bool flipX, bool flipY);
    void DrawSliced(const Cached& c, float border, SDL_FRect dst, float dstBorder, float rotation, SDL_FPoint pivot);
    bool PushClip(SDL_Rect r);  ///< false when nothing of r is visible
    void PopClip();

    const SvgInfo& Svg(const std::string& id);
    const Cached* SpriteTexture(const std::string& id, int w, int h);
    const Cached* CornerTexture(int radius, bool ring);
    const Cached* TextTexture(const std::string& text, int px, bool bold, int wrapPx, int boxH, int align);
    TTF_Font* Font(int px, bool bold);
    void Sweep();

    SDL_Renderer* r_;
    AssetPaths assets_;
    View view_;
    uint64_t frame_ = 0;
    std::vector<SDL_Rect> clips_;
    std::vector<unsigned char> fontData_, boldData_;
    std::map<std::string, SvgInfo> svgs_;
    std::map<std::tuple<std::string, int, int>, Cached> sprites_;
    std::map<std::pair<int, bool>, Cached> corners_;
    std::map<std::tuple<std::string, int, bool, int, int, int>, Cached> texts_;
    std::map<std::pair<int, bool>, TTF_Font*> fonts_;
};

/// Saves what the renderer has drawn as a PNG; false (with SDL's error in `error`) on failure.
bool SaveRendererPng(SDL_Renderer* renderer, const std::string& path, std::string* error = nullptr);

}  // namespace sdl
