#pragma once
#include <functional>
#include <string>

/// What the game asks of the operating system: opening an address in the browser, quitting,
/// and the application's and device's descriptions.
class Application {
public:
    static void OpenURL(const std::string& url);
    /// The front-end installs the real opener; headless runs only log the address.
    static void SetUrlOpener(std::function<void(const std::string&)> opener);
    static void Quit();
    static bool QuitRequested();
    static void ClearQuit();
    static std::string Version();
    static std::string DeviceModel();
    static std::string OperatingSystem();

private:
    static std::function<void(const std::string&)> opener_;
    static bool quit_;
};
