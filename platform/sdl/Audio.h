#pragma once
#include <SDL_mixer.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct AudioEvent;

namespace sdl {

/// Plays what the audio sources ask for (the engine's AudioEvents) through SDL_mixer with
/// sounds synthesised by our own code. Each source owns one channel, so its next Play cuts
/// its previous clip; one-shots get free channels of their own and overlap; loops repeat
/// until stopped; volume changes (fades) apply to the playing channel.
class AudioPlayer {
public:
    AudioPlayer() = default;
    ~AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    /// Opens the audio device (the SDL audio subsystem must be initialised) and makes the
    /// known sounds. False when there is no device: the game then runs silent.
    bool Open();
    bool isOpen() const { return open_; }
    /// Takes the frame's audio events and plays them (discards them when not open).
    void Drain();
    void Apply(const AudioEvent& e);
    /// The channel a source plays on (-1: none yet); for tests.
    int ChannelOf(const std::string& source) const;

    static constexpr int kSourceChannels = 8;
    static constexpr int kChannels = 32;

private:
    Mix_Chunk* Chunk(const std::string& clip);
    int ChannelFor(const std::string& source);
    int FreeOneShotChannel();

    bool open_ = false;
    // The sounds are made on a worker thread at start-up so the window opens at once; a clip
    // asked for before it is ready is waited for.
    std::thread maker_;
    std::mutex mutex_;
    std::condition_variable made_;
    std::map<std::string, std::vector<uint8_t>> wavs_;
    bool stopMaking_ = false;
    std::map<std::string, Mix_Chunk*> chunks_;
    std::vector<std::string> owners_ = std::vector<std::string>(kSourceChannels);
    std::vector<unsigned> lastUse_ = std::vector<unsigned>(kSourceChannels);
    unsigned tick_ = 0;
};

}  // namespace sdl
