// Sounds and haptics: the switches and their keys, the one-shot objects, the spin sequence,
// the music and its fades, and the single instance.
#include "ScreenFixture.h"
#include "engine/Time.h"
#include "services/SoundManager.h"
#include "services/VibrationController.h"

namespace {

using Kind = Haptics::Kind;

// Each test calls OpenWithSwitches first, acts on the two singletons, then moves game time on with
// Advance or Engine::Step. Results are read from three places: the AudioEvents log for sounds,
// `pulses` for haptics in the order they fired, and the scene tree for the temporary objects that
// carry a sound.
class SoundTest : public ScreenFixture {
protected:
    // Looked up on every call rather than kept in a field, because a test may tear the fixture
    // down and set it up again halfway through.
    SoundManager* sm() const { return SoundManager::Instance; }
    VibrationController* vc() const { return VibrationController::Instance; }
    /// Opens the game screen with these switch values stored (nullptr: nothing stored).
    void OpenWithSwitches(const char* sound, const char* music, const char* vibration, int ambient = 0) {
        // A null value leaves the key absent, which is a different case from a stored 0. Other
        // text must be a whole number, since the parse result is dereferenced without a check.
        auto put = [](const char* key, const char* v) {
            if (v) PlayerPrefs::SetInt(key, static_cast<int>(*Numbers::ParseInt(v)));
        };
        put("_sound_", sound);
        put("_music_", music);
        put("_vibration_", vibration);
        PlayerPrefs::SetInt("AmbientMusic", ambient);
        // The preferences have to be stored before this point, as the manager takes its switch
        // values from them when it starts. The two clears that follow drop whatever opening the
        // screen logged, so a test counts just what it caused itself.
        OpenGame();
        AudioEvents::Clear();
        pulses.clear();
    }
    // Looks at direct children only, and skips objects that are already destroyed but still listed
    // under their parent.
    static int Children(GameObject* o, const std::string& name) {
        int n = 0;
        for (auto& ch : o->children())
            if (ch->name == name && !ch->IsDestroyed()) ++n;
        return n;
    }
};

TEST_F(SoundTest, SwitchesReadOnOnlyFromAStoredOneAndDefaultToOn) {
    struct Case {
        const char* stored;
        bool on;
    };
    for (const Case& c :
         {Case{nullptr, true}, Case{"1", true}, Case{"0", false}, Case{"2", false}, Case{"-1", false}}) {
        SCOPED_TRACE(c.stored ? c.stored : "<none>");
        // The manager survives scene loads, so opening the game again would keep the switch values
        // of the previous case. A full teardown and set-up makes it read the stored ones afresh.
        TearDown();
        SetUp();
        OpenWithSwitches(c.stored, c.stored, c.stored);
        EXPECT_EQ(sm()->IsSoundOn(), c.on);
        EXPECT_EQ(sm()->IsMusicOn(), c.on);
        EXPECT_EQ(sm()->IsVibrationOn(), c.on);
        EXPECT_EQ(sm()->musicAudioSrc->isPlaying(), c.on) << "music plays from the start exactly when on";
    }
}

TEST_F(SoundTest, SoundOffDropsEverySoundButNotTheHaptics) {
    OpenWithSwitches("0", "1", "1");
    GameObject* root = Engine::SceneRoot();
    sm()->PlayCorrectSound();
    sm()->PlayGameWinSound();
    sm()->PlayGameOverSound();
    sm()->PlaySound(sm()->GameOver);
    sm()->OnSpinWheelRotation();
    // Gives anything that starts a little after the call the time to show up before the counts are
    // taken.
    Advance(0.1);
    EXPECT_EQ(Children(root, "one shot audio"), 0);
    EXPECT_EQ(Children(root, "audio with delay"), 0);
    EXPECT_EQ(Children(sm()->gameObject, "clip source"), 0) << "the spin sequence does not start";
    // A button press still gives its selection haptic.
    ASSERT_TRUE(Tap("Canvas/Controls/Erase"));
    EXPECT_EQ(Plays("click"), 0);
    EXPECT_EQ(pulses, std::vector<Kind>{Kind::Selection});
    // A hit: no sound, the haptic.
    vc()->PlayBallHitVibration(1);
    // Only the last pulse is compared, because the selection pulse from the tap is still in the
    // list.
    EXPECT_EQ(pulses.back(), Kind::Light);
    // Music is on in this test, yet the log is empty: its start was cleared by OpenWithSwitches.
    EXPECT_TRUE(AudioEvents::Peek().empty());
}

TEST_F(SoundTest, VibrationOffDropsEveryHapticAndKeepsTheSounds) {
    OpenWithSwitches("1", "1", "0");
    ASSERT_TRUE(Tap("Canvas/Controls/Erase"));
    EXPECT_EQ(Plays("click"), 1);
    vc()->PlaySelectionVibration();
    vc()->PlaySuccessVibration();
    vc()->PlayLightVibration();
    vc()->PlayMediumVibration();
    vc()->PlayHeavyVibration();
    vc()->PlaySoftVibration();
    vc()->PlayBallHitVibration(6);
    EXPECT_TRUE(pulses.empty());
    // Switched on again through its setter, which stores the key.
    sm()->IsVibrationOn(true);
    EXPECT_EQ(PlayerPrefs::GetInt("_vibration_"), 1);
    vc()->PlaySuccessVibration();
    EXPECT_EQ(pulses, std::vector<Kind>{Kind::Success});
}

TEST_F(SoundTest, BallHitHapticsGrowWithTheHitsOfTheDraw) {
    OpenWithSwitches("1", "1", "1");
    for (int hits = 1; hits <= 8; ++hits) vc()->PlayBallHitVibration(hits);
    // The entry at index i belongs to i + 1 hits, so 1 to 3 hits are light, 4 and 5 medium, and 6
    // or more heavy.
    EXPECT_EQ(pulses, (std::vector<Kind>{Kind::Light, Kind::Light, Kind::Light, Kind::Medium, Kind::Medium, Kind::Heavy,
                                         Kind::Heavy, Kind::Heavy}));
}

TEST_F(SoundTest, AOneShotPlaysOnItsOwnObjectAtTheOriginUntilItsClipEnds) {
    OpenWithSwitches("1", "1", "1");
    GameObject* root = Engine::SceneRoot();
    const auto clip = MakeClip("test_clip", 0.5f);
    // The arguments are clip, volume and whether to loop. The object exists as soon as the call
    // returns, so it can be counted without advancing time.
    sm()->PlayOneShotClipAt(clip, 0.7f, false);
    sm()->PlayOneShotClipAt(clip, 0.7f, false);  // overlaps the first
    ASSERT_EQ(Children(root, "one shot audio"), 2);
    GameObject* o = root->Child("one shot audio");
    EXPECT_EQ(o->transform.localPosition.x, 0);
    EXPECT_EQ(o->transform.localPosition.y, 0);
    auto* src = o->GetComponent<AudioSource>();
    EXPECT_TRUE(src->isPlaying());
    EXPECT_EQ(src->volume, 0.7f);
    EXPECT_EQ(src->clip->name, "test_clip");
    // The clip lasts 0.5 s: at 0.45 s both objects must remain, and at 0.55 s both must be gone.
    Advance(0.45);
    EXPECT_EQ(Children(root, "one shot audio"), 2);
    Advance(0.1);
    EXPECT_EQ(Children(root, "one shot audio"), 0);

    // Nothing is made for a silent or missing clip.
    sm()->PlayOneShotClipAt(clip, 0, false);
    sm()->PlayOneShotClipAt(nullptr, 1, false);
    // Here the second argument is the volume and the third the delay. The holder of a delayed
    // sound is made at once, not when the delay ends, so an immediate count is enough to show that
    // none was made.
    sm()->PlayOneShotWithDelay(clip, 0, 1);
    sm()->PlayOneShotWithDelay(nullptr, 1, 1);
    EXPECT_EQ(Children(root, "one shot audio") + Children(root, "audio with delay"), 0);
}

TEST_F(SoundTest, ALoopingOneShotStaysUntilStopAllRemovesItASecondLater) {
    OpenWithSwitches("1", "1", "1");
    GameObject* root = Engine::SceneRoot();
    sm()->PlayOneShotClipAt(MakeClip("loop", 0.2f), 1, true);
    // Two seconds are ten passes of the 0.2 s clip, long after a one-shot that does not loop would
    // have been removed.
    Advance(2);
    ASSERT_EQ(Children(root, "one shot audio"), 1);
    EXPECT_TRUE(root->Child("one shot audio")->GetComponent<AudioSource>()->isPlaying());
    sm()->StopAllSounds();
    EXPECT_FALSE(root->Child("one shot audio")->GetComponent<AudioSource>()->isPlaying());
    EXPECT_FALSE(sm()->musicAudioSrc->isPlaying());
    // The sound stops at once but its object stays for one second: still there at 0.9 s, gone at
    // 1.1 s.
    Advance(0.9);
    EXPECT_EQ(Children(root, "one shot audio"), 1);
    Advance(0.2);
    EXPECT_EQ(Children(root, "one shot audio"), 0);
}

TEST_F(SoundTest, ADelayedOneShotWaitsThenPlaysAndGoesAfterItsClip) {
    OpenWithSwitches("1", "1", "1");
    GameObject* root = Engine::SceneRoot();
    sm()->PlayOneShotWithDelay(MakeClip("later", 0.5f), 1, 2);
    ASSERT_EQ(Children(root, "audio with delay"), 1);
    // This pointer is good only while the object lives. The sound runs from 2.0 to 2.5 s and the
    // last Advance reaches 2.55 s, so after it the test counts objects and leaves `src` alone.
    auto* src = root->Child("audio with delay")->GetComponent<AudioSource>();
    Advance(1.95);
    EXPECT_FALSE(src->isPlaying());
    Advance(0.1);
    EXPECT_TRUE(src->isPlaying());
    EXPECT_EQ(Plays("later"), 1);
    Advance(0.5);
    EXPECT_EQ(Children(root, "audio with delay"), 0);
}

TEST_F(SoundTest, TheSpinSequencePlaysSixClipsOnSourcesOfTheirOwnAcrossASceneChange) {
    OpenWithSwitches("1", "1", "1");
    std::vector<std::pair<std::string, double>> starts;
    const double t0 = Time::time;
    sm()->OnSpinWheelRotation();
    Engine::LoadScene("MainMenu");  // the manager outlives the screen that asked
    // Six seconds in steps of 1/240 s, enough for the last start at 3.6 s and for that clip to
    // end. Events are taken before each step, so the clip started by the call itself is recorded
    // at 0.0, and the filter on the source name keeps music and other sounds out.
    for (int frame = 0; frame < 6 * 240; ++frame) {
        for (auto& e : AudioEvents::Take())
            if (e.kind == AudioEvent::Kind::Play && e.source.find("clip source") != std::string::npos)
                starts.push_back({e.clip, Time::time - t0});
        Engine::Step(1.0 / 240);
    }
    const std::vector<std::pair<std::string, double>> expected = {{"spin_slow", 0.0}, {"spin_mid", 1.0},
                                                                  {"spin_fast", 1.8}, {"spin_mid", 2.3},
                                                                  {"spin_mid", 2.8},  {"spin_slow", 3.6}};
    // Must stop the test on a mismatch, because the loop below uses the same index for both lists.
    ASSERT_EQ(starts.size(), expected.size());
    for (size_t i = 0; i < starts.size(); ++i) {
        EXPECT_EQ(starts[i].first, expected[i].first) << i;
        // The tolerance is a little over two frames, 2/240 s being about 0.0083 s.
        EXPECT_NEAR(starts[i].second, expected[i].second, 0.01) << i;
    }
    EXPECT_EQ(Children(sm()->gameObject, "clip source"), 0) << "each source goes when its clip has ended";
}

TEST_F(SoundTest, FadesStepByAShareOfTheirStartingVolumeAndLandOnTheirEnds) {
    OpenWithSwitches("1", "1", "1");
    AudioSource* music = sm()->musicAudioSrc;
    ASSERT_EQ(music->volume, 0.5f);
    // Steps frames until the condition holds and returns the game time that took. It gives up
    // after 10 s, so a fade that never lands fails the test instead of hanging it.
    auto timeTo = [&](const std::function<bool()>& done) {
        const double t0 = Time::time;
        while (!done() && Time::time - t0 < 10) Engine::Step(1.0 / 100);
        return Time::time - t0;
    };
    struct Case {
        float from;
        bool in;
        float end;
        double seconds;  // at 0.01 s frames
    };
    // A fade moves by a fixed share of its starting volume, so a quiet start rises slowly: 0.2 to
    // 0.6 is a change of 0.4 at 0.2 per second, or 2 s. Fading out runs down to 0.15 and is then
    // set to 0.14, which is why the first case divides 0.35 and not 0.36.
    const Case cases[] = {
        {0.5f, false, 0.14f, 0.70},  // (0.5 - 0.15) / 0.5 per second
        {0.2f, true, 0.6f, 2.00},    // (0.6 - 0.2) / 0.2 per second
        {0.9f, true, 0.6f, 0.00},    // already above: set to 0.6 at once
        {0.0f, true, 0.6f, 1.00},    // from silence: shares of the target
        {0.1f, false, 0.14f, 0.00},  // already below: set to 0.14
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << (c.in ? " in" : " out"));
        music->SetVolume(c.from);
        sm()->StartCoroutine(c.in ? sm()->FadeIn(music, 1) : sm()->FadeOut(music, 1));
        // Exact float comparison works because a fade finishes by assigning its end value, not by
        // adding up to it.
        const double took = timeTo([&] { return music->volume == c.end; });
        EXPECT_NEAR(took, c.seconds, 0.025);
        Advance(0.1);
        EXPECT_EQ(music->volume, c.end) << "and stays there";
    }
    // The city-music operations fade the music source over one second.
    music->SetVolume(0.5f);
    sm()->FadeOutCityMusic();
    Advance(1);
    EXPECT_EQ(music->volume, 0.14f);
    sm()->FadeInCityMusic();
    // Rising from 0.14 takes (0.6 - 0.14) / 0.14, about 3.3 s, so a wait of one second would be
    // too short here.
    Advance(4);
    EXPECT_EQ(music->volume, 0.6f);
}

