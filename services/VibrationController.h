#pragma once
#include "engine/GameObject.h"

/// Haptic pulses; a request is dropped while the player has switched vibration off.
class VibrationController : public Component {
public:
    static VibrationController* Instance;
    void Awake() override;
    void OnDestroy() override;
    std::string TypeName() const override { return "VibrationController"; }

    bool IsVibrationOn() const;
    void PlayBallHitVibration(int hits);
    void PlaySuccessVibration();
    void PlaySoftVibration();
};
