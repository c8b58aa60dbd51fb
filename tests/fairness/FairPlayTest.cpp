// The game's draws from keno-server's fair-draw service, in the game's own scenes against a
// real server on a loopback port: draws from the service, the player's own check after "new
// seed", a tampered record caught, the local fallback, a lost reply caught up, and tournament
// turns checked exactly by the service.
#include <algorithm>
#include <nlohmann/json.hpp>

#include "../tournament/TournamentFixture.h"
#include "clients/ServiceClients.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Numbers.h"
#include "engine/Paths.h"
#include "fairness/FairDraw.h"
#include "game/FairPlay.h"
#include "hosted/Backend.h"
#include "hosted/FairDraws.h"
#include "net/Http.h"
#include "sdk/GameServices.h"
#include "sdk/Social.h"
#include "tournament/TournamentGamePlay.h"
#include "ui/Ui.h"

namespace {

using nlohmann::json;
using vrb::Keno::DrawCheck;

class FairPlayTest : public TournamentFixture {
protected:
    // As the tournament fixture's set-up, with the real sign-in clients installed before any
    // screen holds on to the stand-ins.
    void SetUp() override {
        // Calls the set-up of GameFixture directly and goes past that of TournamentFixture, whose
        // steps are repeated here in another order.
        GameFixture::SetUp();
        Paths::SetDataDir(dir);
        std::filesystem::create_directories(dir / "server" / "icons");
        StartServer();
        // Installs the real clients for the whole game and returns the session they use, which
        // Call needs for its own requests.
        session = ServiceClients::InstallAll({server->BackendUrl(), dir});
        std::optional<AuthResult> signedIn;
        // The answer comes through a callback, so the result is there only after Settle.
        Backend::Auth().SignInAnonymously([&](AuthResult r) { signedIn = r; });
        Settle();
        ASSERT_TRUE(signedIn && signedIn->status == AuthResult::Status::Ok);
        playerId = signedIn->userId;
        SignIn(playerId, "Ann");
    }
    void TearDown() override {
        Engine::Reset();
        Settle();
        Backend::ResetToLocal();
        SocialSignIn::ResetStandIn();
        GameServices::InstallProvider(nullptr);
        GameServices::ResetForTests();
        TournamentFixture::TearDown();
    }

    /// A signed call of the player's session, answered before it returns.
    json Call(const std::string& method, const std::string& path, const std::string& body = "") {
        std::optional<HttpResult> reply;
        // The callback writes to a local variable by reference, so Settle has to bring the answer
        // before this method returns.
        session->Call(method, path, body, true, [&](const HttpResult& r) { reply = r; });
        Settle();
        // A failed call gives a null value and a body that isn't JSON a discarded one; neither
        // throws here.
        if (!reply || !reply->ok) return json();
        return json::parse(reply->body, nullptr, false);
    }

    void OpenGameWithSpots() {
        Load("GamePlay");
        Run(1.2);
        if (gp()->userCellSelectionCount == 0) TapCells({3, 14, 25, 36, 47, 58});  // else the saved ones
    }
    /// One game from the Start button to the controls' return (a win pop-up closes itself).
    void PlayGame() {
        // A failed ASSERT leaves only this helper, not the test that called it; the test goes on
        // and is marked as failed.
        ASSERT_TRUE(Tap("Canvas/Controls/Start"));
        // Long enough for the request, the fall of the balls and a win pop-up that closes itself.
        Run(9);
        ASSERT_EQ(gp()->state, GameState::WAITING_FOR_START);
    }
    /// A label of the history panel's row i (from 0).
    std::string Row(size_t i, const char* label) const {
        GameObject* content = gp()->historyContent;
        // A row or label that isn't there gives a text in brackets, so a failed comparison shows
        // what was wrong instead of crashing on a null pointer.
        if (!content || i >= content->children().size()) return "(no row)";
        GameObject* o = content->children()[i]->Child(label);
        Text* t = o ? o->GetComponent<Text>() : nullptr;
        return t ? t->text : "(no label)";
    }
    void NewSeed() {
        gp()->ShowHistoryPanel();
        // Lets the panel open before the button is tapped; the shorter run after the tap is for
        // the reveal and the check.
        Run(1.2);
        ASSERT_TRUE(Tap("Canvas/HistoryPanel/Image/NewSeed"));
        Run(0.2);
    }
    void CloseHistory() {
        ASSERT_TRUE(Tap("Canvas/HistoryPanel/Image/Close"));
        Run(0.6);
    }
    std::string Status() const { return TextAt("Canvas/HistoryPanel/Image/FairStatus"); }

