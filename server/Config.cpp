/*
 * Turns text settings into a checked ServerConfig. ParseCommandLine is the entry point: it splits
 * the arguments into flags and positional words, then applies the configuration file, the
 * environment and the flags in that order, so a later source overwrites an earlier one. Each of
 * these sources passes its values through SetConfigValue, which holds the range and format checks
 * in one place. Errors travel back as text in an optional, where an empty optional means success,
 * and the first error ends the work, leaving the values applied so far in the config. ConfigKeys
 * decides which names the environment and the flags treat as settings.
 */
#include "server/Config.h"

#include <fstream>

#include "server/http/ClientAddress.h"
#include "server/http/Form.h"

namespace keno {
namespace {

// Writes `out` only after the range check, so a refused value leaves the earlier setting in place.
// The bounds passed by the callers must fit the type of the target field, because the cast below
// does not check again.
std::optional<std::string> Int(const std::string& key, const std::string& v, int64_t min, int64_t max, auto& out) {
    auto n = http::ParseInteger(v, min, max);
    if (!n) return key + " must be a whole number from " + std::to_string(min) + " to " + std::to_string(max);
    // `decltype(out)` is a reference type here, so the reference is removed to get the plain int
    // or int64_t to cast to.
    out = static_cast<std::remove_reference_t<decltype(out)>>(*n);
    return std::nullopt;
}

// Accepts exactly four spellings, compared case-sensitively: "True" or "yes" is an error and
// leaves `out` unchanged.
std::optional<std::string> Bool(const std::string& key, const std::string& v, bool& out) {
    if (v == "true" || v == "1") {
        out = true;
        return std::nullopt;
    }
    if (v == "false" || v == "0") {
        out = false;
        return std::nullopt;
    }
    return key + " must be true or false";
}

// Cuts blanks at both ends and keeps those inside: for "  a b " b is 2 and e is 4, so three
// characters, "a b", remain. Including '\r' lets files with Windows line ends work, since getline
// may leave that character on the line.
std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    // Text made only of blanks has no first character to keep; without this return, substr would
    // get npos as its start and throw.
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

}  // namespace

// A new setting needs both an entry here and a branch in SetConfigValue. With the branch alone it
// would work in the configuration file, but its environment variable would be ignored and its flag
// would land in `CommandLine::options`.
const std::vector<std::string>& ConfigKeys() {
    static const std::vector<std::string> keys = {"db",
                                                  "host",
                                                  "port",
                                                  "base-path",
                                                  "token",
                                                  "icons-dir",
                                                  "leaderboard-size",
                                                  "threads",
                                                  "io-threads",
                                                  "max-body",
                                                  "max-head",
                                                  "max-headers",
                                                  "request-timeout-ms",
                                                  "idle-timeout-ms",
                                                  "max-connections",
                                                  "access-log",
                                                  "sqlite-synchronous",
                                                  "pool-size",
                                                  "close-poll-seconds",
                                                  "max-name-length",
                                                  "pseudonym-key",
                                                  "session-seconds",
                                                  "refresh-seconds",
                                                  "social-stand-in",
                                                  "jackpot-base",
                                                  "jackpot-max-feed",
                                                  "listen-heartbeat-ms",
                                                  "max-listeners-per-player",
                                                  "max-listeners-per-address",
                                                  "trusted-proxy",
                                                  "max-writes-per-second",
                                                  "max-player-bytes",
                                                  "jackpot-feeds-per-second",
                                                  "deleted-retention-seconds",
                                                  "register-unlinked-ids",
                                                  "log-key"};
    return keys;
}

// Tests the key against each known name in turn and checks the value before storing it, so an
// error leaves `c` as it was. Keys are matched exactly, in lower case with hyphens.
std::optional<std::string> SetConfigValue(ServerConfig& c, const std::string& key, const std::string& v) {
    if (key == "db") {
        if (v.empty()) return "db must not be empty";
        c.db = v;
        return std::nullopt;
    }
    if (key == "host") {
        c.host = v;
        return std::nullopt;
    }
    if (key == "port") return Int(key, v, 0, 65535, c.port);
    if (key == "base-path") {
        // The path is put in front of route paths that begin with '/', so a trailing slash would
        // double it. "/keno2" passes and so does an empty value, while "/" alone is refused
        // because it also ends with '/'.
        if (!v.empty() && (v[0] != '/' || v.back() == '/')) return "base-path must start with '/' and not end with '/'";
        c.basePath = v;
        return std::nullopt;
    }
    if (key == "token") {
        if (v.empty()) return "token must not be empty";
        c.token = v;
        return std::nullopt;
    }
    if (key == "icons-dir") {
        c.iconsDir = v;
        return std::nullopt;
    }
    if (key == "leaderboard-size") return Int(key, v, 1, 10000, c.leaderboardSize);
    if (key == "threads") return Int(key, v, 2, 4096, c.threads);
    if (key == "io-threads") return Int(key, v, 0, 256, c.ioThreads);
    if (key == "max-body") return Int(key, v, 256, 1 << 20, c.maxBody);
    if (key == "max-head") return Int(key, v, 1024, 1 << 20, c.maxHead);
    if (key == "max-headers") return Int(key, v, 8, 1000, c.maxHeaders);
    if (key == "request-timeout-ms") return Int(key, v, 100, 600000, c.requestTimeoutMs);
    if (key == "idle-timeout-ms") return Int(key, v, 100, 86400000, c.idleTimeoutMs);
    if (key == "max-connections") return Int(key, v, 1, 1000000, c.maxConnections);
    if (key == "access-log") {
        c.accessLog = v;
        return std::nullopt;
    }
    if (key == "sqlite-synchronous") {
        // This word is put into a PRAGMA, so only the known ones pass.
        for (const char* ok : {"OFF", "NORMAL", "FULL", "EXTRA"})
            if (v == ok) {
                c.sqliteSynchronous = v;
                return std::nullopt;
            }
        // The words are compared as written, so "normal" in lower case ends up here too.
        return "sqlite-synchronous must be OFF, NORMAL, FULL or EXTRA";
    }
    if (key == "pool-size") return Int(key, v, 1, 256, c.poolSize);
    if (key == "close-poll-seconds") return Int(key, v, 1, 3600, c.closePollSeconds);
    if (key == "max-name-length") return Int(key, v, 1, 256, c.maxNameLength);
    if (key == "pseudonym-key") {
        c.pseudonymKey = v;
        return std::nullopt;
    }
    if (key == "session-seconds") return Int(key, v, 10, 86400, c.sessionSeconds);
    if (key == "refresh-seconds") return Int(key, v, 60, 365 * 86400, c.refreshSeconds);
    if (key == "social-stand-in") return Bool(key, v, c.socialStandIn);
    if (key == "register-unlinked-ids") return Bool(key, v, c.registerUnlinkedIds);
    // The 64-bit operand is needed because shifting a plain int by 50 would overflow. KenoServer
    // converts both jackpot amounts to double, which holds whole numbers up to this limit exactly.
    if (key == "jackpot-base") return Int(key, v, 0, int64_t{1} << 50, c.jackpotBase);
    if (key == "jackpot-max-feed") return Int(key, v, 0, int64_t{1} << 50, c.jackpotMaxFeed);
    if (key == "listen-heartbeat-ms") return Int(key, v, 50, 60000, c.listenHeartbeatMs);
    if (key == "max-listeners-per-player") return Int(key, v, 1, 100000, c.maxListenersPerPlayer);
    if (key == "max-listeners-per-address") return Int(key, v, 1, 1000000, c.maxListenersPerAddress);
    if (key == "trusted-proxy") {
        std::string error;
        // The parsed set is dropped: this call only checks the text, which is stored as written
        // and parsed again when the server starts.
        if (!http::AddressSet::Parse(v, &error)) return "trusted-proxy: " + error;
        c.trustedProxies = v;
        return std::nullopt;
    }
    if (key == "max-writes-per-second") return Int(key, v, 1, 100000, c.maxWritesPerSecond);
    if (key == "max-player-bytes") return Int(key, v, 1024, int64_t{1} << 40, c.maxPlayerBytes);
    if (key == "jackpot-feeds-per-second") return Int(key, v, 1, 100000, c.jackpotFeedsPerSecond);
    if (key == "deleted-retention-seconds") return Int(key, v, 60, int64_t{3650} * 86400, c.deletedRetentionSeconds);
    if (key == "log-key") {
        c.logKey = v;
        return std::nullopt;
    }
    return "unknown setting " + key;
}

// Applies lines one by one, so when a line fails, the settings of the lines before it are already
// in `c`. A key given twice keeps its last value.
std::optional<std::string> LoadConfigFile(ServerConfig& c, const std::string& path) {
    std::ifstream in(path);
    if (!in) return "cannot read configuration file " + path;
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        ++n;
        // The cut is made at the first '#' wherever it stands, even inside a value, so no value in
        // the file can contain that character.
        auto hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        line = Trim(line);
        if (line.empty()) continue;
        // Only the first '=' separates, so a value may hold more of them: "db = x?a=b" gives the
        // key "db" and the value "x?a=b".
        auto eq = line.find('=');
        if (eq == std::string::npos) return path + ":" + std::to_string(n) + ": expected key = value";
        if (auto err = SetConfigValue(c, Trim(line.substr(0, eq)), Trim(line.substr(eq + 1))))
            return path + ":" + std::to_string(n) + ": " + *err;
    }
    return std::nullopt;
}

