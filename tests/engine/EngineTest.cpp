/*
 * Builds small object trees under the scene root, moves them on with Engine::Step for one frame or
 * Engine::Advance for a span of time, and compares what the components recorded with what the
 * engine should have called. The engine is process-wide state, so the fixture resets it before and
 * after each of its tests, and the grid test at the end, which has no fixture, does so itself.
 * Tracer components write their callbacks into the fixture's vector through a global pointer; the
 * other tests keep counters or logs in components of their own.
 */
#include <gtest/gtest.h>

#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/MainThreadQueue.h"
#include "engine/Time.h"
#include "ui/Ui.h"

#include <thread>

namespace {

// Set just while an EngineTest runs. Tracers reach the fixture's vector through it, and a null
// pointer makes them record nothing.
std::vector<std::string>* gTrace = nullptr;

// Turns each lifecycle callback into a "tag:callback" entry, so one vector comparison checks both
// which callbacks ran and in what order.
struct Tracer : Component {
    std::string tag;
    explicit Tracer(std::string t = "c") : tag(std::move(t)) {}
    void Note(const char* what) {
        if (gTrace) gTrace->push_back(tag + ":" + what);
    }
    void Awake() override { Note("Awake"); }
    void OnEnable() override { Note("OnEnable"); }
    void Start() override { Note("Start"); }
    void Update() override { Note("Update"); }
    void OnDisable() override { Note("OnDisable"); }
    void OnDestroy() override { Note("OnDestroy"); }
};

class EngineTest : public ::testing::Test {
protected:
    std::vector<std::string> trace;
    void SetUp() override {
        // Reset comes before the pointer is set, so callbacks of objects left from earlier tests
        // can't land in this test's trace.
        Engine::Reset();
        gTrace = &trace;
    }
    void TearDown() override {
        // The reverse of SetUp: the objects go while the pointer still leads to a live vector, and
        // the pointer is cleared before the fixture and its vector are destroyed.
        Engine::Reset();
        gTrace = nullptr;
    }
    GameObject* Root() { return Engine::SceneRoot(); }
};

TEST_F(EngineTest, LifecycleRunsInTheDocumentedOrder) {
    auto* o = Root()->AddChild("A");
    o->AddComponent<Tracer>("a");
    // On an active object AddComponent runs Awake and OnEnable before it returns; Start waits for
    // the first frame.
    EXPECT_EQ(trace, (std::vector<std::string>{"a:Awake", "a:OnEnable"}));
    // The first frame gives Start and then Update, the second just Update.
    Engine::Step(1.0 / 60);
    Engine::Step(1.0 / 60);
    // Switching off and on again gives OnDisable and OnEnable but no second Awake.
    o->SetActive(false);
    o->SetActive(true);
    GameObject::Destroy(o);
    EXPECT_EQ(Root()->children().size(), 1u) << "Destroy only marks";
    Engine::Step(1.0 / 60);
    EXPECT_EQ(trace, (std::vector<std::string>{"a:Awake", "a:OnEnable", "a:Start", "a:Update", "a:Update",
                                               "a:OnDisable", "a:OnEnable", "a:OnDisable", "a:OnDestroy"}))
        << "an object marked for destruction gets no further Update";
    EXPECT_TRUE(Root()->children().empty());
}

TEST_F(EngineTest, BuildScopeDelaysAwakeUntilFieldsAreSet) {
    struct NeedsField : Component {
        int value = 0;
        // Starts at -1 so that an Awake that never ran (-1) can be told from one that ran too
        // early and read the default 0.
        int seen = -1;
        void Awake() override { seen = value; }
    };
    NeedsField* c = nullptr;
    // Awake is held back until the builder has returned, so it sees the 7 set after AddComponent.
    // With a plain AddComponent on an active object it would already have run and seen 0.
    GameObject::Instantiate(
        [&](GameObject* parent) {
            auto* o = parent->AddChild("P");
            c = o->AddComponent<NeedsField>();
            c->value = 7;
            return o;
        },
        Root());
    EXPECT_EQ(c->seen, 7);
}

TEST_F(EngineTest, InactiveObjectAwakesOnFirstActivation) {
    auto* o = Root()->AddChild("A");
    o->SetActive(false);
    o->AddComponent<Tracer>("a");
    EXPECT_TRUE(trace.empty());
    // A frame changes nothing for an object that is inactive: even Awake waits for the first
    // activation.
    Engine::Step(0.1);
    EXPECT_TRUE(trace.empty());
    o->SetActive(true);
    Engine::Step(0.1);
    EXPECT_EQ(trace, (std::vector<std::string>{"a:Awake", "a:OnEnable", "a:Start", "a:Update"}));
}

TEST_F(EngineTest, MutatingTheTreeDuringUpdateIsDeferredAndSafe) {
    // Static because a local class can't use the automatic variables of the function around it;
    // set back to 0 on the next line so that a repeated run in the same process counts afresh.
    static int updates = 0;
    updates = 0;
    struct Spawner : Component {
        void Update() override {
            ++updates;
            // Adds a sibling under the same parent while the engine is in the middle of this
            // frame's updates.
            auto* child = gameObject->parent()->AddChild("spawned");
            child->AddComponent<Tracer>("s");
            GameObject::Destroy(gameObject);  // destroy self in own callback
        }
    };
    auto* o = Root()->AddChild("A");
    o->AddComponent<Spawner>();
    Engine::Step(0.1);  // Start, then Update: spawns and destroys itself; freed at end of frame
    EXPECT_EQ(updates, 1);
    ASSERT_EQ(Root()->children().size(), 1u);
    EXPECT_EQ(Root()->children()[0]->name, "spawned");
    Engine::Step(0.1);
    // Two frames but one s:Update: an object spawned during Update isn't updated in that same
    // frame.
    EXPECT_EQ(trace, (std::vector<std::string>{"s:Awake", "s:OnEnable", "s:Start", "s:Update"}));
}

TEST_F(EngineTest, RoutinesWaitGameTimeFramesAndConditions) {
    struct R : Component {
        std::vector<double> marks;
        bool flag = false;
        Routine Run() {
            marks.push_back(Time::time);
            co_await WaitForSeconds{0.5};
            marks.push_back(Time::time);
            co_await NextFrame{};
            marks.push_back(Time::time);
            co_await WaitUntil{[this] { return flag; }};
            marks.push_back(Time::time);
        }
    };
    auto* r = Root()->AddChild("R")->AddComponent<R>();
    r->StartCoroutine(r->Run());
    ASSERT_EQ(r->marks.size(), 1u) << "a routine runs at once up to its first wait";
    // 0.49 is still short of the 0.5 second wait, so the routine stays where it is.
    Engine::Advance(0.49);
    EXPECT_EQ(r->marks.size(), 1u);
    // Two more frames bring the time to about 0.523. One of them ends the 0.5 second wait, and
    // NextFrame needs the other, which makes three marks.
    Engine::Advance(1.0 / 60 * 2);
    ASSERT_EQ(r->marks.size(), 3u);
    // A wait ends on the first frame at or past its time, so the mark may be up to one frame late;
    // 1e-9 allows for rounding.
    EXPECT_NEAR(r->marks[1], 0.5, 1.0 / 60 + 1e-9);
    // However much time passes, WaitUntil holds while its condition is false; one frame after the
    // flag is set is enough to go on.
    Engine::Advance(1);
    EXPECT_EQ(r->marks.size(), 3u);
    r->flag = true;
    Engine::Step(1.0 / 60);
    EXPECT_EQ(r->marks.size(), 4u);
}

TEST_F(EngineTest, TimeScaleSlowsGameTimeWaits) {
    struct R : Component {
        bool done = false;
        Routine Run() {
            co_await WaitForSeconds{1};
            done = true;
        }
    };
    auto* r = Root()->AddChild("R")->AddComponent<R>();
    Time::timeScale = 0.5f;
    r->StartCoroutine(r->Run());
    // At half speed 1.5 seconds are 0.75 of game time, short of the 1 second wait; 0.6 more makes
    // 2.1 * 0.5 = 1.05.
    Engine::Advance(1.5);
    EXPECT_FALSE(r->done);
    Engine::Advance(0.6);
    EXPECT_TRUE(r->done);
}

TEST_F(EngineTest, RoutineDiesWithItsOwner) {
    // Lives inside the coroutine frame, so its destructor runs when the frame is freed and brings
    // the count down again.
    struct Counter {
        int* alive;
        ~Counter() { --*alive; }
    };
    static int alive = 0;
    struct R : Component {
        int steps = 0;
        Routine Run() {
            ++alive;
            Counter c{&alive};
            // The loop has no end of its own, so the count can return to 0 only if the engine
            // destroys the suspended frame.
            for (;;) {
                ++steps;
                co_await WaitForSeconds{0.1};
            }
        }
    };
    alive = 0;
    auto* o = Root()->AddChild("R");
    auto* r = o->AddComponent<R>();
    r->StartCoroutine(r->Run());
    Engine::Advance(0.35);
    int before = r->steps;
    o->SetActive(false);
    EXPECT_EQ(alive, 0) << "deactivation ends the routine and frees its frame";
    // Switching the object on again doesn't bring the routine back: the step count stays as it was
    // until StartCoroutine is called anew.
    o->SetActive(true);
    Engine::Advance(0.5);
    EXPECT_EQ(r->steps, before);

    r->StartCoroutine(r->Run());
    EXPECT_EQ(alive, 1);
    GameObject::Destroy(o);
    Engine::Step(0.01);
    EXPECT_EQ(alive, 0);
}

TEST_F(EngineTest, RoutineThatDestroysItsOwnerMidStepIsSafe) {
    struct R : Component {
        Routine Run() {
            // Waits first, so that the lines below run when a frame resumes the routine and not
            // inside StartCoroutine.
            co_await WaitForSeconds{0.1};
            // Destroy only marks the object, so gameObject can still be used on the next line.
            GameObject::Destroy(gameObject);
            gameObject->SetActive(false);  // stops this very routine while it runs
            co_await WaitForSeconds{0.1};
            ADD_FAILURE() << "must not resume";
        }
    };
    auto* r = Root()->AddChild("R")->AddComponent<R>();
    r->StartCoroutine(r->Run());
    Engine::Advance(0.5);
    EXPECT_TRUE(Root()->children().empty());
}

TEST_F(EngineTest, NestedRoutineRunsBeforeItsParentResumes) {
    struct R : Component {
        std::vector<std::string> log;
        Routine Inner() {
            log.push_back("inner start");
            co_await WaitForSeconds{0.2};
            log.push_back("inner end");
        }
        Routine Outer() {
            log.push_back("outer start");
            // The inner routine starts at once, up to its own first wait, and the outer one goes
            // on only after the inner one has ended.
            co_await Inner();
            log.push_back("outer end");
        }
    };
    auto* r = Root()->AddChild("R")->AddComponent<R>();
    r->StartCoroutine(r->Outer());
    EXPECT_EQ(r->log, (std::vector<std::string>{"outer start", "inner start"}));
    // 0.25 is past the inner wait of 0.2, and both ends are logged within this one advance.
    Engine::Advance(0.25);
    EXPECT_EQ(r->log, (std::vector<std::string>{"outer start", "inner start", "inner end", "outer end"}));
}

TEST_F(EngineTest, DelayedCallsFireCancelAndRepeat) {
    auto* c = Root()->AddChild("C")->AddComponent<Component>();
    int once = 0, rep = 0, cancelled = 0;
    c->Invoke("once", 1.0, [&] { ++once; });
    c->InvokeRepeating("rep", 0.5, 0.25, [&] { ++rep; });
    c->Invoke("cancelled", 0.5, [&] { ++cancelled; });
    EXPECT_TRUE(c->IsInvoking("once"));
    c->CancelInvoke("cancelled");
    EXPECT_FALSE(c->IsInvoking("cancelled"));
    // 0.99 is just before the single call at 1.0; the next 0.03 brings the time to 1.02, past it
    // but before the repeating call's next turn at 1.25.
    Engine::Advance(0.99);
    EXPECT_EQ(once, 0);
    Engine::Advance(0.03);
    EXPECT_EQ(once, 1);
    EXPECT_FALSE(c->IsInvoking("once"));
    EXPECT_EQ(rep, 3);  // 0.5, 0.75, 1.0
    EXPECT_EQ(cancelled, 0);
    GameObject::Destroy(c->gameObject);
    Engine::Step(0.01);
    Engine::Advance(1);
    EXPECT_EQ(rep, 3) << "destroying the owner cancels its delayed calls";
}

TEST_F(EngineTest, EventsSurviveChangesDuringARaise) {
    Event<int> ev;
    std::vector<int> got;
    // Declared before the first handler so that its lambda can capture it; it gets its
    // subscription afterwards.
    Subscription b;
    Subscription a = ev.Subscribe([&](int v) {
        got.push_back(v);
        b.Reset();  // removes the other handler mid-raise
    });
    b = ev.Subscribe([&](int v) { got.push_back(100 + v); });
    ev(1);
    // The second handler would have added 101, but it was removed before its turn came.
    EXPECT_EQ(got, (std::vector<int>{1}));
    {
        // This subscription ends with the block, so its handler gets the 2 (as 202) and not the 3.
        auto c = ev.Subscribe([&](int v) { got.push_back(200 + v); });
        ev(2);
    }
    ev(3);
    EXPECT_EQ(got, (std::vector<int>{1, 2, 202, 3}));
    a.Reset();
    EXPECT_EQ(ev.HandlerCount(), 0u);
}

TEST_F(EngineTest, ScenesLoadAtEndOfFrameAndKeptObjectsSurvive) {
    int loadsA = 0;
    Engine::RegisterScene("A", [&](GameObject& root) {
        ++loadsA;
        root.AddChild("InA")->AddComponent<Tracer>("inA");
        auto* keep = root.AddChild("Keeper");
        keep->AddComponent<Tracer>("keep");
        GameObject::DontDestroyOnLoad(keep);
    });
    Engine::RegisterScene("B", [&](GameObject& root) { root.AddChild("InB"); });
    // LoadScene only asks for the change; FlushEndOfFrame carries it out here without running a
    // frame.
    Engine::LoadScene("A");
    Engine::FlushEndOfFrame();
    EXPECT_EQ(Engine::ActiveSceneName(), "A");
    EXPECT_NE(GameObject::FindByPath("InA"), nullptr);
    EXPECT_NE(GameObject::FindByPath("Keeper"), nullptr);
    Engine::LoadScene("B");
    EXPECT_EQ(Engine::ActiveSceneName(), "A") << "the load waits for the end of the frame";
    // The end of this frame swaps the scenes: InA goes with its scene, while Keeper, marked with
    // DontDestroyOnLoad, stays.
    Engine::Step(0.01);
    EXPECT_EQ(Engine::ActiveSceneName(), "B");
    EXPECT_EQ(GameObject::FindByPath("InA"), nullptr);
    EXPECT_NE(GameObject::FindByPath("InB"), nullptr);
    EXPECT_NE(GameObject::FindByPath("Keeper"), nullptr);
    // An unknown name leaves the active scene in place and is reported in the log.
    Engine::LoadScene("nope");
    Engine::Step(0.01);
    EXPECT_EQ(Engine::ActiveSceneName(), "B");
    EXPECT_TRUE(Log::Contains("Scene 'nope' couldn't be loaded because it has not been registered"));
}

TEST_F(EngineTest, TapsReachTheTopmostTouchTargetAndRespectInteractable) {
    auto* canvas = Root()->AddChild("Canvas");
    // Positions are those of centres: the canvas spans 0 to 1000 both ways and the button 400 to
    // 600 by 450 to 550, so a tap at 500, 500 hits it and one at 100, 100 misses.
    canvas->transform.localPosition = {500, 500};
    canvas->transform.size = {1000, 1000};
    int clicks = 0;
    auto* b = ui::MakeButton(canvas, "Btn", {0, 0}, {200, 100}, "Go", {});
    // The subscription must be kept in a variable, because the handler is removed when it is
    // destroyed.
    auto sub = b->onClick.Subscribe([&] { ++clicks; });
    auto tap = [](float x, float y) {
        Engine::QueuePointerDown(x, y);
        Engine::QueuePointerUp(x, y);
        Engine::Step(0.01);
    };
    tap(500, 500);  // on the label, which bubbles to the button
    EXPECT_EQ(clicks, 1);
    tap(100, 100);
    EXPECT_EQ(clicks, 1);
    b->interactable = false;
    tap(500, 500);
    EXPECT_EQ(clicks, 1);
    b->interactable = true;
    // Added after the button and so on top of it; being half transparent doesn't let touches
    // through, but clearing raycastTarget does.
    auto* cover = ui::Panel(canvas, "Cover", {0, 0}, {1000, 1000}, {0, 0, 0, 0.5f});
    tap(500, 500);
    EXPECT_EQ(clicks, 1) << "a panel on top catches the touch";
    cover->GetComponent<Image>()->raycastTarget = false;
    tap(500, 500);
    EXPECT_EQ(clicks, 2);
    // A release away from the pressed control is no click.
    Engine::QueuePointerDown(500, 500);
    Engine::QueuePointerUp(50, 50);
    Engine::Step(0.01);
    EXPECT_EQ(clicks, 2);
}

TEST_F(EngineTest, MainThreadQueueRunsCompletionsFromOtherThreads) {
    int ran = 0;
    std::thread t([&] {
        // Post only queues the work. The increments run later inside Step on the test's own
        // thread, which is why a plain int is enough.
        for (int i = 0; i < 100; ++i) MainThreadQueue::Post([&] { ++ran; });
    });
    t.join();
    EXPECT_EQ(ran, 0);
    Engine::Step(0.01);
    EXPECT_EQ(ran, 100);
}

TEST_F(EngineTest, ExceptionInAHandlerEndsThatHandlerOnly) {
    struct Thrower : Component {
        void Update() override { throw std::runtime_error("boom"); }
    };
    Root()->AddChild("T")->AddComponent<Thrower>();
    auto* t = Root()->AddChild("U")->AddComponent<Tracer>("u");
    Engine::Step(0.01);
    Engine::Step(0.01);
    (void)t;
    EXPECT_TRUE(Log::Contains("Unhandled exception in Update: boom"));
    // Two frames, two updates: the exception thrown in each of them doesn't cost the other object
    // its turn.
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "u:Update"), 2);
}

}  // namespace

