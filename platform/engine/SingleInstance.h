#pragma once
#include "GameObject.h"

/// What a later copy of a single instance does when it meets the one already there.
enum class LaterCopy {
    Removed,  ///< its object is destroyed before it can touch anything
    Inert,    ///< it stays in its scene and does nothing (the caller checks the result)
};

/// The pattern of the objects that live for the whole run: the first copy becomes the class's
/// `Instance` and is kept across scene loads; a later copy is removed or stays inert.
///
/// Call `ClaimInstance` from `Awake` and `ReleaseInstance` from `OnDestroy` and the destructor
/// (a component freed without Awake, or with its scene, must not leave a dangling `Instance`).
/// Returns true when `self` is the instance.
template <class T>
bool ClaimInstance(T*& instance, T* self, LaterCopy later = LaterCopy::Removed) {
    if (instance && instance != self) {
        if (later == LaterCopy::Removed) GameObject::Destroy(self->gameObject);
        return false;
    }
    instance = self;
    GameObject::DontDestroyOnLoad(self->gameObject);
    return true;
}

/// Clears `instance` when it is `self`; a later copy leaves the instance in place.
template <class T>
void ReleaseInstance(T*& instance, const T* self) {
    if (instance == self) instance = nullptr;
}
