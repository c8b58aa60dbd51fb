// The shared jackpot on the game screen, with the in-process database standing in for the
// hosted one. Several Jackpot components on one screen play the part of several players'
// screens: each reads, listens and writes on its own, and they meet only in the database.
#include <cmath>
#include <nlohmann/json.hpp>

#include "../game/GameFixture.h"
#include "hosted/Backend.h"
#include "bonus/Jackpot.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "ui/Ui.h"

namespace {

using json = nlohmann::json;

class JackpotTest : public GameFixture {
protected:
    static InProcessDatabase* db() { return Backend::LocalDatabase(); }
    static std::optional<json> Node() { return db()->Peek(Jackpot::kNodePath); }
    static double NodeAmount() { return Node()->get<double>(); }

    /// The game screen's own jackpot.
    Jackpot* screen() const { return Obj("Canvas/Jackpot")->GetComponent<Jackpot>(); }
    std::string Shown() const { return TextAt("Canvas/Jackpot/Amount"); }

    /// Another player's screen: a jackpot display of its own with its own listener.
    Jackpot* OtherScreen(const std::string& name) {
        GameObject* o = Obj("Canvas")->AddChild(name);
        ui::Label(o, "Amount", {0, 0}, {300, 80}, "0", 40);
        auto* jp = o->AddComponent<Jackpot>();
        Advance(0.05);  // starts, reads and subscribes
        return jp;
    }
    std::string ShownBy(const Jackpot* jp) const { return jp->jackPotWinAmtText->text; }

