/*
 * Drives a tree of game objects frame by frame. Step moves the clocks, then handles input, pending
 * Starts, Updates, delayed calls, routines and the main-thread queue, in that order; destruction
 * and scene changes wait until the frame is over. All of it shares the one State behind S(), which
 * has no lock, so calls belong on one thread. Lists that callbacks may grow are walked by index or
 * from a copy, and entries are mostly marked dead first and erased after the walk.
 */
#include "Engine.h"

#include <algorithm>
#include <exception>

#include "Clock.h"
#include "Log.h"
#include "MainThreadQueue.h"
#include "Time.h"

namespace {

// Time is a sum of frame steps and can fall just short of a round value: ten steps of 0.1 add up
// to 0.9999999999999999. Without this slack a call due at 1.0 would wait one more frame.
constexpr double kTimeEpsilon = 1e-6;

// A coroutine and its owner. `dead` ends it logically, while `running` says its code is on the
// stack, when the handle must not be destroyed. Records are held by pointer, so they stay put when
// the list grows.
struct RoutineRec {
    RoutineId id;
    Component* owner;
    Routine::Handle handle;
    bool dead = false;
    bool running = false;
};

// A delayed or repeating call. `due` is in scaled game time (Time::time), so calls slow down and
// stop with Time::timeScale.
struct InvokeRec {
    Component* owner;
    std::string name;
    double due;
    double rate;  // < 0: once
    std::function<void()> fn;
    bool dead = false;
};

struct PointerEvent {
    bool down;
    float x, y;
};

struct State {
    std::map<std::string, Engine::SceneBuilder> scenes;
    std::unique_ptr<GameObject> sceneRoot = std::make_unique<GameObject>("<scene>");
    std::unique_ptr<GameObject> persistentRoot = std::make_unique<GameObject>("<kept>");
    std::string activeScene;
    std::optional<std::string> pendingScene;

    std::vector<Component*> components;
    std::vector<Component*> pendingStart;
    // Components that came up during a build; EndBuild wakes them once the outermost build closes.
    std::vector<Component*> pendingActivate;
    int buildDepth = 0;

    std::vector<std::unique_ptr<RoutineRec>> routines;
    RoutineId nextRoutine = 1;
    std::vector<std::unique_ptr<InvokeRec>> invokes;

    std::vector<GameObject*> toDestroy;

    std::vector<PointerEvent> pointerQueue;
    std::vector<KeyCode> keyQueue;
    std::vector<KeyCode> keysThisFrame;
    GameObject* pressTarget = nullptr;  // received the pointer-down
    GameObject* clickTarget = nullptr;  // will receive the click if the release is over it

    bool inFrame = false;
    Event<const std::string&> sceneLoaded;
    Event<const std::string&> sceneUnloading;
};

// Built on first use, so scenes can be registered from static initializers of other source files.
State& S() {
    static State s;
    return s;
}

// Runs a callback and logs what it throws, so one failing component does not keep the others from
// their turn. The caller carries on as if the call had returned.
template <class F>
void Guard(const char* what, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        Log::Error(std::string("Unhandled exception in ") + what + ": " + e.what());
    } catch (...) {
        Log::Error(std::string("Unhandled exception in ") + what);
    }
}

// Visits the components of an object and of its active descendants, parents first. The top is
// visited whatever its own flag says, which lets OnObjectActiveChanged reach an object that has
// just been switched off. The lists are copied because f may add to them.
template <class F>
void WalkActive(GameObject* o, bool isTop, F&& f) {
    if (!isTop && !o->activeSelf()) return;
    std::vector<Component*> comps;
    for (auto& c : o->components()) comps.push_back(c.get());
    for (auto* c : comps) f(c);
    std::vector<GameObject*> kids;
    for (auto& ch : o->children()) kids.push_back(ch.get());
    for (auto* ch : kids) WalkActive(ch, false, f);
}

// An object counts as part of its own subtree, and a null `o` gives false.
bool IsInSubtree(const GameObject* root, const GameObject* o) {
    for (; o; o = o->parent())
        if (o == root) return true;
    return false;
}

