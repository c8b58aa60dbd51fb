/*
 * Gives the UI components their behaviour and reports their state as JSON through Inspect. Input
 * methods change fields and raise events, and the grid places its children by writing to their
 * transforms. Audio sources play nothing themselves: they track time against the unscaled clock
 * and append requests to one shared AudioEvents list, which a consumer empties with Take. The
 * builders at the end create child objects with their components already filled in.
 */
#include "Ui.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "engine/Time.h"

void Image::Inspect(nlohmann::json& out) const {
    out["sprite"] = sprite;
    out["fillAmount"] = fillAmount;
    out["raycastTarget"] = raycastTarget;
}

void Text::Inspect(nlohmann::json& out) const {
    out["text"] = text;
    out["fontSize"] = fontSize;
}

void Button::OnPointerClick() {
    if (interactable) onClick();
}
void Button::Inspect(nlohmann::json& out) const { out["interactable"] = interactable; }

// Counts code points by skipping UTF-8 continuation bytes, whose top two bits are 10. A two-byte
// letter adds 1, not 2.
static size_t Utf8Length(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

static std::string Utf8Prefix(const std::string& s, size_t codePoints) {
    size_t n = 0, i = 0;
    for (; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            // Stops at the first byte of the code point after the last one wanted, so the cut
            // never splits a multi-byte character. With codePoints 2 and a text of three two-byte
            // letters, it stops at i = 4 and returns four bytes.
            if (n == codePoints) break;
            ++n;
        }
    }
    return s.substr(0, i);
}

void InputField::SetTextFromInput(const std::string& value) {
    if (!interactable) return;
    std::string v = value;
    if (characterLimit > 0 && Utf8Length(v) > static_cast<size_t>(characterLimit)) v = Utf8Prefix(v, characterLimit);
    // Compared after the limit is applied: typing past a full field gives the same text again and
    // raises no change event.
    if (v == text) return;
    text = v;
    onValueChanged(text);
}

void InputField::EndEdit() {
    isFocused = false;
    onEndEdit(text);
}

void InputField::OnPointerClick() {
    if (interactable) isFocused = true;
}

void InputField::Inspect(nlohmann::json& out) const {
    out["text"] = text;
    out["interactable"] = interactable;
    out["isFocused"] = isFocused;
    out["characterLimit"] = characterLimit;
}

void GridLayout::Layout() {
    std::vector<GameObject*> kids;
    for (auto& ch : gameObject->children())
        if (ch->activeSelf() && !ch->IsDestroyed()) kids.push_back(ch.get());
    laidOut_.clear();
    for (auto* k : kids) laidOut_.push_back(k->id);
    everLaidOut_ = true;
    const int cols = columns < 1 ? 1 : columns;
    // Rounds up, so a part-filled row counts as a whole one: 7 children in 3 columns give (7 + 2)
    // / 3 = 3 rows.
    const int rows = static_cast<int>((kids.size() + cols - 1) / cols);
    const float totalH = paddingTop + rows * cellSize.y + (rows > 0 ? (rows - 1) * spacing.y : 0);
    // Must come before top is worked out below, since the rows are placed from the object's own
    // height.
    if (fitHeight) gameObject->transform.size.y = totalH;
    Vec2 cell = cellSize;
    int across = cols;
    if (spread && !kids.empty() && static_cast<int>(kids.size()) < cols) {
        across = static_cast<int>(kids.size());
        const float full = cols * cellSize.x + (cols - 1) * spacing.x;
        // Shares the full grid width among the children present. With 4 columns of 100, spacing 10
        // and 2 children, full is 430 and each cell becomes (430 - 10) / 2 = 210 wide.
        cell.x = std::max(cellSize.x, (full - (across - 1) * spacing.x) / across);
    }
    const float width = across * cell.x + (across - 1) * spacing.x;
    // Positions are relative to the parent's centre, so the first row starts half the height away
    // from it, and y grows with each row.
    const float top = -gameObject->transform.size.y / 2 + paddingTop;
    for (size_t i = 0; i < kids.size(); ++i) {
        int r = static_cast<int>(i) / across, c = static_cast<int>(i) % across;
        auto& t = kids[i]->transform;
        t.localPosition = {-width / 2 + cell.x / 2 + c * (cell.x + spacing.x),
                           top + cell.y / 2 + r * (cell.y + spacing.y)};
        t.size = cell;
    }
}

void GridLayout::Update() {
    // Lay out again whenever the set of shown children changed, not only their number: rows
    // replaced within one frame keep the count but need placing.
    size_t i = 0;
    bool same = everLaidOut_;
    for (auto& ch : gameObject->children()) {
        if (!same) break;
        if (!ch->activeSelf() || ch->IsDestroyed()) continue;
        same = i < laidOut_.size() && laidOut_[i] == ch->id;
        ++i;
    }
    // The count check catches children missing from the end of the list, which the loop cannot see
    // because every id it met still matched. Changes to cell size, spacing or columns are not
    // noticed here; they need a direct call to Layout.
    if (!same || i != laidOut_.size()) Layout();
}

void Animator::SetTrigger(const std::string& name) {
    triggers.push_back(name);
    // Keeps the 64 latest triggers by dropping the oldest.
    if (triggers.size() > 64) triggers.erase(triggers.begin());
    state = name;
}
void Animator::Inspect(nlohmann::json& out) const {
    out["state"] = state;
    out["triggers"] = triggers;
}