    /// Settles a lost game of 4 spots at `bet` the way the draw reports it.
    void LoseAGame(double bet) {
        TapCells({1, 2, 3, 4});
        GamePlay::winPayoutToUser(bet, 0);
    }
};

TEST_F(JackpotTest, TheScreenShowsTheSharedAmountAsItStartsAndFollowsItsChanges) {
    db()->SetValue(Jackpot::kNodePath, 1234567.6);
    OpenGame();
    EXPECT_EQ(screen()->jackpotWinAmt, 1234567.6);
    EXPECT_EQ(Shown(), "1,234,568");
    EXPECT_EQ(screen()->jackPotBaseWin, 1000000);

    // Someone else's change: the display counts to it over 0.5 s.
    db()->SetValue(Jackpot::kNodePath, 2234567.6);
    Advance(0.25);
    double mid = 0;
    ASSERT_TRUE(GameController::ParseN0(Shown(), mid)) << Shown();
    EXPECT_GT(mid, 1234568);
    EXPECT_LT(mid, 2234568);
    EXPECT_EQ(mid, std::round(mid)) << "whole numbers while counting";
    EXPECT_EQ(screen()->jackpotWinAmt, 2234567.6) << "the amount itself changes at once";
    Advance(0.3);
    EXPECT_EQ(Shown(), "2,234,568");
}

TEST_F(JackpotTest, NodeValuesThatAreNotNumbersChangeNothing) {
    struct Case {
        const char* what;
        std::optional<json> first;  ///< the node when the screen opens (nothing: absent)
        std::optional<json> later;  ///< a change while it is open
        const char* shown;
        double amount;
    };
    const Case cases[] = {
        {"absent, then text", std::nullopt, json("lots"), "0", 0},
        {"text, then an object", json("lots"), json::object({{"v", 1}}), "0", 0},
        {"a number, then removed", json(5000), std::nullopt, "5,000", 5000},
        {"a number, then text", json(5000), json("n/a"), "5,000", 5000},
        {"a negative number counts as its size", json(-5000), json(true), "5,000", 5000},
        {"a number in a text reads as that number", json(" 7000 "), json(nullptr), "7,000", 7000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Engine::Reset();
        Backend::ResetToLocal();
        if (c.first) db()->SetValue(Jackpot::kNodePath, *c.first);
        OpenGame();
        db()->SetValue(Jackpot::kNodePath, c.later ? *c.later : json(nullptr));
        Advance(0.6);
        EXPECT_EQ(Shown(), c.shown) << "the last usable value stays on screen";
        EXPECT_EQ(screen()->jackpotWinAmt, c.amount);

        // A feed on a node without a number writes nothing: the node is not created or overwritten.
        db()->writes.clear();
        screen()->UpdateJackpotAmount(1000);
        Advance(0.1);
        EXPECT_TRUE(db()->writes.empty());
    }
}

TEST_F(JackpotTest, ALostGameFeedsFivePercentOfTheBetAndAnotherScreenShowsIt) {
    db()->SetValue(Jackpot::kNodePath, 1000000.0);
    OpenGame();
    Jackpot* other = OtherScreen("OtherPlayer");
    EXPECT_EQ(ShownBy(other), "1,000,000");

    LoseAGame(20000);
    Advance(0.6);
    EXPECT_NEAR(NodeAmount(), 1001000, 0.01) << "5 % of 20,000";
    EXPECT_EQ(ShownBy(other), "1,001,000");
    EXPECT_EQ(Shown(), "1,001,000");
    EXPECT_NEAR(other->jackpotWinAmt, 1001000, 0.01);
}

TEST_F(JackpotTest, AWonGameDoesNotFeedTheJackpot) {
    db()->SetValue(Jackpot::kNodePath, 1000000.0);
    OpenGame();
    TapCells({1, 2, 3, 4});
    db()->writes.clear();
    GamePlay::winPayoutToUser(20000, 4);
    Advance(0.6);
    for (auto& w : db()->writes) EXPECT_NE(w.path, Jackpot::kNodePath);
    EXPECT_EQ(NodeAmount(), 1000000);
}

TEST_F(JackpotTest, SmallFeedsCountEvenOnALargeAmount) {
    // 2^24: a single-precision amount could not take one more credit.
    db()->SetValue(Jackpot::kNodePath, 16777216.0);
    OpenGame();
    for (int i = 0; i < 3; ++i) screen()->UpdateJackpotAmount(1);
    Advance(0.6);
    EXPECT_EQ(NodeAmount(), 16777219);
    EXPECT_EQ(Shown(), "16,777,219");
}

TEST_F(JackpotTest, FeedsFromManyScreensInTheSameMomentAreAllKept) {
    db()->SetValue(Jackpot::kNodePath, 1000000.0);
    OpenGame();
    std::vector<Jackpot*> screens{screen()};
    for (int i = 1; i < 8; ++i) screens.push_back(OtherScreen("Player" + std::to_string(i)));
    // Every screen starts its feed before any completion is delivered.
    for (int round = 0; round < 25; ++round)
        for (Jackpot* jp : screens) jp->UpdateJackpotAmount(250);
    Advance(0.6);
    EXPECT_EQ(NodeAmount(), 1000000 + 8 * 25 * 250);
    for (Jackpot* jp : screens) EXPECT_EQ(ShownBy(jp), "1,050,000");
}

TEST_F(JackpotTest, AJackpotWinPaysTheShownAmountAndEveryScreenCountsDownToTheBase) {
    db()->SetValue(Jackpot::kNodePath, 3500000.0);
    OpenGame();
    Jackpot* other = OtherScreen("OtherPlayer");
    const double coinsBefore = gc()->coins;
    gp()->ShowWinPanel(1, 40000, 9);
    EXPECT_EQ(gc()->coins, coinsBefore + 3500000) << "the jackpot is paid on top of the paytable win";
    EXPECT_EQ(NodeAmount(), 1000000);
    Advance(0.25);
    double mid = 0;
    ASSERT_TRUE(GameController::ParseN0(ShownBy(other), mid));
    EXPECT_GT(mid, 1000000);
    EXPECT_LT(mid, 3500000) << "counting down";
    Advance(0.3);
    EXPECT_EQ(ShownBy(other), "1,000,000");
    EXPECT_EQ(Shown(), "1,000,000");
    EXPECT_EQ(screen()->jackpotWinAmt, 1000000);
}

TEST_F(JackpotTest, AListenerErrorIsLoggedAndKeepsTheAmount) {
    db()->SetValue(Jackpot::kNodePath, 5000.0);
    OpenGame();
    screen()->HandleJackpotChanged(DbRead{false, "permission denied", std::nullopt});
    Advance(0.6);
    EXPECT_TRUE(Log::Contains("permission denied"));
    EXPECT_EQ(Shown(), "5,000");
    EXPECT_EQ(screen()->jackpotWinAmt, 5000);
}

TEST_F(JackpotTest, AFailedFirstReadLeavesTheDisplayAndTheFirstChangeBringsTheAmount) {
    db()->SetValue(Jackpot::kNodePath, 5000.0);
    db()->failReads = true;
    Load("GamePlay");
    Engine::Step(1.0 / 60);
    Engine::Step(1.0 / 60);
    EXPECT_EQ(Shown(), "0") << "as the scene drew it";
    db()->failReads = false;
    Advance(0.6);
    EXPECT_EQ(Shown(), "5,000") << "the listener was registered all the same";
}

TEST_F(JackpotTest, LeavingTheScreenEndsItsListening) {
    db()->SetValue(Jackpot::kNodePath, 5000.0);
    OpenGame();
    Load("MainMenu");
    db()->SetValue(Jackpot::kNodePath, 6000.0);
    Advance(0.6);  // a change after the screen has gone reaches nobody
    EXPECT_EQ(Obj("Canvas/Jackpot"), nullptr);
    OpenGame();
    EXPECT_EQ(Shown(), "6,000");
}

TEST_F(JackpotTest, TheDisplaySlidesAwayAndBack) {
    OpenGame();
    GameObject* o = Obj("Canvas/Jackpot");
    const Vec2 start = o->transform.localPosition;
    screen()->ShowJackPot();
    Advance(0.4);
    EXPECT_EQ(o->transform.localPosition.y, start.y) << "showing a display that is not hidden moves nothing";

    screen()->HideJackPot();
    EXPECT_TRUE(screen()->jackpotHidden);
    Advance(0.15);
    EXPECT_LT(o->transform.localPosition.y, start.y);
    EXPECT_GT(o->transform.localPosition.y, start.y - 200);
    Advance(0.2);
    EXPECT_EQ(o->transform.localPosition.y, start.y - 200) << "upwards by 200, landing exactly";
    EXPECT_EQ(o->transform.localPosition.x, start.x);

    screen()->ShowJackPot();
    EXPECT_FALSE(screen()->jackpotHidden);
    Advance(0.35);
    EXPECT_EQ(o->transform.localPosition.y, start.y);
    EXPECT_EQ(o->transform.localPosition.x, start.x);
}

}  // namespace
