// The event-stream reader and the live stream's reconnecting, against a crafted loopback peer
// that sends exactly the bytes a test hands it.
#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "LoopbackServer.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "net/EventStream.h"

namespace {

// ---- the reader ------------------------------------------------------------------------

struct ParseCase {
    const char* name;
    // One Feed call per piece, in this order; events is what all those calls together must return.
    std::vector<std::string> pieces;
    std::vector<StreamEvent> events;
};

TEST(EventStreamParser, ReadsEventsFromPiecesAsTheyArrive) {
    // Cases that are easily confused: an event with only a name yields nothing, but a bare "data"
    // line yields an event with empty text. Two data lines join with a line break, so "a" and "b"
    // arrive as "a\nb". An id, once given, is also put on the later events that carry none.
    const ParseCase cases[] = {
        {"a named event", {"event: value\ndata: {\"v\":1}\n\n"}, {{"value", "{\"v\":1}", ""}}},
        {"no name is a message", {"data: x\n\n"}, {{"message", "x", ""}}},
        {"CRLF split between pieces", {"data: a\r", "\n\r", "\n"}, {{"message", "a", ""}}},
        {"bare CR line ends", {"data: a\rdata: b\r\r"}, {{"message", "a\nb", ""}}},
        {"no space after the colon", {"data:x\n\n"}, {{"message", "x", ""}}},
        {"only one space is dropped", {"data:  x\n\n"}, {{"message", " x", ""}}},
        {"heartbeats are not events", {": ping\n\n: ping\n\n"}, {}},
        {"an event without data is dropped", {"event: value\n\nevent: other\ndata: 2\n\n"}, {{"other", "2", ""}}},
        {"an event not yet ended waits", {"data: 1\n"}, {}},
        {"the id stays for later events",
         {"id: 7\ndata: a\n\ndata: b\n\n"},
         {{"message", "a", "7"}, {"message", "b", "7"}}},
        {"a field without colon", {"data\n\n"}, {{"message", "", ""}}},
        {"unknown fields are ignored", {"foo: bar\ndata: z\n\n"}, {{"message", "z", ""}}},
        {"one byte at a time",
         {"e", "v", "e", "n", "t", ":", " ", "v", "\n", "d", "a", "t", "a", ":", "1", "\n", "\n"},
         {{"v", "1", ""}}},
    };
    for (const auto& c : cases) {
        // A new parser for each case, since the last id and any unfinished line stay in it between
        // calls.
        EventStreamParser p;
        std::vector<StreamEvent> got;
        for (const auto& piece : c.pieces)
            for (auto& e : p.Feed(piece)) got.push_back(e);
        // Must stop the test on a mismatch, because the loop below indexes both lists.
        ASSERT_EQ(got.size(), c.events.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].type, c.events[i].type) << c.name;
            EXPECT_EQ(got[i].data, c.events[i].data) << c.name;
            EXPECT_EQ(got[i].id, c.events[i].id) << c.name;
        }
    }
}

TEST(EventStreamParser, CountsHeartbeatsReadsRetryAndRefusesAnOverlongLine) {
    // The limit of 16 holds for a single line, not for a whole piece: the first Feed brings 27
    // bytes and passes, as its longest line, "retry: 250", has 10.
    EventStreamParser p(16);
    p.Feed(": ping\n\nretry: 250\n\n: ping\n");
    EXPECT_EQ(p.Comments(), 2u);
    EXPECT_EQ(p.RetryMs(), 250);
    p.Feed("retry: soon\n");
    EXPECT_EQ(p.RetryMs(), 250) << "a retry that is not a number is ignored";
    EXPECT_FALSE(p.Failed());
    // "data: " and 16 characters make a line of 22, above the limit, so no event comes out and the
    // parser fails for good.
    EXPECT_TRUE(p.Feed("data: 0123456789abcdef\n\n").empty());
    EXPECT_TRUE(p.Failed());
    EXPECT_TRUE(p.Feed("data: x\n\n").empty()) << "nothing more once the stream is unreadable";
}

