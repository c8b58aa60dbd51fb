// The HTTP core under a crowd and under hostile clients, over raw sockets on loopback: open
// streams and slow or idle clients do not stop the server, every size and time limit holds, and
// a second server cannot take a port in use. Every wait is bounded.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "TestUtil.h"

namespace keno::test {
namespace {

/// A raw client connection.
class Raw {
public:
    explicit Raw(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~Raw() {
        if (fd_ >= 0) ::close(fd_);
    }
    Raw(const Raw&) = delete;
    Raw& operator=(const Raw&) = delete;

    bool Ok() const { return fd_ >= 0; }
    bool Send(const std::string& s) {
        size_t done = 0;
        while (done < s.size()) {
            ssize_t n = ::send(fd_, s.data() + done, s.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }
    /// Reads until `pred(received)` holds, the peer closes or `seconds` pass; returns whether
    /// `pred` held.
    bool ReadUntil(const std::function<bool(const std::string&)>& pred, double seconds = 10) {
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!pred(text_)) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0 || closed_) return false;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buf[4096];
            ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0)
                closed_ = true;
            else
                text_.append(buf, static_cast<size_t>(n));
        }
        return true;
    }
    /// Whether the server closes the connection within `seconds`.
    bool ClosedWithin(double seconds) {
        ReadUntil([this](const std::string&) { return closed_; }, seconds);
        return closed_;
    }
    const std::string& Text() const { return text_; }
    int Status() const { return text_.size() > 12 ? std::atoi(text_.c_str() + 9) : 0; }
    /// The body of a reply with a Content-Length (the whole text after the head).
    std::string Body() const {
        auto p = text_.find("\r\n\r\n");
        return p == std::string::npos ? "" : text_.substr(p + 4);
    }

private:
    int fd_ = -1;
    std::string text_;
    bool closed_ = false;
};

bool HasReply(const std::string& t) {
    auto head = t.find("\r\n\r\n");
    if (head == std::string::npos) return false;
    auto cl = t.find("Content-Length: ");
    if (cl == std::string::npos || cl > head) return true;
    return t.size() >= head + 4 + std::stoul(t.substr(cl + 16));
}

std::string GetRequest(const std::string& path, const std::string& extra = "") {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
}

class HttpLimitsTest : public ServerTest {
protected:
    /// A new guest's session token (signs in through the backend).
    Json Guest() {
        auto r = Request(
            "POST /keno2/backend/auth/anonymous HTTP/1.1\r\nHost: x\r\n"
            "Content-Type: application/json\r\nContent-Length: 2\r\n\r\n{}");
        EXPECT_EQ(r->Status(), 200) << r->Text();
        return Json::parse(r->Body(), nullptr, false);
    }
    std::unique_ptr<Raw> Request(const std::string& text) {
        auto c = std::make_unique<Raw>(port_);
        EXPECT_TRUE(c->Ok());
        c->Send(text);
        c->ReadUntil(HasReply);
        return c;
    }
    Raw& Hold(const std::string& text) {
        held_.push_back(std::make_unique<Raw>(port_));
        held_.back()->Send(text);
        return *held_.back();
    }
    bool Healthy() {
        auto c = Request(GetRequest("/healthz"));
        return c->Status() == 200 && c->Body() == "ok\n";
    }
    std::vector<std::unique_ptr<Raw>> held_;
};

TEST_P(HttpLimitsTest, OpenStreamsAndSlowOrIdleClientsDoNotStopTheServer) {
    // More open listeners than the former core had threads, and as many slow clients that send
    // a header byte now and then: every other request is still answered.
    constexpr int kListeners = 144, kSlow = 144;
    std::vector<std::string> tokens;
    for (int i = 0; i < kListeners / 8; ++i) tokens.push_back(Guest()["idToken"]);
    for (int i = 0; i < kListeners; ++i) {
        Raw& s = Hold(GetRequest("/keno2/backend/listen/jackpot", "Authorization: Bearer " + tokens[i / 8] + "\r\n"));
        ASSERT_TRUE(s.ReadUntil([](const std::string& t) { return t.find("event: value") != std::string::npos; }))
            << "listener " << i << ": " << s.Text();
    }
    for (int i = 0; i < kSlow; ++i) Hold("GET /healthz HTTP/1.1\r\nHo");
    EXPECT_TRUE(Healthy());
    Register("crowd");
    EXPECT_EQ(Lobby("crowd").json["response"], "success");
}

TEST_P(HttpLimitsTest, SlowAndIdleClientsAreDropped) {
    config_.requestTimeoutMs = 300;
    config_.idleTimeoutMs = 300;
    StartServer();
    Raw slow(port_);
    ASSERT_TRUE(slow.Send("GET /healthz HTTP/1.1\r\nHo"));  // and never the rest
    EXPECT_TRUE(slow.ClosedWithin(10));
    Raw idle(port_);
    ASSERT_TRUE(idle.Send(GetRequest("/healthz")));
    ASSERT_TRUE(idle.ReadUntil(HasReply));
    EXPECT_EQ(idle.Status(), 200);
    EXPECT_TRUE(idle.ClosedWithin(10)) << "an idle keep-alive connection is closed";
}

TEST_P(HttpLimitsTest, HeadsAndBodiesBeyondTheirLimitsAreRefusedWithNothingWritten) {
    Json guest = Guest();
    std::string auth = "Authorization: Bearer " + guest["idToken"].get<std::string>() + "\r\n";
    std::string node = "/keno2/backend/db/users/" + guest["userId"].get<std::string>() + "/big";

    // A chunked body is bound like one with a length: refused before anything is stored.
    std::string chunk(4096, 'x');
    std::string chunked = "PUT " + node + " HTTP/1.1\r\nHost: x\r\n" + auth +
                          "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
    chunked += "1\r\n\"\r\n";
    for (int i = 0; i < 4; ++i) chunked += "1000\r\n" + chunk + "\r\n";
    chunked += "1\r\n\"\r\n0\r\n\r\n";
    auto r = Request(chunked);
    EXPECT_EQ(r->Status(), 413) << r->Text();
    EXPECT_EQ(Json::parse(r->Body(), nullptr, false), Json({{"response", "Request too large"}}));
    auto read = Request(GetRequest(node, auth));
    EXPECT_EQ(Json::parse(read->Body(), nullptr, false)["value"], nullptr) << read->Text();

    // A form post with a declared length past the limit, chunked or not.
    std::string form = "register_token=big&token=" + std::string(kToken) + "&name=" + std::string(9000, 'n');
    auto sized = Request(
        "POST /keno2/api/register_user.php HTTP/1.1\r\nHost: x\r\n"
        "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
        std::to_string(form.size()) + "\r\n\r\n" + form);
    EXPECT_EQ(sized->Status(), 413);
    EXPECT_EQ(Lobby("big").json["response"], "Unknown player, please sign in again");

    // Too many header fields, or too many header bytes.
    std::string many;
    for (int i = 0; i < 100; ++i) many += "X-Field-" + std::to_string(i) + ": 1\r\n";
    auto fields = Request(GetRequest("/healthz", many));
    EXPECT_EQ(fields->Status(), 431);
    EXPECT_TRUE(Json::parse(fields->Body(), nullptr, false)["response"].is_string());
    auto bytes = Request(GetRequest("/healthz", "X-Long: " + std::string(20000, 'h') + "\r\n"));
    EXPECT_EQ(bytes->Status(), 431);
    EXPECT_TRUE(Healthy());
}

TEST_P(HttpLimitsTest, ConnectionsBeyondTheLimitGetABusyReply) {
    config_.maxConnections = 4;
    StartServer();
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(Hold("").Ok());
    // The server counts a connection once it has accepted it: wait until the four are in.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::unique_ptr<Raw> extra;
    while (std::chrono::steady_clock::now() < until) {
        extra = Request(GetRequest("/healthz"));
        if (extra->Status() == 503) break;
    }
    ASSERT_EQ(extra->Status(), 503) << extra->Text();
    EXPECT_EQ(Json::parse(extra->Body(), nullptr, false)["response"], "The server is busy, please try again");
    held_.clear();
    until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Healthy() && std::chrono::steady_clock::now() < until) {
    }
    EXPECT_TRUE(Healthy()) << "served again once connections are closed";
}

