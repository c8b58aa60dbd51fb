/*
 * Parses the command line and either runs the server until a signal or carries out one
 * administrative command and exits. Main picks the command; the tournament commands and the demo
 * seeding open the configured store directly through WithService, without a running server.
 * Commands return the process status: 0 on success, 2 through Fail with a message on stderr.
 * Options the parser did not take as settings stay in its options map, where Create reads them and
 * Serve's branch rejects them.
 */
#include "server/admin/Cli.h"

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "server/KenoServer.h"
#include "server/Log.h"
#include "server/backend/ConfigCli.h"
#include "server/http/Form.h"
#include "server/store/Store.h"
#include "server/tournament/Rules.h"
#include "server/tournament/TournamentService.h"

namespace keno::admin {
namespace {

// Goes to stdout with status 0 when help is asked for, and to stderr with status 2 when the
// command is not recognised.
const char* kUsage =
    "usage: keno-server [serve] [--setting value ...]\n"
    "       keno-server tournament create --title T [--start UTC|now] [--end UTC | --duration SECONDS]\n"
    "                   [--fee N] [--max-players N] [--turns N] [--bet N] [--replays N]\n"
    "                   [--prize-places 1-3] [--base-pool N] [--fee-share PERCENT]\n"
    "                   [--shares P1[,P2[,P3]]] [--image NAME]\n"
    "                   (starts now and lasts a day unless told; one share per prize place, 50,30,20\n"
    "                   by default; the image is a file already in the icon folder, icons-dir)\n"
    "       keno-server tournament list\n"
    "       keno-server tournament close ID\n"
    "       keno-server seed-demo\n"
    "       keno-server config set KEY VALUE | config list | config unset KEY   (remote configuration)\n"
    "settings (flags, KENO_SERVER_<KEY> or a --config file of key = value lines):\n"
    "       db host port base-path token icons-dir leaderboard-size threads max-body access-log\n"
    "       sqlite-synchronous pool-size close-poll-seconds max-name-length pseudonym-key\n"
    "       session-seconds refresh-seconds social-stand-in jackpot-base jackpot-max-feed\n"
    "       listen-heartbeat-ms\n";

int Fail(const std::string& msg) {
    std::cerr << "keno-server: " << msg << "\n";
    return 2;
}

int64_t NowSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

// Accepts the word now or a UTC time. The caller passes its own now, so defaults and an explicit
// now mean the same instant within one command. On failure out keeps its value.
bool Time(const std::string& text, int64_t now, int64_t& out) {
    if (text == "now") {
        out = now;
        return true;
    }
    long long v;
    if (!ParseUtcText(text, v)) return false;
    out = v;
    return true;
}

int Serve(ServerConfig config) {
    // Signals are taken by this thread alone: block them before any other thread starts.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    // New threads inherit this mask, so it has to be set before Start creates any. Otherwise a
    // stop signal could reach another thread and end the process by default action instead of
    // waking sigwait below.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // A write to a connection the client has closed then fails with an error instead of killing
    // the process.
    signal(SIGPIPE, SIG_IGN);
    KenoServer server(config);
    try {
        server.Start();
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
    LogInfo("keno-server listening on " + server.BaseUrl() + " (" + server.Store().Kind() + ")");
    // A program that started the server can read the port from this line, which matters when port
    // 0 let the system choose. Stdout is usually buffered when it is a pipe, hence the flush.
    std::printf("listening %d\n", server.Port());
    std::fflush(stdout);
    int sig = 0;
    // Blocks the main thread until one of the two signals arrives; the serving happens on other
    // threads meanwhile.
    sigwait(&set, &sig);
    LogInfo(std::string("stopping on ") + (sig == SIGTERM ? "SIGTERM" : "SIGINT"));
    server.Stop();
    LogInfo("stopped");
    return 0;
}

// Runs `fn` with the tournament service over the configured store, without serving HTTP.
template <class Fn>
int WithService(const ServerConfig& config, Fn&& fn) {
    try {
        // The store is declared before the service that refers to it, so it is destroyed after it.
        // The return value of fn becomes the exit status, and an exception from opening the store
        // or from fn becomes a Fail message. One connection is enough because a command makes its
        // calls one after another.
        store::StoreOptions so;
        so.url = config.db;
        so.sqliteSynchronous = config.sqliteSynchronous;
        so.poolSize = 1;
        auto st = store::OpenStore(so);
        tournament::TournamentService svc(*st, {});
        return fn(svc);
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
}

// Returns an error text, or nullopt when all is well. An absent option also counts as well and
// leaves out untouched, which is how the defaults of the row survive.
std::optional<std::string> Num(const std::map<std::string, std::string>& o, const char* key, double& out) {
    auto it = o.find(key);
    if (it == o.end()) return std::nullopt;
    auto v = http::ParseDecimal(it->second, false);
    if (!v) return std::string("--") + key + " must be a non-negative number";
    out = *v;
    return std::nullopt;
}

template <class T>
std::optional<std::string> Whole(const std::map<std::string, std::string>& o, const char* key, T& out) {
    auto it = o.find(key);
    if (it == o.end()) return std::nullopt;
    // The upper bound keeps the cast below within range even for a 32-bit field.
    auto v = http::ParseInteger(it->second, 0, INT32_MAX);
    if (!v) return std::string("--") + key + " must be a whole number";
    out = static_cast<T>(*v);
    return std::nullopt;
}

// Builds a row from defaults and options, checks it, and only then opens the store, so a bad
// option is reported without touching the database. The order matters in two places: --duration
// needs the start time, and --shares needs the number of prize places.
int Create(const ServerConfig& config, const std::map<std::string, std::string>& o) {
    static const char* known[] = {"title", "start",   "end",          "duration",  "fee",       "max-players", "turns",
                                  "bet",   "replays", "prize-places", "base-pool", "fee-share", "shares",      "image"};
    // A misspelt option would otherwise be dropped silently and its default used.
    for (auto& [k, v] : o)
        if (std::find(std::begin(known), std::end(known), k) == std::end(known)) return Fail("unknown option --" + k);
    store::TournamentRow t;
    int64_t now = NowSeconds();
    t.startTime = now;
    t.endTime = now + 86400;
    auto get = [&](const char* k) -> std::string {
        auto it = o.find(k);
        return it == o.end() ? "" : it->second;
    };
    t.title = get("title");
    if (o.count("start") && !Time(get("start"), now, t.startTime))
        return Fail("--start must be now or YYYY-MM-DD HH:MM:SS (UTC)");
    if (o.count("end") && !Time(get("end"), now, t.endTime)) return Fail("--end must be YYYY-MM-DD HH:MM:SS (UTC)");
    // Counted from the start time settled above, and applied after --end, so --duration wins when
    // both are given. The limit of 100 years is 3153600000 seconds, too large for 32 bits, hence
    // the LL.
    if (o.count("duration")) {
        auto d = http::ParseInteger(get("duration"), 1, 100LL * 365 * 86400);
        if (!d) return Fail("--duration must be a number of seconds");
        t.endTime = t.startTime + *d;
    }
    // The whole list is evaluated before the loop body runs, so all eight options are read first
    // and the earliest error in list order is the one reported.
    for (auto err : {Whole(o, "fee", t.buyIn), Whole(o, "max-players", t.maxPlayers), Whole(o, "turns", t.turns),
                     Num(o, "bet", t.bet), Whole(o, "replays", t.replayCount), Whole(o, "prize-places", t.winCount),
                     Num(o, "base-pool", t.basePool), Num(o, "fee-share", t.feeShare)})
        if (err) return Fail(*err);
    if (o.count("shares")) {
        // One share per prize place: a missing share would leave its part of the pool unpaid, an
        // extra one would be ignored.
        std::vector<double> per;
        const std::string s = get("shares");
        // Cuts the text at commas. For 50,30,20 the pieces start at 0, 3 and 6; the last finds no
        // comma and ends the loop.
        for (size_t pos = 0;;) {
            const size_t c = s.find(',', pos);
            auto v = http::ParseDecimal(s.substr(pos, c == std::string::npos ? std::string::npos : c - pos), false);
            // The size is tested before adding, so a fourth value is refused even when it is a
            // valid number.
            if (!v || per.size() == 3) return Fail("--shares must be up to three percentages, such as 50,30,20");
            per.push_back(*v);
            if (c == std::string::npos) break;
            pos = c + 1;
        }
        // Two shares such as 70,30 therefore need --prize-places 2 unless that is already the
        // row's default.
        if (static_cast<int>(per.size()) != t.winCount)
            return Fail("--shares lists " + std::to_string(per.size()) + " share(s) for " + std::to_string(t.winCount) +
                        " prize place(s); give one per place (--prize-places sets how many)");
        // Pads with zeros so that all three fields can be set: 70,30 becomes 70,30,0.
        per.resize(3, 0.0);
        t.firstPer = per[0];
        t.secondPer = per[1];
        t.thirdPer = per[2];
    }
    t.image = get("image");
    // An empty text from ValidateTournament means the row is acceptable.
    if (auto err = tournament::ValidateTournament(t); !err.empty()) return Fail(err);
    if (!t.image.empty()) {
        // The game fetches the icon from the icon folder: a name that is not there would show
        // every player a missing picture.
        std::error_code ec;
        const auto icon = std::filesystem::path(config.iconsDir) / t.image;
        // With the error code overload a folder that cannot be read counts as a missing file
        // instead of throwing.
        if (!std::filesystem::is_regular_file(icon, ec))
            return Fail("--image " + t.image + ": there is no such file in the icon folder " + config.iconsDir +
                        " (put the picture there first, or set icons-dir)");
    }
    return WithService(config, [&](tournament::TournamentService& svc) {
        std::cout << svc.Create(t) << "\n";
        return 0;
    });
}

int List(const ServerConfig& config) {
    return WithService(config, [&](tournament::TournamentService& svc) {
        std::printf("%-5s %-8s %-19s %-19s %8s %7s %6s %10s  %s\n", "id", "state", "start (UTC)", "end (UTC)", "fee",
                    "players", "turns", "pool", "title");
        int64_t now = NowSeconds();
        for (const auto& t : svc.List()) {
            // The order of the tests matters: a closed tournament shows as closed whatever its
            // times say. Due means the end has been reached but the closing has not been done yet.
            const char* state = t.closed            ? "closed"
                                : now < t.startTime ? "upcoming"
                                : now < t.endTime   ? "running"
                                                    : "due";
            // A limit of 0 stands for no limit and is shown as a dash: 12 players give 12/-
            // without a limit and 12/50 with one of 50.
            std::string players = std::to_string(t.joined) + "/" + (t.maxPlayers ? std::to_string(t.maxPlayers) : "-");
            std::printf("%-5lld %-8s %-19s %-19s %8lld %7s %6d %10.0f  %s\n", static_cast<long long>(t.id), state,
                        UtcText(t.startTime).c_str(), UtcText(t.endTime).c_str(), static_cast<long long>(t.buyIn),
                        players.c_str(), t.turns, tournament::Pool(t), t.title.c_str());
        }
        return 0;
    });
}

int Close(const ServerConfig& config, const std::string& idText) {
    auto id = http::ParseInteger(idText, 1, INT64_MAX);
    if (!id) return Fail("tournament close needs a tournament id");
    return WithService(config, [&](tournament::TournamentService& svc) {
        // CloseNow returns a message when it refuses and nothing when the tournament was closed.
        if (auto err = svc.CloseNow(*id)) return Fail(*err);
        std::cout << "closed " << *id << "\n";
        return 0;
    });
}

int SeedDemo(const ServerConfig& config) {
    return WithService(config, [&](tournament::TournamentService& svc) {
        const auto made = SeedDemoTournaments(svc, config.iconsDir, NowSeconds());
        for (const auto& [id, title] : made) std::cout << id << " " << title << "\n";
        // An empty list is a success as well: each demo title already belongs to an open
        // tournament.
        if (made.empty()) std::cout << "the demo tournaments are there already\n";
        return 0;
    });
}

}  // namespace

int Main(const std::vector<std::string>& args) {
    CommandLine cl = ParseCommandLine(args, [](const char* k) { return std::getenv(k); });
    if (cl.error) return Fail(*cl.error);
    const auto& p = cl.positional;
    // Comes before the choice of command, so asking for help never starts the server, even with no
    // command given.
    if (cl.options.count("help") || (!p.empty() && p[0] == "help")) {
        std::cout << kUsage;
        return 0;
    }
    if (p.empty() || p[0] == "serve") {
        // Serving takes settings alone, so an option left over here is an error, not something to
        // ignore.
        if (!cl.options.empty()) return Fail("unknown setting --" + cl.options.begin()->first + "\n" + kUsage);
        return Serve(cl.config);
    }
    if (p[0] == "seed-demo") return SeedDemo(cl.config);
    if (p[0] == "config") return backend::ConfigCommand(cl.config, std::vector<std::string>(p.begin() + 1, p.end()));
    if (p[0] == "tournament" && p.size() >= 2) {
        if (p[1] == "create") return Create(cl.config, cl.options);
        if (p[1] == "list") return List(cl.config);
        if (p[1] == "close" && p.size() == 3) return Close(cl.config, p[2]);
    }
    // Also reached by an unknown tournament subcommand, or by close without exactly one id.
    std::cerr << kUsage;
    return 2;
}

}  // namespace keno::admin

namespace keno::admin {

// Compares titles with the open tournaments and creates those that are lacking. All times derive
// from the now passed in, so the caller decides the moment the demos are laid around.
std::vector<std::pair<int64_t, std::string>> SeedDemoTournaments(tournament::TournamentService& svc,
                                                                 const std::string& iconsDir, int64_t now) {
    std::error_code ec;
    // The error code keeps a failure from throwing: the tournaments are still made when the icon
    // folder cannot be.
    if (!iconsDir.empty()) std::filesystem::create_directories(iconsDir, ec);
    // The table below fills these fields by position, so a change of order here must be made there
    // too. The fee, base and share go to buyIn, basePool and feeShare, and seconds is the time
    // left from now.
    struct Demo {
        const char* title;
        const char* icon;
        unsigned colour;
        int64_t fee, seconds;
        int players, turns, replays, places;
        double base, share;
    };
    const Demo demos[] = {
        {"Daily Free Roll", "free_roll.png", 0x2E9E4F, 0, 86400, 0, 10, 1, 3, 25000, 0},
        {"High Roller Cup", "high_roller.png", 0xC9A227, 5000, 2 * 86400, 50, 20, 2, 3, 10000, 80},
        {"Last Call Sprint", "last_call.png", 0xC0392B, 500, 15 * 60, 100, 5, 0, 2, 5000, 50},
    };
    // A demo that is still open is not made again, so seeding twice leaves one of each.
    std::vector<std::string> open;
    for (const auto& t : svc.List())
        if (!t.closed) open.push_back(t.title);
    std::vector<std::pair<int64_t, std::string>> made;
    for (const Demo& d : demos) {
        // Done before the title check, so seeding again restores a deleted icon even when its
        // tournament is kept.
        if (!iconsDir.empty()) WriteIcon(iconsDir + "/" + d.icon, d.colour);
        if (std::find(open.begin(), open.end(), d.title) != open.end()) continue;
        store::TournamentRow t;
        t.title = d.title;
        // Starting a minute in the past makes the demo already running when it is created. The
        // sprint thus spans 16 minutes, 15 of them still ahead.
        t.startTime = now - 60;
        t.endTime = now + d.seconds;
        t.buyIn = d.fee;
        t.maxPlayers = d.players;
        t.turns = d.turns;
        t.replayCount = d.replays;
        t.winCount = d.places;
        t.basePool = d.base;
        t.feeShare = d.share;
        // With two places the shares are set to 70 and 30, so that the two together make up the
        // whole pool and nothing is kept for a third.
        if (d.places == 2) {
            t.firstPer = 70;
            t.secondPer = 30;
            t.thirdPer = 0;
        }
        t.image = d.icon;
        made.emplace_back(svc.Create(t), d.title);
    }
    return made;
}

}  // namespace keno::admin
