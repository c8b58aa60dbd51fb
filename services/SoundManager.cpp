/*
 * Plays the game's music and sound effects and keeps the player's audio switches in the
 * preferences. One claimed instance holds two sources, one for looping music and one for short
 * interface sounds that replace each other, while one-shots and wheel clips get temporary objects
 * of their own so they can overlap. The sound switch is tested when a sound is requested, and the
 * music switch when a track is started. Stop, pause and resume work on the sources found under
 * both the scene root and the persistent root.
 */
#include "SoundManager.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "VibrationController.h"
#include "engine/Engine.h"
#include "engine/Prefs.h"
#include "engine/SingleInstance.h"
#include "engine/Time.h"

SoundManager* SoundManager::Instance = nullptr;

namespace {
// Also the name DestroyFirstOneShotLater searches for, so delayed sounds, named differently, are
// not found by it.
constexpr const char* kOneShotName = "one shot audio";
constexpr const char* kDelayedName = "audio with delay";
constexpr float kIntroVolume = 0.5f;
constexpr float kAmbientVolume = 0.2f;
constexpr float kFadeOutFloor = 0.15f;  // a fade-out ends once the volume is at or below this
constexpr float kFadeOutEnd = 0.14f;
constexpr float kFadeInTop = 0.6f;
constexpr float kCityFadeTime = 1.0f;

// A switch never saved counts as on, and a stored value other than 1 counts as off.
bool Switch(const char* key) { return PlayerPrefs::GetInt(key, 1) == 1; }

// Depth first: each child is tested before its own descendants, and the first match wins.
// Destroyed children are skipped together with everything below them. The root's own name is not
// tested.
GameObject* FindNamed(GameObject* root, const std::string& name) {
    if (!root) return nullptr;
    for (auto& ch : root->children()) {
        if (ch->IsDestroyed()) continue;
        if (ch->name == name) return ch.get();
        if (GameObject* found = FindNamed(ch.get(), name)) return found;
    }
    return nullptr;
}
}  // namespace

// ---- lifecycle -------------------------------------------------------------------------

void SoundManager::Awake() {
    // The first manager is the one for the whole run; a copy met in a later scene goes before
    // it can touch the switches or the music.
    if (!ClaimInstance(Instance, this)) return;

    soundOn = Switch("_sound_");
    musicOn = Switch("_music_");
    voiceOn = Switch("_voice_");
    vibrationOn = Switch("_vibration_");

    // The order of components decides the roles: the first audio source becomes the music one, the
    // second the one for interface sounds. Missing sources are added, so both pointers are set
    // from here on and a click never cuts the music.
    std::vector<AudioSource*> sources;
    for (auto& c : gameObject->components())
        if (auto* s = dynamic_cast<AudioSource*>(c.get())) sources.push_back(s);
    while (sources.size() < 2) sources.push_back(gameObject->AddComponent<AudioSource>());
    musicAudioSrc = sources[0];
    soundAudioSrc = sources[1];

    // The music source always loops, so music switched on later in the run keeps playing too.
    musicAudioSrc->loop = true;
    if (musicOn) StartMusicTrack();
}

void SoundManager::OnDestroy() { ReleaseInstance(Instance, this); }

// A nonzero ambient setting picks the ambient track at 0.2, zero the intro at 0.5. The setting is
// read on each call. The music switch is not tested here, so callers must do that first.
void SoundManager::StartMusicTrack() {
    if (!musicAudioSrc) return;
    if (GetAmbient() != 0) {
        musicAudioSrc->SetVolume(kAmbientVolume);
        musicAudioSrc->clip = ambientMusic;
    } else {
        musicAudioSrc->SetVolume(kIntroVolume);
        musicAudioSrc->clip = introMusic;
    }
    musicAudioSrc->Play();
}

// ---- switches --------------------------------------------------------------------------

void SoundManager::IsSoundOn(bool on) {
    soundOn = on;
    PlayerPrefs::SetInt("_sound_", on ? 1 : 0);
}

