#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Event.h"
#include "GameObject.h"
#include "Input.h"

/// The frame loop and everything it owns: the scenes, the component registry, routines,
/// delayed calls and queued input. One frame runs, in this order (the same headless and with
/// a window):
///   1. input events (taps, keys)      2. Start of components that have not started
///   3. Update                         4. due delayed calls (Invoke)
///   5. due routines                   6. main-thread queue (network and backend completions)
///   7. end-of-frame destruction, then a pending scene load     8. render (window only)
/// Game time advances at the start of the frame by the frame's delta times the time scale.
class Engine {
public:
    /// Runs one frame of `dt` seconds of real time.
    static void Step(double dt);
    /// Runs frames of 1/fps seconds until `seconds` of real time have passed.
    static void Advance(double seconds, double fps = 60.0);
    /// Runs the end-of-frame work now (destruction, a pending scene load); used between frames.
    static void FlushEndOfFrame();
    /// Destroys everything and resets time, scenes and queues (tests start from here).
    static void Reset();

    // Scenes.
    using SceneBuilder = std::function<void(GameObject& root)>;
    static void RegisterScene(const std::string& name, SceneBuilder builder);
    static bool HasScene(const std::string& name);
    static std::vector<std::string> SceneNames();
    /// Loads a scene at the end of the current frame (at once when called between frames
    /// through the automation driver, which flushes).
    static void LoadScene(const std::string& name);
    static const std::string& ActiveSceneName();
    static GameObject* SceneRoot();
    static GameObject* PersistentRoot();
    static Event<const std::string&>& SceneLoaded();
    /// Raised with the old scene's name just before its objects are destroyed by a load.
    static Event<const std::string&>& SceneUnloading();

    // Input.
    static void QueuePointerDown(float x, float y);
    static void QueuePointerUp(float x, float y);
    static void QueueKey(KeyCode key);
    static bool KeyDownThisFrame(KeyCode key);
    /// The object a touch at (x, y) would hit: the topmost active object that catches touches.
    static GameObject* HitTest(float x, float y);
    /// Dispatches queued input now (the frame's first phase).
    static void DispatchInput();

    // Used by GameObject and Component.
    static void BeginBuild();
    static void EndBuild();
    static void RegisterComponent(Component* c);
    static void ActivateComponent(Component* c);
    static void OnObjectActiveChanged(GameObject* o, bool nowActive);
    static void ComponentEnabledChanged(Component* c, bool enabled);
    static void MarkForDestroy(GameObject* o);
    static void DontDestroyOnLoad(GameObject* o);

    static RoutineId StartRoutine(Component* owner, Routine r);
    static void StopRoutine(RoutineId id);
    static void StopRoutinesOf(Component* owner);
    static bool RoutineRunning(RoutineId id);

    static void AddInvoke(Component* owner, const std::string& name, double delay, double rate,
                          std::function<void()> fn);
    static void CancelInvoke(Component* owner, const std::string* name);
    static bool IsInvoking(const Component* owner, const std::string& name);

    static bool InFrame();
    /// Number of components alive (for benchmarks and leak checks).
    static size_t ComponentCount();

private:
    static void RunStarts();
    static void RunUpdates();
    static void RunInvokes();
    static void RunRoutines();
    static void DestroyMarked();
    static void DoLoadScene(const std::string& name);
    static void DeactivateComponent(Component* c);
};
