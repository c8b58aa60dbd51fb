/*
 * Collects log lines in one shared list and, while echo is on, prints them to stderr as well. The
 * public calls that touch the list or the echo flag take the same mutex, so they can come from
 * several threads.
 */
#include "Log.h"

#include <cstdio>

std::mutex Log::mutex_;
std::vector<Log::Line> Log::lines_;
bool Log::echo_ = true;

void Log::Info(const std::string& text) { Write(Level::Info, text); }
void Log::Warning(const std::string& text) { Write(Level::Warning, text); }
void Log::Error(const std::string& text) { Write(Level::Error, text); }

void Log::Write(Level level, const std::string& text) {
    // Held through the print too, so the echoed order matches the captured order.
    std::lock_guard lock(mutex_);
    // The capture is bounded so a long unattended run cannot grow without end.
    if (lines_.size() >= 100000) lines_.erase(lines_.begin(), lines_.begin() + 50000);
    lines_.push_back({level, text});
    if (echo_) std::fprintf(stderr, "[%s] %s\n", LevelName(level), text.c_str());
}

// Swapping empties the capture in the same locked step, so no line is lost or returned twice.
std::vector<Log::Line> Log::Take() {
    std::lock_guard lock(mutex_);
    std::vector<Line> out;
    out.swap(lines_);
    return out;
}

std::vector<Log::Line> Log::Peek() {
    std::lock_guard lock(mutex_);
    return lines_;
}

// Matches a whole line's text, not a part of it.
bool Log::Contains(const std::string& text) {
    std::lock_guard lock(mutex_);
    for (const auto& l : lines_)
        if (l.text == text) return true;
    return false;
}

void Log::Clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

void Log::SetEcho(bool echo) {
    std::lock_guard lock(mutex_);
    echo_ = echo;
}

const char* Log::LevelName(Level level) {
    switch (level) {
        case Level::Info:
            return "info";
        case Level::Warning:
            return "warning";
        case Level::Error:
            return "error";
    }
    // Reached only by a value outside the enumerators.
    return "info";
}
