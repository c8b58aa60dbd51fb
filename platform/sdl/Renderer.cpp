#include "Renderer.h"

#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Time.h"
#include "ui/Ui.h"

namespace sdl {
namespace {

constexpr float kPi = 3.14159265358979f;
constexpr SDL_Color kLetterbox{6, 9, 20, 255};

bool NearOne(float v) { return std::fabs(std::fabs(v) - 1.0f) < 0.01f; }

Uint8 ToByte(float v) { return static_cast<Uint8>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

std::vector<unsigned char> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The value of attribute `name` on the root <svg> element ("" when absent).
std::string RootAttribute(const std::string& svg, const std::string& name) {
    size_t start = svg.find("<svg");
    if (start == std::string::npos) return "";
    size_t end = svg.find('>', start);
    const std::string tag = svg.substr(start, end == std::string::npos ? std::string::npos : end - start);
    for (size_t at = tag.find(name + "="); at != std::string::npos; at = tag.find(name + "=", at + 1)) {
        if (at > 0 && !std::isspace(static_cast<unsigned char>(tag[at - 1]))) continue;
        size_t q = at + name.size() + 1;
        if (q >= tag.size()) return "";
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
    if (end > 0 && svg[end - 1] == '/') --end;
    std::ostringstream attrs;
    attrs << " width=\"" << w << "\" height=\"" << h << "\" preserveAspectRatio=\"none\"";
    std::string out = svg;
    out.insert(end, attrs.str());
    return out;
}

SDL_Texture* ToTexture(SDL_Renderer* r, SDL_Surface* s) {
    if (!s) return nullptr;
    SDL_Texture* t = SDL_CreateTextureFromSurface(r, s);
    SDL_FreeSurface(s);
    if (t) {
        SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(t, SDL_ScaleModeLinear);
    }
    return t;
}

uint32_t Hash(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

SDL_FPoint Rotate(float x, float y, float degrees) {
    if (degrees == 0) return {x, y};
    const float a = degrees * kPi / 180.0f, c = std::cos(a), s = std::sin(a);
    return {x * c - y * s, x * s + y * c};
}

SDL_Rect Intersect(const SDL_Rect& a, const SDL_Rect& b) {
    SDL_Rect out{0, 0, 0, 0};
    if (!SDL_IntersectRect(&a, &b, &out)) return {0, 0, 0, 0};
    return out;
}

}  // namespace

View MakeView(int outputW, int outputH, Vec2 reference) {
    View v;
    v.outputW = outputW;
    v.outputH = outputH;
    v.reference = reference;
    if (reference.x <= 0 || reference.y <= 0 || outputW <= 0 || outputH <= 0) return v;
    v.scale = std::min(outputW / reference.x, outputH / reference.y);
    v.offsetX = (outputW - reference.x * v.scale) / 2;
    v.offsetY = (outputH - reference.y * v.scale) / 2;
    return v;
}

Vec2 ActiveReferenceSize() {
    if (GameObject* root = Engine::SceneRoot())
        if (GameObject* canvas = root->Child("Canvas"))
            if (canvas->transform.size.x > 0 && canvas->transform.size.y > 0) return canvas->transform.size;
    if (Screen::width > 0 && Screen::height > 0 && Screen::width > Screen::height) return {2048, 1536};
    return {1080, 1920};
}

SceneRenderer::SceneRenderer(SDL_Renderer* renderer, AssetPaths assets) : r_(renderer), assets_(std::move(assets)) {
    if (!TTF_WasInit()) TTF_Init();
    if (!assets_.font.empty()) fontData_ = ReadFile(assets_.font);
    if (!assets_.fontBold.empty()) boldData_ = ReadFile(assets_.fontBold);
    if (fontData_.empty()) Log::Warning("No font found for text (set KENO_FONT to a .ttf file)");
    if (assets_.sprites.empty()) Log::Warning("No sprite folder found (set KENO_ASSETS); drawing plain panels");
}

SceneRenderer::~SceneRenderer() {
    for (auto& [k, c] : sprites_) SDL_DestroyTexture(c.texture);
    for (auto& [k, c] : corners_) SDL_DestroyTexture(c.texture);
    for (auto& [k, c] : texts_) SDL_DestroyTexture(c.texture);
    for (auto& [k, f] : fonts_) TTF_CloseFont(f);
}

// ---- caches --------------------------------------------------------------------------------

const SceneRenderer::SvgInfo& SceneRenderer::Svg(const std::string& id) {
    auto it = svgs_.find(id);
    if (it != svgs_.end()) return it->second;
    SvgInfo info;
    if (!assets_.sprites.empty() && IsPlainAssetId(id)) {
        auto bytes = ReadFile((assets_.sprites / (id + ".svg")).string());
        if (!bytes.empty()) {
            info.text.assign(bytes.begin(), bytes.end());
            std::istringstream vb(RootAttribute(info.text, "viewBox"));
            float x = 0, y = 0, w = 0, h = 0;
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
        }
    }
    return svgs_.emplace(id, std::move(info)).first->second;
}

bool SceneRenderer::HasSprite(const std::string& id) { return Svg(id).exists; }

const SceneRenderer::Cached* SceneRenderer::SpriteTexture(const std::string& id, int w, int h) {
    w = std::clamp(w, 1, 4096);
    h = std::clamp(h, 1, 4096);
    auto key = std::make_tuple(id, w, h);
    if (auto it = sprites_.find(key); it != sprites_.end()) {
        it->second.lastUsed = frame_;
        return it->second.texture ? &it->second : nullptr;
    }
    const SvgInfo& info = Svg(id);
    Cached c;
    if (info.exists) {
        const std::string sized = SizedSvg(info.text, w, h);
        SDL_Surface* s = IMG_LoadSVG_RW(SDL_RWFromConstMem(sized.data(), static_cast<int>(sized.size())));
        if (s) {
            c.w = s->w;
            c.h = s->h;
        }
        c.texture = ToTexture(r_, s);
    }
    c.lastUsed = frame_;
    auto& stored = sprites_[key] = c;
    return stored.texture ? &stored : nullptr;
}

const SceneRenderer::Cached* SceneRenderer::CornerTexture(int radius, bool ring) {
    radius = std::clamp(radius, 1, 512);
    auto key = std::make_pair(radius, ring);
    if (auto it = corners_.find(key); it != corners_.end()) return &it->second;
    const int size = 2 * radius + 4;
    std::ostringstream svg;
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " << size << ' ' << size << "\" width=\"" << size
        << "\" height=\"" << size << "\">";
    if (ring) {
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
    Cached c;
    SDL_Surface* s = IMG_LoadSVG_RW(SDL_RWFromConstMem(text.data(), static_cast<int>(text.size())));
    if (s) {
        c.w = s->w;
        c.h = s->h;
    }
    c.texture = ToTexture(r_, s);
    return &(corners_[key] = c);
}

TTF_Font* SceneRenderer::Font(int px, bool bold) {
    px = std::clamp(px, 4, 400);
    auto key = std::make_pair(px, bold);
    if (auto it = fonts_.find(key); it != fonts_.end()) return it->second;
    const auto& data = bold && !boldData_.empty() ? boldData_ : fontData_;
    TTF_Font* f = nullptr;
    if (!data.empty()) {
        f = TTF_OpenFontRW(SDL_RWFromConstMem(data.data(), static_cast<int>(data.size())), 1, px);
        if (f && bold && boldData_.empty()) TTF_SetFontStyle(f, TTF_STYLE_BOLD);
        if (f) TTF_SetFontHinting(f, TTF_HINTING_LIGHT);
    }
    if (fonts_.size() > 48) {  // sizes come and go with layouts; keep the set bounded
        for (auto& [k, font] : fonts_) TTF_CloseFont(font);
        fonts_.clear();
        for (auto& [k, c] : texts_) SDL_DestroyTexture(c.texture);
        texts_.clear();
    }
    fonts_[key] = f;
    return f;
}

const SceneRenderer::Cached* SceneRenderer::TextTexture(const std::string& text, int px, bool bold, int wrapPx,
                                                        int boxH, int align) {
    auto key = std::make_tuple(text, px, bold, wrapPx, boxH, align);
    if (auto it = texts_.find(key); it != texts_.end()) {
        it->second.lastUsed = frame_;
        return it->second.texture ? &it->second : nullptr;
    }
    Cached c;
    c.lastUsed = frame_;
    const int wrapAlign = align == 0   ? TTF_WRAPPED_ALIGN_LEFT
                          : align == 2 ? TTF_WRAPPED_ALIGN_RIGHT
                                       : TTF_WRAPPED_ALIGN_CENTER;
    // Text that does not fit its box is drawn smaller rather than spilling over its neighbours.
    SDL_Surface* surface = nullptr;
    for (int size = px;; size = std::max(4, static_cast<int>(size * 0.9f))) {
        TTF_Font* font = Font(size, bold);
        if (!font) break;
        TTF_SetFontWrappedAlign(font, wrapAlign);
        bool wordsFit = true;
        if (wrapPx > 0) {
            std::istringstream words(text);
            for (std::string word; words >> word;) {
                int w = 0, h = 0;
                if (TTF_SizeUTF8(font, word.c_str(), &w, &h) == 0 && w > wrapPx) wordsFit = false;
            }
        }
        SDL_Surface* s = TTF_RenderUTF8_Blended_Wrapped(font, text.c_str(), SDL_Color{255, 255, 255, 255},
                                                        static_cast<Uint32>(std::max(0, wrapPx)));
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
    c.texture = ToTexture(r_, surface);
    auto& stored = texts_[key] = c;
    return stored.texture ? &stored : nullptr;
}

void SceneRenderer::Sweep() {
    if (frame_ % 120 != 0) return;
    for (auto it = sprites_.begin(); it != sprites_.end();) {
        if (frame_ - it->second.lastUsed > 600) {
            SDL_DestroyTexture(it->second.texture);
            it = sprites_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = texts_.begin(); it != texts_.end();) {
        if (frame_ - it->second.lastUsed > 240) {
            SDL_DestroyTexture(it->second.texture);
            it = texts_.erase(it);
        } else {
            ++it;
        }
    }
}

// ---- primitives ----------------------------------------------------------------------------

void SceneRenderer::DrawTextureQuad(SDL_Texture* tex, const SDL_Rect* src, SDL_FRect dst, float rotation,
                                    SDL_FPoint pivot, bool flipX, bool flipY) {
    const int flip = (flipX ? SDL_FLIP_HORIZONTAL : 0) | (flipY ? SDL_FLIP_VERTICAL : 0);
    if (std::fabs(rotation) < 0.01f && flip == 0) {
        SDL_RenderCopyF(r_, tex, src, &dst);
        return;
    }
    SDL_FPoint center{pivot.x - dst.x, pivot.y - dst.y};
    SDL_RenderCopyExF(r_, tex, src, &dst, rotation, &center, static_cast<SDL_RendererFlip>(flip));
}

void SceneRenderer::DrawSliced(const Cached& c, float border, SDL_FRect dst, float dstBorder, float rotation,
                               SDL_FPoint pivot) {
    const int tb = std::clamp(static_cast<int>(std::lround(border)), 0, std::min(c.w, c.h) / 2);
    float db = std::clamp(dstBorder, 0.0f, std::min(dst.w, dst.h) / 2);
    if (tb == 0 || db < 0.5f) {
        DrawTextureQuad(c.texture, nullptr, dst, rotation, pivot, false, false);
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
            DrawTextureQuad(c.texture, &s, d, rotation, pivot, false, false);
        }
}

void SceneRenderer::DrawRoundedRect(SDL_FRect r, float radius, float rotation, SDL_FPoint pivot, SDL_Color col) {
    radius = std::min(radius, std::min(r.w, r.h) / 2);
    if (radius < 1.0f) {
        if (std::fabs(rotation) < 0.01f) {
            SDL_SetRenderDrawBlendMode(r_, SDL_BLENDMODE_BLEND);
            SDL_SetRenderDrawColor(r_, col.r, col.g, col.b, col.a);
            SDL_RenderFillRectF(r_, &r);
            return;
        }
        radius = 1.0f;
    }
    const Cached* corner = CornerTexture(static_cast<int>(std::lround(radius)), false);
    if (!corner || !corner->texture) return;
    SDL_SetTextureColorMod(corner->texture, col.r, col.g, col.b);
    SDL_SetTextureAlphaMod(corner->texture, col.a);
    const float b = std::lround(radius) + 1.0f;
    DrawSliced(*corner, b, r, b, rotation, pivot);
}

bool SceneRenderer::PushClip(SDL_Rect r) {
    SDL_Rect top = clips_.empty() ? SDL_Rect{0, 0, view_.outputW, view_.outputH} : clips_.back();
    SDL_Rect c = Intersect(top, r);
    clips_.push_back(c);
    if (c.w <= 0 || c.h <= 0) return false;
    SDL_RenderSetClipRect(r_, &c);
    return true;
}

void SceneRenderer::PopClip() {
    clips_.pop_back();
    if (!clips_.empty() && clips_.back().w > 0 && clips_.back().h > 0)
        SDL_RenderSetClipRect(r_, &clips_.back());
    else
        SDL_RenderSetClipRect(r_, nullptr);
}

// ---- the tree ------------------------------------------------------------------------------

void SceneRenderer::Render() {
    ++frame_;
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(r_, &w, &h);
    view_ = MakeView(w, h, ActiveReferenceSize());
    SDL_RenderSetClipRect(r_, nullptr);
    SDL_SetRenderDrawColor(r_, kLetterbox.r, kLetterbox.g, kLetterbox.b, 255);
    SDL_RenderClear(r_);
    // Nothing is drawn into the letterbox bars, even objects that move off the canvas.
    clips_.clear();
    SDL_Rect canvas{static_cast<int>(std::floor(view_.offsetX)), static_cast<int>(std::floor(view_.offsetY)),
                    static_cast<int>(std::ceil(view_.reference.x * view_.scale)),
                    static_cast<int>(std::ceil(view_.reference.y * view_.scale))};
    PushClip(canvas);
    Frame base{view_.ToPixels({0, 0}), {1, 1}, 0};
    for (GameObject* root : {Engine::SceneRoot(), Engine::PersistentRoot()})
        if (root) DrawObject(*root, base, Tint{});
    clips_.clear();
    SDL_RenderSetClipRect(r_, nullptr);
    Sweep();
}

void SceneRenderer::DrawObject(const GameObject& o, const Frame& parent, Tint tint) {
    if (!o.activeSelf() || o.IsDestroyed()) return;
    const Transform& t = o.transform;
    Frame f;
    SDL_FPoint offset = Rotate(t.localPosition.x * parent.scale.x * view_.scale,
                               t.localPosition.y * parent.scale.y * view_.scale, parent.rotation);
    f.center = {parent.center.x + offset.x, parent.center.y + offset.y};
    f.scale = {parent.scale.x * t.localScale.x, parent.scale.y * t.localScale.y};
    f.rotation = parent.rotation + t.rotation;

    if (auto* b = o.GetComponent<Button>(); b && !b->interactable) {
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
        SDL_Rect r{static_cast<int>(std::floor(f.center.x - w / 2)), static_cast<int>(std::floor(f.center.y - h / 2)),
                   static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(h))};
        visible = PushClip(r);
        clipped = true;
    }
    if (visible)
        for (const auto& child : o.children()) DrawObject(*child, f, tint);
    if (clipped) PopClip();
    if (auto* ps = o.GetComponent<ParticleSystem>(); ps && ps->enabled() && ps->isPlaying) DrawParticles(o, *ps, f);
}

void SceneRenderer::DrawImage(const GameObject& o, const Image& img, const Frame& f, Tint tint) {
    const Vec2 size = o.transform.size;
    const float w = size.x * std::fabs(f.scale.x) * view_.scale, h = size.y * std::fabs(f.scale.y) * view_.scale;
    const float alpha = img.color.a * tint.a;
    if (w < 0.5f || h < 0.5f || alpha <= 0.004f) return;
    SDL_FRect dst{f.center.x - w / 2, f.center.y - h / 2, w, h};
    if (std::fabs(f.rotation) < 0.01f &&
        (dst.x > view_.outputW || dst.y > view_.outputH || dst.x + dst.w < 0 || dst.y + dst.h < 0))
        return;

    bool clipped = false;
    if (img.filled && img.fillAmount < 1) {
        if (img.fillAmount <= 0) return;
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
        const float baseW = resting ? w : size.x * view_.scale, baseH = resting ? h : size.y * view_.scale;
        const float k = w / std::max(baseW, 0.001f);
        auto fitted = [&](float bw, float bh) {
            const float s = std::min(bw / svg->viewW, bh / svg->viewH);
            return std::make_pair(svg->viewW * s, svg->viewH * s);
        };
        SvgInfo::Fit fit = svg->fit;
        if (fit == SvgInfo::Fit::Contain && !img.preserveAspect) fit = SvgInfo::Fit::Stretch;
        const Cached* c = nullptr;
        SDL_FRect target = dst;
        float sliceBorder = 0, dstBorder = 0;
        if (fit == SvgInfo::Fit::Stretch) {
            c = SpriteTexture(img.sprite, static_cast<int>(std::lround(baseW)), static_cast<int>(std::lround(baseH)));
        } else {
            auto [fw, fh] = fitted(baseW, baseH);
            c = SpriteTexture(img.sprite, static_cast<int>(std::lround(fw)), static_cast<int>(std::lround(fh)));
            if (fit == SvgInfo::Fit::Contain) {
                auto [tw, th] = fitted(w, h);
                target = {f.center.x - tw / 2, f.center.y - th / 2, tw, th};
            } else if (c) {
                sliceBorder = svg->border * (c->w / svg->viewW);
                dstBorder = sliceBorder * k;
            }
        }
        if (c) {
            SDL_SetTextureColorMod(c->texture, ToByte(tint.r), ToByte(tint.g), ToByte(tint.b));
            SDL_SetTextureAlphaMod(c->texture, ToByte(alpha));
            if (fit == SvgInfo::Fit::Slice)
                DrawSliced(*c, sliceBorder, target, dstBorder, f.rotation, f.center);
            else
                DrawTextureQuad(c->texture, nullptr, target, f.rotation, f.center, f.scale.x < 0, f.scale.y < 0);
        }
    } else {
        // No picture: a panel of the image's colour (an unknown sprite id still shows as a
        // rounded tile, so nothing the scene asks for is ever invisible).
        float radius = img.cornerRadius * std::fabs(f.scale.y) * view_.scale;
        if (!img.sprite.empty() && radius <= 0) radius = std::min(w, h) * 0.18f;
        SDL_Color col{ToByte(img.color.r * tint.r), ToByte(img.color.g * tint.g), ToByte(img.color.b * tint.b),
                      ToByte(alpha)};
        DrawRoundedRect(dst, radius, f.rotation, f.center, col);
    }
    if (clipped) PopClip();
}

void SceneRenderer::DrawText(const GameObject& o, const Text& t, const Frame& f, Tint tint) {
    const float alpha = t.color.a * tint.a;
    if (t.text.empty() || alpha <= 0.004f || fontData_.empty()) return;
    const int px = static_cast<int>(std::lround(t.fontSize * view_.scale));
    if (px < 2) return;
    const float drawScale = NearOne(f.scale.y) ? 1.0f : std::fabs(f.scale.y);
    if (drawScale * px < 1.5f) return;
    const float boxW = o.transform.size.x * view_.scale, boxH = o.transform.size.y * view_.scale;
    const int align = t.alignment == TextAlign::Left ? 0 : t.alignment == TextAlign::Right ? 2 : 1;
    const Cached* c = TextTexture(t.text, px, t.bold, boxW >= 1 ? static_cast<int>(boxW) : 0,
                                  boxH >= 1 ? static_cast<int>(boxH) : 0, align);
    if (!c) return;
    float x0 = -c->w / 2.0f;
    if (boxW >= 1 && align == 0) x0 = -boxW / 2;
    if (boxW >= 1 && align == 2) x0 = boxW / 2 - c->w;
    const float y0 = -c->h / 2.0f;
    SDL_FRect dst{f.center.x + x0 * drawScale, f.center.y + y0 * drawScale, c->w * drawScale, c->h * drawScale};
    if (drawScale == 1.0f && std::fabs(f.rotation) < 0.01f) {
        dst.x = std::round(dst.x);  // whole pixels keep glyphs sharp
        dst.y = std::round(dst.y);
    }
    SDL_SetTextureColorMod(c->texture, ToByte(t.color.r * tint.r), ToByte(t.color.g * tint.g),
                           ToByte(t.color.b * tint.b));
    SDL_SetTextureAlphaMod(c->texture, ToByte(alpha));
    DrawTextureQuad(c->texture, nullptr, dst, f.rotation, f.center, false, false);
}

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
        if (const Cached* c = TextTexture(shown, px, false, 0, 0, 0)) {
            SDL_FRect dst{f.center.x + (-w * view_.scale / 2 + pad) * scale, f.center.y - c->h * scale / 2,
                          c->w * scale, c->h * scale};
            SDL_SetTextureColorMod(c->texture, ToByte(tint.r), ToByte(tint.g), ToByte(tint.b));
            SDL_SetTextureAlphaMod(c->texture, ToByte((empty ? 0.5f : 1.0f) * tint.a));
            DrawTextureQuad(c->texture, nullptr, dst, f.rotation, f.center, false, false);
            if (!empty) textW = c->w * scale;
        }
    }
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
    const float reach =
        std::max({o.transform.size.x, o.transform.size.y, 400.0f}) * 0.6f * view_.scale * std::fabs(f.scale.y);
    const int count = 28;
    const double life = 1.4;
    const uint32_t salt = Hash(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&o)));
    for (int i = 0; i < count; ++i) {
        const uint32_t h = Hash(salt + i * 7919U);
        const double phase = std::fmod(Time::unscaledTime + life * i / count, life) / life;
        const float angle = (h % 3600) / 10.0f * kPi / 180.0f;
        const float speed = 0.55f + ((h >> 12) % 100) / 220.0f;
        const float dist = static_cast<float>(phase) * reach * speed;
        const float fall = static_cast<float>(phase * phase) * reach * 0.35f;
        SDL_FPoint p{f.center.x + std::cos(angle) * dist, f.center.y + std::sin(angle) * dist + fall};
        const float size = (16.0f + (h >> 20) % 22) * view_.scale;
        SDL_Color col = kColors[(h >> 8) % 5];
        col.a = ToByte(1.0f - static_cast<float>(phase));
        SDL_FRect dst{p.x - size / 2, p.y - size / 2, size, size};
        const float spin = static_cast<float>(phase) * 540.0f * ((h & 1) ? 1 : -1);
        if (HasSprite("particle")) {
            if (const Cached* c = SpriteTexture("particle", static_cast<int>(size), static_cast<int>(size))) {
                SDL_SetTextureColorMod(c->texture, col.r, col.g, col.b);
                SDL_SetTextureAlphaMod(c->texture, col.a);
                DrawTextureQuad(c->texture, nullptr, dst, spin, p, false, false);
            }
        } else {
            DrawRoundedRect(dst, size / 4, spin, p, col);
        }
    }
}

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
    const float grow = 10 * view_.scale;
    const float w = object->transform.size.x * std::fabs(f.scale.x) * view_.scale + 2 * grow;
    const float h = object->transform.size.y * std::fabs(f.scale.y) * view_.scale + 2 * grow;
    const int radius = std::max(6, static_cast<int>(std::min({w, h}) * 0.22f));
    const Cached* ring = CornerTexture(radius, true);
    if (!ring || !ring->texture) return;
    const float pulse = 0.75f + 0.25f * static_cast<float>(std::sin(Time::unscaledTime * 6.0));
    SDL_SetTextureColorMod(ring->texture, 255, 226, 90);
    SDL_SetTextureAlphaMod(ring->texture, ToByte(pulse));
    SDL_FRect dst{f.center.x - w / 2, f.center.y - h / 2, w, h};
    DrawSliced(*ring, radius + 1.0f, dst, radius + 1.0f, f.rotation, f.center);
}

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
