#pragma once
#include <memory>
#include <string>
#include <vector>

#include "engine/Event.h"
#include "engine/GameObject.h"
#include "engine/Input.h"

// UI components hold state only; the desktop front-end draws them and the automation
// protocol reads them. Nothing here draws.

struct Color {
    float r = 1, g = 1, b = 1, a = 1;
    static Color Hex(unsigned rgb, float alpha = 1) {
        return {((rgb >> 16) & 0xFF) / 255.0f, ((rgb >> 8) & 0xFF) / 255.0f, (rgb & 0xFF) / 255.0f, alpha};
    }
};

/// A sprite is named by its asset id (the front-end resolves it to an image file).
using Sprite = std::string;

/// Something drawn: it has a colour and can catch touches.
class Graphic : public Component, public ITouchTarget {
public:
    Color color;
    bool raycastTarget = true;
    bool CatchesTouches() const override { return raycastTarget; }
};

/// A sprite, or a rounded panel of its colour when it has no sprite.
class Image : public Graphic {
public:
    Sprite sprite;
    float fillAmount = 1;  ///< 0..1 for filled images (bars, countdown rings)
    bool filled = false;
    float cornerRadius = 0;  ///< for sprite-less panels, reference units
    bool preserveAspect = true;
    std::string TypeName() const override { return "Image"; }
    void Inspect(nlohmann::json& out) const override;
};

enum class TextAlign { Left, Center, Right };

class Text : public Graphic {
public:
    Text() { raycastTarget = false; }
    std::string text;
    float fontSize = 40;
    bool bold = false;
    TextAlign alignment = TextAlign::Center;
    std::string TypeName() const override { return "Text"; }
    void Inspect(nlohmann::json& out) const override;
};

/// A tappable control: a tap that lands on it (or on a child) while it is interactable
/// raises onClick.
class Button : public Component, public IPointerClickHandler {
public:
    bool interactable = true;
    /// Whether the front-end draws the button at half brightness while it cannot be used; a
    /// display that is also a button (a balance) stays readable with this off.
    bool dimWhenNotInteractable = true;
    /// Drawn at half brightness even while usable: a screen that hands its controls back only
    /// for a moment (between auto-play games) keeps them looking the same instead of flashing.
    bool lookDimmed = false;
    Event<> onClick;
    /// Adds a handler that lasts as long as the button.
    void AddListener(std::function<void()> fn) { listeners_.push_back(onClick.Subscribe(std::move(fn))); }
    void RemoveAllListeners() { listeners_.clear(); }
    void OnPointerClick() override;
    std::string TypeName() const override { return "Button"; }
    void Inspect(nlohmann::json& out) const override;

private:
    std::vector<Subscription> listeners_;
};

/// Press and release of a control (a hold-to-act button listens here).
class PointerEvents : public Component, public IPointerDownHandler, public IPointerUpHandler {
public:
    Event<> onDown;
    Event<> onUp;
    /// Handlers that last as long as this component.
    void AddDownListener(std::function<void()> fn) { subs_.push_back(onDown.Subscribe(std::move(fn))); }
    void AddUpListener(std::function<void()> fn) { subs_.push_back(onUp.Subscribe(std::move(fn))); }
    void OnPointerDown() override { onDown(); }
    void OnPointerUp() override { onUp(); }
    std::string TypeName() const override { return "PointerEvents"; }

private:
    std::vector<Subscription> subs_;
};

class InputField : public Component, public IPointerClickHandler {
public:
    std::string text;
    std::string placeholder;
    int characterLimit = 0;  ///< 0: no limit (counted in UTF-8 code points)
    bool interactable = true;
    bool isFocused = false;
    Event<const std::string&> onValueChanged;
    Event<const std::string&> onEndEdit;
    /// Replaces the text as typing would (limit applied, change raised).
    void SetTextFromInput(const std::string& value);
    void EndEdit();
    void OnPointerClick() override;
    std::string TypeName() const override { return "InputField"; }
    void Inspect(nlohmann::json& out) const override;
};

