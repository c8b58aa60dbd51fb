#pragma once
#include <functional>

/// The haptics package: six kinds of pulse. This build logs each pulse and lets the desktop
/// front-end show it as a short visual pulse.
class Haptics {
public:
    enum class Kind { Light, Medium, Heavy, Soft, Rigid, Success };
    static void Pulse(Kind kind);
    static const char* Name(Kind kind);
    static inline std::function<void(Kind)> onPulse;
};