// The choice is saved even before a source exists. Switching on goes through StartMusicTrack,
// which sets the volume again and so undoes what an earlier fade left.
void SoundManager::IsMusicOn(bool on) {
    musicOn = on;
    PlayerPrefs::SetInt("_music_", on ? 1 : 0);
    if (!musicAudioSrc) return;
    if (on)
        StartMusicTrack();
    else
        musicAudioSrc->Stop();
}

void SoundManager::IsVoiceOn(bool on) {
    voiceOn = on;
    PlayerPrefs::SetInt("_voice_", on ? 1 : 0);
}

void SoundManager::IsVibrationOn(bool on) {
    vibrationOn = on;
    PlayerPrefs::SetInt("_vibration_", on ? 1 : 0);
}

int SoundManager::GetAmbient() const { return PlayerPrefs::GetInt("AmbientMusic", 0); }

// Only stores the choice: music already playing keeps its track until StartMusicTrack runs again.
void SoundManager::SetAmbientOnOff(int value) {
    PlayerPrefs::SetInt("AmbientMusic", value);
    PlayerPrefs::Save();
}

// ---- sounds on the shared source -------------------------------------------------------

void SoundManager::PlayClickSound() {
    // The vibration comes before PlaySound and does not depend on the sound switch, so a muted
    // click can still be felt.
    if (VibrationController::Instance) VibrationController::Instance->PlaySelectionVibration();
    PlaySound(btnSound);
}

// One source serves these sounds, so a new one cuts off the one before it.
void SoundManager::PlaySound(const AudioClipRef& clip) {
    if (!soundOn || !clip || !soundAudioSrc) return;
    soundAudioSrc->Stop();
    soundAudioSrc->clip = clip;
    soundAudioSrc->Play();
}

// ---- one-shots -------------------------------------------------------------------------

GameObject* SoundManager::NewOneShotObject(const std::string& name, const AudioClipRef& clip, float volume, bool loop) {
    // The scene root is preferred, so a one-shot normally belongs to the current scene; the
    // persistent root is the fallback. With neither there is nowhere to attach it, and callers
    // must handle the null result.
    GameObject* root = Engine::SceneRoot();
    if (!root) root = Engine::PersistentRoot();
    if (!root) return nullptr;
    GameObject* o = root->AddChild(name);
    o->transform.localPosition = {0, 0};
    auto* src = o->AddComponent<AudioSource>();
    src->clip = clip;
    src->volume = volume;
    src->loop = loop;
    return o;
}

// The object may be gone before the timer fires, for example with its scene, so the callback holds
// a weak handle and then does nothing.
void SoundManager::DestroyLater(GameObject* o, double seconds) {
    WeakObject weak(o);
    Invoke("DestroyOneShot", seconds, [weak] {
        if (GameObject* g = weak.get()) GameObject::Destroy(g);
    });
}

// A looping one-shot has no end to wait for, so no removal is scheduled and it stays until
// something else destroys it.
void SoundManager::PlayOneShotClipAt(const AudioClipRef& clip, float volume, bool loop) {
    if (volume == 0 || !clip || !soundOn) return;
    GameObject* o = NewOneShotObject(kOneShotName, clip, volume, loop);
    if (!o) return;
    o->GetComponent<AudioSource>()->Play();
    if (!loop) DestroyLater(o, clip->length);
}

void SoundManager::PlayOneShotWithDelay(const AudioClipRef& clip, float volume, float delay) {
    if (volume == 0 || !clip || !soundOn) return;
    GameObject* o = NewOneShotObject(kDelayedName, clip, volume, false);
    if (!o) return;
    WeakObject weak(o);
    AudioSource* src = o->GetComponent<AudioSource>();
    // The raw source pointer is usable only while its object lives, so the weak handle is tested
    // before it is touched.
    Invoke("PlayDelayedOneShot", delay, [weak, src] {
        if (weak.get()) src->Play();
    });
    // The lifetime includes the silent wait: a 2 s clip delayed by 1 s is removed after 3 s. The
    // clip length alone would cut its last second.
    DestroyLater(o, clip->length + delay);
}

