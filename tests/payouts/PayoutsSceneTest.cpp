// The paytable panel, settlement, the jackpot feed, auto-mode continuation, the hot/cold tab,
// the enlarged view and the history panel, on the real game screen.
#include <cmath>

#include "PayoutsTestSupport.h"
#include "hosted/Backend.h"
#include "bonus/Jackpot.h"
#include "engine/Prefs.h"
#include "game/PayoutPopUp.h"
#include "game/TournamentGameSeam.h"

namespace {

class PaytableRows : public PayoutsFixture, public ::testing::WithParamInterface<const char*> {};

TEST_P(PaytableRows, FourSpotsAtTheDefaultBetShowWhatEachPayingHitCountPays) {
    OpenGame(GetParam());
    Spots(3);
    EXPECT_TRUE(rows().empty()) << "fewer than 4 spots: an empty paytable";
    EXPECT_FALSE(payouts()->currentpayout.has_value());
    ASSERT_TRUE(Tap(CellPath(4)));
    auto r = rows();
    ASSERT_EQ(r.size(), 4u);
    const char* amounts[] = {" - ", "5K", "20K", "50K"};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(Label(r[k], "Hit"), std::to_string(k + 1));
        EXPECT_EQ(Label(r[k], "Multiplier"), amounts[k]) << k + 1 << " hits";
        EXPECT_FALSE(On(r[k], "Highlight"));
        EXPECT_FALSE(On(r[k], "Jackpot"));
    }
    EXPECT_FALSE(r[0]->activeSelf()) << "the non-paying 1-hit row is hidden";
    EXPECT_TRUE(r[1]->activeSelf() && r[2]->activeSelf() && r[3]->activeSelf());
    EXPECT_TRUE(On(r[1], "Double") && On(r[2], "Double")) << "2 and 3 hits keep the marker";
    EXPECT_FALSE(On(r[3], "Double")) << "4 hits lose it";
}

INSTANTIATE_TEST_SUITE_P(BothLayouts, PaytableRows, ::testing::Values("GamePlay", "GamePlay_ipad"));

TEST_F(PayoutsFixture, TenSpotsPutAHiddenZeroHitsRowFirstAndFollowTheStoredBet) {
    PlayerPrefs::SetString("CurrentBetAmount", "1000");
    OpenGame();
    Spots(10);
    auto r = rows();
    ASSERT_EQ(r.size(), 11u);
    EXPECT_EQ(Label(r[0], "Hit"), "0");
    EXPECT_EQ(Label(r[0], "Multiplier"), " - ");
    EXPECT_FALSE(r[0]->activeSelf());
    // Row p stands for p hits: 1 to 3 hits pay nothing, 4 hits pay 1x.
    for (int p = 1; p <= 3; ++p) EXPECT_FALSE(r[p]->activeSelf()) << p;
    EXPECT_EQ(Label(r[4], "Multiplier"), "1K");
    EXPECT_EQ(Label(r[8], "Multiplier"), "40K");
    EXPECT_EQ(Label(r[9], "Multiplier"), "600K");
    EXPECT_EQ(Label(r[10], "Multiplier"), "1.5M");
    EXPECT_FALSE(On(r[8], "Double")) << "8 hits lose the marker";
    EXPECT_FALSE(On(r[8], "Jackpot"));
    for (int p : {9, 10}) {
        EXPECT_TRUE(On(r[p], "Jackpot")) << p << " hits show the jackpot marker";
        EXPECT_TRUE(On(r[p], "Double")) << p << " hits keep the double marker";
    }

    // A stored bet that cannot be read falls back to the game's bet.
    PlayerPrefs::SetString("CurrentBetAmount", "-3");
    gp()->currentBetAmount = 2000;
    gp()->updatePayouts();
    EXPECT_EQ(Label(rows()[10], "Multiplier"), "3M");
}