// Climbs from `from` to the first object with an active, enabled component that implements T. The
// climb stops below the root, which has no parent. `owner` is set to null when nothing is found.
template <class T>
Component* NearestHandler(GameObject* from, GameObject*& owner) {
    for (GameObject* o = from; o && o->parent(); o = o->parent()) {
        for (auto& c : o->components())
            if (dynamic_cast<T*>(c.get()) && c->isActiveAndEnabled()) {
                owner = o;
                return c.get();
            }
    }
    owner = nullptr;
    return nullptr;
}

// Walks depth first and lets each later match replace `best`, so a child wins over its parent and
// a later sibling over an earlier one. Children are tested even when the point lies outside the
// parent's rectangle.
void HitWalk(GameObject* o, float x, float y, GameObject*& best) {
    if (!o->activeSelf() || o->IsDestroyed()) return;
    if (o->parent()) {
        for (auto& c : o->components()) {
            auto* t = dynamic_cast<ITouchTarget*>(c.get());
            if (t && c->enabled() && t->CatchesTouches() && o->WorldRect().Contains(x, y)) {
                best = o;
                break;
            }
        }
    }
    for (auto& ch : o->children()) HitWalk(ch.get(), x, y, best);
}

}  // namespace

// ---- frame -------------------------------------------------------------------------------

void Engine::Step(double dt) {
    auto& s = S();
    s.inFrame = true;
    Time::unscaledDeltaTime = static_cast<float>(dt);
    // Only the scaled values follow timeScale: a step of 0.02 at scale 0.5 gives deltaTime 0.01,
    // while unscaledDeltaTime stays 0.02.
    Time::deltaTime = static_cast<float>(dt * Time::timeScale);
    Time::time += dt * Time::timeScale;
    Time::unscaledTime += dt;
    Time::frameCount++;
    Clock::Advance(dt);

    DispatchInput();
    RunStarts();
    RunUpdates();
    RunInvokes();
    RunRoutines();
    MainThreadQueue::Drain();
    // Cleared before the flush, so StartRoutine treats routines started while a scene loads as
    // outside the frame and removes those that finish at once.
    s.inFrame = false;
    FlushEndOfFrame();
}

void Engine::Advance(double seconds, double fps) {
    if (fps <= 0) fps = 60;
    const double dt = 1.0 / fps;
    // Rounds to the nearest whole frame: 0.1 s at 24 fps is 2.4 and runs 2 steps. A span shorter
    // than half a frame runs none.
    long frames = static_cast<long>(seconds * fps + 0.5);
    for (long i = 0; i < frames; ++i) Step(dt);
}

bool Engine::InFrame() { return S().inFrame; }

void Engine::FlushEndOfFrame() {
    auto& s = S();
    DestroyMarked();
    while (s.pendingScene) {
        std::string name = *s.pendingScene;
        // Cleared before loading, so a LoadScene call made by a handler or builder of this scene
        // is kept and served by the next round of the loop.
        s.pendingScene.reset();
        DoLoadScene(name);
        DestroyMarked();
    }
}

void Engine::RunStarts() {
    auto& s = S();
    std::vector<Component*> batch;
    // Takes the whole list, so a component queued by one of these Starts waits for the next frame.
    // RunUpdates follows in the same Step, so a component gets its first Update right after its
    // Start.
    batch.swap(s.pendingStart);
    for (auto* c : batch) {
        if (c->destroyed_ || c->started_) {
            c->queuedStart_ = false;
            continue;
        }
        if (!c->isActiveAndEnabled()) {
            // queuedStart_ stays true here; otherwise ActivateComponent would queue the component
            // a second time.
            s.pendingStart.push_back(c);  // starts once it is enabled
            continue;
        }
        c->queuedStart_ = false;
        // Set before the call, so a Start that throws is not tried again.
        c->started_ = true;
        Guard("Start", [c] { c->Start(); });
    }
}

void Engine::RunUpdates() {
    auto& s = S();
    // The count is fixed up front and the list is read by index, because an Update may add
    // components and move the vector's storage. The new ones are left for the next frame.
    const size_t n = s.components.size();
    for (size_t i = 0; i < n; ++i) {
        Component* c = s.components[i];
        if (!c || c->destroyed_ || !c->started_ || !c->isActiveAndEnabled()) continue;
        if (c->gameObject->IsDestroyed()) continue;
        Guard("Update", [c] { c->Update(); });
    }
}

