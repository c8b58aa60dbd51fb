/*
 * Tests the HTTP client against a real server on a loopback port, then the URL and JSON helpers on
 * their own. A transfer runs on a worker thread and its completion is queued for the main thread,
 * so a reply becomes ready only when a test steps the engine; Await and StepUntil do that
 * stepping. The client tests check the bytes on the wire, the difference between a failed transfer
 * and an error status, and the size limit. The remaining tests are tables of inputs that need
 * neither server nor frames.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "LoopbackServer.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/MainThreadQueue.h"
#include "net/Http.h"
#include "net/Json.h"
#include "net/Url.h"

namespace {

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Reset();
        Log::SetEcho(false);
        Log::Clear();
        // The limits are shared by the whole client and outlive the test, so they are saved here
        // and restored in TearDown. Without that, a test that lowers one would affect those after
        // it.
        saved_ = HttpClient::Limits();
    }
    void TearDown() override { HttpClient::Limits() = saved_; }
    LoopbackServer server;
    HttpLimits saved_;
};

TEST_F(HttpClientTest, PostsTheFormInOrderEncodedAsUtf8WithTheFormContentType) {
    server.Answer("/echo", R"({"response":"success"})");
    // "zeta" stands before "alpha" to show that fields are not sorted. In the expected body a
    // space becomes + and a literal + becomes %2B, non-ASCII text is encoded byte by byte from its
    // UTF-8 form, and the empty field is kept as "empty=".
    FormFields fields = {{"zeta", "last? no, first"}, {"alpha", "a&b=c+d %/#"}, {"name", "Zoë 🎲"}, {"empty", ""}};
    auto reply = HttpClient::PostForm(server.Url("/echo"), fields);
    HttpResult r = Await(reply);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"({"response":"success"})");

    RecordedRequest req = server.Last();
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.contentType, "application/x-www-form-urlencoded");
    EXPECT_EQ(req.body, "zeta=last%3F+no%2C+first&alpha=a%26b%3Dc%2Bd+%25%2F%23&name=Zo%C3%AB+%F0%9F%8E%B2&empty=");
}

TEST_F(HttpClientTest, CompletionsRunOnTheMainThreadDuringTheFrameOnly) {
    server.Answer("/echo", "{}");
    const auto mainThread = std::this_thread::get_id();
    std::thread::id ranOn;
    bool ran = false;
    auto reply = HttpClient::PostForm(server.Url("/echo"), {{"a", "1"}});
    // The callback captures locals by reference, so it has to be delivered while this test is
    // still running; the Step below does that.
    reply.Then([&](const HttpResult&) {
        ran = true;
        ranOn = std::this_thread::get_id();
    });
    // The transfer finishes on the worker; nothing runs until a frame drains the queue.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (MainThreadQueue::Pending() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_GT(MainThreadQueue::Pending(), 0u);
    EXPECT_FALSE(ran);
    // Even a finished transfer does not count as ready until a frame has delivered it.
    EXPECT_FALSE(reply.Ready());
    Engine::Step(1.0 / 60);
    EXPECT_TRUE(ran);
    EXPECT_EQ(ranOn, mainThread);
    EXPECT_NE(server.Last().handlerThread, mainThread);
}

TEST_F(HttpClientTest, ARoutineAwaitsARequestWithoutBlockingFrames) {
    server.Answer("/echo", R"({"n":1})");
    struct Caller : Component {
        std::string body;
        int framesWaited = 0;
        bool done = false;
        std::string TypeName() const override { return "Caller"; }
        // The URL is taken by value because the coroutine keeps its own copy across the
        // suspension; a reference to the caller's temporary would dangle.
        Routine Run(std::string url) {
            auto reply = HttpClient::PostForm(url, {{"k", "v"}});
            co_await reply;
            body = reply.Value().body;
            done = true;
        }
        // Counts the frames that pass while Run is suspended. If awaiting blocked the main thread,
        // the count would stay 0.
        void Update() override {
            if (!done) ++framesWaited;
        }
    };
    GameObject* go = Engine::SceneRoot()->AddChild("caller");
    auto* c = go->AddComponent<Caller>();
    c->StartCoroutine(c->Run(server.Url("/echo")));
    ASSERT_TRUE(StepUntil([&] { return c->done; }));
    EXPECT_EQ(c->body, R"({"n":1})");
    EXPECT_GE(c->framesWaited, 1);
}

TEST_F(HttpClientTest, NetworkFailureCarriesTheErrorTextAndNoBody) {
    // Must live until the request has ended, since its destructor gives up the port.
    ClosedPort closed;
    ASSERT_GT(closed.Port(), 0);
    HttpResult r = Await(HttpClient::PostForm("http://127.0.0.1:" + std::to_string(closed.Port()) + "/x", {}));
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.empty());
    EXPECT_TRUE(r.body.empty());
}

TEST_F(HttpClientTest, AnErrorStatusIsABodyNotAFailure) {
    server.Answer("/broken", "<html>Internal error</html>", 500);
    HttpResult r = Await(HttpClient::PostForm(server.Url("/broken"), {}));
    // ok reports that an HTTP reply arrived, not that its status was a success, so callers have to
    // look at status as well.
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, "<html>Internal error</html>");
}

TEST_F(HttpClientTest, GetReturnsBytesIntact) {
    // The length is passed explicitly because the data holds zero bytes; without it the string
    // would end at the first one, after 8 of the 18 bytes.
    std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\x00", 18);
    server.AnswerBytes("/icon.png", png, "image/png");
    HttpResult r = Await(HttpClient::Get(server.Url("/icon.png")));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.body, png);
    EXPECT_EQ(server.Last().method, "GET");
}

TEST_F(HttpClientTest, RepliesAboveTheBodyLimitAreRefused) {
    // The limit is inclusive: 1000 bytes pass and 1001 are refused.
    HttpClient::Limits().maxBodyBytes = 1000;
    server.Answer("/big", std::string(1001, 'x'));
    server.Answer("/fits", std::string(1000, 'y'));
    auto big = HttpClient::Get(server.Url("/big"));
    auto fits = HttpClient::Get(server.Url("/fits"));
    EXPECT_FALSE(Await(big).ok);
    // Awaiting a completed reply again runs no further frames and returns the same result.
    EXPECT_NE(Await(big).error.find("larger than 1000"), std::string::npos) << Await(big).error;
    EXPECT_TRUE(Await(fits).ok);
    EXPECT_EQ(Await(fits).body.size(), 1000u);
}

TEST_F(HttpClientTest, ManyRequestsInFlightAllComplete) {
    // 24 requests are more than the server's four handler threads, so some have to wait. Each body
    // is the request's own number, which would reveal replies delivered to the wrong caller.
    for (int i = 0; i < 24; ++i) server.Answer("/n" + std::to_string(i), std::to_string(i));
    std::vector<Pending<HttpResult>> replies;
    for (int i = 0; i < 24; ++i) replies.push_back(HttpClient::Get(server.Url("/n" + std::to_string(i))));
    ASSERT_TRUE(StepUntil([&] {
        for (auto& r : replies)
            if (!r.Ready()) return false;
        return true;
    }));
    for (int i = 0; i < 24; ++i) EXPECT_EQ(replies[i].Value().body, std::to_string(i));
    EXPECT_EQ(HttpClient::InFlight(), 0);
}

TEST_F(HttpClientTest, OnlyHttpAndHttpsAreSpoken) {
    // The client itself must turn this scheme down, and no file content may appear in the body.
    HttpResult r = Await(HttpClient::Get("file:///etc/hostname"));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.body.empty());
}

TEST(PathSegment, EverythingButUnreservedIsEncoded) {
    // A slash is encoded too, so a name cannot split into two path segments. The last case passes
    // its length because the text contains a zero byte, which becomes %00.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"cup.png", "cup.png"},
        {"Friday Cup #1.png", "Friday%20Cup%20%231.png"},
        {"a/b?c=d&e%f", "a%2Fb%3Fc%3Dd%26e%25f"},
        {"é.png", "%C3%A9.png"},
        {"~_-.", "~_-."},
        {std::string("nul\0x", 5), "nul%00x"},
    };
    for (auto& c : cases) EXPECT_EQ(HttpClient::EncodePathSegment(c.in), c.out) << c.in;
}

TEST(UrlCheck, AbsoluteHttpAddressesAndLoopbackHosts) {
    struct Case {
        const char* url;
        bool parses;
        const char* host;
        bool loopback;
    } cases[] = {
        {"https://keno.example.org/keno2", true, "keno.example.org", false},
        {"http://127.0.0.1:8080/keno2", true, "127.0.0.1", true},
        {"http://127.9.8.7/keno2", true, "127.9.8.7", true},
        {"http://LOCALHOST:1/k", true, "localhost", true},
        {"http://[::1]:9/keno2", true, "::1", true},
        {"http://127.0.0.1.evil.example/k", true, "127.0.0.1.evil.example", false},
        {"http://127.0.0.1@evil.example/k", true, "evil.example", false},
        {"http://128.0.0.1/k", true, "128.0.0.1", false},
        {"ftp://keno.example.org/keno2", false, "", false},
        {"keno.example.org/keno2", false, "", false},
        {"/keno2", false, "", false},
        {"https://keno.example.org/ke no2", false, "", false},
        {"", false, "", false},
    };
    for (auto& c : cases) {
        auto u = Url::ParseHttp(c.url);
        EXPECT_EQ(u.has_value(), c.parses) << c.url;
        // A refused address has no host to compare.
        if (!u) continue;
        EXPECT_EQ(u->host, c.host) << c.url;
        EXPECT_EQ(Url::IsLoopbackHost(u->host), c.loopback) << c.url;
    }
    EXPECT_TRUE(Url::ParseHttp("https://u:p@h.example/x")->hasUserInfo);
    EXPECT_TRUE(Url::ParseHttp("https://h.example/x?y=1")->hasQueryOrFragment);
    EXPECT_FALSE(Url::ParseHttp("https://h.example/x")->hasQueryOrFragment);
}

TEST(JsonReaderTest, OnlyObjectsAreReadable) {
    // Arrays, strings and null are valid JSON but are still refused, as only an object has fields
    // to look up. Deep nesting is refused inside an object as well, whereas brackets within a
    // string do not count as nesting.
    struct Case {
        std::string body;
        bool readable;
    } cases[] = {
        {"", false},
        {"null", false},
        {"not json", false},
        {"<html>502 Bad Gateway</html>", false},
        {"[1,2]", false},
        {"\"success\"", false},
        {"{\"response\":\"success\"", false},
        {"{}", true},
        {" {\"response\" : \"success\"} ", true},
        {std::string(JsonReader::kMaxDepth, '[') + std::string(JsonReader::kMaxDepth, ']'), false},
        {"{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}", false},
        {"{\"a\":\"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[\"}", true},
    };
    for (auto& c : cases) EXPECT_EQ(JsonReader::ParseObject(c.body).has_value(), c.readable) << c.body.substr(0, 40);
}

TEST(JsonReaderTest, TextKeepsQuotesAndLookupsNeverThrow) {
    auto o = JsonReader::ParseObject(R"({"s":"success","n":3,"q":"3","a":[{"x":1},2],"o":{"k":null}})");
    ASSERT_TRUE(o);
    // Text returns the value as JSON, so a string keeps its quotes and a number has none.
    // WithoutQuotes makes "3" and 3 read alike.
    EXPECT_EQ(JsonReader::Text(JsonReader::Find(*o, "s")), "\"success\"");
    EXPECT_EQ(JsonReader::Text(JsonReader::Find(*o, "n")), "3");
    EXPECT_EQ(JsonReader::WithoutQuotes(JsonReader::Text(JsonReader::Find(*o, "q"))), "3");
    EXPECT_EQ(JsonReader::Text(JsonReader::Find(*o, "o")), R"({"k":null})");
    // Find gives null for a missing key and Text turns null into an empty string, so lookups can
    // be chained without a check in between.
    EXPECT_EQ(JsonReader::Text(JsonReader::Find(*o, "missing")), "");
    EXPECT_EQ(JsonReader::Find(*JsonReader::Find(*o, "n"), "x"), nullptr);  // not an object
    EXPECT_EQ(JsonReader::Elements(JsonReader::Find(*o, "a")).size(), 2u);
    EXPECT_TRUE(JsonReader::Elements(JsonReader::Find(*o, "s")).empty());
    EXPECT_TRUE(JsonReader::Elements(nullptr).empty());
    // A reply whose text is not UTF-8 is no object at all.
    EXPECT_FALSE(
        JsonReader::ParseObject("{\"s\":\"a\xff"
                                "b\"}"));
    // A value that holds such bytes anyway is written back with a replacement character, not
    // an exception.
    const nlohmann::json holder = {{"s", std::string("a\xff"
                                                     "b")}};
    std::string text;
    EXPECT_NO_THROW(text = JsonReader::Text(JsonReader::Find(holder, "s")));
    // EF BF BD is the UTF-8 form of the replacement character U+FFFD; it takes the place of the
    // single bad byte, and the letters around it survive.
    EXPECT_EQ(text,
              "\"a\xEF\xBF\xBD"
              "b\"");
}

}  // namespace