TEST_F(PayoutsFixture, TheDrawHighlightsTheRowOfTheHitsSoFarAndTenSpotsWithoutHitsHighlightRowZero) {
    OpenGame();
    const std::vector<int> drawn = DrawFor(77);
    // Ten spots none of which is drawn, with the same draw again.
    SetSpots(NotIn(drawn, 10));
    const double before = gc()->coins;
    Random::Seed(77);
    PlayOneGame();
    ASSERT_EQ(gp()->ballNumbers, drawn);
    EXPECT_EQ(gp()->totalHit, 0);
    auto r = rows();
    ASSERT_EQ(r.size(), 11u);
    for (size_t p = 0; p < r.size(); ++p) EXPECT_EQ(On(r[p], "Highlight"), p == 0) << p;
    EXPECT_EQ(gc()->coins, before - 5000) << "no hit of 10 is a loss";
    EXPECT_EQ(gp()->lastWinAmount, 0);
    EXPECT_EQ(WinPopUp(), nullptr);

    // Four spots, three of them drawn: the row for 3 hits (position 2) is lit.
    SetSpots({drawn[0], drawn[5], drawn[19], NotIn(drawn, 1)[0]});
    Random::Seed(77);
    PlayOneGame();
    EXPECT_EQ(gp()->totalHit, 3);
    r = rows();
    for (size_t p = 0; p < r.size(); ++p) EXPECT_EQ(On(r[p], "Highlight"), p == 2) << p;
    // The next start clears the highlight.
    Advance(5);
    gp()->ResetGame();
    for (GameObject* row : rows()) EXPECT_FALSE(On(row, "Highlight"));
}

// A game played from the Start button: the credits move twice, by the bet and by the
// paytable's win for the hits the draw actually made.
TEST_F(PayoutsFixture, APlayedGameEndsAtStartCreditsMinusTheBetPlusThePaytablesWin) {
    OpenGame();
    const std::vector<int> drawn = DrawFor(5);
    const std::vector<int> spots{drawn[1], drawn[3], drawn[8], drawn[12], NotIn(drawn, 2)[0], NotIn(drawn, 2)[1]};
    SetSpots(spots);
    const double start = gc()->coins;
    const int playedBefore = gc()->GetTotalGamesPlayed();
    Random::Seed(5);
    ASSERT_TRUE(Tap("Canvas/Controls/Start"));
    EXPECT_EQ(gc()->coins, start - 5000) << "the bet is taken at the start";
    Advance(3.6);
    EXPECT_EQ(gp()->totalHit, 4);
    EXPECT_EQ(gc()->coins, start - 5000 + 3 * 5000) << "4 of 6 pays 3x";
    EXPECT_EQ(gc()->GetTotalGamesPlayed(), playedBefore + 1);
    ASSERT_NE(WinPopUp(), nullptr);
    EXPECT_EQ(WinPopUp()->name, "WinPopUp_big");
    Advance(4.5);
    EXPECT_EQ(TextAt("Canvas/Win/Amount"), "15,000") << "the pop-up's close hands the win to the win display";
}

