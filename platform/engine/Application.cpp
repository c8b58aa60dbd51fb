/*
 * Passes addresses to an installable opener, keeps a quit request as a flag and describes the host
 * through uname.
 */
#include "Application.h"

#include <sys/utsname.h>

#include "Log.h"

std::function<void(const std::string&)> Application::opener_;
bool Application::quit_ = false;

void Application::OpenURL(const std::string& url) {
    Log::Info("Open URL: " + url);
    if (opener_) opener_(url);
}
void Application::SetUrlOpener(std::function<void(const std::string&)> opener) { opener_ = std::move(opener); }
// Only raises the flag, which stays up until ClearQuit; nothing here ends the process.
void Application::Quit() {
    Log::Info("Application quit requested");
    quit_ = true;
}
bool Application::QuitRequested() { return quit_; }
void Application::ClearQuit() { quit_ = false; }
std::string Application::Version() { return "1.0.0"; }
std::string Application::DeviceModel() {
    utsname u{};
    // uname fills machine with the hardware name, such as x86_64.
    if (uname(&u) == 0) return std::string(u.machine);
    return "unknown";
}
std::string Application::OperatingSystem() {
    utsname u{};
    if (uname(&u) == 0) return std::string(u.sysname) + " " + u.release;
    return "unknown";
}
