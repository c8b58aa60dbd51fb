#pragma once
#include <sys/types.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

/// A finished run of a program: its exit status (-1 when it did not exit by itself within the
/// bound, or was ended by a signal), what it wrote, and its JSON answers line by line.
struct ProcessRun {
    int exitStatus = -1;
    std::string out;
    std::string err;
    std::vector<nlohmann::json> answers;  ///< stdout's lines read as JSON (discarded values for others)
};

/// Runs `program` with `args` (no shell), `input` on its standard input, and waits for it (at
/// most `limitSeconds`, then it is killed).
ProcessRun RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& input,
                      int limitSeconds = 120);

/// Runs one `keno --headless` session with `args` on the command lines given, one JSON line
/// each.
ProcessRun RunHeadless(const std::string& kenoBinary, const std::vector<std::string>& args,
                       const std::vector<nlohmann::json>& commands);

/// The keno-server program on a free loopback port, its store and icons in `dir`, with `settings`
/// added to its command line; stopped with SIGTERM when it goes (and expected to stop cleanly).
class ServerProcess {
public:
    ServerProcess(const std::string& serverBinary, const std::filesystem::path& dir,
                  const std::vector<std::string>& settings = {});
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    int Port() const { return port_; }
    std::string Origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string BaseUrl() const { return Origin() + "/keno2"; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

/// A fresh, empty folder under the temporary folder, named after the test and this process.
std::filesystem::path FreshTestDir(const std::string& name);
