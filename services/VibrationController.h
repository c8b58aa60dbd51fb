#pragma once
#include "engine/GameObject.h"

/// Haptic pulses through the haptics package. It has no switch of its own: every request
/// follows the sound manager's vibration switch and is dropped while that is off.
class VibrationController : public Component {
public:
    static VibrationController* Instance;
    void Awake() override;
    void OnDestroy() override;
    std::string TypeName() const override { return "VibrationController"; }

    void PlaySelectionVibration();
    void PlaySuccessVibration();
    void PlayLightVibration();
    void PlayMediumVibration();
    void PlayHeavyVibration();
    void PlaySoftVibration();
    /// Stronger the more spots a draw has hit so far: light up to 3, medium for 4 and 5,
    /// heavy above.
    void PlayBallHitVibration(int hitCount);
};
