/*
 * Implements an object tree in which each object owns its children and components, and forwards
 * component timing calls to Engine with the component as owner. Changes to the active flag or the
 * parent reach Engine only when the effective active state flips. Destruction goes through Engine
 * as well: objects are marked first and stay in the tree until they are freed. Path lookups and
 * world geometry are computed from parent links on every call, so nothing is cached that a move
 * could leave stale.
 */
#include "GameObject.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "Engine.h"

// ---- Component ---------------------------------------------------------------------------

Component::~Component() = default;

void Component::Inspect(nlohmann::json&) const {}

void Component::SetEnabled(bool value) {
    if (enabled_ == value) return;
    enabled_ = value;
    Engine::ComponentEnabledChanged(this, value);
}

// False until AttachComponent has set gameObject, so also inside a component's constructor.
bool Component::isActiveAndEnabled() const {
    return enabled_ && gameObject && !destroyed_ && gameObject->activeInHierarchy();
}

RoutineId Component::StartCoroutine(Routine routine) { return Engine::StartRoutine(this, std::move(routine)); }
void Component::StopCoroutine(RoutineId id) { Engine::StopRoutine(id); }
void Component::StopAllCoroutines() { Engine::StopRoutinesOf(this); }
bool Component::IsRunning(RoutineId id) const { return Engine::RoutineRunning(id); }

void Component::Invoke(const std::string& name, double delay, std::function<void()> fn) {
    Engine::AddInvoke(this, name, delay, -1, std::move(fn));
}
void Component::InvokeRepeating(const std::string& name, double delay, double rate, std::function<void()> fn) {
    Engine::AddInvoke(this, name, delay, rate, std::move(fn));
}
void Component::CancelInvoke(const std::string& name) { Engine::CancelInvoke(this, &name); }
void Component::CancelInvoke() { Engine::CancelInvoke(this, nullptr); }
bool Component::IsInvoking(const std::string& name) const { return Engine::IsInvoking(this, name); }

// The object holds the shared token and this keeps a weak copy, so get() turns null when the
// object is freed, not when it is merely marked destroyed.
WeakObject::WeakObject(GameObject* o) : ptr_(o) {
    if (o) token_ = o->lifeToken_;
}

namespace engine_detail {
// These let the FindObjectOfType template in the header reach the roots without including
// Engine.h, which itself includes GameObject.h.
GameObject* SceneRootForFind() { return Engine::SceneRoot(); }
GameObject* PersistentRootForFind() { return Engine::PersistentRoot(); }
}  // namespace engine_detail

// ---- GameObject --------------------------------------------------------------------------

static uint64_t NextObjectId() {
    static uint64_t next = 1;
    return next++;
}

GameObject::GameObject(std::string n) : name(std::move(n)), id(NextObjectId()) {}
GameObject::~GameObject() = default;

GameObject* GameObject::AddChild(const std::string& childName) {
    auto child = std::make_unique<GameObject>(childName);
    child->parent_ = this;
    GameObject* raw = child.get();
    children_.push_back(std::move(child));
    return raw;
}

// The back pointer and ownership are set before Engine sees the component, because activation can
// run Awake, which may use gameObject. Under an inactive object, activation is left for later.
void GameObject::AttachComponent(std::unique_ptr<Component> c) {
    Component* raw = c.get();
    raw->gameObject = this;
    components_.push_back(std::move(c));
    Engine::RegisterComponent(raw);
    if (activeInHierarchy()) Engine::ActivateComponent(raw);
}

void GameObject::SetParent(GameObject* newParent) {
    assert(newParent && "SetParent needs a parent; use the scene root for top-level objects");
    // A root stays where it is, and naming the current parent again keeps the sibling order.
    if (newParent == parent_ || !parent_) return;
    for (auto* p = newParent; p; p = p->parent_) assert(p != this && "SetParent would make an object its own ancestor");
    const bool before = activeInHierarchy();
    auto& sib = parent_->children_;
    auto it = std::find_if(sib.begin(), sib.end(), [this](auto& u) { return u.get() == this; });
    // Ownership is taken out before the erase; erasing the slot while it still held the pointer
    // would delete this object.
    std::unique_ptr<GameObject> self = std::move(*it);
    sib.erase(it);
    parent_ = newParent;
    newParent->children_.push_back(std::move(self));
    const bool after = activeInHierarchy();
    if (before != after) Engine::OnObjectActiveChanged(this, after);
}