// Settlement by tier: the pop-up shown, the counter tier, the credits and the records.
TEST_F(PayoutsFixture, SettlementPaysByTierAndMovesTheCountersStreaksAndRecords) {
    OpenGame();
    struct Case {
        int spots, hits;
        const char* popUp;
        int* counter;
        double win;
    };
    GameController& g = *gc();
    const Case cases[] = {
        {4, 2, "WinPopUp_basic", &g.totalBasicWin, 5000},        {4, 4, "WinPopUp_big", &g.totalBigWin, 50000},
        {6, 5, "WinPopUp_huge", &g.totalHugeWin, 75000},         {9, 8, "WinPopUp_mega", &g.totalMegaWin, 500000},
        {8, 8, "WinPopUp_jackpot", &g.totaljackpotWin, 3500000},
    };
    int wins = g.GetTotalGameWin();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.hits) + " of " + std::to_string(c.spots));
        SetSpots({});
        Spots(c.spots);
        const double coins = g.coins;
        const int counter = *c.counter;
        GamePlay::winPayoutToUser(5000, c.hits);
        ASSERT_NE(WinPopUp(), nullptr);
        EXPECT_EQ(WinPopUp()->name, c.popUp);
        EXPECT_EQ(*c.counter, counter + 1);
        EXPECT_EQ(g.coins, coins + c.win);
        EXPECT_EQ(gp()->lastWinAmount, c.win);
        EXPECT_EQ(gp()->histories.back().WinAmount, c.win);
        EXPECT_EQ(g.GetTotalGameWin(), ++wins);
        Advance(5);  // the pop-up closes by itself
        ASSERT_EQ(WinPopUp(), nullptr);
    }
    EXPECT_EQ(g.GetCurrentWinStreak(), 5);
    EXPECT_EQ(g.GetGamesWinInRow(), 5);
    EXPECT_EQ(g.GetBiggestWin(), 3500000.0f);
    EXPECT_EQ(g.timeSinceJackpotWin, 0);
    EXPECT_EQ(g.timeSinceBasicWin, 4);

    // A smaller win leaves the record; a loss ends the streak and records the bet as the
    // biggest loss once it is the biggest.
    SetSpots({});
    Spots(4);
    GamePlay::winPayoutToUser(5000, 3);
    Advance(5);
    EXPECT_EQ(g.GetBiggestWin(), 3500000.0f);
    GamePlay::winPayoutToUser(5000, 1);
    EXPECT_EQ(g.GetCurrentWinStreak(), 0);
    EXPECT_EQ(g.GetGamesWinInRow(), 6);
    EXPECT_EQ(g.GetBiggestLoss(), 5000.0f);
    EXPECT_EQ(gp()->lastWinAmount, 0);
    EXPECT_EQ(gp()->histories.back().WinAmount, 0);
    EXPECT_EQ(g.timeSinceBigWin, 1) << "a loss moves every time-since counter";
    GamePlay::winPayoutToUser(2000, 0);
    EXPECT_EQ(g.GetBiggestLoss(), 5000.0f);
    // A new streak only passes the record once it is longer.
    GamePlay::winPayoutToUser(5000, 4);
    Advance(5);
    EXPECT_EQ(g.GetCurrentWinStreak(), 1);
    EXPECT_EQ(g.GetGamesWinInRow(), 6);
}

TEST_F(PayoutsFixture, ALossFeedsFivePercentToTheJackpotAndAJackpotWinPaysIt) {
    // The shared jackpot starts from its base, as a running service would hold it.
    Backend::Database().SetValue("jackpot/amount", 1000000);
    OpenGame();
    auto* jp = GameObject::FindObjectOfType<Jackpot>();
    ASSERT_NE(jp, nullptr);
    Spots(4);
    gc()->coins = 5e6;
    Advance(0.5);  // the jackpot display has settled on its amount
    const double before = jp->jackpotWinAmt;
    GamePlay::winPayoutToUser(1000000, 1);
    Advance(0.5);  // the feed may complete later than the settlement
    EXPECT_NEAR(jp->jackpotWinAmt - before, 1000000 * 0.05000000074505806, 1e-6) << "about 50,000";
    GamePlay::winPayoutToUser(5000, 4);  // a win feeds nothing
    Advance(0.5);
    EXPECT_NEAR(jp->jackpotWinAmt - before, 1000000 * 0.05000000074505806, 1e-6);
    Advance(5);

    // 9 of 10 at 1000 is a jackpot-tier win: the game's win plus the jackpot shown.
    SetSpots({});
    Spots(10);
    jp->jackpotWinAmt = 400050.5;
    const double coins = gc()->coins;
    GamePlay::winPayoutToUser(1000, 9);
    EXPECT_EQ(gc()->coins, coins + 600000 + 400050.5);
    ASSERT_NE(WinPopUp(), nullptr);
    EXPECT_EQ(WinPopUp()->name, "WinPopUp_jackpot");
    Advance(0.9);
    EXPECT_EQ(TextAt(WinPopUp()->Path() + "/Image/Amount"), "1,000,050.5");
    Advance(4);
    EXPECT_EQ(TextAt("Canvas/Win/Amount"), "1,000,050") << "the win display drops the fraction";
}

