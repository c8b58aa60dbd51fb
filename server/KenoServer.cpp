/*
 * Assembles the running server from a ServerConfig and takes it apart again. Start builds upwards
 * from the store: the tournament service and the backend work on it, the API context uses both,
 * and the HTTP server routes requests to them. It also runs an hourly pruning thread beside the
 * service's closer, and begins listening only as its last step. Several callbacks keep raw
 * pointers to these parts, so Stop ends the requests and the background work before it destroys
 * anything. Service and Store may be used only between Start and Stop.
 */
#include "server/KenoServer.h"

#include <cstdio>
#include <fstream>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "server/Log.h"
#include "server/api/BackendRoutes.h"
#include "server/api/Endpoints.h"
#include "server/backend/Backend.h"
#include "server/backend/Fairness.h"
#include "server/http/HttpServer.h"
#include "server/store/Store.h"
#include "server/tournament/TournamentService.h"

namespace keno {

// Holds the parts that live from Start to Stop. Those declared later use earlier ones, so the
// store must outlive the rest.
struct KenoServer::Impl {
    std::unique_ptr<store::Store> store;
    std::unique_ptr<tournament::TournamentService> service;
    std::unique_ptr<api::ApiContext> api;
    std::unique_ptr<backend::Backend> backend;
    std::unique_ptr<http::HttpServer> http;
    // Guards `logFile`, so that lines written by concurrent requests do not mix.
    std::mutex logMutex;
    std::ofstream logFile;
    int port = 0;
    // Deleted database nodes go once they are older than the retention: checked hourly.
    std::thread pruner;
    std::mutex prunerMutex;
    std::condition_variable prunerCv;
    // Guarded by `prunerMutex`; the pruner reads it in its wait condition and Stop sets it.
    bool stopping = false;
};

KenoServer::KenoServer(ServerConfig config) : config_(std::move(config)), impl_(std::make_unique<Impl>()) {}

KenoServer::~KenoServer() { Stop(); }

// Throws when a part cannot be set up, for example on a bad proxy list or an access log that
// cannot be opened. Parts already built then stay in `impl_` until Stop, which the destructor also
// calls, clears them.
void KenoServer::Start() {
    store::StoreOptions so;
    so.url = config_.db;
    so.sqliteSynchronous = config_.sqliteSynchronous;
    so.poolSize = config_.poolSize;
    impl_->store = store::OpenStore(so);

    std::string key = config_.pseudonymKey;
    if (key.empty()) {
        // Looking up and creating the key happen in one write transaction. Storing it keeps the
        // key the same after a restart; a new key each time would change the pseudonyms made from
        // it.
        impl_->store->Write([&](store::Tx& tx) {
            auto k = tx.GetMeta("pseudonym_key");
            if (!k) {
                k = tournament::Pseudonyms::NewKey();
                tx.SetMeta("pseudonym_key", *k);
            }
            key = *k;
        });
    }

    tournament::ServiceSettings ss;
    ss.leaderboardSize = config_.leaderboardSize;
    ss.maxNameChars = static_cast<size_t>(config_.maxNameLength);
    ss.closePollSeconds = config_.closePollSeconds;
    ss.clock = config_.clock;
    // Bridges the tournament service to the backend's fairness code: it converts the stays into
    // that code's question type and its answers into pairs of turns and win. It works in the
    // caller's transaction `tx`.
    ss.fairTurns = [](store::Tx& tx, int64_t tournament, const std::vector<tournament::FairStay>& stays) {
        std::vector<backend::fair::TurnsAsk> asks;
        for (const auto& s : stays) asks.push_back({s.playerId, s.play, s.upToTurn});
        std::vector<std::pair<int, double>> out;
        for (const auto& t : backend::fair::TournamentTurns(tx, tournament, asks)) out.emplace_back(t.turns, t.win);
        return out;
    };
    impl_->service = std::make_unique<tournament::TournamentService>(*impl_->store, ss);
    // Tournaments that ended while the server was down are closed before anyone is served.
    int caught = impl_->service->CloseDue();
    if (caught > 0) LogInfo("closed " + std::to_string(caught) + " tournament(s) that ended while stopped");

    backend::Settings bs;
    bs.sessionSeconds = config_.sessionSeconds;
    bs.refreshSeconds = config_.refreshSeconds;
    bs.socialStandIn = config_.socialStandIn;
    bs.jackpotBase = static_cast<double>(config_.jackpotBase);
    bs.jackpotMaxFeed = static_cast<double>(config_.jackpotMaxFeed);
    bs.listenHeartbeatMs = config_.listenHeartbeatMs;
    bs.maxListenersPerPlayer = static_cast<size_t>(config_.maxListenersPerPlayer);
    bs.maxListenersPerAddress = static_cast<size_t>(config_.maxListenersPerAddress);
    bs.maxWritesPerSecond = config_.maxWritesPerSecond;
    bs.maxPlayerBytes = config_.maxPlayerBytes;
    bs.jackpotFeedsPerSecond = config_.jackpotFeedsPerSecond;
    bs.deletedRetentionSeconds = config_.deletedRetentionSeconds;
    bs.clock = config_.clock;
    impl_->backend = std::make_unique<backend::Backend>(*impl_->store, bs);
    // The pruning thread waits an hour before its first pass, so this call handles what expired
    // while the server was stopped.
    int64_t pruned = impl_->backend->tree.PruneDeleted();
    if (pruned > 0) LogInfo("pruned " + std::to_string(pruned) + " deleted database node(s)");

    api::ApiSettings as;
    as.token = config_.token;
    as.maxNameChars = static_cast<size_t>(config_.maxNameLength);
    as.iconsDir = config_.iconsDir;
    backend::Backend* bp = impl_->backend.get();
    // The raw pointer stays valid for requests because Stop ends the HTTP server before it
    // destroys the backend.
    as.hasAccount = [bp](const std::string& uid) { return bp->accounts.Exists(uid); };
    as.registerUnlinkedIds = config_.registerUnlinkedIds;
    impl_->api.reset(new api::ApiContext{*impl_->service, tournament::Pseudonyms(key), as});

    std::string logKey = config_.logKey;
    if (logKey.empty()) {
        // Same steps as for the pseudonym key, but under a separate entry, so the two keys can
        // differ and be set independently.
        impl_->store->Write([&](store::Tx& tx) {
            auto k = tx.GetMeta("log_key");
            if (!k) {
                k = tournament::Pseudonyms::NewKey();
                tx.SetMeta("log_key", *k);
            }
            logKey = *k;
        });
    }

    http::HttpOptions ho;
    ho.threads = config_.threads;
    ho.ioThreads = config_.ioThreads;
    ho.maxBody = static_cast<size_t>(config_.maxBody);
    ho.maxHead = static_cast<size_t>(config_.maxHead);
    ho.maxHeaders = config_.maxHeaders;
    ho.requestTimeoutMs = config_.requestTimeoutMs;
    ho.idleTimeoutMs = config_.idleTimeoutMs;
    ho.maxConnections = config_.maxConnections;
    std::string proxyError;
    // The config may have been filled in directly rather than through SetConfigValue, so a parse
    // error is still possible here.
    auto proxies = http::AddressSet::Parse(config_.trustedProxies, &proxyError);
    if (!proxies) throw std::runtime_error(proxyError);
    ho.trustedProxies = std::move(*proxies);
    // The key is captured by value because the callback is used long after this function's local
    // variable is gone.
    ho.logPath = [logKey](const std::string& path) { return HidePlayerIds(path, logKey); };
    // Three cases: "-" goes to the shared log, an empty setting leaves the callback unset, and
    // other text is a file path opened for appending, so existing lines are kept.
    if (config_.accessLog == "-") {
        ho.accessLog = [](const std::string& line) { LogLine("access", line); };
    } else if (!config_.accessLog.empty()) {
        impl_->logFile.open(config_.accessLog, std::ios::app);
        if (!impl_->logFile) throw std::runtime_error("cannot open access log " + config_.accessLog);
        Impl* impl = impl_.get();
        ho.accessLog = [impl](const std::string& line) {
            std::lock_guard lock(impl->logMutex);
            impl->logFile << UtcText(std::time(nullptr)) << ' ' << line << '\n';
            // Flushing after each line lets someone following the file see requests at once and
            // keeps finished lines if the process crashes.
            impl->logFile.flush();
        };
    }
    impl_->http = std::make_unique<http::HttpServer>(ho);
    api::AddRoutes(*impl_->http, *impl_->api, config_.basePath);
    api::AddBackendRoutes(*impl_->http, *impl_->backend, config_.basePath + "/backend");
    store::Store* st = impl_->store.get();
    // This route and /metrics are registered without the base path, so their addresses stay the
    // same when it changes.
    impl_->http->Get("/healthz", "healthz", [st] {
        // Answers only when the store answers.
        st->Read([](store::Tx& tx) { tx.GetMeta("pseudonym_key"); });
        http::Reply r;
        r.body = "ok\n";
        r.contentType = "text/plain";
        return r;
    });
    http::HttpServer* hs = impl_->http.get();
    impl_->http->Get("/metrics", "metrics", [hs] {
        http::Reply r;
        r.body = hs->GetMetrics().Text();
        r.contentType = "text/plain; version=0.0.4";
        return r;
    });
    impl_->service->StartCloser();
    // Must be cleared before the thread starts, as a flag left set by an earlier Stop would end
    // its loop at once.
    impl_->stopping = false;
    Impl* im = impl_.get();
    impl_->pruner = std::thread([im] {
        std::unique_lock lock(im->prunerMutex);
        // The wait returns false when the hour runs out, which runs a pass, and true once
        // `stopping` is set, which ends the loop. Spurious wake-ups just continue the wait.
        while (!im->prunerCv.wait_for(lock, std::chrono::hours(1), [im] { return im->stopping; })) {
            // Pruning runs without the lock so that Stop can set the flag meanwhile; its join
            // still waits for a running pass to finish.
            lock.unlock();
            try {
                im->backend->tree.PruneDeleted();
            } catch (const std::exception& e) {
                LogError("pruning deleted database nodes failed: " + std::string(e.what()));
            }
            lock.lock();
        }
    });
    // Comes last so that routes and background work are ready before the first request. The result
    // is kept because a configured port of 0 lets the system choose one.
    impl_->port = impl_->http->Start(config_.host, config_.port);
}

// May be called again, or after a Start that failed halfway: each step checks whether its part
// exists.
void KenoServer::Stop() {
    if (!impl_) return;
    // Live listeners hold their requests open: end them first so that the HTTP stop can finish.
    if (impl_->backend) impl_->backend->tree.Hub().Shutdown();
    if (impl_->http) impl_->http->Stop();
    if (impl_->service) impl_->service->StopCloser();
    if (impl_->pruner.joinable()) {
        {
            // Setting the flag under the mutex keeps the pruner from missing the wake-up between
            // its check and its wait. The inner block frees the mutex before the join, since the
            // pruner needs it to leave its wait.
            std::lock_guard lock(impl_->prunerMutex);
            impl_->stopping = true;
        }
        impl_->prunerCv.notify_all();
        impl_->pruner.join();
    }
    // Users go before what they use: the store is last because the service and the backend were
    // built on it.
    impl_->http.reset();
    impl_->backend.reset();
    impl_->api.reset();
    impl_->service.reset();
    impl_->store.reset();
}

int KenoServer::Port() const { return impl_->port; }

// Uses the port actually bound rather than the configured one, so the result is useful only after
// Start; before that the port reads 0.
std::string KenoServer::BaseUrl() const {
    return "http://" + config_.host + ":" + std::to_string(impl_->port) + config_.basePath;
}

std::string KenoServer::BackendUrl() const { return BaseUrl() + "/backend"; }

tournament::TournamentService& KenoServer::Service() { return *impl_->service; }
store::Store& KenoServer::Store() { return *impl_->store; }

}  // namespace keno
