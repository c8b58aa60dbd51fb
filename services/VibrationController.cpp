/*
 * Turns requests for a kind of haptic pulse into calls of the haptics package. All the Play
 * methods end in one file-local helper, which reads the sound manager's vibration switch at the
 * moment of the call, so a changed switch counts from the next request on.
 */
#include "VibrationController.h"

#include "SoundManager.h"
#include "engine/SingleInstance.h"
#include "sdk/Haptics.h"

VibrationController* VibrationController::Instance = nullptr;

namespace {
void Pulse(Haptics::Kind kind) {
    // Without a sound manager there is no switch to ask, and no pulse.
    if (!SoundManager::Instance || !SoundManager::Instance->vibrationOn) return;
    Haptics::Pulse(kind, Haptics::Options{true, true});
}
}  // namespace

void VibrationController::Awake() { ClaimInstance(Instance, this); }

void VibrationController::OnDestroy() { ReleaseInstance(Instance, this); }

void VibrationController::PlaySelectionVibration() { Pulse(Haptics::Kind::Selection); }
void VibrationController::PlaySuccessVibration() { Pulse(Haptics::Kind::Success); }
void VibrationController::PlayLightVibration() { Pulse(Haptics::Kind::Light); }
void VibrationController::PlayMediumVibration() { Pulse(Haptics::Kind::Medium); }
void VibrationController::PlayHeavyVibration() { Pulse(Haptics::Kind::Heavy); }
void VibrationController::PlaySoftVibration() { Pulse(Haptics::Kind::Soft); }

void VibrationController::PlayBallHitVibration(int hitCount) {
    // Zero and negative counts fall into the light branch too; 5 is medium and 6 heavy.
    if (hitCount <= 3)
        PlayLightVibration();
    else if (hitCount <= 5)
        PlayMediumVibration();
    else
        PlayHeavyVibration();
}