TEST_F(PayoutsFixture, ALossInAutoModeStartsTheNextGameAfterOnePointEightSeconds) {
    OpenGame();
    Spots(4);
    gp()->bAuto = true;
    const double coins = gc()->coins;
    GamePlay::winPayoutToUser(5000, 0);
    Advance(1.7);
    EXPECT_EQ(gp()->state, GameState::WAITING_FOR_START);
    Advance(0.2);
    EXPECT_EQ(gp()->state, GameState::BALLS_STARTED_FALLING) << "the next game is under way";
    EXPECT_EQ(gc()->coins, coins - 5000);
    Advance(4);

    // Auto mode switched off during the wait: no further game.
    GamePlay::winPayoutToUser(5000, 1);
    gp()->OnClickStopAutoModeButton();
    const double after = gc()->coins;
    Advance(3);
    EXPECT_EQ(gp()->state, GameState::WAITING_FOR_START);
    EXPECT_EQ(gc()->coins, after);
    // Outside auto mode a loss starts nothing either.
    GamePlay::winPayoutToUser(5000, 1);
    Advance(3);
    EXPECT_EQ(gp()->state, GameState::WAITING_FOR_START);
}

TEST_F(PayoutsFixture, HotAndColdListTheMostAndLeastDrawnNumbersWithTiesByNumber) {
    OpenGame();
    Spots(5);
    ASSERT_TRUE(Tap("Canvas/Payouts/HotColdText"));
    EXPECT_EQ(gp()->selectedIndex, 1);
    EXPECT_EQ(TextAt("Canvas/Payouts/HitsText"), "Hot");
    EXPECT_EQ(TextAt("Canvas/Payouts/WinText"), "Cold");
    EXPECT_FALSE(Active("Canvas/Payouts/PayoutBg"));
    EXPECT_TRUE(Active("Canvas/Payouts/HotColdBg"));
    EXPECT_FLOAT_EQ(gp()->payoutText->color.a, 0.75f);
    EXPECT_FLOAT_EQ(Obj("Canvas/Payouts/HotColdText")->GetComponent<Text>()->color.a, 1.0f);
    auto r = rows();
    ASSERT_EQ(r.size(), 10u);
    for (int j = 0; j < 10; ++j) {
        EXPECT_EQ(Label(r[j], "Hit"), std::to_string(80 - j)) << "fresh install: the higher number is hotter";
        EXPECT_EQ(Label(r[j], "Multiplier"), std::to_string(j + 1));
    }
    EXPECT_EQ(payouts()->currentpayout, (std::vector<int>{0, 1, 3, 10, 40})) << "kept from the paytable tab";

    // A game starts on the paytable tab; the hot/cold tab waits for the draw to end.
    ASSERT_TRUE(Tap("Canvas/Controls/Start"));
    EXPECT_EQ(gp()->selectedIndex, 0);
    EXPECT_EQ(TextAt("Canvas/Payouts/HitsText"), "Hits");
    EXPECT_TRUE(Active("Canvas/Payouts/PayoutBg"));
    EXPECT_EQ(rows().size(), 5u);
    EXPECT_FALSE(gp()->hotColdText->interactable);
    Advance(6);
    ASSERT_TRUE(gp()->hotColdText->interactable);

    // After one draw every drawn number has been seen once: the hot column is the ten highest
    // drawn numbers, the cold column the ten lowest numbers not drawn.
    std::vector<int> drawn = gp()->ballNumbers;
    std::sort(drawn.begin(), drawn.end());
    const std::vector<int> cold = NotIn(drawn, 10);
    ASSERT_TRUE(Tap("Canvas/Payouts/HotColdText"));
    r = rows();
    ASSERT_EQ(r.size(), 10u);
    for (int j = 0; j < 10; ++j) {
        EXPECT_EQ(Label(r[j], "Hit"), std::to_string(drawn[19 - j])) << j;
        EXPECT_EQ(Label(r[j], "Multiplier"), std::to_string(cold[j])) << j;
    }

    // Ties: among numbers drawn equally often the higher is hotter and the lower colder.
    for (int n = 1; n <= 80; ++n) PlayerPrefs::SetInt(std::to_string(n), 0);
    PlayerPrefs::SetInt("7", 5);
    PlayerPrefs::SetInt("3", 5);
    PlayerPrefs::SetInt("50", 2);
    gp()->updatePayouts();
    r = rows();
    const char* hot[] = {"7", "3", "50", "80", "79"};
    for (int j = 0; j < 5; ++j) EXPECT_EQ(Label(r[j], "Hit"), hot[j]) << j;
    EXPECT_EQ(Label(r[0], "Multiplier"), "1");
    EXPECT_EQ(Label(r[2], "Multiplier"), "4") << "3 is no longer among the coldest";
}