TEST_F(SoundTest, MusicFollowsItsSwitchAndTheAmbientChoice) {
    // The ambient value picks both clip and volume: 1 gives music_menu at 0.2, and 0 gives
    // music_game at 0.5.
    OpenWithSwitches("1", "1", "1", 1);
    AudioSource* music = sm()->musicAudioSrc;
    EXPECT_EQ(music->clip->name, "music_menu");
    EXPECT_EQ(music->volume, 0.2f);
    EXPECT_TRUE(music->loop);
    sm()->IsMusicOn(false);
    EXPECT_FALSE(music->isPlaying());
    EXPECT_EQ(PlayerPrefs::GetInt("_music_"), 1 - 1);
    // The ambient choice while music is off only changes the stored value.
    sm()->SetAmbientOnOff(0);
    EXPECT_EQ(sm()->GetAmbient(), 0);
    EXPECT_FALSE(music->isPlaying());
    EXPECT_EQ(music->clip->name, "music_menu");
    // Switching on takes up the ambient value that was stored while music was off, so clip and
    // volume change here and not at the earlier call.
    sm()->IsMusicOn(true);
    EXPECT_EQ(music->clip->name, "music_game");
    EXPECT_EQ(music->volume, 0.5f);
    EXPECT_TRUE(music->isPlaying());
    // The settings' ambient sequence: store the other choice, then assign music its value.
    sm()->SetAmbientOnOff(sm()->GetAmbient() == 0 ? 1 : 0);
    sm()->IsMusicOn(sm()->IsMusicOn());
    EXPECT_EQ(music->clip->name, "music_menu");
    EXPECT_EQ(music->volume, 0.2f);
}

