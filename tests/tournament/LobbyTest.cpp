// The lobby on the main menu against a real keno-server: the rows and their positions, the
// rules on the first opening, and entering with and without a fee.
#include <ctime>
#include <filesystem>
#include <fstream>

#include "TournamentFixture.h"
#include "engine/Clock.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Prefs.h"
#include "server/admin/Cli.h"
#include "server/tournament/TournamentService.h"
#include "tournament/ListPager.h"
#include "tournament/TournamentController.h"
#include "web/WebService.h"

namespace {

class LobbyTest : public TournamentFixture {};

// The three tournaments differ in what a row shows: a free one, one with limited places and one
// with a single prize. FirstTimeTourOpen must stay 0 while the rules are up and turn 1 on closing
// them; the second opening then goes straight to the list.
TEST_F(LobbyTest, ListsTheRunningTournamentsWithRulesOnTheFirstOpeningOnly) {
    const int64_t free = CreateTournament("Daily Free Roll", 0, 0, 10);
    const int64_t fee = CreateTournament("High Roller", 5000, 50, 5);
    const int64_t duo = CreateTournament("Solo Sprint", 2500, 0, 1, 1);
    Load("MainMenu");
    Run(0.5);
    ASSERT_TRUE(Tap("Canvas/Tournaments"));
    Run(1.2);
    // The rules come first, the list and its header hidden behind them.
    ASSERT_TRUE(Active(LobbyPath() + "/Rules"));
    EXPECT_FALSE(Active(LobbyPath() + "/Image/Tournaments/Header"));
    EXPECT_FALSE(Active(LobbyPath() + "/Image/Tournaments/List"));
    EXPECT_EQ(PlayerPrefs::GetInt("FirstTimeTourOpen", 0), 0) << "set only once the rules are closed";
    ASSERT_TRUE(Tap(LobbyPath() + "/Rules/Image/Close"));
    Run(0.5);
    EXPECT_EQ(PlayerPrefs::GetInt("FirstTimeTourOpen", 0), 1);
    EXPECT_TRUE(Active(LobbyPath() + "/Image/Tournaments/List"));

    struct Row {
        int64_t id;
        const char *cost, *entry, *rounds, *spots, *remain;
        bool second, third;
    };
    // A cost of 5000 is shortened to 5K and 2500 to 2.5K, while 0 reads FREE. A place limit of 0
    // reads UNLIMITED over SPOTS; a limit of 50 with nobody entered reads 50 SPOTS and 50 Remain.
    // The last tournament has one prize place, so its second and third prizes are hidden.
    const Row rows[] = {
        {free, "FREE", "ENTRY", "10 Rounds", "UNLIMITED", "SPOTS", true, true},
        {fee, "5K", "ENTRY", "5 Rounds", "50 SPOTS", "50 Remain", true, true},
        {duo, "2.5K", "ENTRY", "1 Rounds", "UNLIMITED", "SPOTS", false, false},
    };
    for (const Row& r : rows) {
        const std::string path = RowPath(r.id);
        ASSERT_FALSE(path.empty()) << r.id;
        EXPECT_EQ(TextAt(path + "/Button/Cost"), r.cost);
        EXPECT_EQ(TextAt(path + "/Button/Entry"), r.entry);
        EXPECT_EQ(TextAt(path + "/Rounds"), r.rounds);
        EXPECT_EQ(TextAt(path + "/Spots"), r.spots);
        EXPECT_EQ(TextAt(path + "/Remain"), r.remain);
        EXPECT_EQ(Active(path + "/Prize2"), r.second);
        EXPECT_EQ(Active(path + "/Prize3"), r.third);
        // Seconds are dropped, so this holds while the time left is at least 59 minutes and under
        // 60.
        EXPECT_EQ(TextAt(path + "/Timer"), "0days 00hrs 59mins");
    }
    EXPECT_EQ(TextAt(RowPath(free) + "/Name"), "Daily Free Roll");
    // The pool is written out in full but the prize is shortened: the first prize here is half of
    // 25000, shown as 12.5K.
    EXPECT_EQ(TextAt(RowPath(free) + "/Pool"), "25000");
    EXPECT_EQ(TextAt(RowPath(free) + "/Prize1"), "12.5K");

    // Closed and opened again: no rules this time, a fresh list.
    ASSERT_TRUE(Tap(LobbyPath() + "/Image/Close"));
    Run(0.5);
    EXPECT_FALSE(Active(LobbyPath()));
    ASSERT_TRUE(Tap("Canvas/Tournaments"));
    Run(1.2);
    EXPECT_FALSE(Active(LobbyPath() + "/Rules"));
    EXPECT_FALSE(RowPath(fee).empty());
}

TEST_F(LobbyTest, IconsAreDownloadedOnceAndKeptInTheDataFolderWhenTheyArePictures) {
    const auto seeded = keno::admin::SeedDemoTournaments(server->Service(), (dir / "server" / "icons").string(),
                                                         static_cast<int64_t>(std::time(nullptr)));
    // An assertion that ends the test, because seeded[0] is read below.
    ASSERT_EQ(seeded.size(), 3u);
    // An icon file that is not a picture.
    {
        std::ofstream bad(dir / "server" / "icons" / "broken.png");
        bad << "<html>not found</html>";
    }
    keno::store::TournamentRow t;
    // It started a minute ago and ends in 50 minutes, so it is running when the lobby opens.
    t.title = "Broken Icon Cup";
    t.startTime = std::time(nullptr) - 60;
    t.endTime = std::time(nullptr) + 3000;
    t.image = "broken.png";
    const int64_t broken = server->Service().Create(t);
    OpenLobby();
    const auto kept = dir / "tournament-icons" / "free_roll.png";
    ASSERT_TRUE(std::filesystem::is_regular_file(kept));
    // Looks the row up by id on each call, so it also works after the lobby has been opened again.
    // The row must be in the list.
    auto sprite = [&](int64_t id) { return Obj(RowPath(id) + "/Icon")->GetComponent<Image>()->sprite; };
    EXPECT_EQ(sprite(seeded[0].first), "file:" + kept.string());
    EXPECT_EQ(sprite(broken), "icon_tournament") << "the row keeps its own icon";
    EXPECT_FALSE(std::filesystem::exists(dir / "tournament-icons" / "broken.png"));

    // Later visits show the kept picture without asking the service for it.
    std::filesystem::remove(dir / "server" / "icons" / "free_roll.png");
    OpenLobby();
    EXPECT_EQ(sprite(seeded[0].first), "file:" + kept.string());
}

TEST_F(LobbyTest, ALongListIsPagedFromItsTopRowToItsLast) {
    for (int i = 1; i <= 9; ++i) CreateTournament("Cup " + std::to_string(i), 0, 0, 3, 3, 3000 + i);
    OpenLobby();
    const std::string list = LobbyPath() + "/Image/Tournaments/List";
    const std::string up = LobbyPath() + "/Image/Tournaments/PageUp",
                      down = LobbyPath() + "/Image/Tournaments/PageDown";
    Run(0.1);
    ASSERT_TRUE(Active(down)) << "nine rows do not fit";
    auto* pager = Obj(list)->GetComponent<ListPager>();
    EXPECT_EQ(pager->Offset(), 0) << "the first row at the top";
    EXPECT_FALSE(Obj(up)->GetComponent<Button>()->interactable);
    // Five presses are meant to be more than enough to reach the end. The result of Tap is not
    // checked, since the button may be disabled before the last press.
    for (int i = 0; i < 5; ++i) {
        Tap(down);
        Run(0.1);
    }
    const float last = pager->Offset();
    EXPECT_GT(last, 0);
    EXPECT_FALSE(Obj(down)->GetComponent<Button>()->interactable) << "stops at the last row";
    // The last row's bottom is at the view's bottom.
    const Rect view = Obj(list)->WorldRect(), content = Obj(list + "/Content")->WorldRect();
    // Both bottoms are y + h, compared with one unit of slack for rounding.
    EXPECT_NEAR(content.y + content.h, view.y + view.h, 1.0f);
    ASSERT_TRUE(Tap(up));
    Run(0.1);
    EXPECT_LT(pager->Offset(), last);
}

TEST_F(LobbyTest, AnEndedTournamentLeavesTheListAtTheNextTick) {
    // 90 seconds are one whole minute once the seconds are dropped, hence the 01mins below.
    const int64_t soon = CreateTournament("Last Call", 0, 0, 3, 3, 90);
    OpenLobby();
    ASSERT_FALSE(RowPath(soon).empty());
    EXPECT_EQ(TextAt(RowPath(soon) + "/Timer"), "0days 00hrs 01mins");
    // The clock is moved one second past the end instead of waiting for it. Run then gives the
    // lobby a little over a second to reach its next tick.
    Clock::Set(Clock::Now() + std::chrono::seconds(91));
    Run(1.1);
    EXPECT_TRUE(RowPath(soon).empty());
}

// Each case goes the whole way from the row through the confirmation to the reply, and then
// compares the coins in memory and in the preferences with a running total. A fee taken too early
// or twice would show in that case and in those after it.
TEST_F(LobbyTest, TheFeeIsTakenOnceAndOnlyWhenTheServiceAcceptsTheEntry) {
    const int64_t free = CreateTournament("Free Roll");
    const int64_t paid = CreateTournament("High Roller", 5000, 50);
    const int64_t full = CreateTournament("Tiny Table", 1000, 1);
    const int64_t ending = CreateTournament("Ending Cup", 1000);
    const int64_t dear = CreateTournament("Whale Cup", 50000);
    // Someone else takes the only place of the small table.
    {
        // Bob must be registered before he enters. Settle comes before Value is read, so that the
        // reply is there.
        auto reg = WebService(server->BaseUrl()).RegisterUser("uid-bob", "Bob", "", 0);
        Settle();
        auto entry = WebService(server->BaseUrl()).EnterTournament("uid-bob", std::to_string(full));
        Settle();
        ASSERT_EQ(entry.Value().status, ReplyStatus::Success) << entry.Value().body;
    }
    const double start = gc()->coins;

    struct Case {
        int64_t id;
        // What the player must lose, not the fee asked: the two refused tournaments ask 1000 but
        // cost 0 here.
        double cost;
        const char* refusal;  // nullptr: accepted
    };
    const Case cases[] = {
        {free, 0, nullptr},
        {paid, 5000, nullptr},
        {full, 0, "This tournament is full"},
        {ending, 0, "This tournament has ended"},
    };
    double expected = start;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        OpenLobby();
        // Closed only after the lobby has loaded, so the row is still there to tap while the
        // service already refuses the entry.
        if (c.id == ending) {
            ASSERT_FALSE(server->Service().CloseNow(ending).has_value());
        }
        ASSERT_FALSE(RowPath(c.id).empty());
        ASSERT_TRUE(Tap(RowPath(c.id) + "/Button"));
        Run(1.2);
        ASSERT_TRUE(Active(LobbyPath() + "/AreYouSure"));
        // The button names the fee asked, which for the two refused cases is 1000 and not the 0 in
        // the table.
        EXPECT_EQ(TextAt(LobbyPath() + "/AreYouSure/Image/Yes"),
                  "Enter: " + GameController::FormatN0(c.id == full || c.id == ending ? 1000 : c.cost));
        ASSERT_TRUE(Tap(LobbyPath() + "/AreYouSure/Image/Yes"));
        Run(0.5);
        expected -= c.cost;
        EXPECT_EQ(gc()->coins, expected);
        EXPECT_DOUBLE_EQ(std::stod(PlayerPrefs::GetString("coin", "0")), expected) << "the fee is stored too";
        if (c.refusal) {
            EXPECT_EQ(Engine::ActiveSceneName(), "MainMenu");
            EXPECT_TRUE(Active("Canvas/ErrorPopup")) << "the main menu's error pop-up";
            EXPECT_EQ(TextAt("Canvas/ErrorPopup/Image/Message"), std::string("\"") + c.refusal + "\"");
            // Removed so that the next refusal has to bring up a pop-up of its own.
            GameObject::Destroy(Obj("Canvas/ErrorPopup"));
            EXPECT_FALSE(Active(LobbyPath() + "/Layover")) << "the lobby is given back after a refusal";
        } else {
            EXPECT_EQ(Engine::ActiveSceneName(), "TournamentGamePlay");
            EXPECT_TRUE(gc()->isTournamentRunning);
            EXPECT_EQ(TournamentController::Instance->tournamentId, std::to_string(c.id));
            // Neither accepted tournament was given a number of rounds, so 3 is the default of
            // CreateTournament.
            EXPECT_EQ(TournamentController::Instance->tournamentTurns, 3);
        }
    }