TEST_F(PayoutsFixture, TheEnlargedViewListsEveryHitCountInTwoColumnsAndClosesClean) {
    OpenGame();
    Spots(10);
    ASSERT_TRUE(Tap("Canvas/Payouts/WinAmounts"));
    auto* view = payouts()->payoutPopUp;
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->gameObject->activeSelf());
    auto texts = [](GameObject* grid) {
        std::vector<std::string> out;
        for (auto& ch : grid->children())
            if (!ch->IsDestroyed()) out.push_back(ch->GetComponent<Text>()->text);
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(texts(view->hitGridLeft), (V{"0", "2", "4", "6", "8", "10"}));
    EXPECT_EQ(texts(view->hitGridRight), (V{"1", "3", "5", "7", "9"}));
    EXPECT_EQ(texts(view->winGridLeft), (V{"0x", "0x", "1x", "5x", "40x", "1500x"}));
    EXPECT_EQ(texts(view->winGridRight), (V{"0x", "0x", "3x", "20x", "600x"}));
    // Each hit count's exact chance beside it, and the column's return.
    EXPECT_EQ(texts(view->chanceGridLeft),
              (V{"1 in 21.8", "1 in 3.39", "1 in 6.79", "1 in 87.1", "1 in 7,384", "1 in 8,911,711"}));
    EXPECT_EQ(texts(view->chanceGridRight), (V{"1 in 5.57", "1 in 3.74", "1 in 19.4", "1 in 621", "1 in 163,381"}));
    EXPECT_EQ(view->returnText->text, "Return to player: 40.0 %");
    // Opening it again before it takes touches does not list the rows twice.
    payouts()->TouchedPayout();
    EXPECT_EQ(texts(view->hitGridLeft).size(), 6u);
    EXPECT_FALSE(view->gameObject->GetComponent<Image>()->raycastTarget);
    Advance(1.05);
    EXPECT_TRUE(view->gameObject->GetComponent<Image>()->raycastTarget) << "the background takes touches after 1 s";

    ASSERT_TRUE(Tap("Canvas/PayoutPopUp/Image/Close"));
    Advance(0.12);
    EXPECT_FALSE(view->gameObject->activeSelf());
    EXPECT_TRUE(texts(view->hitGridLeft).empty());
    EXPECT_TRUE(texts(view->winGridRight).empty());
    EXPECT_TRUE(texts(view->chanceGridLeft).empty());
    EXPECT_EQ(view->returnText->text, "");

    // Four spots read the column directly; the hot/cold tab opens nothing.
    SetSpots({});
    Spots(4);
    payouts()->TouchedPayout();
    EXPECT_EQ(texts(view->winGridLeft), (V{"0x", "4x"}));
    EXPECT_EQ(texts(view->winGridRight), (V{"1x", "10x"}));
    EXPECT_EQ(texts(view->chanceGridLeft), (V{"1 in 2.31", "1 in 23.1"}));
    EXPECT_EQ(texts(view->chanceGridRight), (V{"1 in 4.70", "1 in 326"}));
    EXPECT_EQ(view->returnText->text, "Return to player: 41.6 %");
    view->DisableObject();
    Engine::FlushEndOfFrame();
    gp()->onTabChange(1);
    payouts()->TouchedPayout();
    EXPECT_FALSE(view->gameObject->activeSelf());
}

