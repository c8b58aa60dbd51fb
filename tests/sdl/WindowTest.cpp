// The real window under Xvfb: input arrives through SDL's own event queue.
#include <SDL.h>
#include <gtest/gtest.h>

#include <set>

#include "../game/GameFixture.h"
#include "engine/Engine.h"
#include "engine/Prefs.h"
#include "scenes/Scenes.h"
#include "sdl/Desktop.h"

namespace {

// Opens a real Desktop window on the game scene, feeds it mouse, key and window events, and checks
// the game state, the keyboard focus and the count of presented pictures. PushMouse and PushKey
// only put events into SDL's queue; the tests then run Desktop::Frame, directly or through Frames,
// before they look at the result. Time moves by a fixed 1/60 second per frame, so waits are
// counted in frames and do not depend on the speed of the machine. SetUp builds the game fixture,
// SDL and the window in that order, and TearDown undoes them in reverse.
class WindowTest : public GameFixture {
protected:
    std::unique_ptr<sdl::Desktop> desktop;

    void SetUp() override {
        GameFixture::SetUp();
        ASSERT_EQ(SDL_Init(0), 0) << SDL_GetError();
        sdl::DesktopOptions opt;
        opt.width = 540;
        opt.height = 960;
        opt.startScene = "GamePlay";
        // Desktop gets the choice of scene as a function of the window size, which is what the
        // resizing test relies on to switch layouts.
        opt.sceneForSize = [](int w, int h) { return GameSceneFor(w, h); };
        desktop = std::make_unique<sdl::Desktop>(opt);
        std::string error;
        ASSERT_TRUE(desktop->Open(&error)) << error;
        // 70 frames are about 1.2 seconds of game time.
        Frames(70);  // past the reload of saved spots
    }
    void TearDown() override {
        // The window is destroyed before SDL_Quit, since its handles are not valid after that.
        desktop.reset();
        SDL_Quit();
        GameFixture::TearDown();
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) desktop->Frame(1.0 / 60);
    }
    /// Frames until the condition holds, at most `limit`.
    template <class F>
    bool FramesUntil(F done, int limit = 600) {
        // The condition is tested before each frame, so one that already holds runs no frame at
        // all. The default limit of 600 frames is ten seconds of game time.
        for (int i = 0; i < limit && !done(); ++i) desktop->Frame(1.0 / 60);
        // Asked once more, so that a condition met by the very last frame still counts.
        return done();
    }
    void PushMouse(Uint32 type, SDL_Point p) {
        SDL_Event e{};
        e.type = type;
        e.button.windowID = SDL_GetWindowID(desktop->window());
        e.button.which = 0;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = p.x;
        e.button.y = p.y;
        // SDL_PushEvent returns 1 only when the event was queued; 0 means a filter dropped it. A
        // fatal failure here leaves this helper, not the calling test.
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }
    void Click(const std::string& path) {
        // The position is worked out from the object at the time of the click, so the same path
        // works in whichever layout is loaded.
        const SDL_Point p = desktop->WindowPoint(Obj(path)->WorldCenter());
        PushMouse(SDL_MOUSEBUTTONDOWN, p);
        PushMouse(SDL_MOUSEBUTTONUP, p);
        // Press and release are both in the queue before this one frame runs.
        Frames(1);
    }
    void PushKey(Uint32 type, SDL_Keycode key, bool repeat = false) {
        SDL_Event e{};
        e.type = type;
        e.key.windowID = SDL_GetWindowID(desktop->window());
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = repeat;
        e.key.keysym.sym = key;
        // The scancode is looked up from the key, so that both fields of the event name the same
        // key.
        e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }
};

TEST_F(WindowTest, AClickOnACellPicksItAndASecondClickDropsIt) {
    ASSERT_EQ(Engine::ActiveSceneName(), "GamePlay");
    ASSERT_EQ(gp()->userCellSelectionCount, 0);
    Click(CellPath(12));
    EXPECT_EQ(gp()->userCellSelectionCount, 1);
    EXPECT_EQ(CellState(12), vrb::Keno::CellState::SELECTED);
    Click(CellPath(13));
    EXPECT_EQ(gp()->userCellSelectionCount, 2);
    Click(CellPath(12));
    EXPECT_EQ(gp()->userCellSelectionCount, 1);
    EXPECT_EQ(CellState(12), vrb::Keno::CellState::NOT_SELECTED);
}