namespace {
TEST(GridLayoutTest, RowsReplacedWithinOneFrameAreLaidOutAgain) {
    Engine::Reset();
    auto* list = Engine::SceneRoot()->AddChild("List");
    list->transform.size = {100, 300};
    auto* grid = list->AddComponent<GridLayout>();
    grid->cellSize = {100, 50};
    auto fill = [&] {
        for (int i = 0; i < 3; ++i) list->AddChild("Row");
    };
    fill();
    Engine::Step(0.01);
    Engine::Step(0.01);
    // Counted from the edge at -150, the centre of row i lies at 50 * i + 25, so row 2 is at 125
    // and row 0 at 25.
    EXPECT_EQ(list->children()[2]->transform.localPosition.y, -150 + 125);
    // Same number of rows, all new: they must not stay piled at the origin.
    for (auto& c : list->children()) GameObject::Destroy(c.get());
    // Destroy only marks, so old and new rows are together in the list until the frame ends.
    // Afterwards there are three again, and a layout that compared nothing but the number of rows
    // would see no change.
    fill();
    Engine::Step(0.01);
    Engine::Step(0.01);
    ASSERT_EQ(list->children().size(), 3u);
    EXPECT_EQ(list->children()[0]->transform.localPosition.y, -150 + 25);
    EXPECT_EQ(list->children()[2]->transform.localPosition.y, -150 + 125);
    Engine::Reset();
}
}  // namespace