void Engine::RunInvokes() {
    auto& s = S();
    const size_t n = s.invokes.size();
    for (size_t i = 0; i < n; ++i) {
        InvokeRec* r = s.invokes[i].get();
        // One record fires at most once per frame. A call with rate 0.5 that meets a 2 s frame
        // catches up over the following frames, one call in each.
        if (r->dead || Time::time + kTimeEpsilon < r->due) continue;
        // The record is updated before the call, so a one-shot already counts as done inside its
        // own function. A repeat adds to `due` and not to the current time, so lateness does not
        // pile up: 1.0 becomes 1.5 at rate 0.5 even if the frame came at 1.02.
        if (r->rate < 0)
            r->dead = true;
        else
            r->due += std::max(r->rate, 1e-4);
        auto fn = r->fn;  // the call may cancel (and so change) its own record
        Guard("a delayed call", [&] { fn(); });
    }
    std::erase_if(s.invokes, [](auto& r) { return r->dead; });
}

void Engine::RunRoutines() {
    auto& s = S();
    // Routines started during this pass have already run to their first wait inside StartRoutine,
    // so they are left for the next frame.
    const size_t n = s.routines.size();
    for (size_t i = 0; i < n; ++i) {
        RoutineRec* r = s.routines[i].get();
        if (r->dead) continue;
        r->running = true;
        // Stays true when the step throws, so a routine that fails is ended instead of being
        // resumed.
        bool finished = true;
        Guard("a routine", [&] { finished = Routine::Step(r->handle); });
        r->running = false;
        if (finished) r->dead = true;
    }
    std::erase_if(s.routines, [](auto& r) {
        if (r->dead && r->handle) r->handle.destroy();
        return r->dead;
    });
}

// ---- components and activation -----------------------------------------------------------

void Engine::BeginBuild() { S().buildDepth++; }

// Only the outermost EndBuild wakes the collected components, so the whole tree exists before the
// first Awake runs. The loop repeats because an Awake may open a build of its own or leave more
// components waiting. An EndBuild without its BeginBuild leaves the depth at 0.
void Engine::EndBuild() {
    auto& s = S();
    if (--s.buildDepth > 0) return;
    s.buildDepth = 0;
    while (!s.pendingActivate.empty()) {
        std::vector<Component*> batch;
        batch.swap(s.pendingActivate);
        for (auto* c : batch)
            if (!c->destroyed_ && c->gameObject->activeInHierarchy()) ActivateComponent(c);
    }
}

void Engine::RegisterComponent(Component* c) { S().components.push_back(c); }

// Brings a component up in a fixed order: Awake once in its life, OnEnable at each switch-on, and
// a place in the Start queue. Awake runs even for a disabled component; OnEnable and Start wait
// until it is enabled. During a build the work is put off to EndBuild.
void Engine::ActivateComponent(Component* c) {
    auto& s = S();
    if (s.buildDepth > 0) {
        s.pendingActivate.push_back(c);
        return;
    }
    if (c->destroyed_) return;
    if (!c->awoken_) {
        c->awoken_ = true;
        Guard("Awake", [c] { c->Awake(); });
    }
    // Awake may have destroyed the component or switched its object off, so both are checked again
    // before OnEnable.
    if (c->destroyed_ || !c->gameObject->activeInHierarchy()) return;
    if (c->enabled_ && !c->enabledCalled_) {
        c->enabledCalled_ = true;
        Guard("OnEnable", [c] { c->OnEnable(); });
    }
    if (!c->started_ && !c->queuedStart_) {
        c->queuedStart_ = true;
        s.pendingStart.push_back(c);
    }
}

// Calls OnDisable only to match an earlier OnEnable, then ends the owner's routines for good.
// Delayed calls are left alone and still fire while the object is inactive.
void Engine::DeactivateComponent(Component* c) {
    if (c->enabledCalled_) {
        c->enabledCalled_ = false;
        Guard("OnDisable", [c] { c->OnDisable(); });
    }
    Engine::StopRoutinesOf(c);
}

