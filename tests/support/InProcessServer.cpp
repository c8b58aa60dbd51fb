/*
 * Runs a KenoServer inside the test process on its own temporary folder. The constructor fills the
 * settings once and Restart builds each server from them, so the database file outlives a stop and
 * goes with the destructor.
 */
#include "InProcessServer.h"

#include <unistd.h>

#include "net/Http.h"

InProcessServer::InProcessServer(const std::string& name, const std::function<void(keno::ServerConfig&)>& adjust) {
    dir_ = std::filesystem::temp_directory_path() / ("keno-server-" + name + "-" + std::to_string(::getpid()));
    // Process ids come round again, so a folder left by an earlier run is cleared.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "icons");
    config_.db = (dir_ / "keno.db").string();
    config_.host = "127.0.0.1";
    config_.port = 0;
    config_.iconsDir = (dir_ / "icons").string();
    config_.accessLog = "";
    config_.threads = 8;
    if (adjust) adjust(config_);
    Restart();
}

InProcessServer::~InProcessServer() {
    Stop();
    std::filesystem::remove_all(dir_);
}

void InProcessServer::Stop() {
    if (!server_) return;
    HttpClient::CloseIdleConnections();
    server_->Stop();
    server_.reset();
}

void InProcessServer::Restart() {
    Stop();
    server_ = std::make_unique<keno::KenoServer>(config_);
    server_->Start();
}
