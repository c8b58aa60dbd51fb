#include "Desktop.h"

#include <SDL_image.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/Application.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Prefs.h"
#include "engine/Time.h"
#include "ui/Ui.h"

namespace sdl {
namespace {

constexpr double kMaxFrame = 0.1;  // a stall (dragging the window, a breakpoint) is not game time

InputField* FocusedField() {
    std::vector<InputField*> fields;
    for (GameObject* root : {Engine::SceneRoot(), Engine::PersistentRoot()})
        if (root) root->GetComponentsInChildren(fields);
    for (InputField* f : fields)
        if (f->isFocused && f->isActiveAndEnabled()) return f;
    return nullptr;
}

void EraseLastCodePoint(std::string& s) {
    while (!s.empty()) {
        const unsigned char c = static_cast<unsigned char>(s.back());
        s.pop_back();
        if ((c & 0xC0) != 0x80) break;
    }
}

bool InSubtree(const GameObject* root, const GameObject* o) {
    for (; o; o = o->parent())
        if (o == root) return true;
    return false;
}

void SetIcon(SDL_Window* window, const AssetPaths& assets) {
    if (assets.sprites.empty()) return;
    const std::string path = (assets.sprites / "coin.svg").string();
    SDL_RWops* rw = SDL_RWFromFile(path.c_str(), "rb");
    if (!rw) return;
    if (SDL_Surface* icon = IMG_LoadSizedSVG_RW(rw, 64, 64)) {
        SDL_SetWindowIcon(window, icon);
        SDL_FreeSurface(icon);
    }
    SDL_RWclose(rw);
}

}  // namespace

Desktop::Desktop(DesktopOptions opt) : opt_(std::move(opt)) {}

Desktop::~Desktop() {
    renderer_.reset();
    if (sdlRenderer_) SDL_DestroyRenderer(sdlRenderer_);
    if (window_) SDL_DestroyWindow(window_);
    audio_.reset();  // closes the device before its subsystem goes
    if (initedAudio_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    if (initedVideo_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool Desktop::Open(std::string* error) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (error) *error = std::string("no display: ") + SDL_GetError();
        return false;
    }
    initedVideo_ = true;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        initedAudio_ = true;
        audio_->Open();
    } else {
        Log::Warning(std::string("No audio, playing silent: ") + SDL_GetError());
    }

    // The window keeps the asked-for shape but fits the screen (a phone's 1080x1920 is
    // taller than most desktops).
    int w = opt_.width, h = opt_.height;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
        const double fit = std::min({1.0, usable.w * 0.92 / w, usable.h * 0.92 / h});
        w = std::max(1, static_cast<int>(w * fit));
        h = std::max(1, static_cast<int>(h * fit));
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    window_ = SDL_CreateWindow("Keno", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                               SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window_) {
        if (error) *error = std::string("no window: ") + SDL_GetError();
        return false;
    }
    // With the software renderer chosen, SDL would still load the whole OpenGL stack only to
    // decide how to show the window's pixels (about 60 MB resident); plain shared memory does.
    if (const char* driver = SDL_GetHint(SDL_HINT_RENDER_DRIVER); driver && SDL_strcasecmp(driver, "software") == 0)
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    sdlRenderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (!sdlRenderer_) sdlRenderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (!sdlRenderer_) {
        if (error) *error = std::string("no renderer: ") + SDL_GetError();
        return false;
    }
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(sdlRenderer_, &info) == 0) vsync_ = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
    AssetPaths assets = FindAssets();
    SetIcon(window_, assets);
    renderer_ = std::make_unique<SceneRenderer>(sdlRenderer_, assets);
    SDL_StopTextInput();  // typing goes to a field only while one has the focus

    Application::SetUrlOpener([](const std::string& url) {
        if (SDL_OpenURL(url.c_str()) != 0) Log::Warning("Could not open " + url + ": " + SDL_GetError());
    });
    SDL_GetRendererOutputSize(sdlRenderer_, &lastW_, &lastH_);
    Screen::width = lastW_;
    Screen::height = lastH_;
    if (!opt_.startScene.empty()) {
        Engine::LoadScene(opt_.startScene);
        Engine::FlushEndOfFrame();
    }
    return true;
}

View Desktop::CurrentView() const {
    int w = 0, h = 0;
    if (sdlRenderer_) SDL_GetRendererOutputSize(sdlRenderer_, &w, &h);
    return MakeView(w, h, ActiveReferenceSize());
}

Vec2 Desktop::ReferencePoint(int windowX, int windowY) const {
    int ww = 1, wh = 1;
    SDL_GetWindowSize(window_, &ww, &wh);
    const View v = CurrentView();
    // Mouse positions are in window points; on high-density screens the drawing has more pixels.
    return v.ToReference(windowX * static_cast<float>(v.outputW) / std::max(1, ww),
                         windowY * static_cast<float>(v.outputH) / std::max(1, wh));
}

