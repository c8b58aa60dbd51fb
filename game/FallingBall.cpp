/*
 * Moves a ball straight toward its target each frame by speed times frame time, and snaps onto it
 * once within one step.
 */
#include "FallingBall.h"

#include <cmath>

#include "engine/Time.h"

void FallingBall::Update() {
    auto& p = gameObject->transform.localPosition;
    const float dx = target.x - p.x, dy = target.y - p.y;
    const float dist = std::sqrt(dx * dx + dy * dy);
    const float step = speed * Time::deltaTime;
    if (dist <= step || dist == 0)
        p = target;
    else
        p = {p.x + dx / dist * step, p.y + dy / dist * step};
}
