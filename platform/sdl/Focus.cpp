/*
 * Finds the controls a tap could land on now and moves a keyboard focus among them. Collect walks
 * both object trees in order and keeps what IsFocusable accepts. The list is built afresh on each
 * call, so Next and Move work on the screen as it is. The focus is held as a WeakObject and may
 * come back null, which Validate, Next and Move handle themselves.
 */
#include "Focus.h"

#include <cmath>
#include <limits>

#include "engine/Engine.h"
#include "ui/Ui.h"

namespace sdl {
namespace {

bool InSubtree(const GameObject* root, const GameObject* o) {
    for (; o; o = o->parent())
        if (o == root) return true;
    return false;
}

// Parents come before their children, which gives the Tab order; an inactive or destroyed object
// cuts off its whole subtree.
void Collect(GameObject* o, std::vector<GameObject*>& out) {
    if (!o->activeSelf() || o->IsDestroyed()) return;
    if (FocusNavigator::IsFocusable(o)) out.push_back(o);
    for (auto& ch : o->children()) Collect(ch.get(), out);
}

}  // namespace

bool FocusNavigator::IsFocusable(const GameObject* o) {
    if (!o || o->IsDestroyed() || !o->activeInHierarchy()) return false;
    bool control = false;
    if (auto* b = o->GetComponent<Button>()) control = b->isActiveAndEnabled() && b->interactable;
    if (auto* f = o->GetComponent<InputField>()) control = control || (f->isActiveAndEnabled() && f->interactable);
    if (!control) return false;
    const Rect r = o->WorldRect();
    if (r.w <= 0 || r.h <= 0) return false;
    // Reachable means a tap at its centre would land on it (nothing covers it).
    const Vec2 c = o->WorldCenter();
    // The hit may be a child such as a label, so the walk goes up from it to the control.
    return InSubtree(o, Engine::HitTest(c.x, c.y));
}

std::vector<GameObject*> FocusNavigator::Focusable() {
    std::vector<GameObject*> out;
    for (GameObject* root : {Engine::SceneRoot(), Engine::PersistentRoot()})
        if (root) Collect(root, out);
    return out;
}

GameObject* FocusNavigator::current() { return focus_.get(); }

void FocusNavigator::Validate() {
    GameObject* f = focus_.get();
    if (f && IsFocusable(f)) return;
    auto all = Focusable();
    focus_ = all.empty() ? WeakObject() : WeakObject(all.front());
}

void FocusNavigator::Next(bool backwards) {
    auto all = Focusable();
    if (all.empty()) {
        focus_ = WeakObject();
        return;
    }
    GameObject* f = focus_.get();
    size_t i = 0;
    for (; i < all.size() && all[i] != f; ++i) {
    }
    // With 4 controls and no focus, i = 3 steps forward to 0 and i = 0 steps back to 3.
    if (i == all.size()) i = backwards ? 0 : all.size() - 1;  // no focus yet: start at an end
    i = backwards ? (i + all.size() - 1) % all.size() : (i + 1) % all.size();
    focus_ = WeakObject(all[i]);
}

void FocusNavigator::Move(Direction d) {
    GameObject* f = focus_.get();
    auto all = Focusable();
    if (!f || !IsFocusable(f)) {
        focus_ = all.empty() ? WeakObject() : WeakObject(all.front());
        return;
    }
    const Vec2 from = f->WorldCenter();
    const float dx = d == Direction::Left ? -1.f : d == Direction::Right ? 1.f : 0.f;
    const float dy = d == Direction::Up ? -1.f : d == Direction::Down ? 1.f : 0.f;
    GameObject* best = nullptr;
    float bestScore = std::numeric_limits<float>::max();
    for (GameObject* o : all) {
        if (o == f) continue;
        const Vec2 c = o->WorldCenter();
        const float vx = c.x - from.x, vy = c.y - from.y;
        // For Right, a control at (100, 20) scores 100 + 2.5 * 20 = 150 and loses to one at (130,
        // 0), which scores 130.
        const float along = vx * dx + vy * dy;
        if (along <= 1) continue;
        const float across = std::fabs(vx * dy - vy * dx);
        // Prefer what lies straight ahead: sideways distance counts more than distance ahead.
        const float score = along + 2.5f * across;
        if (score < bestScore) {
            bestScore = score;
            best = o;
        }
    }
    if (best) focus_ = WeakObject(best);
}

}  // namespace sdl
