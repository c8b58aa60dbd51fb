#pragma once
#include <functional>
#include <iosfwd>
#include <nlohmann/json.hpp>
#include <string>

/// The JSON-lines automation protocol of `keno --headless`: one command object per line in,
/// one answer object per line out, on a simulated clock. See docs/headless.md.
class Automation {
public:
    /// Handles one line and returns the answer (never throws).
    std::string HandleLine(const std::string& line);
    nlohmann::json Handle(const nlohmann::json& command);
    /// Reads commands until end of input or "quit".
    int Run(std::istream& in, std::ostream& out);
    bool QuitRequested() const { return quit_; }
    /// Runs before every frame of "advance" (the program waits there for service replies, so
    /// that a reply takes no game time).
    std::function<void()> beforeFrame;

private:
    bool quit_ = false;
};
