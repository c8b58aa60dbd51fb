#include "SoundManager.h"

#include "engine/Prefs.h"

SoundManager* SoundManager::Instance = nullptr;

void SoundManager::Awake() {
    if (Instance && Instance != this) {
        GameObject::Destroy(gameObject);
        return;
    }
    Instance = this;
    GameObject::DontDestroyOnLoad(gameObject);
    if (!soundSource) soundSource = gameObject->AddComponent<AudioSource>();
}

void SoundManager::OnDestroy() {
    if (Instance == this) Instance = nullptr;
}

bool SoundManager::IsSoundOn() const { return PlayerPrefs::GetInt("IsSoundOn", 1) == 1; }

void SoundManager::PlayOn(const AudioClipRef& clip) {
    if (!IsSoundOn() || !clip || !soundSource) return;
    soundSource->clip = clip;
    soundSource->Play();
}

void SoundManager::PlayClickSound() { PlayOn(click); }
void SoundManager::PlayStartTimerSound() { PlayOn(startTimer); }
void SoundManager::PlayCorrectSound() { PlayOn(correct); }
void SoundManager::PlayJackpotSound() { PlayOn(jackpot); }
void SoundManager::PlaySpecialWinSound() { PlayOn(specialWin); }
void SoundManager::PlayGameWinSound() { PlayOn(gameWin); }
void SoundManager::PlayCoinCollectSound() { PlayOn(coinCollect); }

void SoundManager::PlayOneShotClipAt(const AudioClipRef& clip, float volume, bool) {
    if (!IsSoundOn() || !clip || !soundSource) return;
    soundSource->PlayOneShot(clip, volume);
}