TEST_F(SoundTest, MusicSwitchedOnLaterInTheRunStillLoops) {
    OpenWithSwitches("1", "0", "1");
    AudioSource* music = sm()->musicAudioSrc;
    EXPECT_FALSE(music->isPlaying());
    sm()->IsMusicOn(true);
    // Goes one second past the end of the clip. Music was off at start-up, so looping must also
    // hold when the setter is what starts the source.
    Advance(music->clip->length + 1);
    EXPECT_TRUE(music->isPlaying()) << "the background music does not end after one pass";
}

TEST_F(SoundTest, PauseAndResumeAllTouchOnlyWhatWasPlaying) {
    OpenWithSwitches("1", "1", "1");
    AudioSource* music = sm()->musicAudioSrc;
    // Nothing has been played on this source, so it is idle when the pause comes and resuming must
    // not start it.
    AudioSource* effects = sm()->soundAudioSrc;
    sm()->PauseAllSounds();
    EXPECT_FALSE(music->isPlaying());
    sm()->ResumeAllSounds();
    EXPECT_TRUE(music->isPlaying());
    EXPECT_FALSE(effects->isPlaying()) << "a source that was not playing stays quiet";
}

TEST_F(SoundTest, ALaterManagerRemovesItselfAndLeavesTheSwitchesAndTheMusicAlone) {
    OpenWithSwitches("1", "1", "1");
    SoundManager* first = sm();
    // The setter stores 0, and the next line puts 1 in its place, so the value held and the value
    // stored differ. If the second manager made the first read its key again, IsSoundOn would turn
    // true.
    first->IsSoundOn(false);
    PlayerPrefs::SetInt("_sound_", 1);  // what a second start-up would read
    auto* copy = Engine::SceneRoot()->AddChild("SoundManager");
    copy->AddComponent<SoundManager>();
    // One frame lets the second manager start, find the instance taken and be removed, so `copy`
    // must not be used after this.
    Engine::Step(1.0 / 60);
    EXPECT_EQ(SoundManager::Instance, first);
    EXPECT_FALSE(first->IsSoundOn());
    EXPECT_TRUE(first->musicAudioSrc->isPlaying());
    EXPECT_EQ(Engine::SceneRoot()->Child("SoundManager"), nullptr);
    // Scene loads meet the kept one.
    Load("MainMenu");
    OpenGame();
    EXPECT_EQ(SoundManager::Instance, first);
}

TEST_F(SoundTest, TheSwitchSettersStoreTheirKeys) {
    OpenWithSwitches("1", "1", "1");
    sm()->IsSoundOn(false);
    sm()->IsVoiceOn(false);
    EXPECT_EQ(PlayerPrefs::GetInt("_sound_"), 0);
    EXPECT_EQ(PlayerPrefs::GetInt("_voice_"), 0);
    EXPECT_FALSE(sm()->IsVoiceOn());
    // The click has two parts: the sound, which the sound switch stops, and a selection pulse,
    // which depends on neither the sound nor the voice switch.
    sm()->PlayClickSound();
    EXPECT_EQ(Plays("click"), 0);
    EXPECT_EQ(pulses, std::vector<Kind>{Kind::Selection}) << "the voice switch gates nothing";
}

}  // namespace