TEST_P(HttpLimitsTest, UnknownRoutesAndWrongMethodsAnswerInEachApisFormat) {
    auto missing = Request(GetRequest("/keno2/backend/nothing/here"));
    EXPECT_EQ(missing->Status(), 404);
    EXPECT_EQ(Json::parse(missing->Body(), nullptr, false)["error"]["code"], "not_found");
    auto method = Request("DELETE /keno2/backend/db/jackpot/amount HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(method->Status(), 405);
    EXPECT_EQ(Json::parse(method->Body(), nullptr, false)["error"]["code"], "method_not_allowed");
    EXPECT_NE(method->Text().find("Allow: GET, PUT"), std::string::npos) << method->Text();
    // The form endpoints keep their own {"response": ...} replies.
    auto get = Request(GetRequest("/keno2/api/set_result.php"));
    EXPECT_EQ(get->Status(), 405);
    EXPECT_EQ(Json::parse(get->Body(), nullptr, false), Json({{"response", "Method not allowed"}}));
    auto none = Request(GetRequest("/keno2/api/none.php"));
    EXPECT_EQ(none->Status(), 404);
    EXPECT_EQ(Json::parse(none->Body(), nullptr, false), Json({{"response", "Not found"}}));
}

TEST_P(HttpLimitsTest, ASecondServerOnAPortInUseRefusesToStart) {
    ServerConfig second = config_;
    second.port = port_;
    second.db = GetParam() == Backend::Sqlite ? dir_ + "/other.db" : config_.db;
    KenoServer other(second);
    try {
        other.Start();
        ADD_FAILURE() << "a second server started on port " << port_;
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("port " + std::to_string(port_) + " is in use"), std::string::npos)
            << e.what();
    }
    EXPECT_TRUE(Healthy());
}