// ---- the live stream -------------------------------------------------------------------

/// A loopback peer for /events: each connection takes the bytes queued for it ("<close>" ends
/// the reply); other paths refuse with 401.
class StreamPeer {
public:
    StreamPeer() {
        // An open stream occupies a worker thread for as long as it lasts, so a reconnecting
        // client needs others to be free.
        server_.new_task_queue = [] { return new httplib::ThreadPool(8); };
        // One request per connection, so stopping never waits for an idle kept-alive client.
        server_.set_keep_alive_max_count(1);
        server_.Get("/events", [this](const httplib::Request& req, httplib::Response& res) {
            {
                // Handlers run on the server's worker threads while the test reads these records
                // from its own, hence the lock.
                std::lock_guard lock(mutex_);
                ++connections_;
                authorizations_.push_back(req.get_header_value("Authorization"));
                accepts_.push_back(req.get_header_value("Accept"));
            }
            // The server calls this again and again for an open reply, and each call sends at most
            // one queued item. Returning false drops the connection. All connections share the one
            // queue, so a test that wants its bytes on a new connection must wait for that
            // connection before it calls Send.
            res.set_chunked_content_provider("text/event-stream", [this](size_t, httplib::DataSink& sink) {
                std::unique_lock lock(mutex_);
                // The wait is short so that, even with nothing to send, the checks below run about
                // every 50 ms and notice a client that has left.
                cv_.wait_for(lock, std::chrono::milliseconds(50), [this] { return !queue_.empty() || stopping_; });
                // Tested before the client check, so that shutting down is not counted as a client
                // leaving.
                if (stopping_) return false;
                if (!sink.is_writable()) {
                    ++clientGone_;
                    return false;
                }
                // Nothing to send yet; returning true keeps the reply open for another call.
                if (queue_.empty()) return true;
                std::string next = std::move(queue_.front());
                queue_.pop_front();
                if (next == "<close>") {
                    // Ends the reply in the regular way, which the client sees as a clean end and
                    // not as a broken connection.
                    sink.done();
                    return true;
                }
                // The write may block, and Send and the counters need the mutex meanwhile.
                lock.unlock();
                if (sink.write(next.data(), next.size())) return true;
                // A failed write also means that the client has gone. Returning false right after
                // keeps it from being counted twice.
                std::lock_guard relock(mutex_);
                ++clientGone_;
                return false;
            });
        });
        server_.Get("/refused", [](const httplib::Request&, httplib::Response& res) {
            res.status = 401;
            res.set_content(R"({"error":{"code":"unauthenticated"}})", "application/json");
        });
        // Bound before the thread starts, so port_ is already known when a test asks for a Url.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // Gives up waiting after ten seconds, so a server that fails to start cannot hang the
        // constructor.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!server_.is_running() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    }
    ~StreamPeer() {
        {
            std::lock_guard lock(mutex_);
            // Set under the lock and announced before the server stops, so that open replies
            // return instead of waiting for more bytes. Joining the thread comes last, before the
            // members it uses are destroyed.
            stopping_ = true;
        }
        cv_.notify_all();
        server_.stop();
        thread_.join();
    }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    void Send(std::string bytes) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(bytes));
        }
        cv_.notify_all();
    }
    int Connections() {
        std::lock_guard lock(mutex_);
        return connections_;
    }
    int ClientsGone() {
        std::lock_guard lock(mutex_);
        return clientGone_;
    }
    std::vector<std::string> Authorizations() {
        std::lock_guard lock(mutex_);
        // Returns a copy, as the list may grow on a worker thread once the lock is released.
        return authorizations_;
    }
    std::vector<std::string> Accepts() {
        std::lock_guard lock(mutex_);
        return accepts_;
    }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::string> queue_;
    bool stopping_ = false;
    int connections_ = 0;
    int clientGone_ = 0;
    std::vector<std::string> authorizations_, accepts_;
};

class EventStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Reset();
        Log::SetEcho(false);
    }
    /// A stream of `url` that sends "Authorization: Bearer <n>" on its n-th connection and
    /// records every event and every end.
    EventStream::Options Recording(const std::string& url) {
        EventStream::Options o;
        // Called before each connection with the end of the previous one, which is empty the first
        // time. The push comes before the header is built, so the size is already 1 for the first
        // connection and gives "Bearer 1".
        o.prepare = [this, url](const std::optional<EventStream::Ended>& previous, auto connect) {
            previous_.push_back(previous);
            connect(HttpRequest{"GET", url, {"Authorization: Bearer " + std::to_string(previous_.size())}, ""});
        };
        o.onEvent = [this](const StreamEvent& e) {
            // The fixture is created on the thread that runs the test, so this fails if an event
            // is delivered from a network thread.
            EXPECT_EQ(std::this_thread::get_id(), mainThread_);
            events_.push_back(e);
        };
        o.onEnded = [this](const EventStream::Ended& e) { ended_.push_back(e); };
        // A short first pause, so that the tests that reconnect finish quickly.
        o.initialBackoff = 0.01;
        return o;
    }
    // The streams are locals of the tests or are reset there, so they are gone before this peer
    // and the lists that their callbacks write to.
    StreamPeer peer;
    std::thread::id mainThread_ = std::this_thread::get_id();
    std::vector<std::optional<EventStream::Ended>> previous_;
    std::vector<StreamEvent> events_;
    std::vector<EventStream::Ended> ended_;
};

TEST_F(EventStreamTest, EventsArriveOnTheMainThreadWhileTheStreamStaysOpen) {
    EventStream stream(Recording(peer.Url("/events")));
    stream.Start();
    peer.Send("event: value\ndata: {\"value\":1}\n\n");
    ASSERT_TRUE(StepUntil([&] { return events_.size() == 1; }));
    peer.Send(": ping\n\n");
    // This ping travels ahead of the event in the same bytes, so once the second event is here
    // both heartbeats have been counted.
    peer.Send(": ping\n\nevent: value\ndata: {\"value\":2}\n\n");
    ASSERT_TRUE(StepUntil([&] { return events_.size() == 2; }));
    EXPECT_EQ(events_[1].data, "{\"value\":2}");
    EXPECT_EQ(stream.Heartbeats(), 2u);
    EXPECT_TRUE(ended_.empty()) << "heartbeats keep the stream open";
    EXPECT_EQ(stream.Connections(), 1);
    EXPECT_EQ(peer.Accepts().at(0), "text/event-stream");
    stream.Close();
    // The peer finds out at its next check of the connection, hence the wait.
    EXPECT_TRUE(StepUntil([&] { return peer.ClientsGone() == 1; })) << "closing drops the connection at once";
}

TEST_F(EventStreamTest, AStreamTheServerEndsIsOpenedAgainWithFreshHeaders) {
    EventStream stream(Recording(peer.Url("/events")));
    stream.Start();
    peer.Send("data: first\n\n");
    ASSERT_TRUE(StepUntil([&] { return events_.size() == 1; }));
    peer.Send("<close>");
    // "second" may only be queued once the new connection exists, as the queue does not belong to
    // one connection.
    ASSERT_TRUE(StepUntil([&] { return peer.Connections() == 2; }));
    peer.Send("data: second\n\n");
    ASSERT_TRUE(StepUntil([&] { return events_.size() == 2; }));
    EXPECT_EQ(events_[1].data, "second");
    ASSERT_EQ(ended_.size(), 1u);
    EXPECT_TRUE(ended_[0].ok);
    // An end counts as a failure only if nothing had come through, compared with the rising count
    // where connecting fails.
    EXPECT_EQ(ended_[0].failures, 0) << "the ended connection had delivered an event";
    ASSERT_EQ(previous_.size(), 2u);
    EXPECT_FALSE(previous_[0].has_value());
    EXPECT_TRUE(previous_[1].has_value());
    EXPECT_EQ(peer.Authorizations(), (std::vector<std::string>{"Bearer 1", "Bearer 2"}));
}