void Engine::OnObjectActiveChanged(GameObject* o, bool nowActive) {
    if (nowActive) {
        WalkActive(o, true, [](Component* c) {
            // Checked for each component, since the Awake or OnEnable of an earlier one may have
            // switched this part of the tree off again.
            if (c->gameObject->activeInHierarchy()) ActivateComponent(c);
        });
    } else {
        WalkActive(o, true, [](Component* c) { DeactivateComponent(c); });
    }
}

// Switching off a single component only calls OnDisable; its routines go on, unlike when the whole
// object is deactivated. Nothing happens while the object is inactive, and ActivateComponent reads
// the flag when it comes back.
void Engine::ComponentEnabledChanged(Component* c, bool enabled) {
    if (!c->gameObject || !c->gameObject->activeInHierarchy()) return;
    if (enabled) {
        ActivateComponent(c);
    } else if (c->enabledCalled_) {
        c->enabledCalled_ = false;
        Guard("OnDisable", [c] { c->OnDisable(); });
    }
}

size_t Engine::ComponentCount() {
    size_t n = 0;
    for (auto* c : S().components)
        if (c && !c->destroyed_) ++n;
    return n;
}

// ---- destruction -------------------------------------------------------------------------

void Engine::MarkForDestroy(GameObject* o) {
    if (!o->parent() || o->IsDestroyed()) return;  // roots are the engine's own
    o->MarkDestroyed();
    S().toDestroy.push_back(o);
}

// Lists children before their parent, so teardown callbacks run from the leaves up while the
// parents are still intact.
static void CollectPostOrder(GameObject* o, std::vector<GameObject*>& out) {
    for (auto& ch : o->children()) CollectPostOrder(ch.get(), out);
    out.push_back(o);
}

// Tears down the marked objects in rounds, because OnDisable and OnDestroy may mark more. For each
// tree all OnDisable calls come first, then all OnDestroy calls, and only then are components
// flagged as destroyed. The memory is held in `graveyard` to the end, so objects marked in a later
// round can still reach a parent removed earlier.
void Engine::DestroyMarked() {
    auto& s = S();
    std::vector<std::unique_ptr<GameObject>> graveyard;
    while (!s.toDestroy.empty()) {
        std::vector<GameObject*> batch;
        batch.swap(s.toDestroy);
        // Skip objects whose ancestor is in the same batch: the ancestor takes them along.
        std::vector<GameObject*> tops;
        // With a panel and its button in one batch, only the panel is kept; handling both would
        // reach the button after its tree had been taken out.
        for (auto* o : batch) {
            bool covered = false;
            for (auto* p = o->parent(); p && !covered; p = p->parent())
                covered = std::find(batch.begin(), batch.end(), p) != batch.end();
            if (!covered && std::find(tops.begin(), tops.end(), o) == tops.end()) tops.push_back(o);
        }
        for (auto* top : tops) {
            std::vector<GameObject*> order;
            CollectPostOrder(top, order);
            if (top->activeInHierarchy())
                for (auto* o : order)
                    for (auto& c : o->components()) DeactivateComponent(c.get());
            for (auto* o : order)
                for (auto& c : o->components()) {
                    Component* comp = c.get();
                    // A component that never woke gets no OnDestroy, and one already torn down
                    // with its ancestor does not get a second.
                    if (comp->awoken_ && !comp->destroyed_) Guard("OnDestroy", [comp] { comp->OnDestroy(); });
                }
            for (auto* o : order)
                for (auto& c : o->components()) {
                    c->destroyed_ = true;
                    StopRoutinesOf(c.get());
                    CancelInvoke(c.get(), nullptr);
                }
            // Both targets are plain pointers, so they must be dropped before the objects go or
            // the next release would use freed memory.
            if (s.pressTarget && IsInSubtree(top, s.pressTarget)) s.pressTarget = nullptr;
            if (s.clickTarget && IsInSubtree(top, s.clickTarget)) s.clickTarget = nullptr;
            GameObject* parent = top->parent();
            auto& sib = const_cast<std::vector<std::unique_ptr<GameObject>>&>(parent->children());
            auto it = std::find_if(sib.begin(), sib.end(), [top](auto& u) { return u.get() == top; });
            if (it != sib.end()) {
                // Moves ownership out first, since erasing the entry directly would delete the
                // object here and now.
                graveyard.push_back(std::move(*it));
                sib.erase(it);
            }
        }
    }
    if (graveyard.empty()) return;
    // These lists hold plain pointers and the tests read destroyed_, so they must be cleaned
    // before the graveyard frees the components.
    std::erase_if(s.components, [](Component* c) { return c->destroyed_; });
    std::erase_if(s.pendingStart, [](Component* c) { return c->destroyed_; });
    std::erase_if(s.pendingActivate, [](Component* c) { return c->destroyed_; });
    std::erase_if(s.routines, [](auto& r) {
        if (r->dead && !r->running && r->handle) {
            r->handle.destroy();
            r->handle = {};
        }
        return r->dead && !r->running;
    });
    graveyard.clear();
}