TEST_P(HttpLimitsTest, TheAccessLogHidesPlayerIdsInPaths) {
    Json guest = Guest();
    std::string id = guest["userId"];
    std::string auth = "Authorization: Bearer " + guest["idToken"].get<std::string>() + "\r\n";
    auto w = Request("PUT /keno2/backend/db/users/" + id + "/credits HTTP/1.1\r\nHost: x\r\n" + auth +
                     "Content-Type: application/json\r\nContent-Length: 4\r\n\r\n1000");
    ASSERT_EQ(w->Status(), 200) << w->Text();
    Request(GetRequest("/keno2/backend/db/users%2F" + id + "%2Fcredits", auth));
    StopServer();  // the log is complete
    std::ifstream in(config_.accessLog);
    std::stringstream log;
    log << in.rdbuf();
    EXPECT_EQ(log.str().find(id), std::string::npos) << log.str();
    EXPECT_NE(log.str().find("/db/users/~"), std::string::npos) << log.str();
}

TEST_P(HttpLimitsTest, OnlyTrustedProxiesSayWhomTheyForward) {
    // Every test client is 127.0.0.1; two listeners per address make the limit easy to reach.
    config_.maxListenersPerAddress = 2;
    std::string token = Guest()["idToken"];
    auto listen = [&](const std::string& forwardedFor) {
        std::string extra = "Authorization: Bearer " + token + "\r\n";
        if (!forwardedFor.empty()) extra += "X-Forwarded-For: " + forwardedFor + "\r\n";
        Raw& s = Hold(GetRequest("/keno2/backend/listen/jackpot", extra));
        s.ReadUntil([](const std::string& t) { return t.find("event: value") != std::string::npos || HasReply(t); });
        return s.Status();
    };

    // A peer that is not a trusted proxy cannot spread itself over forged addresses.
    config_.trustedProxies = "10.0.0.0/8, ::1";
    StartServer();
    EXPECT_EQ(listen("198.51.100.1"), 200);
    EXPECT_EQ(listen("198.51.100.2"), 200);
    EXPECT_EQ(listen("198.51.100.3"), 429) << "the forged header counted";

    // Through a trusted proxy the limit is per forwarded client; a header that is not a list of
    // addresses counts as the proxy itself.
    StopServer();
    held_.clear();
    config_.trustedProxies = "127.0.0.0/8";
    StartServer();
    token = Guest()["idToken"];
    EXPECT_EQ(listen("198.51.100.1"), 200);
    EXPECT_EQ(listen("203.0.113.7, 198.51.100.1"), 200) << "the rightmost untrusted entry is the client";
    EXPECT_EQ(listen("198.51.100.1"), 429);
    EXPECT_EQ(listen("198.51.100.2, 127.0.0.1"), 200) << "a trusted hop is skipped";
    EXPECT_EQ(listen("198.51.100.3, junk"), 200);  // the proxy's own first
    EXPECT_EQ(listen("<script>"), 200);            // and its second
    EXPECT_EQ(listen("198.51.100.4,"), 429) << "a malformed header fell back to the proxy's address";
    EXPECT_EQ(listen(""), 429);

    StopServer();
    std::ifstream in(config_.accessLog);
    std::stringstream log;
    log << in.rdbuf();
    EXPECT_NE(log.str().find("198.51.100.1 GET /keno2/backend/listen/jackpot"), std::string::npos) << log.str();
    EXPECT_EQ(log.str().find("script"), std::string::npos) << log.str();
}

INSTANTIATE_TEST_SUITE_P(Store, HttpLimitsTest, testing::Values(Backend::Sqlite, Backend::Postgres), BackendName);

}  // namespace
}  // namespace keno::test
