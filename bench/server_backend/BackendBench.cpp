// The shared jackpot under load, over loopback HTTP against an in-process keno-server:
//  1. concurrent increments (read, conditional write, retry on conflict) per second, checking
//     that none is lost;
//  2. fan-out latency from a write to each of 100 live listeners.
// SQLite in a temporary folder, or the PostgreSQL database named by KENO_BENCH_PG.
// Usage: server_backend_bench [seconds-per-run (default 3)]
// Clients set TCP_NODELAY (as libcurl does): without it a request sent in two writes waits for
// the peer's delayed acknowledgement, about 40 ms.

#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "server/KenoServer.h"

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// Set once by main after the server starts and before any client thread exists, so the threads
// read it without a lock.
int port = 0;

httplib::Headers Auth(const std::string& t) { return {{"Authorization", "Bearer " + t}}; }

// Signs in as a new anonymous user and returns its token. Increments takes one token per client,
// while FanOut shares one between its listeners and its writer.
std::string Guest() {
    httplib::Client c("127.0.0.1", port);
    auto r = c.Post("/keno2/backend/auth/anonymous", "{}", "application/json");
    return Json::parse(r->body)["idToken"];
}

// Returns the whole node, not just the amount: callers need its "version" as the condition for
// their next Put.
Json Read(httplib::Client& c, const std::string& t) {
    auto r = c.Get("/keno2/backend/db/jackpot/amount", Auth(t));
    return Json::parse(r->body);
}

// With a version the write is conditional through If-Match; with nullopt it overwrites whatever is
// stored. Returns the HTTP status, or 0 when no response came, in which case reply is left as it
// was.
int Put(httplib::Client& c, const std::string& t, double v, std::optional<int64_t> version, Json& reply) {
    auto h = Auth(t);
    if (version) h.emplace("If-Match", std::to_string(*version));
    auto r = c.Put("/keno2/backend/db/jackpot/amount", h, Json(v).dump(), "application/json");
    if (!r) return 0;
    // Exceptions are off here, so a body that is not JSON yields a discarded value and the caller
    // still gets the status.
    reply = Json::parse(r->body, nullptr, false);
    return r->status;
}

// Each client thread repeats read, add one, conditional write. Because every committed write adds
// exactly 1 to a known start, the final amount shows whether any increment was overwritten.
void Increments(int clients, double seconds) {
    std::vector<std::string> tokens;
    for (int i = 0; i < clients; ++i) tokens.push_back(Guest());
    httplib::Client c0("127.0.0.1", port);
    c0.set_tcp_nodelay(true);
    Json reply;
    // Unconditional, and done before any thread starts: the loss check counts from exactly
    // 1,000,000 even if the database already held an amount.
    Put(c0, tokens[0], 1'000'000, std::nullopt, reply);
    std::atomic<int64_t> done{0}, conflicts{0}, failures{0};
    auto until = Clock::now() + std::chrono::duration<double>(seconds);
    auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i)
        threads.emplace_back([&, i] {
            httplib::Client c("127.0.0.1", port);
            c.set_keep_alive(true);
            c.set_tcp_nodelay(true);
            // The deadline is tested between increments only. One that is already retrying runs on
            // past it, which is why the rate divides by the time measured after the joins and not
            // by the requested seconds.
            for (int n = 0; n < 1'000'000 && Clock::now() < until; ++n) {
                Json node = Read(c, tokens[i]);
                for (int attempt = 0;; ++attempt) {
                    Json w;
                    // The version belongs to the node the new value was computed from, so a write
                    // by another client in between turns this one into a conflict.
                    int st = Put(c, tokens[i], node["value"].get<double>() + 1, node["version"].get<int64_t>(), w);
                    if (st == 200) {
                        ++done;
                        break;
                    }
                    // Only a 409 is retried. Any other status, including 0 for no response, gives
                    // up this increment, as does a conflict once attempt has passed 10,000.
                    if (st != 409 || attempt > 10000) {
                        ++failures;
                        break;
                    }
                    ++conflicts;
                    // The conflict reply serves as the fresh node, with its value and version, so
                    // a retry costs no extra read.
                    node = w;
                }
            }
        });
    for (auto& t : threads) t.join();
    double secs = std::chrono::duration<double>(Clock::now() - start).count();
    double final = Read(c0, tokens[0])["value"];
    // With 500 commits the amount should be 1,000,500; reading 1,000,498 would report 2 lost.
    int64_t lost = static_cast<int64_t>(1'000'000 + done.load() - final);
    std::printf(
        "increments, %3d clients: %8.0f committed/s (%lld in %.1f s), %lld conflicts retried, "
        "%lld failed, %lld lost\n",
        clients, done / secs, static_cast<long long>(done.load()), secs, static_cast<long long>(conflicts.load()),
        static_cast<long long>(failures.load()), static_cast<long long>(lost));
}