// ---- routines ----------------------------------------------------------------------------

RoutineId Engine::StartRoutine(Component* owner, Routine r) {
    auto& s = S();
    if (!owner || !owner->gameObject || !owner->gameObject->activeInHierarchy() || owner->gameObject->IsDestroyed()) {
        Log::Warning("A routine could not be started because its object is inactive");
        return 0;
    }
    auto rec = std::make_unique<RoutineRec>();
    rec->id = s.nextRoutine++;
    rec->owner = owner;
    rec->handle = r.Release();
    // Kept as a pointer to the record, because the first step may start further routines and move
    // the list's storage.
    RoutineRec* raw = rec.get();
    RoutineId id = rec->id;
    s.routines.push_back(std::move(rec));
    // A routine runs at once up to its first wait.
    raw->running = true;
    bool finished = true;
    Guard("a routine", [&] { finished = Routine::Step(raw->handle); });
    raw->running = false;
    if (finished) raw->dead = true;
    // Within a frame RunRoutines may be walking the list by index, and an erase would shift its
    // entries. The finished record then stays until that pass cleans up.
    if (raw->dead && !s.inFrame) {
        std::erase_if(s.routines, [raw](auto& x) {
            if (x.get() == raw && x->handle) x->handle.destroy();
            return x.get() == raw;
        });
    }
    return id;
}

// A routine may stop itself or its owner, and a coroutine must not be destroyed while its code
// runs. It is then only marked, and whoever was stepping it frees it. Emptying the handle prevents
// a second destroy.
static void KillRoutine(RoutineRec& r) {
    r.dead = true;
    if (!r.running && r.handle) {
        r.handle.destroy();
        r.handle = {};
    }
}

void Engine::StopRoutine(RoutineId id) {
    for (auto& r : S().routines)
        if (r->id == id) KillRoutine(*r);
}

void Engine::StopRoutinesOf(Component* owner) {
    for (auto& r : S().routines)
        if (r->owner == owner) KillRoutine(*r);
}

bool Engine::RoutineRunning(RoutineId id) {
    for (auto& r : S().routines)
        if (r->id == id) return !r->dead;
    return false;
}

// ---- delayed calls -----------------------------------------------------------------------

void Engine::AddInvoke(Component* owner, const std::string& name, double delay, double rate, std::function<void()> fn) {
    auto rec = std::make_unique<InvokeRec>();
    rec->owner = owner;
    rec->name = name;
    rec->due = Time::time + std::max(0.0, delay);
    rec->rate = rate;
    rec->fn = std::move(fn);
    S().invokes.push_back(std::move(rec));
}

// A null name cancels all calls of the owner. Records are only marked, because a delayed call may
// cancel others while RunInvokes walks the list.
void Engine::CancelInvoke(Component* owner, const std::string* name) {
    for (auto& r : S().invokes)
        if (r->owner == owner && (!name || r->name == *name)) r->dead = true;
}

bool Engine::IsInvoking(const Component* owner, const std::string& name) {
    for (auto& r : S().invokes)
        if (r->owner == owner && r->name == name && !r->dead) return true;
    return false;
}

// ---- scenes ------------------------------------------------------------------------------

void Engine::RegisterScene(const std::string& name, SceneBuilder builder) { S().scenes[name] = std::move(builder); }
bool Engine::HasScene(const std::string& name) { return S().scenes.count(name) > 0; }
std::vector<std::string> Engine::SceneNames() {
    std::vector<std::string> out;
    for (auto& [k, v] : S().scenes) out.push_back(k);
    return out;
}

