#pragma once
#include <cstdint>

/// Frame timing. `time` is game time (scaled); `unscaledTime` follows the frames' real deltas.
struct Time {
    static inline double time = 0;
    static inline double unscaledTime = 0;
    static inline float deltaTime = 0;
    static inline float unscaledDeltaTime = 0;
    static inline float timeScale = 1;
    static inline uint64_t frameCount = 0;
};

/// The screen (window) size in pixels; the layout maps it to reference units.
struct Screen {
    static inline int width = 1080;
    static inline int height = 1920;
};
