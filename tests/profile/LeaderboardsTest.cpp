// The six leaderboards: the scores made of the store's figures, when they are reported, and
// the reports of a few games reaching a real keno-server (in this process, on a loopback port)
// and its top lists on the leaderboard screen.
#include <cmath>
#include <limits>
#include <optional>

#include "GameFixture.h"
#include "LoopbackServer.h"
#include "hosted/Backend.h"
#include "clients/ServiceClients.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/MainThreadQueue.h"
#include "engine/Numbers.h"
#include "engine/Prefs.h"
#include "net/Http.h"
#include "player/Leaderboards.h"
#include "scenes/Scenes.h"
#include "server/KenoServer.h"
#include "sdk/GameServices.h"
#include "sdk/Social.h"

// Follows the figures from the store to the leaderboards in two stages. The first tests read what
// GameServices recorded in this process, and the last one lets GameServices talk to a running
// server and reads the boards back by name. In both, Leaderboards::Score turns a figure into the
// whole number that is sent, and UpdateLeaderboards or a record balance sends the batch, which
// needs a finished sign-in. The server fixture's clients are installed after the server starts,
// and their traffic is ended before it stops.
void RegisterLeaderboardScreen();

namespace {

using Scores = std::vector<std::pair<std::string, int64_t>>;

// The recorded list keeps growing until ResetForTests, so its size counts what was sent since
// SetUp, and comparing the pairs checks their order too.
Scores Reported() {
    Scores out;
    for (const auto& s : GameServices::ReportedScores()) out.emplace_back(s.leaderboard, s.score);
    return out;
}

TEST(LeaderboardScores, AreWholeNonNegativeAndNeverMadeOfANonNumber) {
    const double inf = std::numeric_limits<double>::infinity();
    // Fractions are cut, not rounded, and negatives become 0. The literal 9007199254740993 is 2^53
    // + 1, which a double cannot hold, so it is already one lower when Score sees it. 1e30 is
    // beyond int64_t and is held at its maximum. An infinity gives no score, and that goes for
    // -inf too, although it is below zero.
    const std::pair<double, std::optional<int64_t>> cases[] = {
        {0, 0},
        {1500000, 1500000},
        {1500000.99, 1500000},
        {-3.5, 0},
        {9007199254740993.0, 9007199254740992},
        {1e30, std::numeric_limits<int64_t>::max()},
        {std::nan(""), std::nullopt},
        {inf, std::nullopt},
        {-inf, std::nullopt},
    };
    for (auto [value, score] : cases) EXPECT_EQ(Leaderboards::Score(value), score) << value;
}

class LeaderboardsTest : public GameFixture {
protected:
    void SetUp() override {
        GameFixture::SetUp();
        GameServices::ResetForTests();
        // A scene with only the long-lived objects: no screen reports on sign-in or pays credits.
        Engine::RegisterScene("Services", [](GameObject& root) { SceneParts::Services(root); });
    }
    void SignInToGameServices() {
        GameServices::Initialize();
        Advance(0.1);
        ASSERT_TRUE(GameServices::IsInitialized());
    }
};

TEST_F(LeaderboardsTest, TheSixFiguresAreReportedInOrderOnlyOnceSignedIn) {
    // Written before the scene loads so that the long-lived objects start from them.
    PlayerPrefs::SetFloat("WIN_COINS", 50000.75f);
    PlayerPrefs::SetString("coin", "123456.9");
    PlayerPrefs::SetFloat("BigWin", 1500000);
    PlayerPrefs::SetFloat("BigLoss", 2000);
    PlayerPrefs::SetInt("GameWinInRow", 4);
    PlayerPrefs::SetInt("totalGamesPlayed", 37);
    Load("Services");
    gc()->UpdateLeaderboards();
    EXPECT_TRUE(Reported().empty()) << "not signed in: skipped, not queued";

    SignInToGameServices();
    gc()->UpdateLeaderboards();
    // Exactly six entries also show that signing in sent nothing by itself in this scene.
    EXPECT_EQ(Reported(), (Scores{{"Most Keno Credits Wins", 50000},
                                  {"Credits Total", 123456},
                                  {"Biggest Win", 1500000},
                                  {"Biggest Loss", 2000},
                                  {"Games Won in Row", 4},
                                  {"Games Played", 37}}));
}

TEST_F(LeaderboardsTest, ANewRecordBalanceReportsAndALossDoesNot) {
    Load("Services");
    SignInToGameServices();
    gc()->UpdateCoin(5000);  // 25,000: above every earlier balance
    EXPECT_EQ(Reported().size(), 6u);
    EXPECT_EQ(Reported()[0], (std::pair<std::string, int64_t>{"Most Keno Credits Wins", 25000}));
    // 24,000 now, below the record of 25,000.
    gc()->UpdateCoin(-1000);
    EXPECT_EQ(Reported().size(), 6u) << "a lower balance reports nothing";
}

TEST_F(LeaderboardsTest, AFigureThatIsNotANumberIsLeftOutAndTheRestGoOut) {
    Load("Services");
    SignInToGameServices();
    // Set in the field directly, past UpdateCoin, so that no report of its own comes first.
    gc()->coins = std::nan("");
    Log::Clear();
    gc()->UpdateLeaderboards();
    const Scores sent = Reported();
    EXPECT_EQ(sent.size(), 5u);
    for (const auto& [board, score] : sent) EXPECT_NE(board, "Credits Total");
    EXPECT_TRUE(Log::Contains("Leaderboard Credits Total: the figure is not a number, not reported"));
}

// ---- against keno-server -----------------------------------------------------------------

bool AllRepliesHandled() { return HttpClient::RequestsInFlight() == 0 && MainThreadQueue::Pending() == 0; }

class LeaderboardServerTest : public GameFixture {
protected:
    void SetUp() override {
        GameFixture::SetUp();
        server_dir_ = dir / "server";
        std::filesystem::create_directories(server_dir_ / "icons");
        keno::ServerConfig config;
        config.db = (server_dir_ / "keno.db").string();
        // Port 0 lets the system choose a free one, so the address is asked of the server after
        // Start.
        config.port = 0;
        config.iconsDir = (server_dir_ / "icons").string();
        config.accessLog = "";
        config.threads = 8;
        server_ = std::make_unique<keno::KenoServer>(config);
        server_->Start();
        std::filesystem::create_directories(dir / "device");
        ServiceClients::InstallAll({server_->BackendUrl(), dir / "device"});
        GameServices::ResetForTests();
        RegisterLeaderboardScreen();
    }
    void TearDown() override {
        Engine::Reset();  // the screen's live listeners end with it
        // Replies still under way are let in before the backend they belong to is replaced.
        StepUntil([] { return HttpClient::InFlight() == 0; });
        Backend::ResetToLocal();
        SocialSignIn::ResetStandIn();
        GameServices::InstallProvider(nullptr);
        GameServices::ResetForTests();
        GameServices::openLeaderboardScreen = nullptr;
        // A few frames for work the steps above may have queued, while the server still runs.
        for (int i = 0; i < 5; ++i) Engine::Step(1.0 / 60);
        HttpClient::CloseIdleConnections();
        // Stopped before the fixture's own clean-up, as its database lies under the fixture's dir.
        server_->Stop();
        GameFixture::TearDown();
    }
    std::filesystem::path server_dir_;
    std::unique_ptr<keno::KenoServer> server_;
};

TEST_F(LeaderboardServerTest, AFewGamesReachTheSixLeaderboardsAndTheScreenListsThemUnderThePlayersName) {
    std::optional<AuthResult> signedIn;
    Backend::Auth().SignInAnonymously([&](AuthResult r) { signedIn = r; });
    ASSERT_TRUE(StepUntil([&] { return signedIn.has_value(); }));
    ASSERT_EQ(signedIn->status, AuthResult::Status::Ok) << signedIn->error;

    OpenGame();
    gc()->PlayerName = "Lucky Lou";
    GameServices::Initialize();  // the game screen reports the six once signed in
    ASSERT_TRUE(StepUntil([] { return GameServices::IsInitialized(); }));
    for (int game = 0; game < 3; ++game) {
        TapCells({3, 14, 27, 45, 58, 77});
        ASSERT_TRUE(Tap("Canvas/Controls/Start"));
        Advance(12);
        // The picks are cleared between games, so that the same six cells can be marked afresh.
        if (game < 2) {
            // The draws are the server's, so a win (and its pop-up over the controls) may come
            // in any game; the pop-up closes by itself.
            ASSERT_TRUE(StepUntil([&] { return Reachable("Canvas/Controls/Erase"); }));
            ASSERT_TRUE(Tap("Canvas/Controls/Erase"));
        }
    }
    // The count starts at 1, so three games make 4.
    EXPECT_EQ(gc()->GetTotalGamesPlayed(), 4) << "three games settled";
    // Large enough to make a record whatever the three draws paid or cost.
    gc()->UpdateCoin(5000000);  // a record balance reports the figures of now
    ASSERT_TRUE(StepUntil(AllRepliesHandled));

    // Taken once the last report has been handled, so these are the figures the server was sent.
    const auto values = Leaderboards::Values(*gc());
    for (size_t i = 0; i < Leaderboards::Names().size(); ++i) {
        const std::string board = Leaderboards::Names()[i];
        SCOPED_TRACE(board);
        // Declared inside the loop, or the wait below would end at once on the previous board's
        // page.
        std::optional<LeaderboardPage> page;
        GameServices::FetchLeaderboard(board, 10, [&](LeaderboardPage p) { page = p; });
        ASSERT_TRUE(StepUntil([&] { return page.has_value(); }));
        ASSERT_TRUE(page->ok) << page->error;
        ASSERT_TRUE(page->own.has_value());
        EXPECT_EQ(page->own->score, static_cast<double>(*Leaderboards::Score(values[i])));
        EXPECT_EQ(page->own->displayName, "Lucky Lou");
    }
    EXPECT_EQ(values[5], 4) << "games played";
    EXPECT_EQ(values[1], gc()->coins);

    GameServices::ShowLeaderboard();
    Engine::Step(1.0 / 60);
    GameObject* screen = Obj("Canvas/LeaderboardScreen");
    ASSERT_NE(screen, nullptr);
    // Reads the panel's state anew on each call; the component is found by its type name.
    auto fields = [&] {
        nlohmann::json out;
        for (auto& c : screen->components())
            if (c->TypeName() == "LeaderboardPanel") c->Inspect(out);
        return out;
    };
    ASSERT_TRUE(StepUntil([&] { return fields()["loading"] == false; }));
    // One player is on the board, so the sole row has rank 1 and repeats in the player's own line.
    const std::string top = "1.  Lucky Lou   " + Numbers::ToText(*Leaderboards::Score(values[0]));
    EXPECT_EQ(fields()["board"], "Most Keno Credits Wins");
    EXPECT_EQ(fields()["rows"], nlohmann::json::array({top}));
    EXPECT_EQ(fields()["own"], "You: " + top);
    // The screen steps through all six in their order.
    std::vector<std::string> seen;
    for (int i = 0; i < 6; ++i) {
        // Noted before the press, so the list starts with the board the screen opened on; where
        // the sixth press leads is not checked.
        seen.push_back(fields()["board"]);
        screen->Child("Next")->GetComponent<Button>()->onClick();
        ASSERT_TRUE(StepUntil([&] { return fields()["loading"] == false; }));
    }
    EXPECT_EQ(seen, (std::vector<std::string>(Leaderboards::Names().begin(), Leaderboards::Names().end())));
}

}  // namespace