TEST_F(WindowTest, KeyboardPicksCellsAndHoldingEnterOnStartTurnsAutoOn) {
    // The first key shows the focus; Enter then presses the focused control.
    desktop->focus().Set(Obj(CellPath(5)));
    PushKey(SDL_KEYDOWN, SDLK_RETURN);
    PushKey(SDL_KEYUP, SDLK_RETURN);
    // This first Enter is spent on showing the focus, which is why the selection count below is
    // still 0.
    Frames(1);
    EXPECT_TRUE(desktop->focusVisible());
    EXPECT_EQ(gp()->userCellSelectionCount, 0);
    // Starts on cell 5: each round picks the focused cell and moves one to the right, so 5, 6, 7
    // and 8 are picked and the focus ends on 9.
    for (int step = 0; step < 4; ++step) {  // press, move right, press ...
        PushKey(SDL_KEYDOWN, SDLK_SPACE);
        PushKey(SDL_KEYUP, SDLK_SPACE);
        PushKey(SDL_KEYDOWN, SDLK_RIGHT);
        Frames(1);
    }
    EXPECT_EQ(gp()->userCellSelectionCount, 4);
    for (int n : {5, 6, 7, 8}) EXPECT_EQ(CellState(n), vrb::Keno::CellState::SELECTED) << n;
    EXPECT_EQ(desktop->focus().current(), Obj(CellPath(9)));

    // Hold Enter on Start for two and a half seconds (key repeats included): auto mode.
    desktop->focus().Set(gp()->startButton->gameObject);
    PushKey(SDL_KEYDOWN, SDLK_RETURN);
    // 150 frames at 1/60 second make the 2.5 seconds. Repeats come at frames 5, 15 and so on up to
    // 145, and they must not start the hold again.
    for (int i = 0; i < 150; ++i) {
        if (i % 10 == 5) PushKey(SDL_KEYDOWN, SDLK_RETURN, true);
        Frames(1);
    }
    EXPECT_TRUE(gp()->bAuto);
    PushKey(SDL_KEYUP, SDLK_RETURN);
    Frames(1);
    // Letting go after a long hold must not count as a press that turns auto mode off again.
    EXPECT_TRUE(gp()->bAuto);
    EXPECT_TRUE(gp()->stopAutoModeBtn->gameObject->activeInHierarchy());
}

TEST_F(WindowTest, TheAutoPlayOptionsWorkByKeyboard) {
    desktop->focus().Set(Obj("Canvas/Controls/AutoOptions"));
    for (int i = 0; i < 2; ++i) {  // the first key shows the focus, the second presses
        PushKey(SDL_KEYDOWN, SDLK_RETURN);
        PushKey(SDL_KEYUP, SDLK_RETURN);
        Frames(1);
    }
    // Gives the pop-up a little over a second to come up before it is looked for.
    Frames(70);
    ASSERT_TRUE(Obj("Canvas/AutoPlayOptions")->activeInHierarchy());
    // Tab stays inside the pop-up and reaches its choices.
    GameObject* games50 = Obj("Canvas/AutoPlayOptions/Image/Games50");
    bool reached = false;
    // The limit of 40 keeps the test from looping forever if Tab never gets to the choice.
    for (int i = 0; i < 40 && !reached; ++i) {
        PushKey(SDL_KEYDOWN, SDLK_TAB);
        Frames(1);
        GameObject* f = desktop->focus().current();
        ASSERT_NE(f, nullptr);
        // rfind with position 0 can match only at the start, so this means "the path begins with
        // the pop-up's path".
        EXPECT_EQ(f->Path().rfind("Canvas/AutoPlayOptions/", 0), 0u) << f->Path();
        reached = f == games50;
    }
    ASSERT_TRUE(reached);
    PushKey(SDL_KEYDOWN, SDLK_RETURN);
    PushKey(SDL_KEYUP, SDLK_RETURN);
    Frames(1);
    EXPECT_EQ(PlayerPrefs::GetInt("AutoPlayGames"), 50);
}

