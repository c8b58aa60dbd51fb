// The renderer draws the game's scenes into memory with SDL's software renderer.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "../game/GameFixture.h"
#include "engine/Engine.h"
#include "engine/Prefs.h"
#include "engine/Time.h"
#include "scenes/Scenes.h"
#include "sdl/Renderer.h"
#include "ui/Ui.h"

namespace {

// No display and no sound card needed: the caller may still choose other drivers.
void UseDummyDrivers() {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_RENDER_DRIVER", "software", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
}

/// A software renderer on an in-memory surface, and helpers to read its pixels.
class Canvas {
public:
    Canvas(int w, int h, sdl::AssetPaths assets = sdl::FindAssets()) {
        surface_ = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
        renderer_ = SDL_CreateSoftwareRenderer(surface_);
        scene_ = std::make_unique<sdl::SceneRenderer>(renderer_, std::move(assets));
    }
    ~Canvas() {
        scene_.reset();
        SDL_DestroyRenderer(renderer_);
        SDL_FreeSurface(surface_);
    }
    void Render() { scene_->Render(); }
    SDL_Renderer* renderer() { return renderer_; }
    sdl::SceneRenderer& scene() { return *scene_; }
    SDL_Surface* surface() { return surface_; }

    uint32_t At(int x, int y) const {
        return static_cast<const uint32_t*>(surface_->pixels)[y * surface_->pitch / 4 + x] & 0xFFFFFF;
    }
    /// The pixels of an object's rectangle, as shown now.
    std::vector<uint32_t> Pixels(const GameObject* o) const {
        const Rect r = o->WorldRect();
        const sdl::View& v = scene_->view();
        std::vector<uint32_t> out;
        for (int y = static_cast<int>(v.offsetY + r.y * v.scale) + 1;
             y < static_cast<int>(v.offsetY + (r.y + r.h) * v.scale) - 1; ++y)
            for (int x = static_cast<int>(v.offsetX + r.x * v.scale) + 1;
                 x < static_cast<int>(v.offsetX + (r.x + r.w) * v.scale) - 1; ++x)
                out.push_back(At(x, y));
        return out;
    }
    uint32_t AtReference(Vec2 p) const {
        const SDL_FPoint px = scene_->view().ToPixels(p);
        return At(static_cast<int>(px.x), static_cast<int>(px.y));
    }

private:
    SDL_Surface* surface_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    std::unique_ptr<sdl::SceneRenderer> scene_;
};

size_t Changed(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    size_t n = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) n += a[i] != b[i];
    return n;
}

int Red(uint32_t c) { return (c >> 16) & 0xFF; }
int Green(uint32_t c) { return (c >> 8) & 0xFF; }
int Blue(uint32_t c) { return c & 0xFF; }

class RenderTest : public GameFixture {
protected:
    void SetUp() override {
        UseDummyDrivers();
        GameFixture::SetUp();
        TTF_Init();
    }
};

struct SceneCase {
    const char* scene;
    int width, height;
};

void PrintTo(const SceneCase& c, std::ostream* os) { *os << c.scene << " " << c.width << "x" << c.height; }

class SceneRenderTest : public RenderTest, public ::testing::WithParamInterface<SceneCase> {
protected:
    /// The case's scene at the case's size; `tutorialSeen` keeps the speed tutorial from opening.
    SceneCase OpenCase(bool tutorialSeen) {
        const SceneCase sc = GetParam();
        Screen::width = sc.width;
        Screen::height = sc.height;
        if (tutorialSeen) PlayerPrefs::SetInt("IsSpeedTutorialShowed", 1);
        OpenGame(sc.scene);
        return sc;
    }
};

TEST_P(SceneRenderTest, RendersTheGameScreenAndShowsATap) {
    const SceneCase sc = OpenCase(false);
    Canvas canvas(sc.width, sc.height);
    canvas.Render();

    // The PNG has the asked-for size.
    const auto png = dir / (std::string(sc.scene) + ".png");
    std::string error;
    ASSERT_TRUE(sdl::SaveRendererPng(canvas.renderer(), png.string(), &error)) << error;
    SDL_Surface* loaded = IMG_Load(png.string().c_str());
    ASSERT_NE(loaded, nullptr) << IMG_GetError();
    EXPECT_EQ(loaded->w, sc.width);
    EXPECT_EQ(loaded->h, sc.height);
    SDL_FreeSurface(loaded);

    // Not blank: a drawn game screen has many colours all over, not one fill.
    std::set<uint32_t> colours;
    for (int y = 0; y < sc.height; y += 7)
        for (int x = 0; x < sc.width; x += 7) colours.insert(canvas.At(x, y));
    EXPECT_GT(colours.size(), 200u);
    // The reference canvas fills the output exactly: no letterbox bars.
    EXPECT_EQ(canvas.scene().view().offsetX, 0);
    EXPECT_EQ(canvas.scene().view().offsetY, 0);

    // A tapped cell changes its look.
    GameObject* cell = Obj(CellPath(12));
    ASSERT_NE(cell, nullptr);
    const auto before = canvas.Pixels(cell);
    ASSERT_TRUE(Tap(CellPath(12)));
    ASSERT_EQ(gp()->userCellSelectionCount, 1);
    canvas.Render();
    const auto after = canvas.Pixels(cell);
    EXPECT_GT(Changed(before, after), before.size() / 2);
    // A neighbour that was not tapped looks the same.
    const auto neighbour = canvas.Pixels(Obj(CellPath(14)));
    canvas.Render();
    EXPECT_EQ(Changed(neighbour, canvas.Pixels(Obj(CellPath(14)))), 0u);
}

