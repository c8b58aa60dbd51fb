#pragma once
#include <functional>

/// The haptics package: kinds of pulse. This build logs each pulse and lets the desktop
/// front-end show it as a short visual pulse.
class Haptics {
public:
    enum class Kind { Light, Medium, Heavy, Soft, Rigid, Success, Selection };
    /// How a pulse is asked for: devices without fine haptics fall back to a plain vibration,
    /// and a connected game controller may rumble as well.
    struct Options {
        bool fallbackToVibration = true;
        bool controllerRumble = true;
    };
    static void Pulse(Kind kind);
    static void Pulse(Kind kind, Options options);
    static const char* Name(Kind kind);
    static inline std::function<void(Kind)> onPulse;
};