    // The session of the signed-in player. Call goes through it, so the service answers for the
    // same player whose games are being tested.
    std::shared_ptr<ServiceClients::Session> session;
};

TEST_F(FairPlayTest, TheDrawsComeFromTheServiceAndCheckOutAfterTheNewSeed) {
    OpenGameWithSpots();
    // Taken as a copy before the first game, because after NewSeed the shared object holds the
    // next seed.
    const auto seed = FairPlay::Shared().Seed();
    ASSERT_TRUE(seed) << "the game screen asks for the commitment ahead of the first game";
    for (int g = 0; g < 3; ++g) PlayGame();
    ASSERT_EQ(gp()->histories.size(), 3u);

    // The service kept exactly the draws the game played, nonce by nonce.
    const json issued = Call("GET", "/fair/seeds/" + std::to_string(seed->seedId));
    ASSERT_TRUE(issued["serverSeed"].is_null()) << "nothing reveals the seed before the player asks";
    ASSERT_EQ(issued["draws"].size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const auto& h = gp()->histories[i];
        SCOPED_TRACE(i);
        EXPECT_TRUE(h.fromServer);
        // Nonces count the draws of one seed from 0, so here they equal the index of the game.
        EXPECT_EQ(h.nonce, i);
        EXPECT_EQ(h.seedId, seed->seedId);
        EXPECT_EQ(h.commitment, seed->commitment);
        EXPECT_EQ(h.check, DrawCheck::UNREVEALED);
        // Compared as lists, so the order of the balls must agree too and not just the set of
        // numbers.
        EXPECT_EQ(issued["draws"][i]["numbers"].get<std::vector<int>>(), h.drawnNumbers);
    }
    EXPECT_EQ(gp()->ballNumbers, gp()->histories[2].drawnNumbers) << "the balls fell in the draw's order";

    gp()->ShowHistoryPanel();
    Run(1.2);
    // Row 1 is the game with nonce 1; the panel shows just the first ten characters of the
    // commitment.
    EXPECT_EQ(Row(1, "Fair"), "nonce 1 \u00b7 " + seed->commitment.substr(0, 10) + "\u2026 \u00b7 awaiting reveal");
    NewSeed();
    EXPECT_EQ(Status(), "Verified: all 3 games of seed #" + std::to_string(seed->seedId) + " match its revealed seed.");
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(gp()->histories[i].check, DrawCheck::VERIFIED);
        EXPECT_NE(Row(i, "Fair").find("verified"), std::string::npos) << Row(i, "Fair");
    }

    // Anyone can redo the check with the revealed seed and the published function.
    const json revealed = Call("GET", "/fair/seeds/" + std::to_string(seed->seedId));
    const std::string serverSeed = revealed["serverSeed"].get<std::string>();
    // The commitment published before the games must follow from the seed revealed after them,
    // which shows that the seed wasn't exchanged in between.
    EXPECT_EQ(fairness::Commitment(serverSeed), seed->commitment);
    for (const auto& h : gp()->histories) {
        // Server seed, client seed and nonce settle a draw completely, so the same three give the
        // same numbers in the same order.
        const auto d = fairness::DrawNumbers(serverSeed, FairPlay::Shared().ClientSeed(), h.nonce);
        EXPECT_EQ(std::vector<int>(d.begin(), d.end()), h.drawnNumbers);
    }

    // The next game is the first of the new seed.
    const auto next = FairPlay::Shared().Seed();
    ASSERT_TRUE(next);
    EXPECT_NE(next->seedId, seed->seedId);
    CloseHistory();
    PlayGame();
    EXPECT_EQ(gp()->histories.back().seedId, next->seedId);
    // The count of nonces starts again at 0 with each new seed.
    EXPECT_EQ(gp()->histories.back().nonce, 0u);
    EXPECT_EQ(gp()->histories.back().check, DrawCheck::UNREVEALED);
}