// Frames drawn only where they changed add up to the picture a whole new drawing gives, and a
// frame that changed nothing draws nothing.
TEST_P(SceneRenderTest, DrawingOnlyWhatChangedGivesTheWholePicture) {
    const SceneCase sc = OpenCase(true);
    Canvas kept(sc.width, sc.height);
    EXPECT_TRUE(kept.scene().Render());
    EXPECT_FALSE(kept.scene().Render());
    EXPECT_EQ(kept.scene().lastStats().drawn, 0u);

    TapCells({5, 17, 29, 33, 48, 52, 66, 80});
    kept.Render();
    const Vec2 coin = Obj(gp()->cash->gameObject->Path() + "/Coin")->WorldCenter();
    const uint32_t coinBefore = kept.AtReference(coin);
    ASSERT_TRUE(Tap(gp()->startButton->gameObject->Path()));
    ASSERT_EQ(gp()->state, GameState::BALLS_STARTED_FALLING);
    kept.Render();
    EXPECT_EQ(kept.AtReference(coin), coinBefore) << "the balance is not dimmed while the draw runs";
    size_t partial = 0;
    for (int i = 0; i < 90; ++i) {  // balls appear, fall and land; cells and texts change
        Engine::Step(1.0 / 60);
        if (kept.scene().Render() && kept.scene().lastStats().damagedPixels < sc.width * sc.height) ++partial;
    }
    EXPECT_GT(partial, 10u);

    Canvas whole(sc.width, sc.height);
    whole.Render();
    size_t differ = 0;
    for (int y = 0; y < sc.height; ++y)
        for (int x = 0; x < sc.width; ++x) differ += kept.At(x, y) != whole.At(x, y);
    EXPECT_EQ(differ, 0u);
}

// Under a win pop-up whose rays turn every frame, the game screen is kept as a layer of its own
// and the rays are turned by the renderer: the frames still add up to a whole new drawing.
TEST_P(SceneRenderTest, AWinPopUpOverTheKeptScreenGivesTheWholePicture) {
    const SceneCase sc = OpenCase(true);
    Canvas kept(sc.width, sc.height);
    kept.Render();
    gp()->ShowWinPanel(2, 50000, 6);
    long long drawnLate = 0;
    for (int i = 0; i < 120; ++i) {  // the pop-up grows, its rays start turning
        Engine::Step(1.0 / 60);
        kept.Render();
        if (i >= 90) drawnLate += static_cast<long long>(kept.scene().lastStats().drawn);
    }
    EXPECT_LT(drawnLate / 30, 20) << "the screen under the pop-up is copied, not drawn again";

    Canvas whole(sc.width, sc.height);
    whole.Render();
    size_t differ = 0;
    for (int y = 0; y < sc.height; ++y)
        for (int x = 0; x < sc.width; ++x) differ += kept.At(x, y) != whole.At(x, y);
    EXPECT_EQ(differ, 0u);
}

INSTANTIATE_TEST_SUITE_P(Layouts, SceneRenderTest,
                         ::testing::Values(SceneCase{"GamePlay", 1080, 1920}, SceneCase{"GamePlay_ipad", 2048, 1536}),
                         [](const auto& info) { return std::string(info.param.scene); });

// A small scene of its own shows each drawing rule on plain ground.
class ProbeTest : public RenderTest {
protected:
    GameObject* canvasObj = nullptr;
    void SetUp() override {
        RenderTest::SetUp();
        Engine::RegisterScene("Probe", [this](GameObject& root) {
            canvasObj = root.AddChild("Canvas");
            canvasObj->transform.size = {1000, 1000};
            canvasObj->transform.localPosition = {500, 500};
            ui::Panel(canvasObj, "Ground", {0, 0}, {1000, 1000}, Color::Hex(0x000000));
        });
        Load("Probe");
    }
    GameObject* Add(const std::string& name, Vec2 pos, Vec2 size, Color c, const std::string& sprite = "") {
        auto* o = ui::Panel(canvasObj, name, {pos.x - 500, pos.y - 500}, size, c);
        o->GetComponent<Image>()->sprite = sprite;
        return o;
    }
};

