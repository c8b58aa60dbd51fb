#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace sdl {

/// Mono sound as floats in -1..1.
struct Pcm {
    int rate = 44100;
    std::vector<float> samples;
    double Seconds() const { return rate > 0 ? static_cast<double>(samples.size()) / rate : 0; }
};

/// The clip ids that have a sound of their own (game sounds and the two music tracks).
const std::vector<std::string>& KnownClips();
bool IsKnownClip(const std::string& id);

/// Our own sounds, made from oscillators and noise: every known id has its recipe; any
/// other id gets a short blip whose pitch follows the id, so new clips are never silent.
/// Music tracks are whole bars long and wrap their note tails, so they loop without a seam.
Pcm Synthesize(const std::string& id, int rate = 44100);

/// A 16-bit mono WAV file of the sound (what SDL_mixer loads).
std::vector<uint8_t> ToWav(const Pcm& pcm);

}  // namespace sdl