SDL_Point Desktop::WindowPoint(Vec2 reference) const {
    int ww = 1, wh = 1;
    SDL_GetWindowSize(window_, &ww, &wh);
    const View v = CurrentView();
    const SDL_FPoint p = v.ToPixels(reference);
    return {static_cast<int>(std::lround(p.x * ww / std::max(1, v.outputW))),
            static_cast<int>(std::lround(p.y * wh / std::max(1, v.outputH)))};
}

void Desktop::OnResize() {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(sdlRenderer_, &w, &h);
    if (w <= 0 || h <= 0) return;
    Screen::width = w;
    Screen::height = h;
    // The game screen has a phone and a tablet layout; when the window's shape crosses from
    // one to the other while that screen is open, the fitting one is loaded.
    if (opt_.sceneForSize && lastW_ > 0 && lastH_ > 0) {
        const std::string was = opt_.sceneForSize(lastW_, lastH_), now = opt_.sceneForSize(w, h);
        if (was != now && Engine::ActiveSceneName() == was) {
            Engine::LoadScene(now);
            Engine::FlushEndOfFrame();
        }
    }
    lastW_ = w;
    lastH_ = h;
}

void Desktop::HandleKeyDown(const SDL_KeyboardEvent& k) {
    const SDL_Keycode key = k.keysym.sym;
    if (InputField* field = FocusedField()) {
        if (key == SDLK_BACKSPACE) {
            std::string t = field->text;
            EraseLastCodePoint(t);
            field->SetTextFromInput(t);
        } else if (key == SDLK_RETURN || key == SDLK_KP_ENTER || key == SDLK_ESCAPE) {
            if (!k.repeat) field->EndEdit();
        } else if (key == SDLK_TAB && !k.repeat) {
            field->EndEdit();
            focusVisible_ = true;
            focus_.Next((k.keysym.mod & KMOD_SHIFT) != 0);
        }
        return;  // other keys arrive as text
    }
    switch (key) {
        case SDLK_ESCAPE:
        case SDLK_AC_BACK:
            if (!k.repeat) Engine::QueueKey(KeyCode::Escape);
            break;
        case SDLK_TAB:
            focusVisible_ = true;
            focus_.Next((k.keysym.mod & KMOD_SHIFT) != 0);
            break;
        case SDLK_LEFT:
        case SDLK_RIGHT:
        case SDLK_UP:
        case SDLK_DOWN:
            if (!focusVisible_) {  // the first key shows where the focus is
                focusVisible_ = true;
                focus_.Validate();
                break;
            }
            focus_.Move(key == SDLK_LEFT    ? FocusNavigator::Direction::Left
                        : key == SDLK_RIGHT ? FocusNavigator::Direction::Right
                        : key == SDLK_UP    ? FocusNavigator::Direction::Up
                                            : FocusNavigator::Direction::Down);
            break;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
        case SDLK_SPACE:
            if (k.repeat || pressKey_ != SDLK_UNKNOWN) break;
            if (!focusVisible_) {
                focusVisible_ = true;
                focus_.Validate();
                break;
            }
            focus_.Validate();
            if (GameObject* target = focus_.current()) {
                // A key press is a touch held on the control until the key comes up, so
                // holding Enter on a hold-to-act control works like holding a finger on it.
                pressKey_ = key;
                pressPoint_ = target->WorldCenter();
                Engine::QueuePointerDown(pressPoint_.x, pressPoint_.y);
            }
            break;
        default:
            break;
    }
}

void Desktop::HandleKeyUp(const SDL_KeyboardEvent& k) {
    if (pressKey_ != SDLK_UNKNOWN && k.keysym.sym == pressKey_) {
        pressKey_ = SDLK_UNKNOWN;
        Engine::QueuePointerUp(pressPoint_.x, pressPoint_.y);
    }
}

void Desktop::HandleEvent(const SDL_Event& e) {
    switch (e.type) {
        case SDL_QUIT:
            quit_ = true;
            break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) OnResize();
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) quit_ = true;
            // The system may have lost what was shown (a window uncovered, restored, moved
            // to another screen): show the kept picture again.
            if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SHOWN ||
                e.window.event == SDL_WINDOWEVENT_RESTORED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                e.window.event == SDL_WINDOWEVENT_DISPLAY_CHANGED)
                mustPresent_ = true;
            break;
        case SDL_RENDER_TARGETS_RESET:
        case SDL_RENDER_DEVICE_RESET:
            if (renderer_) renderer_->Invalidate();
            mustPresent_ = true;
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) break;
            const Vec2 p = ReferencePoint(e.button.x, e.button.y);
            if (e.type == SDL_MOUSEBUTTONDOWN) {
                focusVisible_ = false;
                if (InputField* field = FocusedField();
                    field && !InSubtree(field->gameObject, Engine::HitTest(p.x, p.y)))
                    field->EndEdit();
                Engine::QueuePointerDown(p.x, p.y);
            } else {
                Engine::QueuePointerUp(p.x, p.y);
            }
            break;
        }
        case SDL_FINGERDOWN:
        case SDL_FINGERUP: {
            // One finger plays; a second finger on the glass is ignored until the first lifts.
            if (e.type == SDL_FINGERDOWN && fingerDown_) break;
            if (e.type == SDL_FINGERUP && (!fingerDown_ || e.tfinger.fingerId != finger_)) break;
            int ww = 1, wh = 1;
            SDL_GetWindowSize(window_, &ww, &wh);
            const Vec2 p = ReferencePoint(static_cast<int>(e.tfinger.x * ww), static_cast<int>(e.tfinger.y * wh));
            if (e.type == SDL_FINGERDOWN) {
                fingerDown_ = true;
                finger_ = e.tfinger.fingerId;
                focusVisible_ = false;
                Engine::QueuePointerDown(p.x, p.y);
            } else {
                fingerDown_ = false;
                Engine::QueuePointerUp(p.x, p.y);
            }
            break;
        }
        case SDL_KEYDOWN:
            HandleKeyDown(e.key);
            break;
        case SDL_KEYUP:
            HandleKeyUp(e.key);
            break;
        case SDL_TEXTINPUT:
            if (InputField* field = FocusedField()) field->SetTextFromInput(field->text + e.text.text);
            break;
        default:
            break;
    }
}

