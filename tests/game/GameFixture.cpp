/*
 * Gives each test a fresh engine, preferences folder, backend and random seed, and offers helpers
 * that act on the screen as a player would. Touches and keys are queued as input and take effect
 * when a frame is stepped, so Tap, Press, Release and Key each run one. The lookup helpers find
 * objects by path at the moment of the call, so results should not be kept across a scene load.
 */
#include "GameFixture.h"

#include <unistd.h>

#include "hosted/Backend.h"
#include "engine/Clock.h"
#include "engine/Engine.h"
#include "engine/Input.h"
#include "engine/Log.h"
#include "engine/Prefs.h"
#include "engine/Random.h"
#include "engine/Time.h"
#include "game/FairPlay.h"
#include "scenes/Scenes.h"
#include "ui/Ui.h"

void GameFixture::SetUp() {
    Engine::Reset();
    Log::SetEcho(false);
    Log::Clear();
    AudioEvents::Clear();
    Clock::UseSystem();
    // The process id and the test name keep test processes that run side by side out of each
    // other's folders.
    dir = std::filesystem::temp_directory_path() / ("keno-test-" + std::to_string(::getpid()) + "-" +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was cut short may have left a folder of this name, whose old preferences would
    // otherwise be loaded.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    PlayerPrefs::Load(dir / "prefs.json");
    // The speed and auto tutorial covers the board on the very first visit; tests of it open
    // it themselves.
    PlayerPrefs::SetInt("IsSpeedTutorialShowed", 1);
    Backend::ResetToLocal();
    FairPlay::Shared().Reset();  // the commitment of an earlier test's server
    Random::Seed(12345);
    Screen::width = 1080;
    Screen::height = 1920;
    RegisterAllScenes();
}

void GameFixture::TearDown() {
    Engine::Reset();
    std::filesystem::remove_all(dir);
}

void GameFixture::Load(const std::string& scene) {
    Engine::LoadScene(scene);
    Engine::FlushEndOfFrame();
    // A failed ASSERT leaves just this helper; the calling test goes on unless it checks for
    // itself.
    ASSERT_EQ(Engine::ActiveSceneName(), scene);
}

void GameFixture::OpenGame(const std::string& scene) {
    Load(scene);
    Advance(1.1);
}

void GameFixture::Advance(double seconds, double fps) { Engine::Advance(seconds, fps); }

bool GameFixture::Reachable(const std::string& path) const {
    GameObject* o = Obj(path);
    if (!o || !o->activeInHierarchy()) return false;
    Vec2 c = o->WorldCenter();
    // The hit may land on a child such as a label, so the parents are searched too. An overlay in
    // front belongs to another branch and gives false.
    for (GameObject* p = Engine::HitTest(c.x, c.y); p; p = p->parent())
        if (p == o) return true;
    return false;
}

bool GameFixture::Tap(const std::string& path) {
    GameObject* o = Obj(path);
    if (!o || !o->activeInHierarchy()) return false;
    Vec2 c = o->WorldCenter();
    // Decided before the touch: what it lands on may remove itself at the end of the frame.
    const bool reached = Reachable(path);
    // The touch is sent even when something covers the target, so a false result does not mean
    // that nothing was pressed.
    Engine::QueuePointerDown(c.x, c.y);
    Engine::QueuePointerUp(c.x, c.y);
    Engine::Step(1.0 / 60);
    return reached;
}

void GameFixture::Press(const std::string& path) {
    // The object must exist, as the path is not checked here; Release has the same precondition.
    Vec2 c = Obj(path)->WorldCenter();
    Engine::QueuePointerDown(c.x, c.y);
    Engine::Step(1.0 / 60);
}

void GameFixture::Release(const std::string& path) {
    Vec2 c = Obj(path)->WorldCenter();
    Engine::QueuePointerUp(c.x, c.y);
    Engine::Step(1.0 / 60);
}

void GameFixture::Key(const std::string& name) {
    KeyCode k;
    ASSERT_TRUE(Input::ParseKey(name, k));
    Engine::QueueKey(k);
    Engine::Step(1.0 / 60);
}

std::string GameFixture::CellPath(int number) {
    // Number 40 is the last one in the top half, and 41 the first in the bottom half.
    return std::string("Canvas/Board/") + (number <= 40 ? "Top" : "Bottom") + "/Cell " + std::to_string(number);
}

void GameFixture::TapCells(std::initializer_list<int> numbers) {
    for (int n : numbers) ASSERT_TRUE(Tap(CellPath(n))) << "cell " << n << " could not be tapped";
}

GamePlay* GameFixture::gp() const { return GamePlay::Current(); }
GameController* GameFixture::gc() const { return GameController::Instance; }
GameObject* GameFixture::Obj(const std::string& path) const { return GameObject::FindByPath(path); }

bool GameFixture::Active(const std::string& path) const {
    GameObject* o = Obj(path);
    return o && o->activeInHierarchy();
}

std::string GameFixture::TextAt(const std::string& path) const {
    GameObject* o = Obj(path);
    if (!o) return "<missing>";
    if (auto* t = o->GetComponent<Text>()) return t->text;
    // Children that are inactive count too, so the text of a hidden label can be read.
    if (auto* t = o->GetComponentInChildren<Text>(true)) return t->text;
    return "<no text>";
}

vrb::Keno::CellState GameFixture::CellState(int number) const {
    return Obj(CellPath(number))->GetComponent<vrb::Keno::Cell>()->state;
}

int GameFixture::OneShots(const std::string& clip) {
    int n = 0;
    // Take empties the recorded events, so a call counts what was played since the last one and
    // also discards the events of other clips.
    for (auto& e : AudioEvents::Take())
        // A one-shot plays on a short-lived source object of its own.
        if (e.clip == clip &&
            (e.kind == AudioEvent::Kind::OneShot || (e.kind == AudioEvent::Kind::Play && e.source == "one shot audio")))
            ++n;
    return n;
}
