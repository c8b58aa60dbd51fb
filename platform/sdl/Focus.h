#pragma once
#include <vector>

#include "engine/GameObject.h"

namespace sdl {

/// Keyboard play: a focus that moves over the controls a tap could reach now (interactable
/// buttons and input fields that are not covered by anything catching touches, so an open
/// pop-up keeps the focus inside it). Tab / Shift+Tab walk them in scene order, the arrow
/// keys move to the nearest control in that direction.
class FocusNavigator {
public:
    enum class Direction { Left, Right, Up, Down };

    /// The controls that can take the focus now, in scene order.
    static std::vector<GameObject*> Focusable();
    static bool IsFocusable(const GameObject* o);

    GameObject* current();
    void Next(bool backwards);
    void Move(Direction d);
    void Clear() { focus_ = WeakObject(); }
    void Set(GameObject* o) { focus_ = WeakObject(o); }
    /// Keeps the focus on something reachable (after a pop-up opens or a control hides).
    void Validate();

private:
    WeakObject focus_;
};

}  // namespace sdl