void ParticleSystem::Inspect(nlohmann::json& out) const { out["isPlaying"] = isPlaying; }

AudioClipRef MakeClip(const std::string& name, float length) {
    return std::make_shared<AudioClip>(AudioClip{name, length});
}

std::vector<AudioEvent> AudioEvents::events_;
void AudioEvents::Push(AudioEvent e) {
    // Bounds the list when nobody takes the events: once it holds 4097, the oldest 2048 go in one
    // step, so the cost of shifting is not paid on every push.
    if (events_.size() > 4096) events_.erase(events_.begin(), events_.begin() + 2048);
    events_.push_back(std::move(e));
}
std::vector<AudioEvent> AudioEvents::Take() {
    std::vector<AudioEvent> out;
    // The swap hands over the events and leaves the shared list empty, so each event is delivered
    // by one Take.
    out.swap(events_);
    return out;
}
const std::vector<AudioEvent>& AudioEvents::Peek() { return events_; }
void AudioEvents::Clear() { events_.clear(); }

double AudioSource::time() const { return playing_ ? Time::unscaledTime - startedAt_ : 0; }

void AudioSource::Play() {
    if (!clip) return;
    // A muted source still counts as playing and its time still runs; just the event is withheld.
    // Calling Play again restarts the clock from zero.
    playing_ = true;
    startedAt_ = Time::unscaledTime;
    if (!mute) AudioEvents::Push({AudioEvent::Kind::Play, gameObject->Path(), clip->name, volume, loop});
}

void AudioSource::Stop() {
    if (playing_) AudioEvents::Push({AudioEvent::Kind::Stop, gameObject->Path(), clip ? clip->name : "", volume, loop});
    playing_ = false;
}

// Leaves playing_ and the clock alone, so a one-shot neither interrupts the source's own clip nor
// shows up in isPlaying.
void AudioSource::PlayOneShot(const AudioClipRef& oneShot, float volumeScale) {
    if (!oneShot || mute) return;
    AudioEvents::Push({AudioEvent::Kind::OneShot, gameObject->Path(), oneShot->name, volume * volumeScale, false});
}

void AudioSource::SetVolume(float v) {
    if (v == volume) return;
    volume = v;
    // An idle source needs no event, because its next Play carries the new volume.
    if (playing_)
        AudioEvents::Push({AudioEvent::Kind::Volume, gameObject->Path(), clip ? clip->name : "", volume, loop});
}

void AudioSource::Awake() {
    if (playOnAwake) Play();
}

void AudioSource::Update() {
    // A clip that runs out ends quietly, without a Stop event. Looping sources keep playing until
    // Stop is called or they are disabled.
    if (playing_ && !loop && clip && Time::unscaledTime - startedAt_ >= clip->length) playing_ = false;
}

void AudioSource::OnDisable() { Stop(); }

void AudioSource::Inspect(nlohmann::json& out) const {
    out["clip"] = clip ? clip->name : "";
    out["volume"] = volume;
    out["loop"] = loop;
    out["mute"] = mute;
    out["isPlaying"] = playing_;
}

namespace ui {

GameObject* Panel(GameObject* parent, const std::string& name, Vec2 pos, Vec2 size, Color color, float radius) {
    auto* o = parent->AddChild(name);
    o->transform.localPosition = pos;
    o->transform.size = size;
    auto* img = o->AddComponent<Image>();
    img->color = color;
    img->cornerRadius = radius;
    return o;
}

GameObject* Sprite(GameObject* parent, const std::string& name, Vec2 pos, Vec2 size, const ::Sprite& sprite) {
    auto* o = parent->AddChild(name);
    o->transform.localPosition = pos;
    o->transform.size = size;
    auto* img = o->AddComponent<Image>();
    img->sprite = sprite;
    return o;
}

Text* Label(GameObject* parent, const std::string& name, Vec2 pos, Vec2 size, const std::string& text, float fontSize,
            Color color) {
    auto* o = parent->AddChild(name);
    o->transform.localPosition = pos;
    o->transform.size = size;
    auto* t = o->AddComponent<Text>();
    t->text = text;
    t->fontSize = fontSize;
    t->color = color;
    return t;
}

Button* MakeButton(GameObject* parent, const std::string& name, Vec2 pos, Vec2 size, const std::string& label,
                   Color color, const ::Sprite& sprite) {
    auto* o = Panel(parent, name, pos, size, color, size.y * 0.25f);
    // Relies on Panel having added the Image already.
    o->GetComponent<Image>()->sprite = sprite;
    auto* b = o->AddComponent<Button>();
    // The label keeps clear of the button's rim (it is drawn smaller rather than touch it), in
    // the one weight all button labels use.
    if (!label.empty()) {
        // A 300 by 100 button gets a pad of 14, so its label is 272 by 86 with font size 38. The
        // lower limit of 10 takes over on small buttons.
        const float pad = std::max(10.0f, std::min(size.x, size.y) * 0.14f);
        Label(o, "Text", {0, 0}, {std::max(1.0f, size.x - 2 * pad), std::max(1.0f, size.y - pad)}, label,
              size.y * 0.38f)
            ->bold = true;
    }
    return b;
}

}  // namespace ui
