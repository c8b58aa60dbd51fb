/*
 * Synthesizes the program's sound clips and looping music from short recipes and packs samples as
 * WAV bytes. Synthesize looks an id up in a table of recipes; each recipe mixes notes and noise
 * into a Track and ends with Done, which limits the level and hands the samples over as a Pcm. An
 * id without a recipe still gets a sound, a blip whose pitch comes from a hash of the id. Nothing
 * random or time-dependent goes in, so the same id and rate give the same samples again. Results
 * are not kept here: each call to Synthesize computes the clip afresh.
 */
#include "Synth.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>

namespace sdl {
namespace {

constexpr double kTau = 6.283185307179586;

// Waveforms for Track::Note. Each is scaled to peak at about 1 or a little below, so `vol` means
// roughly the same loudness whichever is chosen.
enum class Wave { Sine, Triangle, Soft, Bell, Pluck };

// Equal temperament: 12 steps double the frequency and note 69 is 440 Hz, so 81 gives 880 Hz and
// 57 gives 220 Hz.
double Midi(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

/// A buffer that notes are mixed into. With `wrap` (music), what runs past the end is
/// added at the start, so the track loops seamlessly.
struct Track {
    int rate;
    // The running sum of everything mixed so far. Values may go beyond 1 until Done scales them.
    std::vector<float> s;
    bool wrap = false;
    // The seed must not be zero, because the shifts and xors in NextNoise would then yield zero
    // for ever. It is the same for each new Track, which makes noise repeatable.
    uint32_t noiseState = 0x9E3779B9u;

    // The length is fixed here and cut to whole samples: 0.5 s at 44100 Hz is 22050 samples. Add
    // never grows the buffer.
    Track(int r, double seconds, bool w = false) : rate(r), s(static_cast<size_t>(seconds * r), 0.0f), wrap(w) {}

    // Without `wrap`, samples outside the buffer are dropped, so a note may safely run past the
    // end of a clip. With `wrap` the buffer must not be empty, since the index is taken modulo its
    // length.
    void Add(long i, float v) {
        if (wrap) {
            const long n = static_cast<long>(s.size());
            i %= n;
            // The remainder of a negative number is negative or zero in C++, so it is moved up
            // into 0..n-1.
            if (i < 0) i += n;
        } else if (i < 0 || i >= static_cast<long>(s.size())) {
            return;
        }
        s[static_cast<size_t>(i)] += v;
    }

    // A 32-bit xorshift generator. Dividing by 2^31 and subtracting 1 maps the state to the range
    // -1 to 1.
    float NextNoise() {
        noiseState ^= noiseState << 13;
        noiseState ^= noiseState >> 17;
        noiseState ^= noiseState << 5;
        return static_cast<float>(noiseState) / 2147483648.0f - 1.0f;
    }

    /// A note from f0 gliding to f1; `decay` > 0 makes it fade exponentially (per second).
    void Note(double start, double dur, double f0, double f1, Wave w, double vol, double attack = 0.005,
              double release = 0.03, double decay = 0) {
        const long first = static_cast<long>(start * rate), count = static_cast<long>(dur * rate);
        // Envelopes and partial decays advance by multiplication, and the triangle comes from
        // the phase directly: this runs for every sample of every note of the music.
        double phase = 0, fade = 1, fast = 1, faster = 1;
        // Per-sample factors: multiplying by exp(-d / rate) once per sample gives exp(-d * t)
        // after t seconds. With `decay` 0 the factor is 1 and the note holds its level.
        const double fadeStep = std::exp(-decay / rate), fastStep = std::exp(-6.0 / rate),
                     fasterStep = std::exp(-12.0 / rate), pluckStep = std::exp(-8.0 / rate);
        for (long k = 0; k < count; ++k) {
            const double t = static_cast<double>(k) / rate;
            const double f = f0 + (f1 - f0) * (t / dur);
            // The phase is summed step by step rather than computed as f * t, so the wave stays
            // continuous while the pitch glides. A glide from 120 to 45 Hz passes 82.5 Hz halfway
            // through.
            phase += kTau * f / rate;
            double env = fade;
            // Attack and release are linear ramps multiplied onto the fade. They keep the note
            // from starting or stopping with a jump, which would be heard as a click. In a note
            // shorter than both together the ramps overlap and it never reaches full level.
            if (t < attack) env *= t / attack;
            if (dur - t < release) env *= std::max(0.0, (dur - t) / release);
            double v = 0;
            const double sn = std::sin(phase);
            switch (w) {
                case Wave::Sine:
                    v = sn;
                    break;
                case Wave::Triangle: {
                    // The quarter-turn offset makes the triangle start at 0: x = 0.25 gives 4 *
                    // 0.25 - 1 = 0. Without it each note would begin at full deflection.
                    const double x = std::fmod(phase / kTau + 0.25, 1.0);
                    v = 4 * std::fabs(x - 0.5) - 1;
                    break;
                }
                case Wave::Soft:
                    // tanh flattens the tops of the sine, adding overtones; the result peaks near
                    // 0.79.
                    v = std::tanh(2.5 * sn) * 0.8;
                    break;
                case Wave::Bell:
                    // Partials at 2.76 and 5.4 times the pitch are not whole multiples, which
                    // gives the metallic sound. The higher one dies away twice as fast, leaving
                    // mostly the plain sine.
                    v = (sn + 0.45 * std::sin(2.76 * phase) * fast + 0.25 * std::sin(5.4 * phase) * faster) * 0.6;
                    break;
                case Wave::Pluck:
                    v = (sn + 0.5 * std::sin(2 * phase) * fast) * 0.7;
                    break;
            }
            Add(first + k, static_cast<float>(v * env * vol));
            if (decay > 0) fade *= fadeStep;
            fast *= w == Wave::Pluck ? pluckStep : fastStep;
            faster *= fasterStep;
        }
    }

    /// Noise through a one-pole low-pass (`tone` 0 dark .. 1 bright).
    void Noise(double start, double dur, double vol, double tone, double attack = 0.002, double decay = 30) {
        const long first = static_cast<long>(start * rate), count = static_cast<long>(dur * rate);
        float lp = 0;
        // The lower limit keeps the filter moving, as a factor of 0 would give silence. At 1 the
        // noise passes unfiltered.
        const float a = static_cast<float>(std::clamp(tone, 0.02, 1.0));
        for (long k = 0; k < count; ++k) {
            const double t = static_cast<double>(k) / rate;
            lp += a * (NextNoise() - lp);
            double env = t < attack ? t / attack : 1;
            env *= std::exp(-decay * t);
            // The last 5 ms ramp to zero, so noise that has not decayed by then ends without a
            // click.
            if (dur - t < 0.005) env *= (dur - t) / 0.005;
            Add(first + k, static_cast<float>(lp * env * vol));
        }
    }

    // Call this last and once: the samples are moved out of the track. It only turns loud mixes
    // down and never raises quiet ones, so a recipe's volumes still count below `peak`. A silent
    // track has m = 0 and skips the division.
    Pcm Done(float peak = 0.85f) {
        float m = 0;
        for (float v : s) m = std::max(m, std::fabs(v));
        if (m > peak) {
            const float k = peak / m;
            for (float& v : s) v *= k;
        }
        return Pcm{rate, std::move(s)};
    }
};

// Notes start `step` seconds apart but each lasts `len`, so they ring into each other when `len`
// is larger. Five notes with step 0.09 and len 0.6 end at 0.36 + 0.6 = 0.96 s; the track must be
// long enough or the tail is cut.
void Arpeggio(Track& t, double start, double step, std::initializer_list<int> notes, Wave w, double vol, double len,
              double decay = 5) {
    double at = start;
    for (int n : notes) {
        t.Note(at, len, Midi(n), Midi(n), w, vol, 0.004, 0.05, decay);
        at += step;
    }
}

void Ticks(Track& t, double seconds, double perSecond, double pitch) {
    // Stopping 0.02 s early keeps rounding in the summed time from squeezing in an extra tick at
    // the very end. One second at 6 per second gives ticks at 0 to 5/6 s, six in all.
    for (double at = 0; at < seconds - 0.02; at += 1.0 / perSecond) {
        t.Noise(at, 0.03, 0.5, 0.6, 0.0005, 120);
        t.Note(at, 0.03, pitch, pitch * 0.8, Wave::Sine, 0.35, 0.001, 0.01, 80);
    }
}

// Bars of chords for the two music tracks: root note and the chord's notes (MIDI numbers).
struct Chord {
    // Played an octave lower as the bass; the pad and the plucked pattern use a, b and c.
    int root;
    int a, b, c;
};

Pcm Music(int rate, double bpm, const std::vector<Chord>& bars, bool driving) {
    // Four beats to a bar: at 96 bpm a beat is 0.625 s and a bar 2.5 s, so eight bars loop after
    // 20 s.
    const double beat = 60.0 / bpm, bar = 4 * beat;
    // Wrapping matters for the last plucked note of the last bar: it starts at beat 3.5 and lasts
    // 0.9 beats, so its final 0.4 beats sound over the start of the loop.
    Track t(rate, bar * bars.size(), true);
    for (size_t i = 0; i < bars.size(); ++i) {
        const Chord& ch = bars[i];
        const double at = bar * i;
        for (int n : {ch.a, ch.b, ch.c}) {  // soft pad
            t.Note(at, bar, Midi(n), Midi(n), Wave::Triangle, 0.055, 0.25, 0.35);
            // Detuned by 0.3 %, this sine beats slowly against the triangle and keeps the pad from
            // sounding static: 220 Hz against 220.66 Hz swells about once in 1.5 s.
            t.Note(at, bar, Midi(n) * 1.003, Midi(n) * 1.003, Wave::Sine, 0.04, 0.3, 0.35);
        }
        if (driving) {  // eighth-note bass, kick on 1 and 3, hats on the off-beats
            for (int e = 0; e < 8; ++e)
                t.Note(at + e * beat / 2, beat / 2 * 0.9, Midi(ch.root - 12), Midi(ch.root - 12), Wave::Soft, 0.16,
                       0.005, 0.04, 3);
            for (int b = 0; b < 4; b += 2) t.Note(at + b * beat, 0.18, 120, 45, Wave::Sine, 0.5, 0.002, 0.03, 14);
            for (int e = 1; e < 8; e += 2) t.Noise(at + e * beat / 2, 0.06, 0.10, 0.9, 0.001, 60);
        } else {
            t.Note(at, beat * 1.6, Midi(ch.root - 12), Midi(ch.root - 12), Wave::Sine, 0.26, 0.01, 0.2, 1.2);
            t.Note(at + 2 * beat, beat * 1.6, Midi(ch.root - 12), Midi(ch.root - 12), Wave::Sine, 0.22, 0.01, 0.2, 1.2);
        }
        // Indices into `tones`, one per eighth note. For the chord 60, 64, 67 the notes are 72,
        // 76, 79, 76, 84, 76, 79, 76.
        const int pattern[8] = {0, 1, 2, 1, 3, 1, 2, 1};
        const int tones[4] = {ch.a + 12, ch.b + 12, ch.c + 12, ch.a + 24};
        for (int e = 0; e < 8; ++e)
            t.Note(at + e * beat / 2, beat * 0.9, Midi(tones[pattern[e]]), Midi(tones[pattern[e]]), Wave::Pluck,
                   driving ? 0.07 : 0.08, 0.004, 0.1, 4.5);
    }
    return t.Done(0.8f);
}

using Recipe = std::function<Pcm(int)>;

// Built on first use and then kept; the recipes themselves run only when called. To add a clip,
// add an entry here, and KnownClips and IsKnownClip follow.
const std::map<std::string, Recipe>& Recipes() {
    static const std::map<std::string, Recipe> recipes = {
        {"click",
         [](int r) {
             Track t(r, 0.08);
             t.Note(0, 0.06, 1900, 1300, Wave::Sine, 0.6, 0.001, 0.02, 45);
             t.Noise(0, 0.02, 0.25, 0.7, 0.0005, 200);
             return t.Done();
         }},
        {"number_select",
         [](int r) {
             Track t(r, 0.12);
             t.Note(0, 0.11, Midi(81), Midi(86), Wave::Triangle, 0.55, 0.002, 0.04, 18);
             return t.Done();
         }},
        {"number_hit",
         [](int r) {  // a ball lands and hits nothing: a soft knock
             Track t(r, 0.2);
             t.Note(0, 0.18, 260, 150, Wave::Sine, 0.7, 0.002, 0.05, 16);
             t.Noise(0, 0.05, 0.2, 0.25, 0.001, 60);
             return t.Done();
         }},
        {"correct",
         [](int r) {  // a ball hits a spot: a bright two-note chime
             Track t(r, 0.3);
             t.Note(0, 0.28, Midi(84), Midi(84), Wave::Bell, 0.5, 0.002, 0.06, 7);
             t.Note(0.07, 0.22, Midi(91), Midi(91), Wave::Bell, 0.45, 0.002, 0.06, 8);
             return t.Done();
         }},
        {"start",
         [](int r) {
             Track t(r, 0.4);
             t.Note(0, 0.25, 350, 900, Wave::Soft, 0.3, 0.01, 0.06, 2);
             t.Note(0.2, 0.2, Midi(88), Midi(88), Wave::Bell, 0.45, 0.002, 0.05, 9);
             return t.Done();
         }},
        {"special_win",
         [](int r) {
             Track t(r, 1.5);
             Arpeggio(t, 0, 0.09, {72, 76, 79, 84, 88}, Wave::Bell, 0.4, 0.6, 4);
             for (int n : {72, 76, 79, 84}) t.Note(0.45, 1.0, Midi(n), Midi(n), Wave::Triangle, 0.13, 0.03, 0.4, 1.5);
             return t.Done();
         }},
        {"jackpot",
         [](int r) {
             Track t(r, 2.0);
             Arpeggio(t, 0, 0.07, {67, 72, 76, 79, 84, 88, 91, 96}, Wave::Bell, 0.38, 0.5, 4);
             for (int n : {72, 76, 79, 84, 88})
                 t.Note(0.6, 1.35, Midi(n), Midi(n), Wave::Triangle, 0.11, 0.03, 0.5, 1.2);
             for (int i = 0; i < 10; ++i) {
                 // Stepping by 5 modulo 9 scatters the sparkle over nine pitches before one
                 // repeats: offsets 0, 5, 1, 6, 2, 7, 3, 8, 4, then 0 again.
                 const double at = 0.65 + i * 0.11, f = Midi(96 + (i * 5) % 9);
                 t.Note(at, 0.12, f, f, Wave::Sine, 0.18, 0.001, 0.05, 25);
             }
             return t.Done();
         }},
        {"game_win",
         [](int r) {  // fanfare
             Track t(r, 1.2);
             Arpeggio(t, 0, 0.12, {67, 72, 76}, Wave::Triangle, 0.4, 0.14, 2);
             // Starts at 0.36 s, three steps of 0.12 s, so the held note falls where the
             // arpeggio's fourth would.
             t.Note(0.36, 0.8, Midi(79), Midi(79), Wave::Triangle, 0.4, 0.01, 0.3, 1.5);
             t.Note(0.36, 0.8, Midi(76), Midi(76), Wave::Sine, 0.2, 0.01, 0.3, 1.5);
             return t.Done();
         }},
        {"coin_collect",
         [](int r) {
             Track t(r, 0.5);
             for (int i = 0; i < 3; ++i) {
                 t.Note(i * 0.12, 0.1, Midi(95), Midi(95), Wave::Sine, 0.4, 0.001, 0.03, 20);
                 t.Note(i * 0.12 + 0.04, 0.2, Midi(100), Midi(100), Wave::Sine, 0.35, 0.001, 0.05, 14);
             }
             return t.Done();
         }},
        {"game_over",
         [](int r) {
             Track t(r, 1.0);
             Arpeggio(t, 0, 0.2, {67, 65, 62, 60}, Wave::Triangle, 0.4, 0.35, 3);
             return t.Done();
         }},
        {"lose",
         [](int r) {
             Track t(r, 0.6);
             t.Note(0, 0.25, Midi(64), Midi(63), Wave::Soft, 0.3, 0.005, 0.05, 3);
             t.Note(0.25, 0.35, Midi(60), Midi(58), Wave::Soft, 0.3, 0.005, 0.1, 3);
             return t.Done();
         }},
        {"confetti_blast",
         [](int r) {
             Track t(r, 0.6);
             t.Noise(0, 0.3, 0.8, 0.8, 0.001, 14);
             for (int i = 0; i < 6; ++i) t.Noise(0.08 + i * 0.07, 0.04, 0.4, 1.0, 0.0005, 90);
             return t.Done();
         }},
        {"achievement",
         [](int r) {
             Track t(r, 1.0);
             for (int n : {76, 80, 83}) t.Note(0, 0.9, Midi(n), Midi(n), Wave::Bell, 0.3, 0.004, 0.3, 3);
             t.Note(0.15, 0.8, Midi(88), Midi(88), Wave::Bell, 0.3, 0.004, 0.3, 3);
             return t.Done();
         }},
        {"level_up",
         [](int r) {
             Track t(r, 1.0);
             Arpeggio(t, 0, 0.08, {60, 64, 67, 72, 76, 79, 84}, Wave::Pluck, 0.4, 0.35, 5);
             return t.Done();
         }},
        {"wheel_spin_slow",
         [](int r) {
             Track t(r, 1.0);
             Ticks(t, 1.0, 6, 1500);
             return t.Done();
         }},
        {"wheel_spin_mid",
         [](int r) {
             Track t(r, 0.8);
             Ticks(t, 0.8, 11, 1700);
             return t.Done();
         }},
        {"wheel_spin_fast",
         [](int r) {
             Track t(r, 0.5);
             Ticks(t, 0.5, 18, 1900);
             return t.Done();
         }},
        {"coin_flip",
         [](int r) {
             Track t(r, 0.5);
             t.Noise(0, 0.25, 0.35, 0.3, 0.05, 6);
             t.Note(0.3, 0.18, Midi(98), Midi(98), Wave::Bell, 0.4, 0.001, 0.05, 15);
             return t.Done();
         }},
        {"card_flip",
         [](int r) {
             Track t(r, 0.2);
             t.Noise(0, 0.15, 0.6, 0.55, 0.01, 25);
             return t.Done();
         }},
        {"music_menu",
         [](int r) {
             return Music(r, 96,
                          {{60, 60, 64, 67},
                           {57, 57, 60, 64},
                           {53, 53, 57, 60},
                           {55, 55, 59, 62},
                           {60, 60, 64, 67},
                           {57, 57, 60, 64},
                           {50, 50, 53, 57},
                           {55, 55, 59, 62}},
                          false);
         }},
        {"music_intro",
         [](int r) {  // the standard track of the sound settings: the menu's
             // Tempo and bars are a separate copy of those in music_menu, so a change to one must
             // be repeated in the other to keep them alike.
             return Music(r, 96,
                          {{60, 60, 64, 67},
                           {57, 57, 60, 64},
                           {53, 53, 57, 60},
                           {55, 55, 59, 62},
                           {60, 60, 64, 67},
                           {57, 57, 60, 64},
                           {50, 50, 53, 57},
                           {55, 55, 59, 62}},
                          false);
         }},
        {"music_ambient",
         [](int r) {  // the quieter alternative: slow pads and a sparse pluck
             return Music(r, 72, {{57, 57, 60, 64}, {53, 53, 57, 60}, {48, 48, 52, 55}, {55, 55, 59, 62}}, false);
         }},
        {"music_game",
         [](int r) {
             return Music(r, 112,
                          {{57, 57, 60, 64},
                           {53, 53, 57, 60},
                           {60, 60, 64, 67},
                           {55, 55, 59, 62},
                           {57, 57, 60, 64},
                           {53, 53, 57, 60},
                           {55, 55, 59, 62},
                           {52, 52, 56, 59}},
                          true);
         }},
    };
    return recipes;
}

// The 32-bit FNV-1a hash. Unlike std::hash its result is fixed by the algorithm, so a clip's pitch
// is the same on each platform. Reading bytes as unsigned keeps characters above 127 from being
// sign-extended.
uint32_t Fnv(const std::string& s) {
    uint32_t h = 2166136261u;
    for (unsigned char c : s) h = (h ^ c) * 16777619u;
    return h;
}

// Low byte first, as WAV requires, whatever the byte order of the machine: 0x1234 is written as 34
// 12.
void Put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(v & 0xFF);
    out.push_back(v >> 8);
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back((v >> (8 * i)) & 0xFF);
}

}  // namespace

// The ids that have a recipe, in alphabetical order because the map is sorted. The list is built
// once, so the returned reference stays valid.
const std::vector<std::string>& KnownClips() {
    static const std::vector<std::string> ids = [] {
        std::vector<std::string> v;
        for (auto& [id, r] : Recipes()) v.push_back(id);
        return v;
    }();
    return ids;
}

bool IsKnownClip(const std::string& id) { return Recipes().count(id) > 0; }

// Never fails for an unknown id, so use IsKnownClip to tell a real recipe from the fallback.
// `rate` must be positive, as it is a divisor throughout.
Pcm Synthesize(const std::string& id, int rate) {
    if (auto it = Recipes().find(id); it != Recipes().end()) return it->second(rate);
    // Any clip a scene names before it has a recipe: a short rising blip of its own pitch.
    const double f = 520 + Fnv(id) % 640;
    Track t(rate, 0.14);
    t.Note(0, 0.12, f, f * 1.25, Wave::Triangle, 0.5, 0.002, 0.04, 14);
    return t.Done();
}

// Writes a 44-byte header followed by 16-bit mono samples.
std::vector<uint8_t> ToWav(const Pcm& pcm) {
    std::vector<uint8_t> out;
    const uint32_t dataBytes = static_cast<uint32_t>(pcm.samples.size() * 2);
    out.reserve(44 + dataBytes);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size counts everything after this field, which is the file less 8 bytes. For 100
    // samples the data is 200 bytes, this value 236 and the file 244.
    Put32(out, 36 + dataBytes);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put32(out, 16);
    Put16(out, 1);  // PCM
    Put16(out, 1);  // mono
    Put32(out, static_cast<uint32_t>(pcm.rate));
    // Bytes per second, then bytes per sample frame and bits per sample. These must agree with
    // each other and with the mono 16-bit data below.
    Put32(out, static_cast<uint32_t>(pcm.rate * 2));
    Put16(out, 2);
    Put16(out, 16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    Put32(out, dataBytes);
    for (float v : pcm.samples) {
        // Clamping first keeps the value within 16 bits, where it would otherwise wrap into loud
        // noise. The scale is symmetric: 1 becomes 32767, -1 becomes -32767 and 0.5 rounds to
        // 16384.
        const int s = static_cast<int>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f));
        Put16(out, static_cast<uint16_t>(static_cast<int16_t>(s)));
    }
    return out;
}

}  // namespace sdl
