#pragma once
// A real keno-server on a loopback port, over a fresh SQLite file or a fresh PostgreSQL schema,
// with a clock the test moves, and a form-posting client.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "server/KenoServer.h"
#include "server/store/Store.h"

namespace keno::test {

using Json = nlohmann::json;
using Fields = std::vector<std::pair<std::string, std::string>>;

inline constexpr const char* kToken = "24680";

/// A new empty folder under the system temp folder, removed at exit of the fixture.
std::string TempDir();

/// A PostgreSQL URL whose search path is a new, empty schema; empty when KENO_TEST_PG is unset.
std::string FreshPgUrl();

struct HttpResult {
    int status = 0;
    std::string body;
    Json json;  // null when the body is not JSON
};

/// POSTs a URL-encoded form (fields in the given order) and parses the reply.
HttpResult PostForm(int port, const std::string& path, const Fields& fields);
HttpResult Get(int port, const std::string& path);
/// POSTs an already encoded body as is.
HttpResult PostRaw(int port, const std::string& path, const std::string& body);

/// Which store a test runs on.
enum class Backend { Sqlite, Postgres };
std::string BackendName(const testing::TestParamInfo<Backend>& info);

class ServerTest : public testing::TestWithParam<Backend> {
protected:
    void SetUp() override;
    void TearDown() override;

    /// Starts (or restarts) the server with the current config.
    void StartServer();
    void StopServer();

    // The game's requests, fields in the game's order.
    HttpResult Register(const std::string& uid, const std::string& name = "Player", double credit = 1000);
    HttpResult Lobby(const std::string& uid);
    HttpResult History(const std::string& uid);
    HttpResult Enter(const std::string& uid, int64_t tournament);
    HttpResult Report(const std::string& uid, int64_t tournament, const std::string& win, int turn);
    HttpResult Board(const std::string& uid, int64_t tournament);
    HttpResult Rewards(const std::string& uid);
    HttpResult Api(const std::string& endpoint, const Fields& fields);

    /// Creates a running tournament (started a minute ago) and returns its id.
    int64_t CreateTournament(store::TournamentRow t);
    store::TournamentRow Defaults(int64_t durationSeconds = 3600);

    std::atomic<int64_t> now_{1'800'000'000};
    ServerConfig config_;
    std::unique_ptr<KenoServer> server_;
    std::string dir_;
    int port_ = 0;
};

}  // namespace keno::test
