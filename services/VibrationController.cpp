#include "VibrationController.h"

#include "engine/Prefs.h"
#include "services/Haptics.h"

VibrationController* VibrationController::Instance = nullptr;

void VibrationController::Awake() {
    if (Instance && Instance != this) {
        GameObject::Destroy(gameObject);
        return;
    }
    Instance = this;
    GameObject::DontDestroyOnLoad(gameObject);
}

void VibrationController::OnDestroy() {
    if (Instance == this) Instance = nullptr;
}

bool VibrationController::IsVibrationOn() const { return PlayerPrefs::GetInt("IsVibrationOn", 1) == 1; }

void VibrationController::PlayBallHitVibration(int hits) {
    if (!IsVibrationOn()) return;
    Haptics::Pulse(hits >= 5 ? Haptics::Kind::Heavy : hits >= 3 ? Haptics::Kind::Medium : Haptics::Kind::Light);
}
void VibrationController::PlaySuccessVibration() {
    if (IsVibrationOn()) Haptics::Pulse(Haptics::Kind::Success);
}
void VibrationController::PlaySoftVibration() {
    if (IsVibrationOn()) Haptics::Pulse(Haptics::Kind::Soft);
}
