#pragma once
#include <string>
#include <utility>
#include <vector>

#include "engine/GameObject.h"
#include "ui/Ui.h"

/// The game's sounds: background music, button clicks, named one-shot sounds and the fortune
/// wheel's spin sequence, behind the player's four switches. One instance lives for the whole
/// run; every part of the game asks for sounds only here, and a request is dropped silently
/// while the player has switched that output off.
///
/// The object carries two audio sources: the first plays the music, the second the clicks and
/// the game sounds that cut one another off. One-shots get a short-lived object of their own so
/// that they overlap everything else.
class SoundManager : public Component {
public:
    static SoundManager* Instance;

    // Clips, assigned by the scene.
    AudioClipRef btnSound;
    AudioClipRef GameOver;
    AudioClipRef LevelComplete;
    AudioClipRef correctSound;
    AudioClipRef StartTimer;
    AudioClipRef confettiBlast;
    AudioClipRef specialWin;
    AudioClipRef jackpotWin;
    AudioClipRef achievementPopupSound;
    AudioClipRef coinCollectSound;
    AudioClipRef clipSpinWheelRotSlow, clipSpinWheelRotMid, clipSpinWheelRotFast;
    AudioClipRef introMusic;
    AudioClipRef ambientMusic;

    AudioSource* musicAudioSrc = nullptr;
    AudioSource* soundAudioSrc = nullptr;

    bool soundOn = true, musicOn = true, voiceOn = true, vibrationOn = true;

    void Awake() override;
    void OnDestroy() override;
    std::string TypeName() const override { return "SoundManager"; }
    void Inspect(nlohmann::json& out) const override;

    // The switches: the getters return the field, the setters store the field and the
    // preference value (flushing is left to the store's next save).
    bool IsSoundOn() const { return soundOn; }
    void IsSoundOn(bool on);
    bool IsMusicOn() const { return musicOn; }
    /// Off stops the music; on starts the chosen track from its beginning.
    void IsMusicOn(bool on);
    bool IsVoiceOn() const { return voiceOn; }
    void IsVoiceOn(bool on);
    bool IsVibrationOn() const { return vibrationOn; }
    void IsVibrationOn(bool on);
    /// The stored ambient-music choice (0 when absent).
    int GetAmbient() const;
    /// Stores the ambient-music choice and saves the store at once; the playing track changes
    /// only when music is next switched on.
    void SetAmbientOnOff(int value);

    void PlayClickSound();
    void PlaySound(const AudioClipRef& clip);
    /// A clip on a temporary object "one shot audio", so that it overlaps other sounds; the
    /// object goes when the clip ends (a looping one stays until something destroys it).
    void PlayOneShotClipAt(const AudioClipRef& clip, float volume, bool loop);
    /// A clip on a temporary object "audio with delay" that starts after `delay` seconds.
    void PlayOneShotWithDelay(const AudioClipRef& clip, float volume, float delay);
    void PlayGameWinSound();
    void PlayLooseDoubleNothingSound();
    void PlayGameOverSound();
    void PlayStartTimerSound();
    void PlayCorrectSound();
    void PlayConfettiBlastSound();
    void PlaySpecialWinSound();
    void PlayJackpotSound();
    void PlayAchievememtPopupSound();
    void PlayCoinCollectSound();
    void OnSpinWheelRotation();
    void PlayIntroMusic();
    void FadeOutCityMusic();
    void FadeInCityMusic();
    Routine FadeOut(AudioSource* source, float fadeTime);
    Routine FadeIn(AudioSource* source, float fadeTime);
    void StopAllSounds();
    void PauseAllSounds();
    void ResumeAllSounds();

    Routine Co_spinWheelRotation();
    Routine playClip(AudioClipRef clip, float volume);

private:
    void StartMusicTrack();
    void DestroyFirstOneShotLater();
    static std::vector<AudioSource*> AllSources();
    GameObject* NewOneShotObject(const std::string& name, const AudioClipRef& clip, float volume, bool loop);
    void DestroyLater(GameObject* o, double seconds);

    // Sources paused by PauseAllSounds, resumed by ResumeAllSounds while their objects live.
    std::vector<std::pair<WeakObject, AudioSource*>> paused_;
};
