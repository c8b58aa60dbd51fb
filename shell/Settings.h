#pragma once
#include <array>
#include <functional>
#include <string>

#include "engine/GameObject.h"
#include "ui/Ui.h"

class GamePlay;

/// The side panel of the game screens: the player's six switches (drawn from and flipped in
/// the sound manager and the player state store, which own them), shortcuts to the statistics,
/// the game history, the speed-and-auto tutorial and the main menu, the feedback mail, the
/// store links and the sign-in or sign-out. The panel keeps no state of its own.
class Settings : public Component {
public:
    // The six switches; each has a child "State" image drawn with soundSprite[0] (off) or [1] (on).
    GameObject* soundObj = nullptr;
    GameObject* musicObj = nullptr;
    GameObject* vibrationObj = nullptr;
    GameObject* ambientObj = nullptr;
    GameObject* winPopObject = nullptr;
    GameObject* miniGameObj = nullptr;
    std::array<Sprite, 2> soundSprite{"switch_off", "switch_on"};
    /// Confirmation pop-ups (each with a body "Image").
    GameObject* showWinOnAutoPop = nullptr;
    GameObject* enableMiniGame = nullptr;
    GameObject* disableMiniGame = nullptr;
    GameObject* loginObj = nullptr;
    GameObject* logoutObj = nullptr;
    Prefab statsPop;
    /// The child that slides in and out ("SidePopUp", with an Animator for "enter" and "exit").
    GameObject* sidePopUp = nullptr;
    /// Where the side panel rests while open, and while closed (off the screen).
    Vec2 shownPosition, hiddenPosition;

    /// The game screen behind the panel (history, tutorial, paytable refresh): the normal game,
    /// or the tournament game, which is a game screen of its own kind.
    GamePlay* gamePlay = nullptr;
    /// In a tournament, other ways to its history panel and tutorial, when a screen sets them.
    std::function<void()> tournamentHistory;
    std::function<void()> tournamentHelp;

    void Start() override;
    std::string TypeName() const override { return "Settings"; }
    void Inspect(nlohmann::json& out) const override;

    // Called by the game screens right after they activate the panel.
    void OpenSettingPanel();
    void StartEnableTouch();
    void EnableTouch();
    void CloseSettings();
    void DisableObject();

    // The switches and their questions.
    void ToggleSound();
    void ToggleMusic();
    void ToggleVibraion();
    void ToggleAmbient();
    void ToggleWinPopOnAuto();
    void OnClickYesToDisableWinPop();
    void OnClickNoToDisableWinPop();
    void ToggleMiniGame();
    void OnClickEnableMiniGameYes();
    void OnClickEnableMiniGameCancel();
    void OnClikDisableMiniGamePopYes();
    void OnClickDisableMiniGameCancel();

    // Shortcuts and links.
    void OnClickStats();
    void History();
    void OnClickHelp();
    void Menu();
    void Home();
    void ContactUs();
    void RateUs();
    void MoreApps();
    void Share();
    void OnClickLogin();
    void OnClickLogout();

    /// Opens the feedback mail link (FeedbackMailLink for this device).
    void EmailUs();
    /// "mailto:" + address + "?subject=" + the escaped subject + "&body=" + the escaped body
    /// that names the device model and operating system.
    static std::string FeedbackMailLink(const std::string& address, const std::string& model, const std::string& os);
    /// Form-style percent-encoding of UTF-8 text with every space sent as "%20".
    static std::string MyEscapeURL(const std::string& url);

private:
    void DrawSwitch(GameObject* sw, bool on);
    void DrawSound();
    void DrawMusic();
    void DrawVibration();
    void DrawAmbient();
    void DrawWinPop();
    void DrawMiniGame();
    void DrawAccountButtons();
    void OpenQuestion(GameObject* popup);
    void RefreshPaytable();
    Routine Slide(Vec2 to, float seconds);
    bool InTournament() const;
    RoutineId slide_ = 0;
};
