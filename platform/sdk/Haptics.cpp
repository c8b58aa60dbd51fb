/*
 * Reports each haptic pulse as a log line and passes it to onPulse when one is installed; both
 * Pulse overloads end in the same code, which ignores the options.
 */
#include "Haptics.h"

#include <string>

#include "engine/Log.h"

const char* Haptics::Name(Kind kind) {
    switch (kind) {
        case Kind::Light:
            return "light";
        case Kind::Medium:
            return "medium";
        case Kind::Heavy:
            return "heavy";
        case Kind::Soft:
            return "soft";
        case Kind::Rigid:
            return "rigid";
        case Kind::Success:
            return "success";
        case Kind::Selection:
            return "selection";
    }
    // Reached only for a value outside the enumeration.
    return "light";
}

void Haptics::Pulse(Kind kind) { Pulse(kind, Options{}); }

void Haptics::Pulse(Kind kind, Options) {
    Log::Info(std::string("Haptic: ") + Name(kind));
    if (onPulse) onPulse(kind);
}