CommandLine ParseCommandLine(const std::vector<std::string>& args,
                             const std::function<const char*(const char*)>& getenv) {
    CommandLine cl;
    // Flags first, so that --config is known before the file is read.
    std::vector<std::pair<std::string, std::string>> flags;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // `rfind` with position 0 tests only the start of the text. A bare "--" counts as a
        // positional word, and so does an argument with a single dash that no flag before it has
        // taken as its value.
        if (a.rfind("--", 0) != 0 || a == "--") {
            cl.positional.push_back(a);
            continue;
        }
        std::string key = a.substr(2), value;
        auto eq = key.find('=');
        if (eq != std::string::npos) {
            value = key.substr(eq + 1);
            // The value has to be copied before this cut, since both come from the same string:
            // "port=80" first yields "80" and then shrinks to "port".
            key.erase(eq);
        } else if (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) {
            // The next argument is taken whatever the flag means, so an on/off flag followed by a
            // command word would swallow that word; writing it as --key=true avoids this. Values
            // with a single dash, such as "-1", are taken too.
            value = args[++i];
        } else {
            // A flag that stands last or before another flag reads as switched on. For a numeric
            // setting, this word then fails the range check.
            value = "true";
        }
        flags.emplace_back(key, value);
    }
    std::string configFile;
    // An empty variable counts as no file. The flag below replaces the variable's path, and when
    // --config is repeated the last one is used.
    if (const char* f = getenv("KENO_SERVER_CONFIG")) configFile = f;
    for (auto& [k, v] : flags)
        if (k == "config") configFile = v;
    if (!configFile.empty())
        if (auto err = LoadConfigFile(cl.config, configFile)) {
            cl.error = err;
            return cl;
        }
    for (const std::string& key : ConfigKeys()) {
        std::string env = "KENO_SERVER_";
        // Builds the variable name from the key: "max-body" becomes KENO_SERVER_MAX_BODY. The cast
        // to unsigned char is needed because toupper is undefined for negative values.
        for (char ch : key) env += ch == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        // A variable that is set but empty still counts as given, so it can blank out a text
        // setting such as the host, or cause an error for one that must not be empty.
        if (const char* v = getenv(env.c_str()))
            if (auto err = SetConfigValue(cl.config, key, v)) {
                cl.error = env + ": " + *err;
                return cl;
            }
    }
    // Flags are applied in the order given, so a repeated one keeps its last value.
    for (auto& [k, v] : flags) {
        if (k == "config") continue;
        bool setting = false;
        for (const std::string& key : ConfigKeys()) setting = setting || key == k;
        if (setting) {
            if (auto err = SetConfigValue(cl.config, k, v)) {
                cl.error = "--" + k + ": " + *err;
                return cl;
            }
        } else {
            // An unknown flag is not an error here: it is kept for the caller, which has to decide
            // whether it makes sense for the command.
            cl.options[k] = v;
        }
    }
    return cl;
}

}  // namespace keno
