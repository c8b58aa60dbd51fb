#pragma once
#include <string>
#include <vector>

#include "engine/Event.h"
#include "engine/GameObject.h"
#include "ui/Ui.h"

class FortuneWheelManager;
class DailyLoginReward;
class PopUp;

/// The hub between games: credits, level and avatar, the free-spin countdown, the buttons to
/// every part of the game, and the pop-ups other parts show here (rewards, errors, credits).
///
/// Credits paid on this screen reach the player state store at once; the label only counts up
/// to them, so leaving the screen or quitting during the count-up neither loses nor repeats an
/// amount.
class MainMenu : public Component {
public:
    /// One cross-promotion entry: a title and the store page it opens.
    struct OtherGame {
        std::string title;
        std::string url;
    };

    // Displays.
    Text* coinText = nullptr;
    Text* currentLevel = nullptr;
    Text* iconText = nullptr;
    GameObject* avatarBadge = nullptr;
    Image* currentPlatFormInAvtar = nullptr;
    Sprite androidPlatformSprite;
    Text* SpinTimeText = nullptr;
    bool bReadyTospin = false;

    // Panels and pop-ups placed in the scene.
    GameObject* spinPanel = nullptr;
    GameObject* spinBg = nullptr;
    Vec2 spinPanelStartPos;
    GameObject* videoAdBtn = nullptr;
    Vec2 videoadBtnStartPos;
    GameObject* tournamentPanel = nullptr;
    GameObject* dailyBonusPopUp = nullptr;
    GameObject* store = nullptr;
    GameObject* exitPopUp = nullptr;
    /// The notice shown by buttons whose screen is not in this version yet.
    GameObject* comingSoonPopUp = nullptr;
    Image* backgroundObject = nullptr;
    Sprite backgroundSprite;
    GameObject* weeklyBadge = nullptr;
    GameObject* canvas = nullptr;
    FortuneWheelManager* wheel = nullptr;
    DailyLoginReward* dailyLoginReward = nullptr;

    // Templates of the pop-ups made for one showing.
    Prefab rewardPopup;
    Prefab videoRewardPopup;
    Prefab errorPopup;
    Prefab dailybonusRewardPopup;
    Prefab profilePanel;
    Prefab statsPopup;

    // Cross-promotion.
    std::vector<OtherGame> otherGameLinks;  ///< the three other-game buttons, in order
    std::vector<Prefab> otherGames;         ///< tiles for LoadAnyTwoOtherGame
    GameObject* otherGameParentPanel = nullptr;
    GameObject* otherGamePos1 = nullptr;
    GameObject* otherGamePos2 = nullptr;

    /// Title of the weekly bonus's reward pop-up.
    std::string weeklyBonusTitle = "Weekly VIP Bonus";

    /// The main menu of the active scene, if it is showing.
    static MainMenu* Current();

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;
    std::string TypeName() const override { return "MainMenu"; }
    void Inspect(nlohmann::json& out) const override;

    // Credits.
    /// Adds `amt` to the credits now and counts the label up to the new balance (after 1.1 s
    /// for a gain, then over 0.5 s).
    void UpdateCoin(double amt);
    /// Writes the stored credits to the label ("n0"), or the running count-up's value.
    void ShowCredits();

    // Pop-ups other parts show here.
    void ShowRewardCollectPopup(float reward, const std::string& rewardTypeText);
    void ShowReawrdPopup();
    void ShowErrorPopupThroughJson(const std::string& message);
    void OpenStore();
    void ShowDailyRewardPopUp(int dayCount, int amount);
    void ShowDailyBonusRewardCollectPopup(int reward);
    void OnClickDailyBonus();
    void CheckForWeeklyBonus();
    void OpenExitPopUP();
    /// A notice that the named screen is not in this version yet.
    void ShowComingSoon(const std::string& title);

    // Free spin and wheel panel.
    void ShowTime();
    void ShowTimer();
    void HideSpinPanel();

    // Avatar and level.
    void LoadIcon();
    void LoadXp();

    // Buttons.
    void OnClickPlay();
    void OnClickTournament();
    /// Shows the tournament lobby (the button, and a return from a tournament game).
    void OpenTournamentLobby();
    void OnClickSpin();
    void OnClickStats();
    void OpenLeaderboard();
    void OpenProfile();
    void OpenAchievements();
    void OnClickVideoAdBtn();
    void CheckForVedioAd();
    void OpenMoreGames();
    void OpenOtherGame(int index);
    void PlayAsGuest();
    void OnUserLoginSucceeded();
    void LoadAnyTwoOtherGame();

    /// Whether the count-up of the credits label is running (tests and the automation read it).
    bool CountingUp() const { return !countUps_.empty(); }

private:
    struct CountUp {
        double amount;
        double startAt;  ///< game time the label starts moving
        bool sounded;    ///< the coin sound has played
    };
    Routine MoveSpinPanelToPos(Vec2 from, Vec2 to);
    GameObject* MakeFromTemplate(const Prefab& prefab);
    void RemoveLater(GameObject* popup, double seconds);

    std::vector<CountUp> countUps_;
    Subscription creditsSub_;
    Subscription loginSub_;
    Subscription dailySub_;
    RoutineId slide_ = 0;
    bool tablet_ = false;
    bool relayout_ = false;
};

/// A cross-promotion tile: grows in when it appears and opens its game's store page.
class OtherGames : public Component {
public:
    std::string storeLink;
    void Start() override;
    void OnClickGame();
    std::string TypeName() const override { return "OtherGames"; }
};

/// The screen-wide error notice's button: back to the main menu.
class Error : public Component {
public:
    void OnClickOk();
    std::string TypeName() const override { return "Error"; }
};