// Each listener thread holds a stream open and notes when each version arrives; this thread writes
// and notes when each write began. Both sides use the same process's steady clock, so the times
// can be subtracted once the threads have joined.
void FanOut(int listeners, int writes) {
    std::string token = Guest();
    struct Seen {
        std::mutex m;
        std::vector<std::pair<int64_t, Clock::time_point>> events;  // version, arrival
    };
    // Held by pointer because the threads keep the address of their Seen while this vector still
    // grows.
    std::vector<std::unique_ptr<Seen>> seen;
    std::vector<std::thread> threads;
    std::atomic<bool> stop{false};
    std::atomic<int> ready{0};
    for (int i = 0; i < listeners; ++i) {
        seen.push_back(std::make_unique<Seen>());
        Seen* s = seen.back().get();
        threads.emplace_back([&, s] {
            httplib::Client c("127.0.0.1", port);
            c.set_read_timeout(60, 0);
            std::string buf;
            bool first = true;
            // Chunks need not match events: one may hold several or only part of one. Whole events
            // end in a blank line, and an unfinished tail stays in buf for the next chunk.
            c.Get("/keno2/backend/listen/jackpot/amount", Auth(token), [&](const char* d, size_t n) {
                // Taken before parsing, so the JSON work is not counted as latency; events
                // completed by the same chunk share this time.
                auto now = Clock::now();
                buf.append(d, n);
                size_t end;
                while ((end = buf.find("\n\n")) != std::string::npos) {
                    std::string ev = buf.substr(0, end);
                    buf.erase(0, end + 2);
                    auto p = ev.find("data: ");
                    if (p == std::string::npos) continue;
                    int64_t v = Json::parse(ev.substr(p + 6))["version"];
                    std::lock_guard lock(s->m);
                    s->events.emplace_back(v, now);
                    // The first event proves the stream is live, so each listener counts towards
                    // ready once.
                    if (first) {
                        first = false;
                        ++ready;
                    }
                }
                // Returning false ends the request, but this runs only when data arrives, so
                // setting stop alone does not release a quiet stream.
                return !stop.load();
            });
        });
    }
    // Writing starts when all listeners are live or after 20 seconds; the printed ready count
    // tells which.
    auto bound = Clock::now() + std::chrono::seconds(20);
    while (ready.load() < listeners && Clock::now() < bound) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    httplib::Client c("127.0.0.1", port);
    c.set_tcp_nodelay(true);
    c.set_keep_alive(true);
    std::vector<std::pair<int64_t, Clock::time_point>> sent;
    for (int k = 0; k < writes; ++k) {
        Json node = Read(c, token), w;
        // Started after the read, so the latency covers the write and its delivery only.
        auto t0 = Clock::now();
        if (Put(c, token, node["value"].get<double>() + 1, node["version"].get<int64_t>(), w) == 200)
            sent.emplace_back(w["version"].get<int64_t>(), t0);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // pacing between writes, not a wait for readiness
    }
    // Gives the last events time to arrive; once stop is set, a listener leaves at its next chunk.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop = true;
    // Wake every stream so that its receiver returns: one more write.
    Json node = Read(c, token), w;
    Put(c, token, node["value"].get<double>() + 1, node["version"].get<int64_t>(), w);
    for (auto& t : threads) t.join();
    std::vector<double> ms;
    int64_t missing = 0;
    for (auto& [v, t0] : sent)
        for (auto& s : seen) {
            // Takes the first event at or past the written version, so a stream that skipped one
            // still counts: with events 5 and 8, write 7 is matched by 8.
            auto it = std::find_if(s->events.begin(), s->events.end(), [&](auto& e) { return e.first >= v; });
            if (it == s->events.end()) {
                ++missing;
                continue;
            }
            ms.push_back(std::chrono::duration<double, std::milli>(it->second - t0).count());
        }
    std::sort(ms.begin(), ms.end());
    // Picks a sorted sample by position: with 5,000 samples, p50 is index 2500 and p99 index 4950.
    // The min keeps p = 1 inside the array.
    auto q = [&](double p) {
        return ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, static_cast<size_t>(p * ms.size()))];
    };
    std::printf(
        "fan-out to %d listeners, %zu writes: write-to-event latency p50 %.2f ms, p99 %.2f ms, max %.2f ms; "
        "%lld deliveries missing (ready %d)\n",
        listeners, sent.size(), q(0.5), q(0.99), ms.empty() ? 0.0 : ms.back(), static_cast<long long>(missing),
        ready.load());
}

}  // namespace

int main(int argc, char** argv) {
    // An argument that is not a number reads as 0, and each increment run then ends before its
    // first increment.
    double seconds = argc > 1 ? std::atof(argv[1]) : 3;
    keno::ServerConfig config;
    auto dir = std::filesystem::temp_directory_path() / ("keno-backend-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const char* pg = std::getenv("KENO_BENCH_PG");
    // An empty variable counts as unset and selects SQLite.
    config.db = pg && *pg ? pg : (dir / "keno.db").string();
    // Port 0 lets the system choose a free port, which is known only after Start.
    config.port = 0;
    config.accessLog = "";
    // Well above the 100 streams that FanOut keeps open at once.
    config.threads = 256;
    config.iconsDir = (dir / "icons").string();
    keno::KenoServer server(config);
    server.Start();
    port = server.Port();
    std::printf("store: %s\n", pg && *pg ? "postgresql" : "sqlite");
    for (int clients : {1, 8, 32}) Increments(clients, seconds);
    FanOut(100, 50);
    server.Stop();
    // Comes after Stop because the running server keeps its SQLite file in this folder.
    std::filesystem::remove_all(dir);
}