void SoundManager::PlayGameWinSound() { PlayOneShotClipAt(LevelComplete, 1, false); }
void SoundManager::PlayLooseDoubleNothingSound() { PlayOneShotClipAt(GameOver, 1, false); }
void SoundManager::PlayGameOverSound() { PlayOneShotWithDelay(GameOver, 1, 1.0f); }
void SoundManager::PlayStartTimerSound() { PlayOneShotClipAt(StartTimer, 1, false); }
void SoundManager::PlayCorrectSound() { PlayOneShotClipAt(correctSound, 1, false); }
void SoundManager::PlayConfettiBlastSound() { PlayOneShotClipAt(confettiBlast, 1, false); }
void SoundManager::PlaySpecialWinSound() { PlayOneShotClipAt(specialWin, 1, false); }
void SoundManager::PlayJackpotSound() { PlayOneShotClipAt(jackpotWin, 1, false); }
void SoundManager::PlayAchievememtPopupSound() { PlayOneShotClipAt(achievementPopupSound, 1, false); }
void SoundManager::PlayCoinCollectSound() { PlayOneShotClipAt(coinCollectSound, 1, false); }

// ---- the wheel's spin sequence ---------------------------------------------------------

void SoundManager::OnSpinWheelRotation() {
    // Tested once for the whole sequence: switching sound off during a spin does not stop the
    // remaining steps.
    if (!soundOn) return;
    StartCoroutine(Co_spinWheelRotation());
}

Routine SoundManager::Co_spinWheelRotation() {
    // Slow, speeding up, then slowing down again as the wheel comes to rest.
    const std::pair<const AudioClipRef*, double> steps[] = {
        {&clipSpinWheelRotSlow, 1.0}, {&clipSpinWheelRotMid, 0.8}, {&clipSpinWheelRotFast, 0.5},
        {&clipSpinWheelRotMid, 0.5},  {&clipSpinWheelRotMid, 0.8}, {&clipSpinWheelRotSlow, 0.0},
    };
    // The waits separate the starts, not the ends, so clips longer than their wait overlap. The
    // six starts fall at about 0, 1.0, 1.8, 2.3, 2.8 and 3.6 s; the last wait is zero because
    // nothing follows it.
    for (const auto& [clip, wait] : steps) {
        StartCoroutine(playClip(*clip, 1));
        if (wait > 0) co_await WaitForSeconds{wait};
    }
}

// The clip is taken by value because the coroutine outlives the call that started it.
Routine SoundManager::playClip(AudioClipRef clip, float volume) {
    // Each call gets a source of its own (on a child of the manager), so overlapping calls
    // never cut one another off; the source goes once its clip has ended.
    GameObject* holder = gameObject->AddChild("clip source");
    WeakObject weak(holder);
    auto* src = holder->AddComponent<AudioSource>();
    src->clip = clip;
    src->volume = volume;
    src->loop = false;
    src->Play();
    // At least one frame passes before the first test, and the object is tested before its source,
    // which may have been destroyed with it.
    do {
        co_await NextFrame{};
    } while (weak.get() && src->isPlaying());
    if (GameObject* h = weak.get()) GameObject::Destroy(h);
}

// ---- music -----------------------------------------------------------------------------

void SoundManager::PlayIntroMusic() {
    if (!musicOn || !musicAudioSrc) return;
    // Asking for the intro again while it is already the chosen clip leaves it running instead of
    // restarting it.
    if (musicAudioSrc->clip == introMusic) return;
    musicAudioSrc->clip = introMusic;
    musicAudioSrc->Play();
}

void SoundManager::FadeOutCityMusic() {
    if (musicAudioSrc) StartCoroutine(FadeOut(musicAudioSrc, kCityFadeTime));
}

void SoundManager::FadeInCityMusic() {
    if (musicAudioSrc) StartCoroutine(FadeIn(musicAudioSrc, kCityFadeTime));
}

