#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "server/Config.h"
#include "server/KenoServer.h"

/// keno-server in this process on a free loopback port, with its SQLite file and icon folder in
/// a fresh temporary folder that goes with it. `adjust` changes the settings before the start.
class InProcessServer {
public:
    explicit InProcessServer(const std::string& name, const std::function<void(keno::ServerConfig&)>& adjust = {});
    ~InProcessServer();
    InProcessServer(const InProcessServer&) = delete;
    InProcessServer& operator=(const InProcessServer&) = delete;

    /// Stops it: the client's kept-alive connections are closed first, so the stop need not
    /// wait for them to time out. Safe to call twice.
    void Stop();
    /// Starts it again on the same store (a new port).
    void Restart();

    keno::KenoServer& Server() { return *server_; }
    std::string BaseUrl() const { return server_->BaseUrl(); }
    std::string BackendUrl() const { return server_->BackendUrl(); }
    keno::tournament::TournamentService& Service() { return server_->Service(); }
    keno::store::Store& Store() { return server_->Store(); }
    const keno::ServerConfig& Config() const { return config_; }
    const std::filesystem::path& Dir() const { return dir_; }

private:
    std::filesystem::path dir_;
    keno::ServerConfig config_;
    std::unique_ptr<keno::KenoServer> server_;
};