    // Credits below the fee: the credits panel, and nothing is sent.
    OpenLobby();
    // The player has start - 5000 left by now, which must be below the fee of 50000 for this part
    // to hold.
    ASSERT_TRUE(Tap(RowPath(dear) + "/Button"));
    Run(1.2);
    EXPECT_FALSE(Active(LobbyPath() + "/AreYouSure"));
    EXPECT_TRUE(Active("Canvas/Store")) << "the main menu's credits panel";
    EXPECT_EQ(gc()->coins, expected);
    // Asks the service itself, because the unchanged coins alone would not show that no entry was
    // sent.
    auto lobby = WebService(server->BaseUrl()).GetTournaments(playerId, 1);
    Settle();
    for (const auto& p : lobby.Value().progress) EXPECT_NE(p.tournament, dear);
}

TEST_F(LobbyTest, AReEntryOutsideThePrizePlacesTakesTheFeeAgain) {
    // A fee of 2000, no place limit, one round, one prize place and one re-entry. Bob's 50000
    // below takes the only prize place, so the player's 0 comes second and may enter again.
    const int64_t id = CreateTournament("Second Chance", 2000, 0, 1, 1, 3570, 1);
    WebService web(server->BaseUrl());
    web.RegisterUser("uid-bob", "Bob", "", 0);
    Settle();
    web.EnterTournament("uid-bob", std::to_string(id));
    Settle();
    web.SetResult("uid-bob", std::to_string(id), 50000, 1);
    Settle();
    const double start = gc()->coins;
    OpenLobby();
    Enter(id);
    Run(1.2);
    ASSERT_EQ(Engine::ActiveSceneName(), "TournamentGamePlay");
    // A game without a win: second behind Bob, outside the one prize place.
    auto lost = web.SetResult(playerId, std::to_string(id), 0, 1);
    Settle();
    ASSERT_EQ(lost.Value().status, ReplyStatus::Success) << lost.Value().body;
    Key("escape");
    Run(1.2);
    ASSERT_TRUE(Active(LobbyPath()));
    EXPECT_EQ(TextAt(RowPath(id) + "/Button/Cost"), "2K");
    // The rank stands where a row not yet entered says ENTRY, and the cost above it is still the
    // fee, as the re-entry is open.
    EXPECT_EQ(TextAt(RowPath(id) + "/Button/Entry"), "RANK 2");
    ASSERT_TRUE(Tap(RowPath(id) + "/Button"));
    Run(1.2);
    ASSERT_TRUE(Tap(LobbyPath() + "/AreYouSure/Image/Yes"));
    Run(1.2);
    ASSERT_EQ(Engine::ActiveSceneName(), "TournamentGamePlay");
    // 2000 for the first entry and 2000 for the re-entry, the second taken once Yes is tapped.
    EXPECT_EQ(gc()->coins, start - 4000) << "the fee of the entry and of the accepted re-entry";
    EXPECT_EQ(TextAt("Canvas/Turns/Amount"), "1/1") << "a new stay";
    EXPECT_EQ(TextAt("Canvas/Cash/Amount"), "0");

    // No re-entry is left: the row is closed and opens the standings.
    auto again = web.SetResult(playerId, std::to_string(id), 0, 1);
    Settle();
    Key("escape");
    Run(1.2);
    // The rank has moved to the place of the cost and the line below it is hidden, as there is
    // nothing left to buy.
    EXPECT_EQ(TextAt(RowPath(id) + "/Button/Cost"), "RANK 2");
    EXPECT_FALSE(Active(RowPath(id) + "/Button/Entry"));
    ASSERT_TRUE(Tap(RowPath(id) + "/Button"));
    Run(1.0);
    EXPECT_TRUE(Active("Canvas/TournamentLeaderboard"));
    // Opening the standings costs nothing, so the total is that of the two entries.
    EXPECT_EQ(gc()->coins, start - 4000);
}

}  // namespace