// The emphasis grows the panel, a quarter at most, and never past the screen's edges (the panel
// is nearly as wide as the phone's screen and sits at the tablet's right edge).
TEST_F(PayoutsFixture, ATouchOnThePanelEnlargesItForTwoSecondsOnceWithinTheScreen) {
    for (const char* scene : {"GamePlay", "GamePlay_ipad"}) {
        SCOPED_TRACE(scene);
        OpenGame(scene);
        GameObject* panel = Obj("Canvas/Payouts");
        Press("Canvas/Payouts/Tabs");
        Release("Canvas/Payouts/Tabs");
        EXPECT_FALSE(payouts()->isSmall);
        EXPECT_TRUE(Active("Canvas/Payouts/outline"));
        Advance(0.15);
        const float grown = panel->transform.localScale.x;
        EXPECT_GT(grown, 1.05f);
        EXPECT_LE(grown, 1.25f);
        const Rect r = panel->WorldRect(), screen = Obj("Canvas")->WorldRect();
        EXPECT_GE(r.x, screen.x);
        EXPECT_LE(r.x + r.w, screen.x + screen.w);
        payouts()->Touch();  // during the emphasis: nothing more
        Advance(0.15);
        EXPECT_FLOAT_EQ(panel->transform.localScale.x, grown);
        Advance(2.0);
        EXPECT_FLOAT_EQ(panel->transform.localScale.x, 1.0f);
        EXPECT_FALSE(Active("Canvas/Payouts/outline"));
        EXPECT_TRUE(payouts()->isSmall);
    }
}

TEST_F(PayoutsFixture, TheHistoryPanelListsTheVisitsGamesOldestFirst) {
    OpenGame();
    const std::vector<int> drawn = DrawFor(9);
    gp()->histories.clear();
    // A 10-spot game with exactly three hits.
    std::vector<int> spots = NotIn(drawn, 7);
    spots.insert(spots.begin() + 2, drawn[4]);
    spots.insert(spots.begin() + 5, drawn[10]);
    spots.push_back(drawn[17]);
    SetSpots(spots);
    Random::Seed(9);
    PlayOneGame();
    ASSERT_EQ(gp()->totalHit, 3);
    Advance(5);
    ASSERT_EQ(gp()->histories.size(), 1u);

    gp()->ShowHistoryPanel();
    GameObject* panel = gp()->historyPanel;
    EXPECT_TRUE(panel->activeSelf());
    EXPECT_LT(panel->Child("Image")->transform.localScale.x, 0.3f) << "opens from scale 0.1";
    Engine::FlushEndOfFrame();
    auto liveRows = [&] {
        std::vector<GameObject*> out;
        for (auto& ch : gp()->historyContent->children())
            if (!ch->IsDestroyed()) out.push_back(ch.get());
        return out;
    };
    auto r = liveRows();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(Label(r[0], "Count"), "1");
    EXPECT_EQ(Label(r[0], "BetAmount"), "5000");
    EXPECT_EQ(Label(r[0], "Result"), "-5000") << "3 of 10 pays nothing";
    GameObject* grid = r[0]->Child("BallGrid");
    ASSERT_EQ(grid->children().size(), 10u);
    int hitBalls = 0;
    for (size_t k = 0; k < 10; ++k) {
        GameObject* ball = grid->children()[k].get();
        EXPECT_EQ(ball->GetComponentInChildren<Text>(true)->text, std::to_string(spots[k]));
        const bool hit = ball->GetComponent<Image>()->sprite == gp()->redBallHistory;
        EXPECT_EQ(hit, k == 2 || k == 5 || k == 9) << "ball " << k;
        hitBalls += hit;
    }
    EXPECT_EQ(hitBalls, 3);

    // Records with a win and a loss read in their colours; reopening rebuilds the list.
    vrb::Keno::History won, lost;
    won.betAmount = 5000;
    won.WinAmount = 15000;
    lost.betAmount = 5000;
    gp()->histories.push_back(won);
    gp()->histories.push_back(lost);
    gp()->ShowHistoryPanel();
    gp()->ShowHistoryPanel();
    Engine::FlushEndOfFrame();
    r = liveRows();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(Label(r[1], "Count"), "2");
    EXPECT_EQ(Label(r[1], "Result"), "+15000");
    auto color = [](GameObject* row) { return row->Child("Result")->GetComponent<Text>()->color; };
    EXPECT_EQ(color(r[1]).g, 1.0f);
    EXPECT_EQ(color(r[1]).r, 0.0f);
    EXPECT_EQ(Label(r[2], "Result"), "-5000");
    EXPECT_EQ(color(r[2]).r, 1.0f);
    EXPECT_EQ(color(r[2]).g, 0.0f);

    Advance(1.1);
    ASSERT_TRUE(Tap("Canvas/HistoryPanel/Image/Close"));
    Advance(0.3);
    EXPECT_FALSE(panel->activeSelf());
}

