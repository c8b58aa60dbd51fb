/*
 * Animates scene elements by changing their transform a little on each frame inside coroutines.
 * Two building blocks, a straight-line scale and an approach that starts from the current scale
 * each frame, are awaited one after another to form the pop, close and bet effects, while movement
 * has its own loop. The plain methods near the end only start the matching routine and return at
 * once. Elements are held through weak handles and looked up again after each wait, because one
 * may be destroyed while an animation is suspended.
 */
#include "CoroutineUtility.h"

#include <algorithm>

#include "engine/Time.h"

namespace vrb::Utils {

CoroutineUtility* CoroutineUtility::Find() { return GameObject::FindObjectOfType<CoroutineUtility>(); }

static Vec2 Lerp(Vec2 a, Vec2 b, float t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

// Time is added before the first write, so the first step already moves. Scaling 1 to 1.5 over
// 0.25 s with 0.1 s frames gives t = 0.4, 0.8, then 1.2 cut to 1: scales 1.2, 1.4, 1.5. A zero or
// negative duration gives t = 1 and lands in one step without a division.
Routine LinearScale(WeakObject obj, Vec2 target, float duration) {
    GameObject* o = obj.get();
    if (!o) co_return;
    const Vec2 start = o->transform.localScale;
    float elapsed = 0;
    for (;;) {
        o = obj.get();
        if (!o) co_return;
        elapsed += Time::deltaTime;
        const float t = duration <= 0 ? 1.0f : std::min(1.0f, elapsed / duration);
        o->transform.localScale = Lerp(start, target, t);
        if (t >= 1) co_return;
        co_await NextFrame{};
    }
}

// Because t grows while the gap shrinks, this runs ahead of a linear scale. From 1.5 to 1.0 over
// 0.25 s with 0.05 s frames, t = 0.2 gives 1.4 and t = 0.4 gives 1.24. Only x is read and both
// axes are written, so the element ends up evenly scaled.
Routine ApproachScale(WeakObject obj, float target, float duration) {
    float elapsed = 0;
    for (;;) {
        GameObject* o = obj.get();
        if (!o) co_return;
        elapsed += Time::deltaTime;
        const float t = duration <= 0 ? 1.0f : std::min(1.0f, elapsed / duration);
        const float cur = o->transform.localScale.x;
        const float v = cur + (target - cur) * t;
        o->transform.localScale = {v, v};
        if (t >= 1) co_return;
        co_await NextFrame{};
    }
}

// With maxScale 1 the element grows to 1.1, dips to 0.9 and settles at 1.0, in about 0.55 s. If it
// is destroyed midway, the remaining steps return at once.
Routine CoroutineUtility::ScaleMaxMinAndFit(GameObject* obj, float maxScale) {
    WeakObject w(obj);
    co_await LinearScale(w, {maxScale + 0.1f, maxScale + 0.1f}, 0.25f);
    co_await ApproachScale(w, maxScale - 0.1f, 0.2f);
    co_await ApproachScale(w, maxScale, 0.1f);
}

Routine CoroutineUtility::CloseAnimation(GameObject* obj, float second) {
    co_await LinearScale(WeakObject(obj), {0.1f, 0.1f}, second);
}

Routine CoroutineUtility::ScaleToObject(GameObject* obj, float time, float scaleTo) {
    co_await LinearScale(WeakObject(obj), {scaleTo, scaleTo}, time);
}

Routine CoroutineUtility::MoveTime(GameObject* obj, Vec2 end, float second) {
    WeakObject w(obj);
    if (!obj) co_return;
    const Vec2 start = obj->transform.localPosition;
    float elapsed = 0;
    while (elapsed < second) {
        GameObject* o = w.get();
        if (!o) co_return;
        o->transform.localPosition = Lerp(start, end, elapsed / second);
        elapsed += Time::deltaTime;
        co_await NextFrame{};
    }
    // The loop writes the position before adding the time, so its last write falls short of the
    // end; this one lands on it. It also makes a zero or negative duration an immediate jump.
    if (GameObject* o = w.get()) o->transform.localPosition = end;
}

Routine CoroutineUtility::ScaleMoveAndFadeOut(GameObject* obj, Vec2 scale, float second) {
    WeakObject w(obj);
    co_await LinearScale(w, scale, second);
    if (GameObject* o = w.get()) o->transform.localScale = scale;
    float elapsed = 0;
    while (elapsed < 0.25f) {
        GameObject* o = w.get();
        if (!o) co_return;
        o->transform.localPosition.y -= 3;  // rises on screen
        elapsed += Time::deltaTime;
        co_await NextFrame{};
    }
    // The element is consumed by the effect, so callers must not use their pointer to it
    // afterwards.
    if (GameObject* o = w.get()) GameObject::Destroy(o);
}

Routine CoroutineUtility::ScaleUpDown(GameObject* obj) {
    WeakObject w(obj);
    co_await LinearScale(w, {1.5f, 1.5f}, 0.25f);
    co_await ApproachScale(w, 1.0f, 0.25f);
    if (GameObject* o = w.get())
        if (auto* img = o->GetComponent<Image>()) img->color = {1, 1, 1, 1};
}

Routine CoroutineUtility::PopSlideIn() { co_await WaitForSeconds{1}; }

void CoroutineUtility::PopUpOpenEffect(GameObject* obj, float maxScale) {
    StartCoroutine(ScaleMaxMinAndFit(obj, maxScale));
}
void CoroutineUtility::ClosePopUpEffect(GameObject* obj, float second) { StartCoroutine(CloseAnimation(obj, second)); }
void CoroutineUtility::ScaleTo(GameObject* obj, float time, float scaleTo) {
    StartCoroutine(ScaleToObject(obj, time, scaleTo));
}
void CoroutineUtility::MoveOverTime(GameObject* obj, Vec2 end, float second) {
    StartCoroutine(MoveTime(obj, end, second));
}
void CoroutineUtility::StartBetEffect(GameObject* obj, Vec2 s, float second) {
    StartCoroutine(ScaleMoveAndFadeOut(obj, s, second));
}
void CoroutineUtility::ScaleUpDownEffect(GameObject* obj, Color) { StartCoroutine(ScaleUpDown(obj)); }

// Quadratic curve by repeated interpolation: for a = (0,0), b = (10,20), c = (20,0) and t = 0.5,
// the midpoints (5,10) and (15,10) give (10,10). t is not clamped.
Vec2 CoroutineUtility::Bezier(float t, Vec2 a, Vec2 b, Vec2 c) { return Lerp(Lerp(a, b, t), Lerp(b, c, t), t); }

}  // namespace vrb::Utils

void ObjectShake::Shake() {
    originPosition_ = gameObject->WorldCenter();
    originRotation_ = gameObject->transform.rotation;
    StartCoroutine(JiggleBall());
}

Routine ObjectShake::JiggleBall() {
    auto* cu = vrb::Utils::CoroutineUtility::Find();
    const float s = gameObject->transform.localScale.x;
    if (cu) cu->ScaleTo(gameObject, 0.1f, s + 0.3f);
    co_await WaitForSeconds{0.5};
    if (cu) cu->ScaleTo(gameObject, 0.1f, s);
}

// Scaling by the frame time keeps the spin rate independent of the frame rate.
void RotateObject::Update() { gameObject->transform.rotation += speed * Time::deltaTime; }
