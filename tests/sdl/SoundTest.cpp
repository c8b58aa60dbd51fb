// Our synthesised sounds, and their playback through SDL_mixer on the dummy audio driver.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "sdl/Audio.h"
#include "sdl/Synth.h"
#include "ui/Ui.h"

namespace {

// No display and no sound card needed: the caller may still choose other drivers.
void UseDummyDrivers() {
    // The last argument 0 leaves a variable that is already set as it is. SDL reads these when a
    // subsystem starts, so they must be set before SDL_InitSubSystem.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_RENDER_DRIVER", "software", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
}

// Both values stay 0 for an empty clip. While Measure is looping, rms holds the sum of the
// squares; it becomes a root mean square only at the end.
struct Level {
    float peak = 0;
    double rms = 0;
};
// Takes one pass over the samples: 0.5 and -0.5 give a peak of 0.5, a sum of squares of 0.5 and so
// an rms of 0.5.
Level Measure(const sdl::Pcm& p) {
    Level l;
    for (float v : p.samples) {
        l.peak = std::max(l.peak, std::fabs(v));
        l.rms += static_cast<double>(v) * v;
    }
    // The empty case is split off because 0 / 0 would give NaN instead of a level.
    l.rms = p.samples.empty() ? 0 : std::sqrt(l.rms / p.samples.size());
    return l;
}

TEST(SynthTest, EveryClipIsAudibleAndUnclipped) {
    std::vector<std::string> ids = sdl::KnownClips();
    ids.push_back("a_clip_nobody_has_made_yet");  // unknown ids get a blip, never silence
    for (const auto& id : ids) {
        const sdl::Pcm p = sdl::Synthesize(id);
        const Level l = Measure(p);
        EXPECT_GT(p.Seconds(), 0.05) << id;
        EXPECT_LE(l.peak, 1.0f) << id;
        // The rms catches what the peak would miss: one full-scale sample among 10000 silent ones
        // has a peak of 1 but an rms of only 0.01, which fails here.
        EXPECT_GT(l.rms, 0.02) << id;
    }
}

TEST(SynthTest, LengthsMatchWhatTheScenesDeclare) {
    // The engine ends a source's play after the clip length the scene gives it, so the sound
    // must not run much longer than that.
    const std::pair<const char*, double> clips[] = {
        {"click", 0.08},  {"number_select", 0.12},  {"number_hit", 0.2},     {"correct", 0.3},
        {"start", 0.4},   {"coin_collect", 0.5},    {"game_win", 1.2},       {"special_win", 1.5},
        {"jackpot", 2.0}, {"wheel_spin_slow", 1.0}, {"wheel_spin_mid", 0.8}, {"wheel_spin_fast", 0.5},
    };
    for (auto [id, seconds] : clips) {
        // Unknown ids are synthesised too, so without this check a missing clip could pass the
        // length test with its blip.
        ASSERT_TRUE(sdl::IsKnownClip(id)) << id;
        EXPECT_LE(sdl::Synthesize(id).Seconds(), seconds + 0.02) << id;
    }
    for (const char* music : {"music_menu", "music_game", "music_intro", "music_ambient"}) {
        ASSERT_TRUE(sdl::IsKnownClip(music)) << music;
        EXPECT_GT(sdl::Synthesize(music).Seconds(), 10) << music;
    }
}

// The second expectation makes two separate calls, so it fails if synthesis depends on anything
// but the id, such as a random state carried over between calls.
TEST(SynthTest, UnknownIdsSoundDifferentFromEachOther) {
    EXPECT_NE(sdl::Synthesize("new_clip_one").samples, sdl::Synthesize("new_clip_two").samples);
    EXPECT_EQ(sdl::Synthesize("new_clip_one").samples, sdl::Synthesize("new_clip_one").samples);
}

TEST(SynthTest, WavHeaderDescribesTheSamples) {
    const sdl::Pcm p = sdl::Synthesize("click", 22050);
    const auto wav = sdl::ToWav(p);
    // A WAV header of 44 bytes, then two bytes for each 16-bit sample.
    ASSERT_EQ(wav.size(), 44 + p.samples.size() * 2);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    // The sample rate is stored low byte first from byte 24. For 22050 the bytes are 34 and 86,
    // and 34 + 86 * 256 = 22050; the third byte adds 0.
    EXPECT_EQ(wav[24] | wav[25] << 8 | wav[26] << 16, 22050);
}

class AudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseDummyDrivers();
        // A fatal failure in SetUp skips the test body, but gtest still runs TearDown, which
        // therefore has to cope with a player that was never made.
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
        player = std::make_unique<sdl::AudioPlayer>();
        ASSERT_TRUE(player->Open());
    }
    void TearDown() override {
        // The player goes first, while the audio subsystem it plays through is still up.
        player.reset();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    void Send(AudioEvent::Kind kind, const std::string& source, const std::string& clip, float volume = 1,
              bool loop = false) {
        player->Apply(AudioEvent{kind, source, clip, volume, loop});
    }
    static int OneShotsPlaying() {
        int n = 0;
        // For a single channel Mix_Playing gives 1 or 0, so the sum is a count. Channels below
        // kSourceChannels belong to the sources and are left out.
        for (int ch = sdl::AudioPlayer::kSourceChannels; ch < sdl::AudioPlayer::kChannels; ++ch) n += Mix_Playing(ch);
        return n;
    }
    std::unique_ptr<sdl::AudioPlayer> player;
};