void GameObject::SetAsLastSibling() {
    if (!parent_) return;
    auto& sib = parent_->children_;
    auto it = std::find_if(sib.begin(), sib.end(), [this](auto& u) { return u.get() == this; });
    // Shifts the later siblings down by one and keeps their order: moving B in A, B, C, D gives A,
    // C, D, B.
    std::rotate(it, it + 1, sib.end());
}

int GameObject::SiblingIndex() const {
    if (!parent_) return 0;
    auto& sib = parent_->children_;
    for (size_t i = 0; i < sib.size(); ++i)
        if (sib[i].get() == this) return static_cast<int>(i);
    return 0;
}

void GameObject::SetActive(bool active) {
    if (active_ == active) return;
    // Under an inactive parent the flag is only stored, since nothing in the subtree changes its
    // effective state.
    const bool parentActive = !parent_ || parent_->activeInHierarchy();
    active_ = active;
    if (parentActive) Engine::OnObjectActiveChanged(this, active);
}

bool GameObject::activeInHierarchy() const {
    for (const GameObject* o = this; o; o = o->parent_)
        if (!o->active_) return false;
    return true;
}

// Skips marked children, so a replacement with the same name is found in the frame its predecessor
// was destroyed. Among duplicates the first sibling wins.
GameObject* GameObject::Child(const std::string& childName) const {
    for (auto& c : children_)
        if (c->name == childName && !c->destroyed_) return c.get();
    return nullptr;
}

GameObject* GameObject::Find(const std::string& path) const {
    const GameObject* cur = this;
    size_t start = 0;
    // The bound includes size() so that an empty path or a trailing slash yields one last empty
    // part. Empty parts are skipped: "/Board//Top/" finds the same object as "Board/Top", and ""
    // returns this object.
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!part.empty()) {
            cur = cur->Child(part);
            if (!cur) return nullptr;
        }
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return const_cast<GameObject*>(cur);
}

// Leaves out the root's name, so the result can be passed to Find on that root; the root itself
// gives "".
std::string GameObject::Path() const {
    std::vector<const GameObject*> chain;
    for (const GameObject* o = this; o && o->parent_; o = o->parent_) chain.push_back(o);
    std::string out;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (!out.empty()) out += '/';
        out += (*it)->name;
    }
    return out;
}

Vec2 GameObject::WorldScale() const {
    Vec2 s = transform.localScale;
    for (const GameObject* p = parent_; p; p = p->parent_) {
        s.x *= p->transform.localScale.x;
        s.y *= p->transform.localScale.y;
    }
    return s;
}

// Offsets are scaled by the ancestors, not by the object's own scale: a parent centred at x 100
// with scale 2 puts a child at local x 10 at 120.
Vec2 GameObject::WorldCenter() const {
    if (!parent_) return transform.localPosition;
    Vec2 pc = parent_->WorldCenter();
    Vec2 ps = parent_->WorldScale();
    return {pc.x + transform.localPosition.x * ps.x, pc.y + transform.localPosition.y * ps.y};
}

Rect GameObject::WorldRect() const {
    Vec2 c = WorldCenter();
    Vec2 s = WorldScale();
    // The absolute value keeps a mirrored object's size positive: width 40 at scale -0.5 around x
    // 100 spans 90 to 110.
    float w = transform.size.x * std::abs(s.x), h = transform.size.y * std::abs(s.y);
    return {c.x - w / 2, c.y - h / 2, w, h};
}

// Routines stop at marking time rather than when the objects are freed, throughout the subtree.
void GameObject::MarkDestroyed() {
    destroyed_ = true;
    for (auto& c : components_) Engine::StopRoutinesOf(c.get());
    for (auto& ch : children_) ch->MarkDestroyed();
}

GameObject* GameObject::FindByPath(const std::string& path) {
    if (auto* r = Engine::SceneRoot())
        if (auto* o = r->Find(path)) return o;
    if (auto* r = Engine::PersistentRoot())
        if (auto* o = r->Find(path)) return o;
    return nullptr;
}

void GameObject::Destroy(GameObject* object) {
    if (object) Engine::MarkForDestroy(object);
}

void GameObject::DontDestroyOnLoad(GameObject* object) { Engine::DontDestroyOnLoad(object); }

GameObject* GameObject::Instantiate(const Prefab& prefab, GameObject* parent) {
    if (!parent) parent = Engine::SceneRoot();
    // Holds back Awake until the prefab function has returned. EndBuild also runs for an empty
    // prefab, so the pair stays balanced.
    Engine::BeginBuild();
    GameObject* o = prefab ? prefab(parent) : nullptr;
    Engine::EndBuild();
    return o;
}