/// A scrolling list: `content` holds the rows; the front-end clips to this object's rect.
class ScrollRect : public Component {
public:
    GameObject* content = nullptr;
    float verticalNormalizedPosition = 1;  ///< 1 top, 0 bottom
    std::string TypeName() const override { return "ScrollRect"; }
};

/// Lays out the active children in a grid (columns = 1 gives a vertical list) and sizes the
/// object to fit its rows when `fitHeight` is set.
class GridLayout : public Component {
public:
    Vec2 cellSize{100, 100};
    Vec2 spacing{0, 0};
    int columns = 1;
    bool fitHeight = false;
    float paddingTop = 0;
    /// Fewer shown children than `columns` spread over the whole width in one row (each takes an
    /// equal share, at least `cellSize.x`), instead of packing at the left.
    bool spread = false;
    void Layout();
    void Update() override;
    std::string TypeName() const override { return "GridLayout"; }

private:
    std::vector<uint64_t> laidOut_;  // ids of the children placed by the last layout
    bool everLaidOut_ = false;
};

/// Animation state by triggers; the front-end may tween on them.
class Animator : public Component {
public:
    std::string state;
    std::vector<std::string> triggers;  ///< every trigger set, in order
    void SetTrigger(const std::string& name);
    void Play(const std::string& stateName) { state = stateName; }
    std::string TypeName() const override { return "Animator"; }
    void Inspect(nlohmann::json& out) const override;
};

class ParticleSystem : public Component {
public:
    bool isPlaying = false;
    bool playOnAwake = false;
    void Awake() override {
        if (playOnAwake) isPlaying = true;
    }
    void Play() { isPlaying = true; }
    void Stop() { isPlaying = false; }
    std::string TypeName() const override { return "ParticleSystem"; }
    void Inspect(nlohmann::json& out) const override;
};

/// A sound asset, named by its id; `length` in seconds.
struct AudioClip {
    std::string name;
    float length = 1;
};
using AudioClipRef = std::shared_ptr<const AudioClip>;
AudioClipRef MakeClip(const std::string& name, float length);

/// What audio sources asked for, in order: the front-end plays these, tests read them.
struct AudioEvent {
    enum class Kind { Play, OneShot, Stop, Volume } kind;
    std::string source;  ///< the path of the source's object
    std::string clip;
    float volume;
    bool loop;
};
class AudioEvents {
public:
    static void Push(AudioEvent e);
    static std::vector<AudioEvent> Take();
    static const std::vector<AudioEvent>& Peek();
    static void Clear();

private:
    static std::vector<AudioEvent> events_;
};

class AudioSource : public Component {
public:
    AudioClipRef clip;
    float volume = 1;
    bool loop = false;
    bool mute = false;
    bool playOnAwake = false;
    float pitch = 1;
    bool isPlaying() const { return playing_; }
    /// Seconds into the current clip (for fades and the front-end).
    double time() const;
    void Play();
    void Stop();
    void Pause() { Stop(); }
    void PlayOneShot(const AudioClipRef& oneShot, float volumeScale = 1);
    void SetVolume(float v);
    void Awake() override;
    void Update() override;
    void OnDisable() override;
    std::string TypeName() const override { return "AudioSource"; }
    void Inspect(nlohmann::json& out) const override;

private:
    bool playing_ = false;
    double startedAt_ = 0;
};

// Small builders used by scene code.
namespace ui {
GameObject* Panel(GameObject* parent, const std::string& name, Vec2 pos, Vec2 size, Color color, float radius = 0);
GameObject* Sprite(GameObject* parent, const std::string& name, Vec2 pos, Vec2 size, const ::Sprite& sprite);
Text* Label(GameObject* parent, const std::string& name, Vec2 pos, Vec2 size, const std::string& text, float fontSize,
            Color color = {1, 1, 1, 1});
/// A panel with a Button and a centred label child named "Text".
Button* MakeButton(GameObject* parent, const std::string& name, Vec2 pos, Vec2 size, const std::string& label,
                   Color color, const ::Sprite& sprite = "");
}  // namespace ui
