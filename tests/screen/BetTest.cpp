// Bets: the two ladders, the bet chosen when the screen opens, the bet pop-up and max bet.
#include "ScreenFixture.h"
#include "game/Payouts.h"
#include "shell/PopUp.h"

namespace {

constexpr const char* kBetLabel = "Canvas/Controls/Bet/Amount";
constexpr const char* kMaxBetLabel = "Canvas/Controls/MaxBet/Amount";

std::string GridLabel(int k) { return "Canvas/SelectBet/Image/Grid/Bet " + std::to_string(k) + "/Text"; }

class BetTest : public ScreenFixture {
protected:
    /// A fresh install's engine and store, then the screen with these values stored.
    void OpenWith(double credits, bool bigLadderFlag, const char* storedBet = nullptr) {
        TearDown();
        SetUp();
        StoreCredits(credits);
        PlayerPrefs::SetInt("IsReadyToPlayWithNewBet", bigLadderFlag ? 1 : 0);
        if (storedBet) PlayerPrefs::SetString("CurrentBetAmount", storedBet);
        OpenGame();
    }
    /// The paytable's amount for four spots and four hits (ten times the bet).
    std::string FourOfFourRow() {
        auto rows = GameObject::FindObjectOfType<Payouts>()->Rows();
        if (rows.size() < 4) return "<no rows>";
        return rows[3]->Child("Multiplier")->GetComponent<Text>()->text;
    }
};

struct LadderCase {
    double credits;
    bool flag;
    const char* first;
    const char* last;
};

TEST_F(BetTest, TheBetPopUpOffersTheLadderThePlayersStandingAllowsAtThatMoment) {
    const LadderCase cases[] = {
        {999999, true, "1K", "1M"},       // the flag alone is not enough
        {1000000, true, "100K", "500M"},  // the flag and a million credits
        {50000000, false, "1K", "1M"},    // credits alone are not enough
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.credits);
        OpenWith(c.credits, c.flag);
        ASSERT_TRUE(Tap("Canvas/Controls/Bet"));
        EXPECT_TRUE(Active("Canvas/SelectBet"));
        EXPECT_EQ(TextAt(GridLabel(1)), c.first);
        EXPECT_EQ(TextAt(GridLabel(12)), c.last);
    }
    // Evaluated anew: dropping below a million brings the small ladder back.
    OpenWith(1000000, true);
    gc()->UpdateCoin(-1);
    ASSERT_TRUE(Tap("Canvas/Controls/Bet"));
    EXPECT_EQ(TextAt(GridLabel(1)), "1K");
    EXPECT_EQ(TextAt(GridLabel(3)), "5K");
}

struct InitialBetCase {
    double credits;
    bool flag;
    const char* stored;  // nullptr: nothing stored
    double bet;
};

TEST_F(BetTest, TheScreenStartBringsTheStoredBetIntoTheLaddersRangeAndStoresIt) {
    const InitialBetCase cases[] = {
        {2000000, true, "5000", 100000},     // big ladder: raised to its lowest step
        {20000, false, "5000000", 1000000},  // small ladder: lowered to its top
        {20000, false, "7777", 7777},        // between steps it stays
        {20000, false, "25000", 25000},
        {20000, false, nullptr, 5000},     // defaults: position 2 of the small ladder
        {2000000, true, nullptr, 100000},  // and the lowest step of the big one
        // Not a positive finite number: the ladder's default.
        {20000, false, "abc", 5000},
        {20000, false, "0", 5000},
        {20000, false, "-25000", 5000},
        {20000, false, "1e999", 5000},
        {2000000, true, "nan", 100000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "<none>");
        OpenWith(c.credits, c.flag, c.stored);
        EXPECT_EQ(gp()->currentBetAmount, c.bet);
        EXPECT_EQ(PlayerPrefs::GetString("CurrentBetAmount"), Numbers::ToText(c.bet));
        EXPECT_EQ(TextAt(kBetLabel), GameController::CurrencyConvertion_2(c.bet));
    }
}

