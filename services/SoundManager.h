#pragma once
#include <string>

#include "engine/GameObject.h"
#include "ui/Ui.h"

/// Plays the game's sounds through its audio sources; every part of the game asks for sounds
/// only here. A request is dropped while the player has switched sound off.
class SoundManager : public Component {
public:
    static SoundManager* Instance;

    AudioSource* soundSource = nullptr;  ///< shared source for effects (a new clip cuts the last)
    AudioClipRef click, startTimer, correct, jackpot, specialWin, gameWin, coinCollect;

    void Awake() override;
    void OnDestroy() override;
    std::string TypeName() const override { return "SoundManager"; }

    bool IsSoundOn() const;
    void PlayClickSound();
    void PlayStartTimerSound();
    void PlayCorrectSound();
    void PlayJackpotSound();
    void PlaySpecialWinSound();
    void PlayGameWinSound();
    void PlayCoinCollectSound();
    /// Plays a clip once at a volume; `withDelay` plays it through a short-lived delayed source.
    void PlayOneShotClipAt(const AudioClipRef& clip, float volume, bool withDelay);

private:
    void PlayOn(const AudioClipRef& clip);
};