TEST_F(EventStreamTest, ARefusalReachesPrepareWhichCanStopTheStream) {
    auto o = Recording(peer.Url("/refused"));
    // Replaces the recording prepare. The first call has no previous end and connects; the second
    // sees status 401 and passes no request, which closes the stream instead of trying again.
    o.prepare = [this, url = peer.Url("/refused")](const std::optional<EventStream::Ended>& previous, auto connect) {
        previous_.push_back(previous);
        if (previous && previous->status == 401)
            connect(std::nullopt);
        else
            connect(HttpRequest{"GET", url, {}, ""});
    };
    EventStream stream(o);
    stream.Start();
    ASSERT_TRUE(StepUntil([&] { return stream.Closed(); }));
    ASSERT_EQ(ended_.size(), 1u);
    EXPECT_FALSE(ended_[0].ok);
    EXPECT_EQ(ended_[0].status, 401);
    // The text of the refusal ends up in the error, so the reason can be read there.
    EXPECT_NE(ended_[0].error.find("unauthenticated"), std::string::npos);
    EXPECT_TRUE(events_.empty()) << "a refusal's body is not read as events";
}

TEST_F(EventStreamTest, FailedConnectionsBackOffAndStopAtTheBound) {
    ClosedPort closed;
    auto o = Recording("http://127.0.0.1:" + std::to_string(closed.Port()) + "/events");
    // The fourth failure in a row is the last: the counts run 1, 2, 3, 4 and no fifth connection
    // is made.
    o.maxFailures = 4;
    EventStream stream(o);
    stream.Start();
    ASSERT_TRUE(StepUntil([&] { return stream.Closed(); }));
    ASSERT_EQ(ended_.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(ended_[i].ok);
        // Status 0 means that no HTTP answer came at all, unlike the 401 of a refusal.
        EXPECT_EQ(ended_[i].status, 0);
        EXPECT_EQ(ended_[i].failures, i + 1);
    }
    EXPECT_EQ(stream.Connections(), 4);
}

TEST_F(EventStreamTest, ASilentStreamIsTakenForDeadAndReplaced) {
    auto o = Recording(peer.Url("/events"));
    // The peer accepts the connection and sends nothing, not even a heartbeat, so after one second
    // the client itself gives up and connects again.
    o.idleSeconds = 1;
    EventStream stream(o);
    stream.Start();
    ASSERT_TRUE(StepUntil([&] { return peer.Connections() == 2; }));
    // The end is recorded before the next connection opens. More than one may have been recorded
    // by now, so only the first is examined.
    ASSERT_GE(ended_.size(), 1u);
    EXPECT_FALSE(ended_[0].ok);
}

TEST_F(EventStreamTest, NothingRunsAfterClose) {
    // Held by pointer so that it can be destroyed in the middle of the test, while the peer is
    // still running.
    auto stream = std::make_unique<EventStream>(Recording(peer.Url("/events")));
    stream->Start();
    peer.Send("data: one\n\n");
    ASSERT_TRUE(StepUntil([&] { return events_.size() == 1; }));
    // Whether "two" is still on the wire or already queued for the main thread, it is dropped.
    peer.Send("data: two\n\n");
    stream.reset();
    EXPECT_TRUE(StepUntil([&] { return peer.ClientsGone() == 1; }));
    // Gives anything still queued for the main thread ten frames in which to run, had it not been
    // dropped.
    for (int i = 0; i < 10; ++i) Engine::Step(1.0 / 60);
    EXPECT_EQ(events_.size(), 1u);
    // Closing from this side is not reported as an end, and it does not lead to a new connection
    // either.
    EXPECT_TRUE(ended_.empty());
    EXPECT_EQ(peer.Connections(), 1);
}

}  // namespace