// Only notes the request; FlushEndOfFrame does the loading. Of several requests in one frame the
// last one wins, and an unknown name leaves an earlier request standing.
void Engine::LoadScene(const std::string& name) {
    auto& s = S();
    if (!HasScene(name)) {
        Log::Error("Scene '" + name + "' couldn't be loaded because it has not been registered");
        return;
    }
    s.pendingScene = name;
}

// Replaces the scene in a fixed order: the unloading event while the old objects still exist,
// their destruction, the new name, the build, and the loaded event. The name is set before the
// build, so the builder and each Awake already see it. Loaded handlers run after Awake and
// OnEnable but before the first Start, which needs another Step.
void Engine::DoLoadScene(const std::string& name) {
    auto& s = S();
    if (!s.activeScene.empty()) {
        const std::string leaving = s.activeScene;
        Guard("a scene-unloading handler", [&] { s.sceneUnloading(leaving); });
    }
    std::vector<GameObject*> old;
    for (auto& ch : s.sceneRoot->children()) old.push_back(ch.get());
    for (auto* o : old) MarkForDestroy(o);
    DestroyMarked();
    s.activeScene = name;
    s.sceneRoot->name = name;
    BeginBuild();
    Guard("a scene builder", [&] { s.scenes[name](*s.sceneRoot); });
    EndBuild();
    s.sceneLoaded(name);
}

const std::string& Engine::ActiveSceneName() { return S().activeScene; }
GameObject* Engine::SceneRoot() { return S().sceneRoot.get(); }
GameObject* Engine::PersistentRoot() { return S().persistentRoot.get(); }
Event<const std::string&>& Engine::SceneLoaded() { return S().sceneLoaded; }
Event<const std::string&>& Engine::SceneUnloading() { return S().sceneUnloading; }

// Climbs to the ancestor directly below a root and moves that whole tree, not only `o`. A tree
// outside the scene, or one already kept, stays where it is.
void Engine::DontDestroyOnLoad(GameObject* o) {
    auto& s = S();
    GameObject* top = o;
    while (top->parent() && top->parent() != s.sceneRoot.get() && top->parent() != s.persistentRoot.get())
        top = top->parent();
    if (top->parent() == s.sceneRoot.get()) top->SetParent(s.persistentRoot.get());
}

// ---- input -------------------------------------------------------------------------------

void Engine::QueuePointerDown(float x, float y) { S().pointerQueue.push_back({true, x, y}); }
void Engine::QueuePointerUp(float x, float y) { S().pointerQueue.push_back({false, x, y}); }
void Engine::QueueKey(KeyCode key) { S().keyQueue.push_back(key); }

// True during one frame only, as DispatchInput replaces the list at the start of each Step.
bool Engine::KeyDownThisFrame(KeyCode key) {
    auto& k = S().keysThisFrame;
    return std::find(k.begin(), k.end(), key) != k.end();
}

GameObject* Engine::HitTest(float x, float y) {
    GameObject* best = nullptr;
    HitWalk(S().sceneRoot.get(), x, y, best);
    // Walked second, so a kept object that catches the point wins over anything in the scene.
    HitWalk(S().persistentRoot.get(), x, y, best);
    return best;
}

