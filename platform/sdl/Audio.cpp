/*
 * Turns queued audio events into SDL_mixer calls on two sets of channels, one for named sources
 * and one for one-shots. Open starts a worker that synthesises the known clips into wavs_; Chunk
 * takes each one out on first use and keeps the loaded result in chunks_. The mutex guards only
 * wavs_ and stopMaking_, which both threads touch; channel ownership and chunks_ belong to the
 * calling thread. Drain hands events to Apply in order.
 */
#include "Audio.h"

#include <algorithm>
#include <cmath>

#include "Synth.h"
#include "engine/Log.h"
#include "ui/Ui.h"

namespace sdl {
namespace {
// Maps 0..1 to the mixer's 0..128, clamping first: 0.5 gives 64 and 1.7 gives 128.
int MixVolume(float v) { return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * MIX_MAX_VOLUME)); }
}  // namespace

AudioPlayer::~AudioPlayer() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopMaking_ = true;
    }
    // The worker looks at stopMaking_ after each clip, so this waits for at most the clip in
    // progress. It must end before the members it uses are destroyed.
    if (maker_.joinable()) maker_.join();
    if (!open_) return;
    // Playback stops before the chunks are freed, since a playing channel still reads its chunk.
    Mix_HaltChannel(-1);
    for (auto& [id, c] : chunks_) Mix_FreeChunk(c);
    Mix_CloseAudio();
}

bool AudioPlayer::Open() {
    if (Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) != 0) {
        Log::Warning(std::string("No audio device, playing silent: ") + Mix_GetError());
        return false;
    }
    open_ = true;
    Mix_AllocateChannels(kChannels);
    // Sources play on the reserved channels, which one-shots never take.
    Mix_ReserveChannels(kSourceChannels);
    // Group 1 is channels 8 to 31, the ones FreeOneShotChannel may cut.
    Mix_GroupChannels(kSourceChannels, kChannels - 1, 1);
    // Short clips first: they are the ones a first tap asks for.
    std::vector<std::string> ids = KnownClips();
    std::stable_partition(ids.begin(), ids.end(), [](const std::string& id) { return id.rfind("music_", 0) != 0; });
    maker_ = std::thread([this, ids] {
        for (const auto& id : ids) {
            auto wav = ToWav(Synthesize(id));
            // Synthesis runs outside the lock, so Chunk can collect finished clips meanwhile.
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopMaking_) return;
            wavs_[id] = std::move(wav);
            made_.notify_all();
        }
    });
    return true;
}

Mix_Chunk* AudioPlayer::Chunk(const std::string& clip) {
    if (auto it = chunks_.find(clip); it != chunks_.end()) return it->second;
    std::vector<uint8_t> wav;
    if (IsKnownClip(clip) && maker_.joinable()) {
        std::unique_lock<std::mutex> lock(mutex_);
        // The wait ends only if the worker makes this clip, so IsKnownClip must accept no id that
        // KnownClips leaves out.
        made_.wait(lock, [&] { return wavs_.count(clip) > 0; });
        wav = std::move(wavs_[clip]);
        wavs_.erase(clip);
    } else {
        wav = ToWav(Synthesize(clip));
    }
    Mix_Chunk* c = Mix_LoadWAV_RW(SDL_RWFromConstMem(wav.data(), static_cast<int>(wav.size())), 1);
    if (!c) Log::Warning("Sound '" + clip + "' could not be made: " + Mix_GetError());
    // A failed clip is stored as null too, so it is neither made nor warned about again. For known
    // clips this entry also prevents a second wait for data already removed from wavs_.
    chunks_[clip] = c;
    return c;
}

int AudioPlayer::ChannelOf(const std::string& source) const {
    for (int i = 0; i < kSourceChannels; ++i)
        if (owners_[i] == source) return i;
    return -1;
}

int AudioPlayer::ChannelFor(const std::string& source) {
    int ch = ChannelOf(source);
    if (ch < 0) {
        // A free channel, else the one used longest ago.
        for (int i = 0; i < kSourceChannels && ch < 0; ++i)
            if (owners_[i].empty() || !Mix_Playing(i)) ch = i;
        if (ch < 0) ch = static_cast<int>(std::min_element(lastUse_.begin(), lastUse_.end()) - lastUse_.begin());
        // The former owner loses the channel here, so its later Stop or Volume finds none and
        // leaves the new sound alone.
        owners_[ch] = source;
    }
    lastUse_[ch] = ++tick_;
    return ch;
}

int AudioPlayer::FreeOneShotChannel() {
    for (int i = kSourceChannels; i < kChannels; ++i)
        if (!Mix_Playing(i)) return i;
    // Every channel is busy: the newest sound matters more than the oldest.
    const int oldest = Mix_GroupOldest(1);
    if (oldest >= 0) Mix_HaltChannel(oldest);
    return oldest;
}

void AudioPlayer::Apply(const AudioEvent& e) {
    switch (e.kind) {
        case AudioEvent::Kind::Play: {
            Mix_Chunk* c = Chunk(e.clip);
            const int ch = ChannelFor(e.source);
            // Halting comes before the null check, so a clip that could not be made still silences
            // the source's previous one.
            Mix_HaltChannel(ch);
            if (!c) return;
            Mix_Volume(ch, MixVolume(e.volume));
            Mix_PlayChannel(ch, c, e.loop ? -1 : 0);
            break;
        }
        case AudioEvent::Kind::OneShot: {
            Mix_Chunk* c = Chunk(e.clip);
            if (!c || e.volume <= 0) return;
            const int ch = FreeOneShotChannel();
            if (ch < 0) return;
            Mix_Volume(ch, MixVolume(e.volume));
            Mix_PlayChannel(ch, c, 0);
            break;
        }
        case AudioEvent::Kind::Stop:
            if (int ch = ChannelOf(e.source); ch >= 0) Mix_HaltChannel(ch);
            break;
        case AudioEvent::Kind::Volume:
            if (int ch = ChannelOf(e.source); ch >= 0) Mix_Volume(ch, MixVolume(e.volume));
            break;
    }
}

void AudioPlayer::Drain() {
    // Events are taken even when closed, so they do not pile up in a silent game.
    auto events = AudioEvents::Take();
    if (!open_) return;
    for (const auto& e : events) Apply(e);
}

}  // namespace sdl