TEST_F(AudioTest, SourcesCutTheirOwnClipsOneShotsOverlap) {
    Send(AudioEvent::Kind::Play, "SoundManager", "music_game", 0.5f, true);
    Send(AudioEvent::Kind::Play, "Canvas", "jackpot");
    const int music = player->ChannelOf("SoundManager"), sound = player->ChannelOf("Canvas");
    ASSERT_GE(music, 0);
    ASSERT_GE(sound, 0);
    EXPECT_NE(music, sound);
    // A volume of -1 only asks for the current value and changes nothing.
    EXPECT_EQ(Mix_Volume(music, -1), MIX_MAX_VOLUME / 2);

    // The same source again takes the same channel: the new clip replaces the old one.
    Send(AudioEvent::Kind::Play, "Canvas", "special_win");
    EXPECT_EQ(player->ChannelOf("Canvas"), sound);
    EXPECT_EQ(Mix_GetChunk(sound) != nullptr, true);

    // One-shots from one source all sound at once, beside the sources.
    for (int i = 0; i < 3; ++i) Send(AudioEvent::Kind::OneShot, "Canvas", "jackpot", 0.8f);
    EXPECT_EQ(OneShotsPlaying(), 3);
    EXPECT_TRUE(Mix_Playing(music));

    // A fade lowers the playing channel; Stop ends only that source.
    Send(AudioEvent::Kind::Volume, "SoundManager", "music_game", 0.14f, true);
    // 0.14 * 128 is 17.92, which must round to 18; cutting it off would give 17.
    EXPECT_EQ(Mix_Volume(music, -1), static_cast<int>(std::lround(0.14f * MIX_MAX_VOLUME)));
    Send(AudioEvent::Kind::Stop, "SoundManager", "music_game");
    EXPECT_FALSE(Mix_Playing(music));
    EXPECT_TRUE(Mix_Playing(sound));
}

TEST_F(AudioTest, ManyOneShotsReuseTheOldestChannel) {
    const int room = sdl::AudioPlayer::kChannels - sdl::AudioPlayer::kSourceChannels;
    // Five more than there is room for, so the last five can only sound by taking over a channel
    // that is in use.
    for (int i = 0; i < room + 5; ++i) Send(AudioEvent::Kind::OneShot, "Canvas", "jackpot");
    EXPECT_EQ(OneShotsPlaying(), room);
    // The overflow must not spill into the channels kept for sources, or a burst of effects could
    // cut the music.
    for (int ch = 0; ch < sdl::AudioPlayer::kSourceChannels; ++ch) EXPECT_FALSE(Mix_Playing(ch));
}

TEST_F(AudioTest, DrainPlaysTheQueuedEvents) {
    // The queue is static and outlives each test, so events left by earlier code are dropped
    // first.
    AudioEvents::Clear();
    AudioEvents::Push({AudioEvent::Kind::Play, "SoundManager", "music_menu", 0.5f, true});
    player->Drain();
    EXPECT_TRUE(AudioEvents::Peek().empty());
    EXPECT_TRUE(Mix_Playing(player->ChannelOf("SoundManager")));
}

}  // namespace
