#pragma once
// keno-server settings, read from defaults, then a configuration file, then the environment
// (KENO_SERVER_<KEY>), then command-line flags (--key value); later sources win.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace keno {

struct ServerConfig {
    std::string db = "keno.db";  // SQLite path, or postgresql://...
    std::string host = "127.0.0.1";
    int port = 8080;  // 0 = any free port
    std::string basePath = "/keno2";
    std::string token = "73519";  // the service token the game sends
    std::string iconsDir = "icons";
    int leaderboardSize = 100;
    int threads = 64;                          // handler threads: the endpoints and their store work
    int ioThreads = 0;                         // event-loop threads; 0 = one per core, at most 8
    int64_t maxBody = 8192;                    // request body bytes, whatever the transfer encoding
    int64_t maxHead = 16384;                   // bytes of the request line and headers
    int maxHeaders = 64;                       // request header fields
    int requestTimeoutMs = 10000;              // from a request's first byte to its last
    int idleTimeoutMs = 60000;                 // idle keep-alive connections close after this
    int maxConnections = 10000;                // open connections, streams included; beyond: 503
    std::string accessLog = "-";               // "-" stderr, "" off, else a file path
    std::string sqliteSynchronous = "NORMAL";  // NORMAL survives a process crash; FULL a power cut
    int poolSize = 8;
    int closePollSeconds = 5;
    int maxNameLength = 32;
    std::string pseudonymKey;             // empty: generated once and kept in the database
    int64_t sessionSeconds = 3600;        // life of a session token
    int64_t refreshSeconds = 30 * 86400;  // life of a refresh token
    bool socialStandIn = false;           // serve the stand-in social account provider (anyone can be anyone)
    int64_t jackpotBase = 1'000'000;      // the amount a jackpot reset writes
    int64_t jackpotMaxFeed = 25'000'000;  // largest single feed: 5 % of the top bet 500,000,000
    int listenHeartbeatMs = 2500;         // ": ping" interval of live listeners
    int maxListenersPerPlayer = 8;
    int maxListenersPerAddress = 512;
    std::string trustedProxies;        // addresses/CIDR ranges whose X-Forwarded-For is believed; empty: none
    int maxWritesPerSecond = 30;       // database writes of one player
    int64_t maxPlayerBytes = 1 << 20;  // stored bytes under users/<id>
    int jackpotFeedsPerSecond = 1;     // a real feed is one lost game
    int64_t deletedRetentionSeconds = 7 * 86400;
    bool registerUnlinkedIds = false;  // register_user.php also for ids without a backend account
    std::string logKey;                // key of the access log's player hashes; empty: kept in the database
    /// Unix seconds; the system clock when empty. For tests that move time.
    std::function<int64_t()> clock;
};

/// Sets one setting by its key (for example "base-path"); returns an error text or nothing.
std::optional<std::string> SetConfigValue(ServerConfig& c, const std::string& key, const std::string& value);

/// Every setting key, in documentation order.
const std::vector<std::string>& ConfigKeys();

/// Reads "key = value" lines ('#' starts a comment).
std::optional<std::string> LoadConfigFile(ServerConfig& c, const std::string& path);

struct CommandLine {
    ServerConfig config;
    std::vector<std::string> positional;         // command words and arguments
    std::map<std::string, std::string> options;  // flags that are not settings
    std::optional<std::string> error;
};

/// Builds the configuration from file (--config or KENO_SERVER_CONFIG), environment and flags.
/// `getenv` is injectable for tests.
CommandLine ParseCommandLine(const std::vector<std::string>& args,
                             const std::function<const char*(const char*)>& getenv);

}  // namespace keno