// The tournament screen comes later; a stand-in behind the same seam checks the path.
class TournamentStandIn : public ITournamentGame {
public:
    float bet = 2000;
    bool autoOn = false;
    int selected = 0, spots = 4;
    std::vector<std::string> calls;
    float GetTournamentBetAmount() override { return bet; }
    void UpdateTournamentWin(double a) override { calls.push_back("UpdateTournamentWin " + Fmt(a)); }
    void SetLastWinAmount(double a) override { calls.push_back("lastWinAmount " + Fmt(a)); }
    void AddHistoryWinAmount(double a) override { calls.push_back("AddHistoryWinAmount " + Fmt(a)); }
    void ShowWinPanel(int i, double a, int h) override {
        calls.push_back("ShowWinPanel " + std::to_string(i) + " " + Fmt(a) + " " + std::to_string(h));
    }
    bool IsAuto() const override { return autoOn; }
    void PlayAutoModeGame() override { calls.push_back("PlayAutoModeGame"); }
    int UserCellSelectionCount() const override { return spots; }
    int SelectedIndex() const override { return selected; }
    void UpdateWin(double a) override { calls.push_back("UpdateWin " + Fmt(a)); }
    void ResetGame() override { calls.push_back("ResetGame"); }
    void CheckStartGame() override { calls.push_back("CheckStartGame"); }
    static std::string Fmt(double a) { return std::to_string(static_cast<long long>(a)); }
};

class TournamentPayouts : public PayoutsFixture {
protected:
    TournamentStandIn t;
    void SetUp() override {
        PayoutsFixture::SetUp();
        OpenGame();
        gc()->isTournamentRunning = true;
        TournamentGameSeam::current = &t;
    }
    void TearDown() override {
        TournamentGameSeam::current = nullptr;
        PayoutsFixture::TearDown();
    }
};

