#pragma once
#include <memory>
#include <string>

#include "AppOptions.h"

namespace keno {
class KenoServer;
}

/// The keno program: sets up the services for its options, runs the game (headless, in a
/// window or for one screenshot) and shuts down in a fixed order whichever way it ends.
class App {
public:
    explicit App(AppOptions options);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    /// Runs the game; returns the process's exit status.
    int Run();

    /// Ends everything that outlives a frame, in this order: the engine is reset (every object
    /// and its listeners go while the services they talk to are still there), the live streams
    /// are cancelled, the HTTP worker is stopped, and then the built-in server. Runs once; the
    /// destructor calls it too.
    void Shutdown();

private:
    /// Points the web service and the backend clients at a server; false (with the message
    /// printed) when the program cannot go on.
    bool ConnectServices();
    /// Checks that `--server` is a keno-server's base address: false when something answered
    /// there that is not one.
    bool CheckSharedServer(const std::string& base);

    AppOptions opt_;
    std::unique_ptr<keno::KenoServer> server_;
    bool engineStarted_ = false;
    bool shutDown_ = false;
};
