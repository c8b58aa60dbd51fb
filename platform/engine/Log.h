#pragma once
#include <mutex>
#include <string>
#include <vector>

/// The engine's debug log: plain text lines at three levels. Lines go to stderr (unless muted)
/// and into a capture that tests and the automation protocol read back.
class Log {
public:
    enum class Level { Info, Warning, Error };
    struct Line {
        Level level;
        std::string text;
    };

    static void Info(const std::string& text);
    static void Warning(const std::string& text);
    static void Error(const std::string& text);
    static void Write(Level level, const std::string& text);

    /// Lines written since the last call (and removes them from the capture).
    static std::vector<Line> Take();
    /// Every captured line not yet taken, left in place.
    static std::vector<Line> Peek();
    static bool Contains(const std::string& text);
    static void Clear();
    /// Whether lines are echoed to stderr as well (on by default, off in headless mode).
    static void SetEcho(bool echo);
    static const char* LevelName(Level level);

private:
    static std::mutex mutex_;
    static std::vector<Line> lines_;
    static bool echo_;
};
