// The settings side panel of the game screen: its switches against the store and against what
// is played, the bonus-games and win pop-up questions, the shortcuts, the links (the feedback
// mail byte for byte) and the account buttons.
#include <functional>

#include "ScreenFixture.h"
#include "hosted/Backend.h"
#include "engine/Application.h"
#include "engine/Log.h"
#include "player/Addresses.h"
#include "player/Splash.h"
#include "services/SoundManager.h"
#include "shell/Settings.h"

namespace {

// Taps the panel's controls by path and compares what the panel draws (Drawn), what is kept in the
// preference file (OnDisk) and what the game then does. The panel has to be opened first, because
// settings() and the paths built from this prefix need it up. Answer goes through the question
// that some switches put up before they change anything. The prefix ends in a slash so that a
// control's name can follow directly.
const std::string kSide = "Canvas/SettingPanel/SidePopUp/";

class SettingsTest : public ScreenFixture {
protected:
    void OpenSettings(const std::string& scene = "GamePlay") {
        OpenGame(scene);
        ASSERT_TRUE(Tap("Canvas/Settings"));
        Advance(0.4);  // slid in
    }
    Settings* settings() const { return Obj("Canvas/SettingPanel")->GetComponent<Settings>(); }
    bool Drawn(const char* which) const {
        nlohmann::json out;
        settings()->Inspect(out);
        // An unknown field name fails here: it yields null, which nlohmann::json refuses to turn
        // into a bool, so a misspelling cannot pass as "off".
        return out[which];
    }
    void TapSwitch(const std::string& row, const std::string& name) { ASSERT_TRUE(Tap(kSide + row + "/" + name)); }
    /// The value the preference file on disk holds for `key` (what the next run reads).
    int OnDisk(const std::string& key) {
        // Reads the file back into the live store, so the check does not rest on what is merely in
        // memory; -1 tells a missing key from a stored 0.
        PlayerPrefs::Load(dir / "prefs.json");
        return PlayerPrefs::GetInt(key, -1);
    }
    void Answer(const std::string& popup, const std::string& button) {
        ASSERT_TRUE(Active("Canvas/SettingPanel/" + popup));
        Advance(1.1);  // the question takes touches after a second
        ASSERT_TRUE(Tap("Canvas/SettingPanel/" + popup + "/Image/" + button));
    }
};

TEST_F(SettingsTest, EachSoundSwitchRoundTripsThroughTheStoreAndTakesEffect) {
    struct Case {
        const char* row;
        const char* name;
        const char* key;
        const char* drawn;
        std::function<bool()> working;  // the output is heard (or felt) now
    };
    const Case cases[] = {
        {"SoundRow", "Sound", "_sound_", "sound",
         [this] {
             AudioEvents::Clear();
             SoundManager::Instance->PlayCorrectSound();
             return OneShots("correct") > 0;
         }},
        {"MusicRow", "Music", "_music_", "music", [] { return SoundManager::Instance->musicAudioSrc->isPlaying(); }},
        {"VibrationRow", "Vibration", "_vibration_", "vibration",
         [this] {
             pulses.clear();
             SoundManager::Instance->PlayClickSound();
             return !pulses.empty();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Each switch starts from a fresh game. The calls stay paired, since the framework has run
        // SetUp before the body and runs TearDown after it.
        TearDown();
        SetUp();
        OpenSettings();
        EXPECT_TRUE(Drawn(c.drawn));
        EXPECT_TRUE(c.working());
        TapSwitch(c.row, c.name);
        EXPECT_FALSE(Drawn(c.drawn));
        EXPECT_EQ(OnDisk(c.key), 0) << "kept for the next run";
        EXPECT_FALSE(c.working()) << "switched off, nothing is played";
        TapSwitch(c.row, c.name);
        EXPECT_TRUE(Drawn(c.drawn));
        EXPECT_EQ(OnDisk(c.key), 1);
        EXPECT_TRUE(c.working());
    }
}

TEST_F(SettingsTest, TheAmbientSwitchChangesTheTrackOnlyWhileMusicIsOn) {
    OpenSettings();
    // This tap stores 1 and the next one 0; the track follows the stored value, music_menu for 1
    // and music_game for 0.
    TapSwitch("AmbientRow", "Ambient");
    EXPECT_EQ(OnDisk("AmbientMusic"), 1);
    EXPECT_TRUE(Drawn("ambient"));
    auto* music = SoundManager::Instance->musicAudioSrc;
    EXPECT_TRUE(music->isPlaying());
    EXPECT_EQ(music->clip->name, "music_menu") << "the ambient track starts at once";

    TapSwitch("MusicRow", "Music");
    // Cleared after the music is off, so that a start of either track counted below has to come
    // from the ambient switch.
    AudioEvents::Clear();
    TapSwitch("AmbientRow", "Ambient");
    EXPECT_EQ(OnDisk("AmbientMusic"), 0);
    EXPECT_FALSE(music->isPlaying()) << "music off stays silent";
    EXPECT_EQ(Plays("music_game") + Plays("music_menu"), 0);
    TapSwitch("MusicRow", "Music");
    EXPECT_EQ(music->clip->name, "music_game") << "the chosen track when music comes back";
}

TEST_F(SettingsTest, TheWinPopUpSwitchTurnsOnAtOnceButAsksBeforeTurningOff) {
    OpenSettings();
    EXPECT_FALSE(Drawn("winPopOnAuto")) << "off by default";
    TapSwitch("WinPopUpRow", "WinPopUp");
    EXPECT_TRUE(gc()->GetIsShowingWinPopuOnAuto());
    EXPECT_EQ(OnDisk("IsShowWinPopOnAuto"), 1);
    EXPECT_TRUE(Drawn("winPopOnAuto"));

    TapSwitch("WinPopUpRow", "WinPopUp");
    // A second tap leaves the setting on until the question is answered with yes.
    Answer("ShowWinOnAutoPopUp", "No");
    EXPECT_FALSE(Active("Canvas/SettingPanel/ShowWinOnAutoPopUp"));
    EXPECT_TRUE(gc()->GetIsShowingWinPopuOnAuto()) << "no leaves it on";

    TapSwitch("WinPopUpRow", "WinPopUp");
    Answer("ShowWinOnAutoPopUp", "Yes");
    EXPECT_FALSE(gc()->GetIsShowingWinPopuOnAuto());
    EXPECT_EQ(OnDisk("IsShowWinPopOnAuto"), 0);
    EXPECT_FALSE(Drawn("winPopOnAuto"));
}

TEST_F(SettingsTest, BonusGamesComeOnlyWithTheWinPopUpAndGoAlone) {
    int refreshes = 0, lastCount = -1;
    // Declared after the counters its callback writes to, so it is destroyed before them.
    Subscription sub = GamePlay::checkPayoutOnCellClicked.Subscribe([&](int n) {
        ++refreshes;
        lastCount = n;
    });
    // The win pop-up is off by default, so now both are off, the state in which this switch asks
    // before turning on.
    PlayerPrefs::SetInt("MiniGamePlay", 0);
    OpenGame();
    TapCells({5, 6, 7, 8});
    ASSERT_TRUE(Tap("Canvas/Settings"));
    Advance(0.4);
    // Opening the game and picking cells may send refreshes too; from here on the switch is
    // counted.
    refreshes = 0;
    EXPECT_FALSE(Drawn("miniGame"));

    // Both off: the question; cancel changes nothing, yes turns both on.
    TapSwitch("BonusGamesRow", "BonusGames");
    Answer("EnableMiniGamePopUp", "No");
    EXPECT_FALSE(gc()->CanMiniGamePlay());
    TapSwitch("BonusGamesRow", "BonusGames");
    Answer("EnableMiniGamePopUp", "Yes");
    EXPECT_TRUE(gc()->CanMiniGamePlay());
    EXPECT_TRUE(gc()->GetIsShowingWinPopuOnAuto());
    EXPECT_TRUE(Drawn("miniGame"));
    EXPECT_TRUE(Drawn("winPopOnAuto"));
    EXPECT_EQ(OnDisk("MiniGamePlay"), 1);

    // Turning them off asks, and leaves the win pop-up on.
    TapSwitch("BonusGamesRow", "BonusGames");
    Answer("DisableMiniGamePopUp", "Yes");
    EXPECT_FALSE(gc()->CanMiniGamePlay());
    // The dependence runs one way: bonus games need the win pop-up, but it does not need them.
    EXPECT_TRUE(gc()->GetIsShowingWinPopuOnAuto());
    EXPECT_FALSE(Drawn("miniGame"));

    // With the win pop-up on, they come back without a question.
    TapSwitch("BonusGamesRow", "BonusGames");
    EXPECT_FALSE(Active("Canvas/SettingPanel/EnableMiniGamePopUp"));
    EXPECT_TRUE(gc()->CanMiniGamePlay());
    // Four taps: the one answered no, the one answered yes, the one turning off and the last
    // turning on. The three answers add none.
    EXPECT_EQ(refreshes, 4) << "every tap of the switch redraws the paytable";
    EXPECT_EQ(lastCount, 4) << "for the spots chosen";
}

TEST_F(SettingsTest, TheFeedbackMailLinkIsBuiltByteForByte) {
    // The model and system are passed in, so the expected text does not change with the machine. A
    // line break is %0A, and "Model: " becomes Model%3A%20.
    EXPECT_EQ(Settings::FeedbackMailLink("support@keno.example.org", "x86_64", "Linux 6.1.0-18-amd64"),
              "mailto:support@keno.example.org?subject=FEEDBACK%2FSUGGESTION&body="
              "Please%20Enter%20your%20message%20here%0A%0A%0A%0A________%0A%0A"
              "Please%20Do%20Not%20Modify%20This%0A%0AModel%3A%20x86_64%0A%0A"
              "OS%3A%20Linux%206.1.0-18-amd64%0A%0A________");
    // The plus becomes %2B, the space %20, the slash %2F and the accented e its two UTF-8 bytes
    // %C3%A9; & = ? and ~ are escaped as well, and * is left.
    EXPECT_EQ(Settings::MyEscapeURL("a+b c/\xC3\xA9&=?*~"), "a%2Bb%20c%2F%C3%A9%26%3D%3F*%7E")
        << "a typed plus stays a plus, only spaces become %20";

    OpenSettings();
    Log::Clear();
    ASSERT_TRUE(Tap(kSide + "ContactUs"));
    EXPECT_TRUE(
        Log::Contains("Open URL: " + Settings::FeedbackMailLink(Addresses::SupportMail(), Application::DeviceModel(),
                                                                Application::OperatingSystem())));
    ASSERT_TRUE(Tap(kSide + "RateUs"));
    EXPECT_TRUE(Log::Contains("Open URL: " + Addresses::StorePage()));
    ASSERT_TRUE(Tap(kSide + "MoreApps"));
    EXPECT_TRUE(Log::Contains("Open URL: " + Addresses::MoreGamesPage()));
}

TEST_F(SettingsTest, SignOutLandsOnTheSignInViewAndAGuestIsOfferedTheSignIn) {
    // Gives the sign-out something to end; the empty id checked below would prove little
    // otherwise.
    Backend::LocalAuth()->userId = "p1";
    OpenSettings();
    gc()->isGuest = false;
    EXPECT_FALSE(Active(kSide + "Login"));
    ASSERT_TRUE(Active(kSide + "Logout"));
    ASSERT_TRUE(Tap(kSide + "Logout"));
    // The change of scene takes place at the end of the frame, so it is flushed before the name is
    // read.
    Engine::FlushEndOfFrame();
    ASSERT_EQ(Engine::ActiveSceneName(), "Splash");
    Advance(0.2);
    EXPECT_TRUE(Active("Canvas/Login")) << "the sign-in view";
    EXPECT_EQ(Backend::Auth().CurrentUserId(), "") << "signed out";

    gc()->isGuest = true;
    OpenSettings();
    EXPECT_FALSE(Active(kSide + "Logout"));
    ASSERT_TRUE(Tap(kSide + "Login"));
    Engine::FlushEndOfFrame();
    EXPECT_EQ(Engine::ActiveSceneName(), "Splash");
}

TEST_F(SettingsTest, ThePanelSlidesInTakesTouchesAfterTwoSecondsAndCloses) {
    OpenGame("GamePlay_ipad");
    ASSERT_TRUE(Tap("Canvas/Settings"));
    GameObject* side = Obj(kSide.substr(0, kSide.size() - 1));
    auto* anim = side->GetComponent<Animator>();
    EXPECT_EQ(anim->triggers, std::vector<std::string>{"enter"});
    Advance(0.4);
    EXPECT_EQ(side->transform.localPosition.x, settings()->shownPosition.x);
    EXPECT_FALSE(Drawn("catchesTouches"));
    // 0.4 + 1.7 = 2.1 s, just past the two seconds. The panel's own controls can be tapped
    // earlier, as the other tests do at 0.4 s.
    Advance(1.7);
    EXPECT_TRUE(Drawn("catchesTouches"));

    ASSERT_TRUE(Tap(kSide + "Menu"));
    EXPECT_FALSE(Drawn("catchesTouches")) << "at once";
    EXPECT_EQ(anim->triggers.back(), "exit");
    // The checks fall 0.6 s and 0.8 s after the tap: the panel stays active while it leaves and is
    // switched off between the two.
    Advance(0.6);
    EXPECT_TRUE(Active("Canvas/SettingPanel"));
    Advance(0.2);
    EXPECT_FALSE(Active("Canvas/SettingPanel"));
}

TEST_F(SettingsTest, ShortcutsOpenTheGamesPanelsOrTheTournamentsAndHomeLeaves) {
    OpenSettings();
    ASSERT_TRUE(Tap(kSide + "History"));
    EXPECT_TRUE(Active("Canvas/HistoryPanel")) << "the normal game's history, over the panel";
    // A later sibling is drawn over an earlier one.
    EXPECT_GT(Obj("Canvas/HistoryPanel")->SiblingIndex(), Obj("Canvas/SettingPanel")->SiblingIndex());
    ASSERT_TRUE(Tap("Canvas/HistoryPanel/Image/Close"));
    Advance(0.3);
    ASSERT_TRUE(Tap(kSide + "Help"));
    EXPECT_TRUE(Active("Canvas/SpeedAndAutoTutorial"));

    int history = 0, help = 0;
    // With a tournament running, the two shortcuts call these hooks instead of opening the panels
    // above.
    settings()->tournamentHistory = [&] { ++history; };
    settings()->tournamentHelp = [&] { ++help; };
    gc()->isTournamentRunning = true;
    ASSERT_TRUE(Tap(kSide + "History"));
    ASSERT_TRUE(Tap(kSide + "Help"));
    EXPECT_EQ(history, 1);
    EXPECT_EQ(help, 1);
    gc()->isTournamentRunning = false;

    ASSERT_TRUE(Tap(kSide + "Home"));
    Engine::FlushEndOfFrame();
    EXPECT_EQ(Engine::ActiveSceneName(), "MainMenu");
}

TEST_F(SettingsTest, TheTournamentGamesSettingsOpenItsOwnHistoryAndLeaveTheBonusGamesSwitchUndrawn) {
    OpenGame("TournamentGamePlay");
    // Raised before the settings open, so that the panel comes up in the tournament's state.
    gc()->isTournamentRunning = true;
    ASSERT_TRUE(Tap("Canvas/Settings"));
    Advance(0.4);
    EXPECT_EQ(settings()->gamePlay, gp()) << "the tournament screen's own game";
    const std::string state = kSide + "BonusGamesRow/BonusGames/State";
    // Bonus games are on, as the next check shows, so a switch drawn from the store would not read
    // switch_off; the sprite proves that the panel leaves this row alone here.
    EXPECT_EQ(Obj(state)->GetComponent<Image>()->sprite, "switch_off") << "left as built";
    EXPECT_TRUE(gc()->CanMiniGamePlay());
    ASSERT_TRUE(Tap(kSide + "History"));
    // The test sets no tournamentHistory hook here, so the panel comes from the tournament screen
    // itself.
    EXPECT_TRUE(Active("Canvas/HistoryPanel"));
    gc()->isTournamentRunning = false;
}

}  // namespace
