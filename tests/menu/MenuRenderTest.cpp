// The main menu, its daily bonus pop-up and the fortune wheel drawn by the window's renderer
// (SDL's software renderer into memory) in both layouts. With KENO_MENU_SHOTS set to a folder
// the pictures are kept there (docs/menu-*.png are made that way, see docs/menu.md).
#include <SDL.h>
#include <SDL_ttf.h>

#include <cstdlib>
#include <set>

#include "MenuFixture.h"
#include "engine/Time.h"
#include "sdl/Renderer.h"

namespace {

// Draws the menu, the daily bonus pop-up and the spinning wheel into memory and checks that each
// picture fills the screen and has real content. Each Shot gives a size and a state; the test
// brings the menu into that state with simulated taps and time, then renders a single frame
// through SDL's software renderer. The screen size has to be set before the menu is opened, and
// the drawing objects are released in reverse order of their creation.
struct Shot {
    const char* name;
    int width, height;
    enum class What { Menu, Daily, Wheel } what;
};

// GoogleTest finds this by argument type and prints the name in failure messages instead of the
// raw bytes of the struct.
void PrintTo(const Shot& s, std::ostream* os) { *os << s.name; }

class MenuRenderTest : public MenuFixture, public ::testing::WithParamInterface<Shot> {
protected:
    void SetUp() override {
        // The final 0 keeps a value already set in the environment, so a caller can choose other
        // drivers.
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        setenv("SDL_RENDER_DRIVER", "software", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        MenuFixture::SetUp();
        TTF_Init();
    }
};

TEST_P(MenuRenderTest, FillsTheScreenAndIsDrawn) {
    const Shot s = GetParam();
    Screen::width = s.width;
    Screen::height = s.height;
    StoreCredits(1250000);
    PlayerPrefs::SetInt("CurrentXpLevel", 12);
    // In the other shots OpenMenu marks the day as collected, so the pop-up does not cover the
    // menu or catch the tap on the wheel.
    const bool daily = s.what == Shot::What::Daily;
    if (s.what == Shot::What::Menu) VideosAvailable();  // the free-credits offer shows
    OpenMenu(false, daily);
    gc()->PlayerName = "Lucky Seven";
    menu()->LoadIcon();
    // The name was changed after the menu had run its first frame, so the label is set by hand.
    GameObject::FindByPath("Canvas/PlayerName")->GetComponent<Text>()->text = gc()->PlayerName;
    if (daily) {
        Advance(2.2);
        ASSERT_TRUE(Active("Canvas/DailyBonusPopUp"));
    } else if (s.what == Shot::What::Wheel) {
        ASSERT_TRUE(Tap("Canvas/Wheel"));
        Advance(0.4);
        ASSERT_TRUE(Tap("Canvas/SpinPanel/FreeSpin"));
        Advance(2.5);  // mid-spin
    } else {
        // Longer than the 1 s load time of the video, which the offer button waits for.
        Advance(1.5);
        ASSERT_TRUE(Active("Canvas/VideoAdBtn"));
    }

    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, s.width, s.height, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
    {
        // The enclosing block ends the scene renderer's life before the SDL renderer it draws with
        // is destroyed.
        sdl::SceneRenderer scene(renderer, sdl::FindAssets());
        scene.Render();
        // The menu's own layout fills the screen: no bars beside or above it.
        EXPECT_EQ(scene.view().offsetX, 0);
        EXPECT_EQ(scene.view().offsetY, 0);
        EXPECT_EQ(scene.view().reference.x, s.width);
        std::set<uint32_t> colours;
        // Every seventh pixel each way is enough: a 1080 x 1920 picture gives 155 x 275 samples.
        // The pitch is in bytes, so dividing by 4 gives the row length in pixels, and the mask
        // leaves out alpha.
        for (int y = 0; y < s.height; y += 7)
            for (int x = 0; x < s.width; x += 7)
                colours.insert(static_cast<const uint32_t*>(surface->pixels)[y * surface->pitch / 4 + x] & 0xFFFFFF);
        EXPECT_GT(colours.size(), 200u) << "drawn, not one fill";
        if (const char* shots = std::getenv("KENO_MENU_SHOTS")) {
            const std::string file = std::string(shots) + "/menu-" + s.name + ".png";
            std::string error;
            EXPECT_TRUE(sdl::SaveRendererPng(renderer, file, &error)) << error;
        }
    }
    // The renderer goes first because it draws into the surface.
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
}

INSTANTIATE_TEST_SUITE_P(Layouts, MenuRenderTest,
                         ::testing::Values(Shot{"phone", 1080, 1920, Shot::What::Menu},
                                           Shot{"tablet", 2048, 1536, Shot::What::Menu},
                                           Shot{"daily-phone", 1080, 1920, Shot::What::Daily},
                                           Shot{"daily-tablet", 2048, 1536, Shot::What::Daily},
                                           Shot{"wheel-phone", 1080, 1920, Shot::What::Wheel},
                                           Shot{"wheel-tablet", 2048, 1536, Shot::What::Wheel}),
                         [](const auto& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so daily-phone becomes daily_phone. The change is made on a
                             // copy, and picture files keep the dash.
                             std::string n = info.param.name;
                             for (auto& c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });

}  // namespace