TEST_F(FairPlayTest, ATamperedRecordIsShownLoudlyAsNotMatching) {
    OpenGameWithSpots();
    for (int g = 0; g < 3; ++g) PlayGame();
    // A reference to the game's own list: the changes below are what the check reads, and its
    // verdicts are written back here.
    auto& h = gp()->histories;
    std::swap(h[1].drawnNumbers[0], h[1].drawnNumbers[1]);  // another fall order
    h[2].nonce += 1;                                        // the draw of another game
    // The check runs when the seed is revealed, so the records have to be changed before this.
    NewSeed();
    EXPECT_EQ(h[0].check, DrawCheck::VERIFIED);
    EXPECT_EQ(h[1].check, DrawCheck::MISMATCH);
    EXPECT_EQ(h[2].check, DrawCheck::MISMATCH);
    const std::string seedText = "seed #" + std::to_string(h[0].seedId);
    // The message counts the games from 1, so the changed records h[1] and h[2] appear as #2 and
    // #3.
    EXPECT_EQ(Status(), "WARNING: 2 of 3 games of " + seedText + " do NOT match the revealed seed: #2, #3");
    EXPECT_NE(Row(1, "Fair").find("DOES NOT MATCH"), std::string::npos) << Row(1, "Fair");
    bool logged = false;
    for (const auto& l : Log::Peek()) logged |= l.level == Log::Level::Error && l.text == Status();
    EXPECT_TRUE(logged) << "a failed check is logged as an error";
}

