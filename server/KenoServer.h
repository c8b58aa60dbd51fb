#pragma once
// The whole game service in one object, for the keno-server program and for embedding in the
// game: open the store, start the HTTP service on the configured address (port 0 picks a free
// one), close tournaments in the background, and stop cleanly.
//
// Later services (sign-in, the JSON-tree database, remote configuration, push tokens,
// leaderboards) register their own routes on the same HTTP server and their own tables through
// further migrations of the same store.

#include <memory>
#include <string>

#include "server/Config.h"

namespace keno {

namespace store {
class Store;
}
namespace tournament {
class TournamentService;
}

class KenoServer {
public:
    explicit KenoServer(ServerConfig config);
    ~KenoServer();
    KenoServer(const KenoServer&) = delete;
    KenoServer& operator=(const KenoServer&) = delete;

    /// Opens the store (applying migrations), catches up overdue closings and starts serving. Throws on failure.
    void Start();
    /// Stops accepting, finishes in-flight requests, stops the closer, closes the store.
    void Stop();

    int Port() const;
    /// "http://host:port" followed by the base path: what the game uses as its base URL.
    std::string BaseUrl() const;
    /// BaseUrl() followed by "/backend": the base of the hosted services (docs/backend-api.md).
    std::string BackendUrl() const;

    const ServerConfig& Config() const { return config_; }
    tournament::TournamentService& Service();
    store::Store& Store();

private:
    struct Impl;
    ServerConfig config_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace keno