TEST_F(ProbeTest, DrawingRules) {
    // A sprite id with no art still shows, as a panel of its colour.
    Add("Unknown", {150, 150}, {200, 200}, Color::Hex(0xFF0000), "no_such_sprite_yet");
    // A half-filled bar shows its left half only.
    auto* bar = Add("Bar", {500, 150}, {400, 100}, Color::Hex(0x00FF00));
    bar->GetComponent<Image>()->filled = true;
    bar->GetComponent<Image>()->fillAmount = 0.5f;
    // A scroll view clips its content to its own rectangle.
    auto* view = Add("View", {150, 500}, {200, 200}, Color::Hex(0x000000, 0));
    view->AddComponent<ScrollRect>();
    auto* content = ui::Panel(view, "Content", {0, 150}, {200, 500}, Color::Hex(0x0000FF));
    view->GetComponent<ScrollRect>()->content = content;
    // A control that cannot be used is dimmed.
    auto* on = Add("On", {500, 500}, {150, 150}, Color::Hex(0xFFFFFF));
    on->AddComponent<Button>();
    auto* off = Add("Off", {800, 500}, {150, 150}, Color::Hex(0xFFFFFF));
    off->AddComponent<Button>()->interactable = false;
    // Text is drawn in its colour.
    ui::Label(canvasObj, "Label", {0, 300}, {600, 150}, "KENO", 120, Color::Hex(0xFFFF00))->bold = true;
    // Rotation turns a long bar on end.
    auto* turned = Add("Turned", {850, 150}, {200, 20}, Color::Hex(0xFF00FF));
    turned->transform.rotation = 90;
    Engine::Step(0);

    Canvas c(1000, 1000);
    c.Render();
    EXPECT_EQ(c.AtReference({150, 150}), 0xFF0000u);
    EXPECT_EQ(c.AtReference({400, 150}), 0x00FF00u);
    EXPECT_EQ(c.AtReference({600, 150}), 0x000000u);
    EXPECT_EQ(c.AtReference({150, 560}), 0x0000FFu);  // inside the view
    EXPECT_EQ(c.AtReference({150, 640}), 0x000000u);  // content below the view is cut off
    const uint32_t lit = c.AtReference({500, 500}), dim = c.AtReference({800, 500});
    EXPECT_EQ(lit, 0xFFFFFFu);
    EXPECT_LT(Red(dim), 160);
    EXPECT_GT(Red(dim), 40);
    size_t yellow = 0;
    for (int y = 720; y < 880; ++y)
        for (int x = 200; x < 800; ++x) {
            const uint32_t p = c.At(x, y);
            yellow += Red(p) > 200 && Green(p) > 200 && Blue(p) < 60;
        }
    EXPECT_GT(yellow, 2000u);
    EXPECT_EQ(c.AtReference({850, 230}), 0xFF00FFu);  // along the turned bar
    EXPECT_EQ(c.AtReference({930, 150}), 0x000000u);  // where it lay before turning
}

