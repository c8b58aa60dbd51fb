// The fair draw a game start asks for, against an in-process keno-server on SQLite in a
// temporary folder: the service call itself (in-process), and the same over loopback HTTP with
// a kept-alive connection, as the game's client makes it. Prints the median and 99th percentile.
// Usage: fair_draw_bench [draws (default 2000)]

#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <vector>

#include "server/KenoServer.h"
#include "server/backend/Fairness.h"

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

void Report(const char* what, std::vector<double>& us) {
    std::sort(us.begin(), us.end());
    std::printf("%-28s %6zu draws: median %7.1f us, p99 %7.1f us\n", what, us.size(), us[us.size() / 2],
                us[us.size() * 99 / 100]);
}

}  // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::max(100, std::atoi(argv[1])) : 2000;
    const auto dir = std::filesystem::temp_directory_path() / ("keno-fair-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    keno::ServerConfig config;
    config.db = (dir / "bench.db").string();
    config.host = "127.0.0.1";
    config.port = 0;
    config.accessLog = "";
    keno::KenoServer server(config);
    server.Start();

    std::vector<double> us;
    for (int i = 0; i < n; ++i) {
        keno::backend::fair::DrawRequest r;
        r.clientSeed = "bench";
        r.nonce = i;
        const auto t0 = Clock::now();
        auto d = keno::backend::fair::Draw(server.Store(), "in-process-player", r, 1'800'000'000);
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        if (!d.draw) return 1;
    }
    Report("in-process", us);

    httplib::Client c("127.0.0.1", server.Port());
    c.set_keep_alive(true);
    c.set_tcp_nodelay(true);
    auto signin = c.Post("/keno2/backend/auth/anonymous", "{}", "application/json");
    const std::string token = Json::parse(signin->body)["idToken"];
    const httplib::Headers auth{{"Authorization", "Bearer " + token}};
    us.clear();
    for (int i = 0; i < n; ++i) {
        const std::string body = Json{{"clientSeed", "bench"}, {"nonce", i}}.dump();
        const auto t0 = Clock::now();
        auto r = c.Post("/keno2/backend/fair/draws", auth, body, "application/json");
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        if (!r || r->status != 200) {
            std::fprintf(stderr, "draw %d failed: %s\n", i, r ? r->body.c_str() : "no reply");
            return 1;
        }
    }
    Report("loopback HTTP (kept alive)", us);
    server.Stop();
    std::filesystem::remove_all(dir);
    return 0;
}