// Ends at a low volume, not in silence. From 0.5 with fadeTime 1, a 0.1 s frame takes off 0.05, so
// the floor of 0.15 is reached after about 0.7 s and the volume is then set to 0.14. A zero or
// negative fadeTime skips the loop and sets the end volume directly.
Routine SoundManager::FadeOut(AudioSource* source, float fadeTime) {
    if (!source) co_return;
    WeakObject owner(source->gameObject);
    const float startVolume = source->volume;
    // The step is a share of the starting volume, so every fade takes about fadeTime.
    while (fadeTime > 0 && owner.get() && source->volume > kFadeOutFloor) {
        source->SetVolume(source->volume - startVolume * Time::deltaTime / fadeTime);
        co_await NextFrame{};
    }
    if (owner.get()) source->SetVolume(kFadeOutEnd);
}

Routine SoundManager::FadeIn(AudioSource* source, float fadeTime) {
    if (!source) co_return;
    WeakObject owner(source->gameObject);
    // From silence a share of the starting volume would be no step at all and the fade would
    // never end: it then rises by shares of its target instead.
    const float startVolume = source->volume > 0 ? source->volume : kFadeInTop;
    while (fadeTime > 0 && owner.get() && source->volume < kFadeInTop) {
        source->SetVolume(std::min(kFadeInTop, source->volume + startVolume * Time::deltaTime / fadeTime));
        co_await NextFrame{};
    }
    if (owner.get()) source->SetVolume(kFadeInTop);
}

// ---- every source at once --------------------------------------------------------------

std::vector<AudioSource*> SoundManager::AllSources() {
    std::vector<AudioSource*> out;
    for (GameObject* root : {Engine::SceneRoot(), Engine::PersistentRoot()})
        if (root) root->GetComponentsInChildren(out, true);
    return out;
}

// Schedules at most one object, looking in the scene before the persistent root. The second of
// delay leaves it in place for now.
void SoundManager::DestroyFirstOneShotLater() {
    GameObject* found = FindNamed(Engine::SceneRoot(), kOneShotName);
    if (!found) found = FindNamed(Engine::PersistentRoot(), kOneShotName);
    if (found) DestroyLater(found, 1.0);
}

void SoundManager::StopAllSounds() {
    for (AudioSource* s : AllSources()) s->Stop();
    // Forgetting the paused sources keeps a later resume from restarting sounds that were stopped
    // for good.
    paused_.clear();
    DestroyFirstOneShotLater();
}

void SoundManager::PauseAllSounds() {
    for (AudioSource* s : AllSources()) {
        // Only sources playing now are recorded, so a resume does not start idle ones. Each is
        // stored with a weak handle to its owner, which may be destroyed during the pause.
        if (!s->isPlaying()) continue;
        s->Pause();
        paused_.emplace_back(WeakObject(s->gameObject), s);
    }
    DestroyFirstOneShotLater();
}

void SoundManager::ResumeAllSounds() {
    // The engine's sources have no position to resume from: a paused clip starts again.
    for (auto& [owner, s] : paused_)
        if (owner.get()) s->Play();
    // Cleared so that a second resume without a new pause does not restart the clips.
    paused_.clear();
    DestroyFirstOneShotLater();
}

// Reads the live state without changing it. Before the sources are set up, or with no clip chosen,
// the music name is empty; without a source the volume is reported as 0.
void SoundManager::Inspect(nlohmann::json& out) const {
    out["soundOn"] = soundOn;
    out["musicOn"] = musicOn;
    out["voiceOn"] = voiceOn;
    out["vibrationOn"] = vibrationOn;
    out["ambient"] = GetAmbient();
    out["music"] = musicAudioSrc && musicAudioSrc->clip ? musicAudioSrc->clip->name : "";
    out["musicPlaying"] = musicAudioSrc && musicAudioSrc->isPlaying();
    out["musicVolume"] = musicAudioSrc ? musicAudioSrc->volume : 0;
}