void Desktop::Frame(double dt) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) HandleEvent(e);
    Engine::Step(std::clamp(dt, 0.0, kMaxFrame));
    if (Application::QuitRequested()) quit_ = true;
    audio_->Drain();

    const bool typing = FocusedField() != nullptr;
    if (typing && !SDL_IsTextInputActive()) SDL_StartTextInput();
    if (!typing && SDL_IsTextInputActive()) SDL_StopTextInput();

    const GameObject* ring = nullptr;
    if (focusVisible_) {
        focus_.Validate();
        ring = focus_.current();
    }
    // A frame that looks like the one on screen is not presented: an idle screen costs no
    // drawing. Game time, timers and audio above run every frame all the same.
    presented_ = renderer_->Render(ring, mustPresent_);
    mustPresent_ = false;
    if (presented_) {
        SDL_RenderPresent(sdlRenderer_);
        ++presents_;
    }
}

int Desktop::Run() {
    const double freq = static_cast<double>(SDL_GetPerformanceFrequency());
    Uint64 last = SDL_GetPerformanceCounter();
    while (!quit_) {
        const Uint64 now = SDL_GetPerformanceCounter();
        const double dt = (now - last) / freq;
        last = now;
        Frame(dt);
        // A synchronised present paces the loop by itself; otherwise (and on frames that
        // presented nothing) wait out the rest of a 60th of a second, waking at once for input.
        if (!vsync_ || !presented_) {
            const double spent = (SDL_GetPerformanceCounter() - now) / freq;
            if (spent < 1.0 / 60) SDL_WaitEventTimeout(nullptr, static_cast<int>((1.0 / 60 - spent) * 1000));
        }
    }
    return 0;
}

int RunScreenshot(const DesktopOptions& opt) {
    if (TTF_Init() != 0) {
        std::fprintf(stderr, "keno: no text: %s\n", TTF_GetError());
        return 1;
    }
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, opt.width, opt.height, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* r = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
    if (!r) {
        std::fprintf(stderr, "keno: cannot render: %s\n", SDL_GetError());
        if (surface) SDL_FreeSurface(surface);
        return 1;
    }
    int rc = 0;
    {
        SceneRenderer renderer(r, FindAssets());
        if (!opt.startScene.empty()) {
            Engine::LoadScene(opt.startScene);
            Engine::FlushEndOfFrame();
        }
        // Game time runs in 60 Hz frames, as it would in the window.
        Engine::Step(0);
        AudioEvents::Clear();
        for (double left = std::max(0.0, opt.after); left > 1e-9 && !Application::QuitRequested();) {
            const double dt = std::min(1.0 / 60, left);
            if (opt.beforeFrame) opt.beforeFrame();
            Engine::Step(dt);
            AudioEvents::Clear();
            left -= dt;
        }
        renderer.Render(nullptr, true);
        std::string error;
        if (!SaveRendererPng(r, opt.screenshot, &error)) {
            std::fprintf(stderr, "keno: cannot save %s: %s\n", opt.screenshot.c_str(), error.c_str());
            rc = 1;
        }
    }
    SDL_DestroyRenderer(r);
    SDL_FreeSurface(surface);
    TTF_Quit();
    return rc;
}

}  // namespace sdl

int RunDesktop(const sdl::DesktopOptions& opt) {
    if (!opt.screenshot.empty()) return sdl::RunScreenshot(opt);
    if (SDL_Init(0) != 0) {
        std::fprintf(stderr, "keno: %s\n", SDL_GetError());
        return 1;
    }
    int rc = 0;
    {
        sdl::Desktop desktop(opt);
        std::string error;
        if (!desktop.Open(&error)) {
            std::fprintf(stderr, "keno: %s (try --headless, or --screenshot FILE)\n", error.c_str());
            rc = 1;
        } else {
            rc = desktop.Run();
        }
    }
    PlayerPrefs::Save();
    SDL_Quit();
    return rc;
}
