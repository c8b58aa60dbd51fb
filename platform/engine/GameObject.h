#pragma once
#include <cassert>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <type_traits>
#include <vector>

#include "Routine.h"

struct Vec2 {
    float x = 0, y = 0;
};

/// Placement of an object in reference units: its centre relative to its parent's centre
/// (y grows downwards), its size and its scale and rotation (degrees, clockwise).
struct Transform {
    Vec2 localPosition;
    Vec2 localScale{1, 1};
    float rotation = 0;
    Vec2 size;
};

struct Rect {
    float x = 0, y = 0, w = 0, h = 0;  // top-left corner and size, reference units
    bool Contains(float px, float py) const { return px >= x && px <= x + w && py >= y && py <= y + h; }
};

class GameObject;
using RoutineId = uint64_t;

/// A non-owning reference that notices when its object has been freed.
class WeakObject {
public:
    WeakObject() = default;
    explicit WeakObject(GameObject* o);
    GameObject* get() const { return token_.expired() ? nullptr : ptr_; }
    explicit operator bool() const { return get() != nullptr; }

private:
    GameObject* ptr_ = nullptr;
    std::weak_ptr<int> token_;
};

/// Base of every behaviour attached to a GameObject.
///
/// Lifecycle, in this order for each component:
///   Awake      once, when its object is first active in the hierarchy (right after the scene
///              builder or prefab that created it returns, or at AddComponent otherwise);
///   OnEnable   after Awake, and every time the object becomes active again / enabled is set;
///   Start      once, in the Start phase of the next frame, before its first Update;
///   Update     every frame while active and enabled;
///   OnDisable  when the object becomes inactive, the component is disabled, or before OnDestroy;
///   OnDestroy  once, at the end of the frame in which Destroy was called (only if Awake ran).
/// Routines of a component stop when its object is deactivated or destroyed; delayed calls
/// (Invoke) are cancelled when it is destroyed.
class Component {
public:
    virtual ~Component();

    GameObject* gameObject = nullptr;

    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}

    /// A short type name for the automation protocol and logs.
    virtual std::string TypeName() const { return "Component"; }
    /// The plain-valued fields of the component, by their field names.
    virtual void Inspect(nlohmann::json& out) const;

    bool enabled() const { return enabled_; }
    void SetEnabled(bool value);
    bool isActiveAndEnabled() const;

    // Timed step routines.
    RoutineId StartCoroutine(Routine routine);
    void StopCoroutine(RoutineId id);
    void StopAllCoroutines();
    bool IsRunning(RoutineId id) const;

    // Named delayed calls on this component.
    void Invoke(const std::string& name, double delay, std::function<void()> fn);
    void InvokeRepeating(const std::string& name, double delay, double rate, std::function<void()> fn);
    void CancelInvoke(const std::string& name);
    void CancelInvoke();
    bool IsInvoking(const std::string& name) const;

private:
    friend class GameObject;
    friend class Engine;
    bool enabled_ = true;
    bool awoken_ = false;
    bool started_ = false;
    bool enabledCalled_ = false;  // OnEnable ran without a matching OnDisable
    bool destroyed_ = false;
    bool queuedStart_ = false;
};

/// A function that builds a copy of a template object under the given parent.
using Prefab = std::function<GameObject*(GameObject* parent)>;

/// An object of the scene tree: a name, an active flag, a transform, owned children and
/// owned components. Destroy only marks; the tree frees marked objects at the end of the frame.
class GameObject {
public:
    explicit GameObject(std::string name);
    ~GameObject();
    GameObject(const GameObject&) = delete;
    GameObject& operator=(const GameObject&) = delete;

    std::string name;
    Transform transform;
    /// Unique for the whole run (never reused, unlike addresses).
    const uint64_t id;

    GameObject* parent() const { return parent_; }
    const std::vector<std::unique_ptr<GameObject>>& children() const { return children_; }
    GameObject* AddChild(const std::string& childName);
    /// Moves this object under another parent (at the end of its children).
    void SetParent(GameObject* newParent);
    void SetAsLastSibling();
    int SiblingIndex() const;

    template <class T, class... A>
    T* AddComponent(A&&... args) {
        static_assert(std::is_base_of_v<Component, T>, "AddComponent needs a Component type");
        auto c = std::make_unique<T>(std::forward<A>(args)...);
        T* raw = c.get();
        AttachComponent(std::move(c));
        return raw;
    }
    template <class T>
    T* GetComponent() const {
        for (auto& c : components_)
            if (auto* t = dynamic_cast<T*>(c.get()); t && !c->destroyed_) return t;
        return nullptr;
    }
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const {
        if (auto* t = GetComponent<T>()) return t;
        for (auto& ch : children_) {
            if (!includeInactive && !ch->activeSelf()) continue;
            if (auto* t = ch->GetComponentInChildren<T>(includeInactive)) return t;
        }
        return nullptr;
    }
    template <class T>
    void GetComponentsInChildren(std::vector<T*>& out, bool includeInactive = false) const {
        for (auto& c : components_)
            if (auto* t = dynamic_cast<T*>(c.get()); t && !c->destroyed_) out.push_back(t);
        for (auto& ch : children_)
            if (includeInactive || ch->activeSelf()) ch->GetComponentsInChildren(out, includeInactive);
    }
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

    void SetActive(bool active);
    bool activeSelf() const { return active_; }
    bool activeInHierarchy() const;
    bool IsDestroyed() const { return destroyed_; }

    /// A descendant by relative path ("Board/Top/Cell 12"); nullptr when there is none.
    GameObject* Find(const std::string& path) const;
    /// A direct child by name.
    GameObject* Child(const std::string& childName) const;
    /// The path from the scene root, e.g. "Canvas/Board/Top/Cell 12".
    std::string Path() const;

    /// The object's rectangle on the reference canvas (scale applied, rotation ignored).
    Rect WorldRect() const;
    Vec2 WorldCenter() const;
    Vec2 WorldScale() const;

    /// An object of the active scene (or one kept across scene loads) by path.
    static GameObject* FindByPath(const std::string& path);
    /// Marks the object and its subtree for destruction at the end of the frame.
    static void Destroy(GameObject* object);
    /// Keeps a root object alive across scene loads.
    static void DontDestroyOnLoad(GameObject* object);
    /// Builds a copy of a template under a parent; Awake of its components runs once the
    /// template function has returned (so its fields are set by then).
    static GameObject* Instantiate(const Prefab& prefab, GameObject* parent);

    /// The first component of a type in the active scene (or among the kept objects).
    template <class T>
    static T* FindObjectOfType(bool includeInactive = false);

private:
    friend class WeakObject;
    std::shared_ptr<int> lifeToken_ = std::make_shared<int>(0);
    friend class Engine;
    friend class Component;
    void AttachComponent(std::unique_ptr<Component> c);
    void MarkDestroyed();

    GameObject* parent_ = nullptr;
    std::vector<std::unique_ptr<GameObject>> children_;
    std::vector<std::unique_ptr<Component>> components_;
    bool active_ = true;
    bool destroyed_ = false;
};

namespace engine_detail {
GameObject* SceneRootForFind();
GameObject* PersistentRootForFind();
}  // namespace engine_detail

template <class T>
T* GameObject::FindObjectOfType(bool includeInactive) {
    for (GameObject* root : {engine_detail::SceneRootForFind(), engine_detail::PersistentRootForFind()}) {
        if (!root) continue;
        std::vector<T*> found;
        root->GetComponentsInChildren(found, includeInactive);
        for (T* t : found)
            if (!t->gameObject->IsDestroyed()) return t;
    }
    return nullptr;
}
