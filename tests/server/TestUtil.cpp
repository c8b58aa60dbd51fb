/*
 * Runs a real KenoServer inside the test process and talks to it over HTTP on 127.0.0.1. SetUp
 * fills config_ with a new folder, a database for the backend under test and a clock read from
 * now_, then StartServer builds the server and stores its port in port_. The request helpers make
 * ordered form fields that pass through Api, PostForm and PostRaw, and Finish turns the reply into
 * an HttpResult. A test that changes config_ calls StartServer again to get a server built from
 * the new values.
 */
#include "TestUtil.h"

#include <httplib.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <filesystem>

#include "server/tournament/TournamentService.h"

namespace keno::test {

std::string TempDir() {
    static std::atomic<int> n{0};
    auto p = std::filesystem::temp_directory_path() /
             ("keno-server-test-" + std::to_string(getpid()) + "-" + std::to_string(n++));
    // A process id can come round again in a later run, so a folder left under the same name is
    // emptied first.
    std::filesystem::remove_all(p);
    std::filesystem::create_directories(p);
    return p.string();
}

std::string FreshPgUrl() {
    const char* base = std::getenv("KENO_TEST_PG");
    if (!base || !*base) return "";
    static std::atomic<int> n{0};
    std::string schema = "t" + std::to_string(getpid()) + "_" + std::to_string(n++);
    PGconn* c = PQconnectdb(base);
    // A failed connection gives the same empty result as an unset variable, so SetUp skips the
    // test instead of failing it.
    if (PQstatus(c) != CONNECTION_OK) {
        PQfinish(c);
        return "";
    }
    PGresult* r = PQexec(c, ("DROP SCHEMA IF EXISTS " + schema + " CASCADE; CREATE SCHEMA " + schema).c_str());
    PQclear(r);
    PQfinish(c);
    std::string url = base;
    url += url.find('?') == std::string::npos ? "?" : "&";
    return url + "options=-csearch_path%3D" + schema;
}

namespace {

HttpResult Finish(const httplib::Result& res) {
    HttpResult out;
    // Without a reply the status stays 0, which no HTTP answer carries, so a status check fails
    // plainly.
    if (!res) return out;
    out.status = res->status;
    out.body = res->body;
    out.json = Json::parse(out.body, nullptr, false);
    // Looking up a key in a discarded value throws; in a null it yields another null, and the
    // comparison fails normally.
    if (out.json.is_discarded()) out.json = nullptr;
    return out;
}

}  // namespace

HttpResult PostForm(int port, const std::string& path, const Fields& fields) {
    std::string body;
    for (auto& [k, v] : fields) {
        if (!body.empty()) body += '&';
        body += httplib::detail::encode_query_param(k) + "=" + httplib::detail::encode_query_param(v);
    }
    return PostRaw(port, path, body);
}

HttpResult PostRaw(int port, const std::string& path, const std::string& body) {
    httplib::Client cli("127.0.0.1", port);
    cli.set_read_timeout(30, 0);
    return Finish(cli.Post(path.c_str(), body, "application/x-www-form-urlencoded"));
}

HttpResult Get(int port, const std::string& path) {
    httplib::Client cli("127.0.0.1", port);
    return Finish(cli.Get(path.c_str()));
}

std::string BackendName(const testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::Sqlite ? "Sqlite" : "Postgres";
}

void ServerTest::SetUp() {
    dir_ = TempDir();
    if (GetParam() == Backend::Postgres) {
        config_.db = FreshPgUrl();
        // The skip returns from here before StartServer, yet TearDown still runs, so StopServer
        // has to accept an empty server_.
        if (config_.db.empty()) GTEST_SKIP() << "KENO_TEST_PG is not set";
    } else {
        config_.db = dir_ + "/keno.db";
    }
    // Port 0 lets the system pick a free port, so it is known only after Start.
    config_.port = 0;
    config_.token = kToken;
    config_.iconsDir = dir_ + "/icons";
    std::filesystem::create_directories(config_.iconsDir);
    config_.accessLog = dir_ + "/access.log";
    config_.threads = 64;
    config_.poolSize = 8;
    // Server threads call this while the test moves the time, which is why now_ is atomic.
    config_.clock = [this] { return now_.load(); };
    // The tournament tests register ids of their own, as an old deployment without backend
    // accounts does; the refusal of such ids is tested on its own.
    config_.registerUnlinkedIds = true;
    StartServer();
}

void ServerTest::TearDown() {
    StopServer();
    // The SQLite file and the access log lie in this folder, so the server is stopped first.
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
}

void ServerTest::StartServer() {
    server_ = std::make_unique<KenoServer>(config_);
    server_->Start();
    port_ = server_->Port();
}

void ServerTest::StopServer() {
    if (server_) server_->Stop();
    server_.reset();
}

HttpResult ServerTest::Api(const std::string& endpoint, const Fields& fields) {
    return PostForm(port_, config_.basePath + "/api/" + endpoint, fields);
}

HttpResult ServerTest::Register(const std::string& uid, const std::string& name, double credit) {
    // The cast drops the fraction and the decimals that to_string would print: 1000.0 is sent as
    // "1000", not "1000.000000".
    return Api("register_user.php", {{"register_token", uid},
                                     {"token", kToken},
                                     {"name", name},
                                     {"fcm", ""},
                                     {"credit", std::to_string(static_cast<long long>(credit))}});
}

HttpResult ServerTest::Lobby(const std::string& uid) {
    return Api("get_tournaments.php",
               {{"register_token", uid}, {"token", kToken}, {"userplateform", "0"}, {"xplevel", "1"}, {"vip", "1"}});
}

HttpResult ServerTest::History(const std::string& uid) {
    return Api("user_tournament_history.php", {{"register_token", uid}, {"token", kToken}});
}

HttpResult ServerTest::Enter(const std::string& uid, int64_t t) {
    return Api("enter_tournament.php", {{"register_token", uid}, {"token", kToken}, {"tournament", std::to_string(t)}});
}

HttpResult ServerTest::Report(const std::string& uid, int64_t t, const std::string& win, int turn) {
    return Api("set_result.php", {{"token", kToken},
                                  {"register_token", uid},
                                  {"tournament", std::to_string(t)},
                                  {"win", win},
                                  {"turn", std::to_string(turn)}});
}

HttpResult ServerTest::Board(const std::string& uid, int64_t t) {
    return Api("tournament_leaderboard.php",
               {{"register_token", uid}, {"token", kToken}, {"tournament", std::to_string(t)}});
}

HttpResult ServerTest::Rewards(const std::string& uid) {
    return Api("user_reward.php", {{"register_token", uid}, {"token", kToken}});
}

store::TournamentRow ServerTest::Defaults(int64_t duration) {
    store::TournamentRow t;
    t.title = "Test Cup";
    t.startTime = now_ - 60;
    t.endTime = now_ + duration;
    t.turns = 10;
    t.bet = 1000;
    t.winCount = 3;
    t.basePool = 10000;
    return t;
}

int64_t ServerTest::CreateTournament(store::TournamentRow t) { return server_->Service().Create(t); }

}  // namespace keno::test