TEST_F(FairPlayTest, WithoutTheServiceTheGameDrawsLocallyMarkedNotVerifiedAndLosesNothing) {
    struct Case {
        const char* name;
        // What is taken away just before the game: the sign-in, the commitment already fetched, or
        // the server.
        bool signOut, forgetSeed, stopServer;
    };
    const Case cases[] = {
        {"signed out", true, false, false},
        {"server gone", false, false, true},
        {"server gone before the commitment", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so each needs a running server for opening the screen,
        // whatever the one before it did.
        if (!server) StartServer();
        OpenGameWithSpots();
        if (c.signOut) Backend::Auth().SignOut();
        // Without this the game would still hold the commitment fetched when the screen opened;
        // now it has neither that nor a server to ask.
        if (c.forgetSeed) FairPlay::Shared().Reset();
        if (c.stopServer) StopServer();
        const double before = gc()->coins;
        PlayGame();
        ASSERT_EQ(gp()->histories.size(), 1u);
        const auto& h = gp()->histories[0];
        EXPECT_FALSE(h.fromServer);
        EXPECT_EQ(h.check, DrawCheck::NOT_VERIFIED);
        EXPECT_EQ(h.drawnNumbers.size(), 20u);
        // With a bet of 5000 and a win of 0, for instance, the coins must be down by exactly 5000;
        // a bet taken twice or given back would show here.
        EXPECT_EQ(gc()->coins, before - gp()->currentBetAmount + gp()->lastWinAmount)
            << "the bet is taken once and the game settled as always";
        gp()->ShowHistoryPanel();
        Run(1.2);
        // rfind with position 0 gives 0 only if the text begins with these words.
        EXPECT_EQ(Row(0, "Fair").rfind("local draw \u00b7 ", 0), 0u) << Row(0, "Fair");
        EXPECT_NE(Row(0, "Fair").find("not verified"), std::string::npos);
        // With no service draw to reveal, the tap ends in a message that gives the reason in
        // brackets, and the game's record stays as it was.
        ASSERT_TRUE(Tap("Canvas/HistoryPanel/Image/NewSeed"));
        Run(0.2);
        EXPECT_EQ(Status().rfind("The seed could not be revealed (", 0), 0u) << Status();
        EXPECT_EQ(h.check, DrawCheck::NOT_VERIFIED);
        if (!server) StartServer();
        // Only the signed-out case gets here without a user; it signs in again so that the next
        // case starts like the first.
        if (Backend::Auth().CurrentUserId().empty()) {
            std::optional<AuthResult> again;
            Backend::Auth().SignInAnonymously([&](AuthResult r) { again = r; });
            Settle();
            ASSERT_TRUE(again && again->status == AuthResult::Status::Ok);
        }
    }
}

TEST_F(FairPlayTest, ADrawWhoseReplyWasLostIsCaughtUpByTheNextNonce) {
    OpenGameWithSpots();
    PlayGame();
    // A draw the game never saw (its reply lost on the way) took nonce 1.
    const json lost = Call("POST", "/fair/draws", R"({"clientSeed":"elsewhere","nonce":1})");
    // The call went past the game, so the service has used nonce 1 while the game still means to
    // ask for it.
    ASSERT_EQ(lost["nonce"], 1);
    // The game asks for nonce 1, is refused because it is taken, and asks again with the 2 named
    // in the refusal.
    PlayGame();
    const auto& h = gp()->histories;
    ASSERT_EQ(h.size(), 2u);
    EXPECT_TRUE(h[1].fromServer);
    EXPECT_EQ(h[1].nonce, 2u) << "the refusal's next nonce is taken and the draw asked again";
    NewSeed();
    // The gap at nonce 1 does no harm, since each game is checked by its own nonce.
    EXPECT_EQ(h[0].check, DrawCheck::VERIFIED);
    EXPECT_EQ(h[1].check, DrawCheck::VERIFIED);
}

TEST_F(FairPlayTest, TournamentTurnsAreDrawnByTheServiceAndTheirTotalCheckedExactly) {
    const int64_t id = CreateTournament("Fair Cup", 0, 0, 3);
    OpenLobby();
    Enter(id);
    ASSERT_EQ(Engine::ActiveSceneName(), "TournamentGamePlay");
    Run(1.2);
    for (int turn = 1; turn <= 3; ++turn) PlayTurn();
    auto* tg = TournamentGamePlay::Current();
    ASSERT_NE(tg, nullptr);
    ASSERT_EQ(tg->histories.size(), 3u);

    // The seed of the first turn is enough: the three draws expected under it show that the whole
    // tournament ran on one seed.
    const json issued = Call("GET", "/fair/seeds/" + std::to_string(tg->histories[0].seedId));
    ASSERT_EQ(issued["draws"].size(), 3u);
    double sum = 0;
    for (size_t i = 0; i < 3; ++i) {
        const json& d = issued["draws"][i];
        SCOPED_TRACE(i);
        EXPECT_EQ(d["tournament"], id);
        // The service counts turns from 1, the loop from 0.
        EXPECT_EQ(d["turn"], static_cast<int>(i) + 1);
        EXPECT_EQ(d["numbers"].get<std::vector<int>>(), tg->histories[i].drawnNumbers);
        EXPECT_EQ(d["win"].get<double>(), tg->histories[i].WinAmount) << "the service priced the turn as the game";
        // Added up from the service's own prices, to be compared below with the service's total
        // and with the one the game shows.
        sum += d["win"].get<double>();
    }
    // Every report was accepted by the exact check: the service holds the sum of the turns.
    const auto p = ProgressIn(id);
    EXPECT_TRUE(p.has_value());
    if (p) {
        EXPECT_EQ(p->turn, 3);
        EXPECT_EQ(static_cast<double>(p->win), sum);
    }
    // The game gives its total as text, so the sum goes through the same kind of formatting before
    // the two are compared.
    EXPECT_EQ(Numbers::ToText(sum), tg->GetTournamentWin());
}

TEST_F(FairPlayTest, ATournamentTurnDrawnButNeverReportedIsPlayedWithThatDraw) {
    const int64_t id = CreateTournament("Crash Cup", 0, 0, 3);
    OpenLobby();
    Enter(id);
    Run(1.2);
    PlayTurn();
    auto* tg = TournamentGamePlay::Current();
    ASSERT_NE(tg, nullptr);
    // Turn 2 was drawn for these spots, and the program ended before the game was reported.
    const auto seed = FairPlay::Shared().Seed();
    ASSERT_TRUE(seed);
    // The same request the game would send for turn 2, with its client seed, next nonce and chosen
    // spots.
    json ask{{"clientSeed", FairPlay::Shared().ClientSeed()},
             {"nonce", seed->nextNonce},
             {"spots", tg->userNumber},
             {"tournament", id},
             {"turn", 2}};
    // Sent past the game, which learns nothing of this draw, just as if it had ended before the
    // report.
    const json drawn = Call("POST", "/fair/draws", ask.dump());
    ASSERT_EQ(drawn["turn"], 2) << drawn.dump();

    // This plays turn 2, for which the service already holds a draw; the call after it plays turn
    // 3.
    PlayTurn();
    PlayTurn();
    ASSERT_EQ(tg->histories.size(), 3u);
    EXPECT_EQ(tg->histories[1].drawnNumbers, drawn["numbers"].get<std::vector<int>>()) << "the turn's draw stands";
    EXPECT_EQ(tg->histories[1].nonce, drawn["nonce"].get<uint64_t>());
    EXPECT_EQ(tg->histories[1].WinAmount, drawn["win"].get<double>());
    // Turn 3 takes the very next nonce, so playing turn 2 used up no second one.
    EXPECT_EQ(tg->histories[2].nonce, drawn["nonce"].get<uint64_t>() + 1);
    const auto p = ProgressIn(id);
    EXPECT_TRUE(p.has_value());
    if (p) {
        // A turn count of 3 includes turn 2, so the report made with the earlier draw was taken as
        // well.
        EXPECT_EQ(p->turn, 3) << "every report was accepted";
    }
}

}  // namespace