TEST_F(BetTest, ALadderButtonSetsStoresAndShowsTheBetRepricesThePaytableAndCloses) {
    OpenWith(20000, false);
    TapCells({1, 2, 3, 4});
    EXPECT_EQ(FourOfFourRow(), "50K");
    ASSERT_TRUE(Tap("Canvas/Controls/Bet"));
    ASSERT_TRUE(Tap("Canvas/SelectBet/Image/Grid/Bet 4"));  // 10,000
    EXPECT_EQ(gp()->currentBetAmount, 10000);
    EXPECT_EQ(PlayerPrefs::GetString("CurrentBetAmount"), "10000");
    EXPECT_EQ(TextAt(kBetLabel), "10K");
    EXPECT_EQ(FourOfFourRow(), "100K") << "repriced at once";
    Advance(0.3);
    EXPECT_FALSE(Active("Canvas/SelectBet"));
    // The chosen bet is what the next game takes.
    ASSERT_TRUE(Tap("Canvas/Controls/Start"));
    EXPECT_EQ(gc()->coins, 10000);
}

TEST_F(BetTest, TheBetPopUpDoesNotOpenInAutoModeAndItsButtonsCannotChangeTheBetOfARunningGame) {
    OpenWith(20000, false);
    TapCells({1, 2, 3, 4});
    gp()->bAuto = true;
    ASSERT_TRUE(Tap("Canvas/Controls/Bet"));
    EXPECT_FALSE(Active("Canvas/SelectBet"));
    gp()->bAuto = false;

    // The pop-up's background lets touches through for a second: a game started then has
    // taken 5,000 and must be priced at 5,000.
    ASSERT_TRUE(Tap("Canvas/Controls/Bet"));
    ASSERT_TRUE(Tap("Canvas/Controls/Start"));
    ASSERT_EQ(gp()->state, GameState::BALLS_STARTED_FALLING);
    ASSERT_TRUE(Tap("Canvas/SelectBet/Image/Grid/Bet 12"));
    EXPECT_EQ(gp()->currentBetAmount, 5000);
    EXPECT_EQ(PlayerPrefs::GetString("CurrentBetAmount"), "5000");
    Advance(0.3);
    EXPECT_FALSE(Active("Canvas/SelectBet"));
}

struct MaxBetCase {
    double credits;
    bool flag;
    float maxBet;
    const char* label;
};

TEST_F(BetTest, MaxBetIsTheHighestSmallLadderStepTheCreditsCover) {
    const MaxBetCase cases[] = {
        {74999, false, 50000, "50K"},
        {75000, false, 75000, "75K"},
        {1000, false, 1000, "1K"},
        {30000000, true, 1000000, "1M"},  // the big ladder in use, max bet still from the small one
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.credits);
        OpenWith(c.credits, c.flag);
        EXPECT_EQ(gp()->maxBetAmount, c.maxBet) << "computed when the screen starts";
        EXPECT_EQ(TextAt(kMaxBetLabel), c.label);
        ASSERT_TRUE(Tap("Canvas/Controls/MaxBet"));
        EXPECT_EQ(gp()->currentBetAmount, c.maxBet);
        EXPECT_EQ(PlayerPrefs::GetString("CurrentBetAmount"), Numbers::ToText(static_cast<double>(c.maxBet)));
        EXPECT_EQ(TextAt(kBetLabel), c.label);
    }
}

TEST_F(BetTest, MaxBetFollowsEveryCreditChangeAndKeepsItsLastValueBelowAThousand) {
    OpenWith(74999, false);
    gc()->UpdateCoin(-74099);  // 900 credits
    EXPECT_EQ(gp()->maxBetAmount, 50000) << "below 1,000 nothing changes";
    EXPECT_EQ(TextAt(kMaxBetLabel), "50K");
    gc()->UpdateCoin(1100);  // 2,000
    EXPECT_EQ(gp()->maxBetAmount, 2000);
    EXPECT_EQ(TextAt(kMaxBetLabel), "2K");
}

TEST_F(BetTest, MaxBetDoesNothingBeforeItHasAnAmountOrOutsideTheWaitingState) {
    OpenWith(900, false);
    AudioEvents::Clear();
    ASSERT_TRUE(Tap("Canvas/Controls/MaxBet"));
    EXPECT_EQ(gp()->maxBetAmount, 0);
    EXPECT_EQ(gp()->currentBetAmount, 5000) << "an unset amount of 0 is never applied";
    EXPECT_EQ(Plays("click"), 0);

    OpenWith(20000, false);
    gp()->bAuto = true;
    ASSERT_TRUE(Tap("Canvas/Controls/MaxBet"));
    EXPECT_EQ(gp()->currentBetAmount, 5000);
    gp()->bAuto = false;
    TapCells({1, 2, 3, 4});
    ASSERT_TRUE(Tap("Canvas/Controls/Start"));
    gp()->OnClickMaxBet();  // during the draw
    EXPECT_EQ(gp()->currentBetAmount, 5000);
}

}  // namespace