TEST_F(WindowTest, TheHistoryPanelsNewSeedWorksByKeyboard) {
    gp()->ShowHistoryPanel();
    Frames(70);
    // Tab stays inside the panel and reaches NEW SEED; Enter asks for the reveal, which these
    // stand-in services cannot give, and the panel says so.
    GameObject* newSeed = Obj("Canvas/HistoryPanel/Image/NewSeed");
    bool reached = false;
    for (int i = 0; i < 10 && !reached; ++i) {
        PushKey(SDL_KEYDOWN, SDLK_TAB);
        Frames(1);
        GameObject* f = desktop->focus().current();
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->Path().rfind("Canvas/HistoryPanel/", 0), 0u) << f->Path();
        reached = f == newSeed;
    }
    ASSERT_TRUE(reached);
    PushKey(SDL_KEYDOWN, SDLK_RETURN);
    PushKey(SDL_KEYUP, SDLK_RETURN);
    Frames(2);
    // Only the start of the text is compared; the reason after the bracket is left open and
    // printed on failure.
    EXPECT_EQ(gp()->fairStatus->text.rfind("The seed could not be revealed (", 0), 0u) << gp()->fairStatus->text;
}

TEST_F(WindowTest, TabWalksReachableControlsOnly) {
    PushKey(SDL_KEYDOWN, SDLK_TAB);
    Frames(1);
    GameObject* first = desktop->focus().current();
    ASSERT_NE(first, nullptr);
    std::set<GameObject*> seen{first};
    // Ends as soon as Tab comes back to the first control. The 200 rounds are an upper bound for a
    // walk that never closes its circle.
    for (int i = 0; i < 200; ++i) {
        PushKey(SDL_KEYDOWN, SDLK_TAB);
        Frames(1);
        GameObject* f = desktop->focus().current();
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(sdl::FocusNavigator::IsFocusable(f)) << f->Path();
        if (f == first) break;
        seen.insert(f);
    }
    // The last cell stands for the whole board: reaching it shows that the walk did not stop
    // partway through the grid.
    EXPECT_TRUE(seen.count(Obj(CellPath(80))));
    EXPECT_TRUE(seen.count(gp()->startButton->gameObject));
    // Shift+Tab goes back.
    GameObject* before = desktop->focus().current();
    PushKey(SDL_KEYDOWN, SDLK_TAB);
    Frames(1);
    // Built by hand because PushKey has no parameter for modifiers, and Shift is the point of this
    // step.
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = SDLK_TAB;
    e.key.keysym.mod = KMOD_LSHIFT;
    SDL_PushEvent(&e);
    Frames(1);
    EXPECT_EQ(desktop->focus().current(), before);
}

TEST_F(WindowTest, ResizingToATabletShapeLoadsTheTabletLayout) {
    SDL_SetWindowSize(desktop->window(), 1024, 768);
    EXPECT_TRUE(FramesUntil([] { return Engine::ActiveSceneName() == "GamePlay_ipad"; }));
    SDL_SetWindowSize(desktop->window(), 540, 960);
    EXPECT_TRUE(FramesUntil([] { return Engine::ActiveSceneName() == "GamePlay"; }));
    // A tap still lands where the new layout shows the cell.
    Frames(70);
    Click(CellPath(40));
    EXPECT_EQ(gp()->userCellSelectionCount, 1);
}

TEST_F(WindowTest, ASteadyScreenPresentsNothingAndATapShowsInTheNextFrame) {
    // The opening may still be animating, so the count is taken only after a frame that presented
    // nothing.
    ASSERT_TRUE(FramesUntil([this] { return !desktop->presented(); }));
    const uint64_t before = desktop->presents();
    Frames(120);
    EXPECT_EQ(desktop->presents(), before) << "two seconds of a screen where nothing changes";

    Click(CellPath(33));
    ASSERT_EQ(CellState(33), vrb::Keno::CellState::SELECTED);
    EXPECT_TRUE(desktop->presented()) << "the frame that handled the tap shows it";
    // Click runs exactly one frame, so exactly one more picture may have been presented.
    EXPECT_EQ(desktop->presents(), before + 1);

    // The system asks for the window to be drawn again (uncovered): the kept picture is shown.
    ASSERT_TRUE(FramesUntil([this] { return !desktop->presented(); }));
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = SDL_GetWindowID(desktop->window());
    e.window.event = SDL_WINDOWEVENT_EXPOSED;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    Frames(1);
    EXPECT_TRUE(desktop->presented());
    // One expose event is worth one picture; the frame after it must be idle again.
    Frames(1);
    EXPECT_FALSE(desktop->presented());
}

TEST_F(WindowTest, ClosingTheWindowEndsTheLoop) {
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
    // The quit event is only queued by the push, and the loop learns of it while handling this
    // frame.
    Frames(1);
    EXPECT_TRUE(desktop->quitting());
}

}  // namespace
