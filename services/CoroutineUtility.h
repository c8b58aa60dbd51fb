#pragma once
#include "engine/GameObject.h"
#include "ui/Ui.h"

namespace vrb::Utils {

/// The shared scale and move animations of the screens. One per scene; callers find it in the
/// current scene. Animations run as routines of this component, so they outlive their callers
/// and end with the scene. An animation whose element is destroyed stops by itself.
class CoroutineUtility : public Component {
public:
    std::string TypeName() const override { return "CoroutineUtility"; }

    /// The one in the current scene (nullptr when the scene has none).
    static CoroutineUtility* Find();

    void PopUpOpenEffect(GameObject* obj, float maxScale);
    void ClosePopUpEffect(GameObject* obj, float second);
    void ScaleTo(GameObject* obj, float time, float scaleTo);
    void MoveOverTime(GameObject* objectToMove, Vec2 end, float second);
    void StartBetEffect(GameObject* obj, Vec2 endScalePositionRotation, float second);
    void ScaleUpDownEffect(GameObject* obj, Color color);
    static Vec2 Bezier(float t, Vec2 a, Vec2 b, Vec2 c);

    Routine ScaleMaxMinAndFit(GameObject* obj, float maxScale);
    Routine CloseAnimation(GameObject* obj, float second);
    Routine ScaleToObject(GameObject* obj, float time, float scaleTo);
    Routine MoveTime(GameObject* obj, Vec2 end, float second);
    Routine ScaleMoveAndFadeOut(GameObject* obj, Vec2 scale, float second);
    Routine ScaleUpDown(GameObject* obj);
    Routine PopSlideIn();
    void SlideIn() {}
    void SlideOut() {}
    void RotateOverTime() {}
};

/// Linear scale: start taken once, lands exactly on the target.
Routine LinearScale(WeakObject obj, Vec2 target, float duration);
/// Approach: moves from the current value each frame, lands on the target at the duration.
Routine ApproachScale(WeakObject obj, float target, float duration);

}  // namespace vrb::Utils

/// A quick scale pop of its own element.
class ObjectShake : public Component {
public:
    float shake_decay = 0.2f;
    float shake_intensity = 0.001f;
    void Shake();
    std::string TypeName() const override { return "ObjectShake"; }

private:
    Routine JiggleBall();
    Vec2 originPosition_;
    float originRotation_ = 0;
};

/// A steady clockwise spin at `speed` degrees per second.
class RotateObject : public Component {
public:
    float speed = 10;
    void Update() override;
    std::string TypeName() const override { return "RotateObject"; }
};