// The first frame makes its pictures on several threads, and a soft drawing marked to be
// rasterised smaller is stretched to its shown size: colours keep their channels, and the
// stretched gradient matches the one rasterised at full size.
TEST_F(ProbeTest, PicturesMadeTogetherAndSoftDrawingsStretchedKeepTheirLook) {
    const auto sprites = dir / "probe-sprites";
    std::filesystem::create_directories(sprites);
    auto write = [&](const std::string& id, const std::string& rootAttrs, const std::string& body) {
        std::ofstream(sprites / (id + ".svg"))
            << "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 100 100\" data-fit=\"stretch\"" << rootAttrs
            << ">" << body << "</svg>";
    };
    const std::string gradient =
        "<defs><linearGradient id=\"g\" x1=\"0%\" y1=\"0%\" x2=\"0%\" y2=\"100%\"><stop offset=\"0\" "
        "stop-color=\"#F03010\"/><stop offset=\"1\" stop-color=\"#1040E0\"/></linearGradient></defs>"
        "<rect width=\"100\" height=\"100\" fill=\"url(#g)\"/>";
    write("probe_red", "", "<rect width=\"100\" height=\"100\" fill=\"#FF0000\"/>");
    write("probe_blue", "", "<rect width=\"100\" height=\"100\" fill=\"#0000FF\"/>");
    write("probe_soft", " data-raster-scale=\"0.25\"", gradient);
    write("probe_sharp", "", gradient);
    Add("Red", {100, 100}, {150, 150}, Color::Hex(0xFFFFFF), "probe_red");
    Add("Blue", {300, 100}, {150, 150}, Color::Hex(0xFFFFFF), "probe_blue");
    Add("Soft", {250, 600}, {400, 600}, Color::Hex(0xFFFFFF), "probe_soft");
    Add("Sharp", {750, 600}, {400, 600}, Color::Hex(0xFFFFFF), "probe_sharp");
    Engine::Step(0);

    sdl::AssetPaths assets = sdl::FindAssets();
    assets.sprites = sprites;
    Canvas c(1000, 1000, assets);
    c.Render();
    EXPECT_EQ(c.AtReference({100, 100}), 0xFF0000u);
    EXPECT_EQ(c.AtReference({300, 100}), 0x0000FFu);
    int worst = 0;
    for (int y = 310; y < 890; y += 5)
        for (int x = 60; x < 440; x += 20) {
            const uint32_t soft = c.At(x, y), sharp = c.At(x + 500, y);
            worst = std::max({worst, std::abs(Red(soft) - Red(sharp)), std::abs(Green(soft) - Green(sharp)),
                              std::abs(Blue(soft) - Blue(sharp))});
        }
    EXPECT_LE(worst, 4);
    EXPECT_GT(Red(c.At(250, 310)), 200);  // red at the top, blue at the bottom
    EXPECT_GT(Blue(c.At(250, 890)), 200);
}

TEST_F(ProbeTest, LetterboxesAWindowOfAnotherShape) {
    Add("Red", {500, 500}, {1000, 1000}, Color::Hex(0xFF0000));
    Canvas c(1600, 1000);
    c.Render();
    const sdl::View& v = c.scene().view();
    EXPECT_FLOAT_EQ(v.scale, 1.0f);
    EXPECT_FLOAT_EQ(v.offsetX, 300.0f);
    EXPECT_NE(c.At(100, 500), 0xFF0000u);  // the bars stay empty
    EXPECT_EQ(c.At(800, 500), 0xFF0000u);
    const Vec2 back = v.ToReference(800, 500);
    EXPECT_FLOAT_EQ(back.x, 500.0f);
    EXPECT_FLOAT_EQ(back.y, 500.0f);
}

void CollectSprites(const GameObject* o, std::set<std::string>& ids) {
    for (const auto& c : o->components()) {
        if (auto* img = dynamic_cast<const Image*>(c.get()); img && !img->sprite.empty()) ids.insert(img->sprite);
        if (auto* cell = dynamic_cast<const vrb::Keno::Cell*>(c.get()))
            for (const auto* s :
                 {&cell->unSelectSprite, &cell->selectedSprite, &cell->correctSprite, &cell->starSprite})
                if (!s->empty()) ids.insert(*s);
    }
    for (const auto& ch : o->children()) CollectSprites(ch.get(), ids);
}

// Missing art would still show as a plain tile; this names the ids that need a drawing.
TEST_F(RenderTest, EverySpriteOfTheGameScreensHasArt) {
    Canvas canvas(64, 64);
    for (const char* scene : {"GamePlay", "GamePlay_ipad"}) {
        Load(scene);
        std::set<std::string> ids;
        CollectSprites(Engine::SceneRoot(), ids);
        GamePlay* g = gp();
        ASSERT_NE(g, nullptr);
        for (const auto* s :
             {&g->userNumberBallSprite, &g->autoEnabledSprite, &g->holdForAutoSprite, &g->redBallHistory})
            if (!s->empty()) ids.insert(*s);
        // Pop-ups made from templates: build each once to see what it shows.
        std::vector<Prefab> prefabs(g->winPopUp.begin(), g->winPopUp.end());
        prefabs.insert(prefabs.end(),
                       {g->ball, g->levelUpPopUp, g->speedAndAutoTutorial, g->historyItemPrefab, g->ballHistoryPrefab});
        for (const Prefab& p : prefabs) {
            if (!p) continue;
            GameObject* made = GameObject::Instantiate(p, g->canvas);
            CollectSprites(made, ids);
            GameObject::Destroy(made);
        }
        Engine::FlushEndOfFrame();
        std::vector<std::string> missing;
        for (const auto& id : ids)
            if (!canvas.scene().HasSprite(id)) missing.push_back(id);
        EXPECT_TRUE(missing.empty()) << scene << " shows sprites without art: " << ::testing::PrintToString(missing);
    }
}

}  // namespace