TEST_F(TournamentPayouts, SettlesAtTheTournamentBetWithoutTouchingCreditsCountersOrJackpot) {
    TournamentGameSeam::T_checkPayoutOnCellClicked(4);
    auto r = rows();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(Label(r[3], "Multiplier"), "20K") << "the tournament bet, 2000 x 10";
    EXPECT_TRUE(On(r[3], "Double")) << "markers stay as the template has them";

    const double coins = gc()->coins;
    const int played = gc()->GetTotalGamesPlayed(), wins = gc()->GetTotalGameWin();
    auto* jp = GameObject::FindObjectOfType<Jackpot>();
    TournamentGameSeam::T_winPayoutToUser(2000, 4);
    EXPECT_EQ(t.calls, (std::vector<std::string>{"AddHistoryWinAmount 20000", "UpdateTournamentWin 20000",
                                                 "lastWinAmount 20000", "ShowWinPanel 2 20000 4"}));
    t.calls.clear();
    t.autoOn = true;
    TournamentGameSeam::T_winPayoutToUser(2000, 1);
    EXPECT_EQ(t.calls, (std::vector<std::string>{"UpdateTournamentWin 0", "lastWinAmount 0", "AddHistoryWinAmount 0"}));
    Advance(1.7);
    EXPECT_EQ(t.calls.size(), 3u);
    Advance(0.2);
    EXPECT_EQ(t.calls.back(), "PlayAutoModeGame");
    EXPECT_EQ(gc()->coins, coins);
    EXPECT_EQ(gc()->GetTotalGamesPlayed(), played);
    EXPECT_EQ(gc()->GetTotalGameWin(), wins);
    EXPECT_EQ(jp->jackpotWinAmt, 0) << "a tournament loss feeds nothing";
    EXPECT_EQ(gp()->histories.size(), 0u);

    // The normal game's events reach nothing in the stand-in.
    t.calls.clear();
    t.autoOn = false;
    t.selected = 1;
    TournamentGameSeam::T_checkPayoutOnCellClicked(4);
    EXPECT_EQ(rows().size(), 10u) << "the tournament screen's tab decides";
}

TEST_F(TournamentPayouts, TheWinPopUpHandsTheWinToTheTournamentScreen) {
    GamePlay::checkPayoutOnCellClicked(4);
    gp()->ShowWinPanel(2, 20000, 4);
    Advance(4.5);
    EXPECT_EQ(t.calls, (std::vector<std::string>{"UpdateWin 20000"}));
    t.calls.clear();
    gp()->bAuto = true;
    PlayerPrefs::SetInt("IsShowWinPopOnAuto", 1);
    gp()->ShowWinPanel(2, 20000, 4);
    Advance(4.5);
    EXPECT_EQ(t.calls, (std::vector<std::string>{"UpdateWin 20000", "ResetGame", "CheckStartGame"}));
}

}  // namespace

// The paying rows share the panel's width with their amounts apart, and the marker of the 9 and
// 10 hit rows is explained below them while such a row shows.
TEST_F(PayoutsFixture, PayingRowsSpreadOverThePanelAndTheJackpotMarkerIsExplained) {
    OpenGame();
    GameObject* container = payouts()->winAmounts;
    struct Case {
        int spots;
        bool legend;
    };
    for (const Case c : {Case{4, false}, Case{8, false}, Case{10, true}}) {
        SCOPED_TRACE(c.spots);
        SetSpots({});
        Spots(c.spots);
        Advance(0.1);
        std::vector<Rect> amounts;
        for (GameObject* row : rows())
            if (row->activeSelf()) amounts.push_back(row->Child("Multiplier")->WorldRect());
        ASSERT_GE(amounts.size(), 2u);
        for (size_t i = 1; i < amounts.size(); ++i)
            EXPECT_GE(amounts[i].x, amounts[i - 1].x + amounts[i - 1].w + 8) << "amounts " << i - 1 << " and " << i;
        const Rect all = container->WorldRect();
        // Each row's amount sits in the middle of an equal share of the width.
        const float share = all.w / static_cast<float>(amounts.size());
        for (size_t i = 0; i < amounts.size(); ++i)
            EXPECT_NEAR(amounts[i].x + amounts[i].w / 2, all.x + share * (static_cast<float>(i) + 0.5f), 6) << i;
        EXPECT_EQ(Active("Canvas/Payouts/JackpotLegend"), c.legend);
    }
    gp()->onTabChange(1);
    EXPECT_FALSE(Active("Canvas/Payouts/JackpotLegend")) << "hot and cold numbers have no markers";
}