void Engine::DispatchInput() {
    auto& s = S();
    s.keysThisFrame.clear();
    s.keysThisFrame.swap(s.keyQueue);
    std::vector<PointerEvent> events;
    // Events that handlers queue from here on wait for the next Step.
    events.swap(s.pointerQueue);
    for (auto& e : events) {
        // Tested for each event, so a handler that hides or moves an object affects where the next
        // event in the batch lands.
        GameObject* hit = HitTest(e.x, e.y);
        if (e.down) {
            s.pressTarget = nullptr;
            s.clickTarget = nullptr;
            if (!hit) continue;
            GameObject* owner = nullptr;
            if (auto* h = NearestHandler<IPointerDownHandler>(hit, owner)) {
                s.pressTarget = owner;
                Guard("a pointer handler", [h] { dynamic_cast<IPointerDownHandler*>(h)->OnPointerDown(); });
            }
            // Looked up apart from the press, since the click may belong to a different object,
            // such as a parent of the one that took the pointer-down.
            NearestHandler<IPointerClickHandler>(hit, owner);
            s.clickTarget = owner;
            // With no pointer-down handler, the nearest object that listens for releases still
            // gets its OnPointerUp.
            if (!s.pressTarget) {
                NearestHandler<IPointerUpHandler>(hit, owner);
                s.pressTarget = owner;
            }
        } else {
            GameObject* press = std::exchange(s.pressTarget, nullptr);
            GameObject* click = std::exchange(s.clickTarget, nullptr);
            // The release goes to the pressed object wherever the pointer is by now, so it can
            // always end its pressed state.
            if (press) {
                for (auto& c : press->components())
                    if (auto* h = dynamic_cast<IPointerUpHandler*>(c.get()); h && c->isActiveAndEnabled())
                        Guard("a pointer handler", [h] { h->OnPointerUp(); });
            }
            // A click needs the release over the click target or one of its descendants; dragging
            // off before letting go cancels it. Only the first active handler on the object gets
            // it, while OnPointerUp reaches all of them.
            if (click && hit && IsInSubtree(click, hit)) {
                for (auto& c : click->components())
                    if (auto* h = dynamic_cast<IPointerClickHandler*>(c.get()); h && c->isActiveAndEnabled()) {
                        Guard("a pointer handler", [h] { h->OnPointerClick(); });
                        break;
                    }
            }
        }
    }
}

// ---- reset -------------------------------------------------------------------------------

void Engine::Reset() {
    auto& s = S();
    for (GameObject* root : {s.sceneRoot.get(), s.persistentRoot.get()}) {
        std::vector<GameObject*> kids;
        for (auto& ch : root->children()) kids.push_back(ch.get());
        for (auto* k : kids) MarkForDestroy(k);
    }
    DestroyMarked();
    for (auto& r : s.routines)
        if (r->handle) r->handle.destroy();
    s.routines.clear();
    s.invokes.clear();
    s.components.clear();
    s.pendingStart.clear();
    s.pendingActivate.clear();
    s.buildDepth = 0;
    s.pendingScene.reset();
    s.activeScene.clear();
    s.pointerQueue.clear();
    s.keyQueue.clear();
    s.keysThisFrame.clear();
    s.pressTarget = s.clickTarget = nullptr;
    s.inFrame = false;
    MainThreadQueue::Clear();
    Time::time = Time::unscaledTime = 0;
    Time::deltaTime = Time::unscaledDeltaTime = 0;
    Time::timeScale = 1;
    Time::frameCount = 0;
}

// ---- Input -------------------------------------------------------------------------------

bool Input::GetKeyDown(KeyCode key) { return Engine::KeyDownThisFrame(key); }

static const std::pair<KeyCode, const char*> kKeyNames[] = {
    {KeyCode::Escape, "escape"},
    {KeyCode::Return, "return"},
    {KeyCode::Space, "space"},
    {KeyCode::Tab, "tab"},
    {KeyCode::Backspace, "backspace"},
    {KeyCode::Left, "left"},
    {KeyCode::Right, "right"},
    {KeyCode::Up, "up"},
    {KeyCode::Down, "down"},
    // The key is labelled Enter on most keyboards; the first name above is the one shown.
    {KeyCode::Return, "enter"},
};

// Returns the first match, so the order of the table decides which name is shown: Return gives
// "return", not "enter".
const char* Input::KeyName(KeyCode key) {
    for (auto& [k, n] : kKeyNames)
        if (k == key) return n;
    return "?";
}

std::vector<std::string> Input::KeyNames() {
    std::vector<std::string> names;
    for (auto& [k, n] : kKeyNames) names.push_back(n);
    return names;
}

// Accepts any name in the table, spelled exactly as there in lower case; both "return" and "enter"
// give Return. `out` keeps its value when the name is unknown.
bool Input::ParseKey(const std::string& name, KeyCode& out) {
    for (auto& [k, n] : kKeyNames)
        if (name == n) {
            out = k;
            return true;
        }
    return false;
}
