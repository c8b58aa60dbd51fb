// The fair-draw client against a crafted peer on a loopback port: replies that are not a fair
// draw service's are refused and the game falls back to a local draw; a draw that comes too
// late for its game leaves the game to a local draw and still moves the next nonce on.
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>

#include "../game/GameFixture.h"
#include "LoopbackServer.h"
#include "clients/FairDrawClient.h"
#include "engine/Log.h"
#include "game/FairPlay.h"
#include "hosted/Backend.h"
#include "hosted/FairDraws.h"
#include "net/Http.h"

namespace {

using nlohmann::json;

// 64 hex digits, the length of a SHA-256 in hex, so the client accepts it as a commitment.
const std::string kCommitment(64, 'a');

json Seed(uint64_t nextNonce) { return {{"seedId", 4}, {"commitment", kCommitment}, {"nextNonce", nextNonce}}; }

// A well-formed reply: twenty different numbers from 1 to 80, the nonce that was asked for and the
// one to use next. The refused cases below each spoil one part of it.
json Draw(uint64_t nonce) {
    return {{"seedId", 4},
            {"nonce", nonce},
            {"clientSeed", "x"},
            {"numbers", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
            {"nextNonce", nonce + 1}};
}

/// A session that counts as signed in, so the client's calls go out with a token.
std::shared_ptr<ServiceClients::Session> SignedSession(const std::string& base) {
    auto s = std::make_shared<ServiceClients::Session>(base);
    s->Adopt({{"userId", "u-test"}, {"idToken", "token"}, {"refreshToken", "refresh"}, {"expiresIn", 3600}});
    return s;
}

class FairDrawClientTest : public GameFixture {
protected:
    void TearDown() override {
        Backend::ResetToLocal();
        // Waits until no request is in flight, so that no late reply reaches the game after the
        // fixture has been taken down.
        StepUntil([] { return HttpClient::InFlight() == 0; });
        GameFixture::TearDown();
    }
};

TEST_F(FairDrawClientTest, RepliesThatAreNotAFairDrawFallBackToALocalDraw) {
    LoopbackServer peer;
    FairDraws::Install(std::make_unique<ServiceClients::ServerFairDraws>(SignedSession(peer.Url())));
    // The commitment is good in all the cases of the table, so the draw reply alone decides the
    // outcome.
    peer.Answer("/fair/commitment", Seed(0).dump());
    auto numbers = [](std::vector<int> v) {
        json d = Draw(0);
        d["numbers"] = v;
        return d.dump();
    };
    std::vector<int> nineteen{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    // Both get a twentieth number below, so their count is right and only the repeated 19 or the
    // 81 is wrong.
    std::vector<int> repeated = nineteen, outside = nineteen;
    repeated.push_back(19);
    outside.push_back(81);
    json otherNonce = Draw(0);
    // The first draw of a fresh commitment asks for nonce 0, so a reply for nonce 3 answers
    // another question.
    otherNonce["nonce"] = 3;
    json noNext = Draw(0);
    noNext.erase("nextNonce");
    const struct {
        const char* name;
        std::string body;
        int status;
    } cases[] = {
        {"19 numbers", numbers(nineteen), 200},
        {"a number twice", numbers(repeated), 200},
        {"a number past 80", numbers(outside), 200},
        {"another nonce's draw", otherNonce.dump(), 200},
        {"no next nonce", noNext.dump(), 200},
        {"not JSON", "<html>busy</html>", 200},
        {"a server error", R"({"error":{"code":"internal","message":"down"}})", 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Forgets the commitment of the case before, so each case starts again at nonce 0.
        FairPlay::Shared().Reset();
        peer.Answer("/fair/draws", c.body, c.status);
        // Cleared so that the fallback line found below comes from this case and not from an
        // earlier one.
        Log::Clear();
        const FairGame g = Await(FairPlay::Shared().Begin(FairDrawAsk{}));
        EXPECT_FALSE(g.fromServer);
        // The fallback is a full draw: the game still gets its twenty numbers.
        EXPECT_EQ(g.numbers.size(), 20u);
        bool logged = false;
        for (const auto& l : Log::Peek())
            logged |= l.text.find("this game uses a local draw, not verified") != std::string::npos;
        EXPECT_TRUE(logged) << "the fallback is logged";
    }
    // A commitment that is not a SHA-256 in hex is no commitment: nothing is drawn on it.
    FairPlay::Shared().Reset();
    peer.Answer("/fair/commitment", json{{"seedId", 4}, {"commitment", "short"}, {"nextNonce", 0}}.dump());
    // The draw reply is well formed here, so the refusal can only come from the short commitment.
    peer.Answer("/fair/draws", Draw(0).dump());
    EXPECT_FALSE(Await(FairPlay::Shared().Begin(FairDrawAsk{})).fromServer);
    // And the well-formed reply is taken.
    FairPlay::Shared().Reset();
    peer.Answer("/fair/commitment", Seed(0).dump());
    // The counterpart to the refusals: without it, a client that refused everything would pass
    // this test.
    const FairGame good = Await(FairPlay::Shared().Begin(FairDrawAsk{}));
    EXPECT_TRUE(good.fromServer);
    EXPECT_EQ(good.commitment, kCommitment);
    EXPECT_EQ(good.numbers.front(), 1);
}

/// A peer whose draw replies wait until the test lets them go.
class HeldPeer {
public:
    HeldPeer() {
        // A held reply blocks its worker thread, so several workers are needed for other requests
        // to be answered meanwhile.
        server_.new_task_queue = [] { return new httplib::ThreadPool(4); };
        // One request per connection, so that idle connections don't keep workers busy.
        server_.set_keep_alive_max_count(1);
        server_.Get("/fair/commitment", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(Seed(0).dump(), "application/json");
        });
        server_.Post("/fair/draws", [this](const httplib::Request& req, httplib::Response& res) {
            const json ask = json::parse(req.body, nullptr, false);
            const uint64_t nonce = ask.value("nonce", uint64_t{0});
            {
                // The nonce is noted before the wait, so Asked also shows requests whose reply is
                // still held. The wait gives the mutex back, which lets Release and Asked in.
                std::unique_lock lock(mutex_);
                asked_.push_back(nonce);
                // The limit of 10 seconds keeps a failed test from hanging. Once release_ is set,
                // later draws pass without waiting.
                released_.wait_for(lock, std::chrono::seconds(10), [this] { return release_; });
            }
            res.set_content(Draw(nonce).dump(), "application/json");
        });
        // Binding comes before the thread starts, so the port is known by the time Url is called.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::yield();
    }
    ~HeldPeer() {
        // Held handlers must be let go first; otherwise the join would wait for them until their
        // 10 seconds are over.
        Release();
        server_.stop();
        thread_.join();
    }
    void Release() {
        std::lock_guard lock(mutex_);
        release_ = true;
        released_.notify_all();
    }
    std::vector<uint64_t> Asked() {
        // Handlers append on the server's threads, so the list is copied under the lock.
        std::lock_guard lock(mutex_);
        return asked_;
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    // Guards release_ and asked_, which the test and the server's threads share.
    std::mutex mutex_;
    std::condition_variable released_;
    bool release_ = false;
    std::vector<uint64_t> asked_;
};

TEST_F(FairDrawClientTest, ADrawTooLateForItsGameGivesWayToALocalOneAndStillMovesTheNonceOn) {
    HeldPeer peer;
    FairDraws::Install(std::make_unique<ServiceClients::ServerFairDraws>(SignedSession(peer.Url())));
    OpenGame();
    ASSERT_TRUE(StepUntil([] { return FairPlay::Shared().Seed().has_value(); })) << "the commitment is fetched";
    TapCells({1, 2, 3, 4});
    const double coins = gc()->coins;
    ASSERT_TRUE(Tap("Canvas/Controls/Start"));
    EXPECT_EQ(gc()->coins, coins - 5000) << "the bet is taken at the start";
    // The game gives the service about 5 seconds: at 4.9 it still waits, and at 5.1 the local draw
    // has taken over. The 4 seconds more let the balls fall and the game settle.
    Advance(4.9);
    EXPECT_TRUE(gp()->ballNumbers.empty()) << "the balls wait for the draw";
    Advance(0.2 + 4);
    ASSERT_EQ(gp()->histories.size(), 1u) << "past the wait the game is played and settled";
    EXPECT_FALSE(gp()->histories[0].fromServer);
    EXPECT_EQ(gp()->histories[0].check, vrb::Keno::DrawCheck::NOT_VERIFIED);
    // The bet is taken once, although two draws were made for this game, the local one and the
    // late one.
    EXPECT_EQ(gc()->coins, coins - 5000 + gp()->lastWinAmount);

    // The late reply arrives; the next game asks with the nonce after it.
    peer.Release();
    // The held reply was for nonce 0 and names 1 as the next; nobody plays its numbers any more,
    // but its nonce counts as used.
    ASSERT_TRUE(StepUntil([] { return FairPlay::Shared().Seed() && FairPlay::Shared().Seed()->nextNonce == 1; }));
    const FairGame next = Await(FairPlay::Shared().Begin(FairDrawAsk{}));
    EXPECT_TRUE(next.fromServer);
    // Two requests in all: nonce 0 wasn't asked for a second time, and none was skipped.
    EXPECT_EQ(peer.Asked(), (std::vector<uint64_t>{0, 1}));
}

}  // namespace
