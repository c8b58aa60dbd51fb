// The tournament screens drawn by the window's renderer (SDL's software renderer into memory):
// the lobby with the demo tournaments and their downloaded icons, a tournament game in play and
// a leaderboard. With KENO_TOURNAMENT_SHOTS set to a folder the pictures are kept there
// (docs/tournament-*.png are made that way, see docs/tournaments.md).
#include <SDL.h>
#include <SDL_ttf.h>

#include <cstdlib>
#include <ctime>
#include <set>

#include "TournamentFixture.h"
#include "engine/Engine.h"
#include "engine/Time.h"
#include "scenes/Scenes.h"
#include "sdl/Renderer.h"
#include "server/admin/Cli.h"
#include "server/tournament/TournamentService.h"
#include "web/WebService.h"

namespace {

struct Shot {
    const char* name;
    int width, height;
    enum class What { Lobby, Game, Leaderboard } what;
};

void PrintTo(const Shot& s, std::ostream* os) { *os << s.name; }

class TournamentRenderTest : public TournamentFixture, public ::testing::WithParamInterface<Shot> {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        setenv("SDL_RENDER_DRIVER", "software", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        TournamentFixture::SetUp();
        TTF_Init();
    }
};

TEST_P(TournamentRenderTest, FillsTheScreenAndIsDrawn) {
    const Shot s = GetParam();
    Screen::width = s.width;
    Screen::height = s.height;
    const auto seeded = keno::admin::SeedDemoTournaments(server->Service(), (dir / "server" / "icons").string(),
                                                         static_cast<int64_t>(std::time(nullptr)));
    ASSERT_FALSE(seeded.empty());
    const int64_t freeRoll = seeded.front().first;
    // Other players in the free roll, so its standings have rows.
    WebService web(server->BaseUrl());
    const std::pair<const char*, float> others[] = {{"Mia", 42000}, {"Kofi", 15000}, {"Zoë", 6000}};
    for (auto [name, win] : others) {
        const std::string uid = std::string("uid-") + name;
        web.RegisterUser(uid, name, "", 0);
        Settle();
        web.EnterTournament(uid, std::to_string(freeRoll));
        Settle();
        web.SetResult(uid, std::to_string(freeRoll), win, 3);
        Settle();
    }
    OpenLobby();
    if (s.what != Shot::What::Lobby) {
        Enter(freeRoll);
        ASSERT_EQ(Engine::ActiveSceneName(), GameSceneFor(s.width, s.height, true));
        Run(1.2);
        TapCells({7, 19, 23, 34, 42, 61});
        PlayTurn();
        ASSERT_TRUE(Tap("Canvas/Controls/Start"));
        Run(4);  // mid-draw
        if (s.what == Shot::What::Leaderboard) {
            Run(8);
            ASSERT_TRUE(Tap("Canvas/Leaderboard"));
            Run(1);
        }
    }
    Run(0.5);

    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, s.width, s.height, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
    {
        sdl::SceneRenderer scene(renderer, sdl::FindAssets());
        scene.Render();
        std::set<uint32_t> colours;
        for (int y = 0; y < s.height; y += 7)
            for (int x = 0; x < s.width; x += 7)
                colours.insert(static_cast<const uint32_t*>(surface->pixels)[y * surface->pitch / 4 + x] & 0xFFFFFF);
        EXPECT_GT(colours.size(), 200u) << "drawn, not one fill";
        if (const char* shots = std::getenv("KENO_TOURNAMENT_SHOTS")) {
            const std::string file = std::string(shots) + "/tournament-" + s.name + ".png";
            std::string error;
            EXPECT_TRUE(sdl::SaveRendererPng(renderer, file, &error)) << error;
        }
    }
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
}

INSTANTIATE_TEST_SUITE_P(Screens, TournamentRenderTest,
                         ::testing::Values(Shot{"lobby-phone", 1080, 1920, Shot::What::Lobby},
                                           Shot{"lobby-tablet", 2048, 1536, Shot::What::Lobby},
                                           Shot{"game-phone", 1080, 1920, Shot::What::Game},
                                           Shot{"game-tablet", 2048, 1536, Shot::What::Game},
                                           Shot{"leaderboard-phone", 1080, 1920, Shot::What::Leaderboard}),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             for (auto& c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });

}  // namespace
