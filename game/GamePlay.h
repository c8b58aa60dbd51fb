#pragma once
#include <array>
#include <vector>

#include "Cell.h"
#include "FairPlay.h"
#include "KenoTypes.h"
#include "engine/Event.h"
#include "engine/GameObject.h"
#include "ui/Ui.h"

/// The controller of the normal game screen: the board and the player's spots, the game
/// cycle with its draw of 20 balls, auto mode, and the screen's displays and pop-ups.
class GamePlay : public Component {
public:
    // Class-wide events answered by the paytable.
    static inline Event<int> checkPayoutOnCellClicked;
    static inline Event<int> highlightPayoutOnHit;
    static inline Event<double, int> winPayoutToUser;

    /// The game screen that is open now (nullptr elsewhere).
    static GamePlay* Current();

    // ---- board and selection
    std::vector<vrb::Keno::Cell*> cells;
    std::vector<int> userNumber;
    int userCellSelectionCount = 0;
    std::vector<int> totalCellNumbers;
    bool autoSelectEnabled = false;
    AudioClipRef numberSelect;
    GameObject* selectNumbers = nullptr;  ///< message pop-up with "Title" and "Message" labels
    GameObject* topTicket = nullptr;
    GameObject* bottomTicket = nullptr;

    // ---- game cycle
    GameState state = GameState::WAITING_FOR_START;
    int totalHit = 0;
    int lastTotalHit = 0;
    double currentBetAmount = 5000;
    double lastWinAmount = 0;
    std::vector<int> totalNumbersInFlask;
    std::vector<int> ballNumbers;
    std::vector<GameObject*> ballsInFlask;
    GameObject* flask = nullptr;
    float flaskInset = 0;  ///< the tray of balls keeps this far from the flask's rounded ends
    GameObject* ballPosition1 = nullptr;
    GameObject* ballPosition2 = nullptr;
    Prefab ball;
    Sprite userNumberBallSprite;
    AudioClipRef numberHit;
    float ballFallingSpeed = 3;
    bool bAuto = false;
    int timerCount = 0;
    Button* startButton = nullptr;
    Button* stopAutoModeBtn = nullptr;
    GameObject* autoButton = nullptr;  ///< with children "On" and "Speed" (label)
    Button* quickPick = nullptr;
    Button* erase = nullptr;
    Button* bet = nullptr;
    Button* cash = nullptr;
    Button* hotColdText = nullptr;
    Sprite autoEnabledSprite, holdForAutoSprite;
    std::array<Prefab, 5> winPopUp;
    std::vector<Prefab> doubleOrNothing;

    // ---- history
    vrb::Keno::History tempHistory;
    vrb::Keno::History instanceHistory;
    std::vector<vrb::Keno::History> histories;

    // ---- side panel: the paytable and hot/cold tabs (bodies in GamePlayPanels.cpp)
    int selectedIndex = 0;
    Text* payoutText = nullptr;  ///< the paytable tab's label (hotColdText is the other tab)
    Text* hitsText = nullptr;    ///< column heading "Hits" / "Hot"
    Text* winText = nullptr;     ///< column heading "Win" / "Cold"
    GameObject* payoutBg = nullptr;
    GameObject* hotColdBg = nullptr;

    /// The hits of the running or last draw ("3 hits"), and "No win" after a draw that paid
    /// nothing; empty before the first draw and after Erase.
    Text* hitCounter = nullptr;
    static std::string HitCounterText(int hits, bool drawOver, bool won);

    // ---- history panel (bodies in GamePlayPanels.cpp)
    GameObject* historyPanel = nullptr;    ///< a pop-up with a body "Image"
    GameObject* historyContent = nullptr;  ///< the panel's list
    Prefab historyItemPrefab;              ///< "Count", "BetAmount", "Result" and "BallGrid"
    Prefab ballHistoryPrefab;              ///< an image with a number label
    Sprite redBallHistory;                 ///< the ball image of a hit spot
    /// The history panel's line about the last seed check ("FairStatus" in the panel's body).
    Text* fairStatus = nullptr;
    /// The history row's draw line: "nonce 3 · 91024e1f3a… · awaiting reveal".
    static std::string FairLineText(const vrb::Keno::History& h);
    /// "New seed": the service reveals the seed of this visit's games, the game checks each of
    /// them itself and marks it verified, or says loudly which did not match.
    void OnClickNewSeed();
    /// What the check of a revealed seed says in the panel.
    static std::string FairCheckText(const FairCheck& check, int64_t seedId);

    // ---- displays and pop-ups
    GameObject* win = nullptr;  ///< with an "Amount" label
    GameObject* jackpot = nullptr;
    Button* homeBtn = nullptr;
    Button* FreeBtn = nullptr;
    GameObject* canvas = nullptr;
    Prefab levelUpPopUp;
    Prefab speedAndAutoTutorial;
    GameObject* videoAdsPopUp = nullptr;
    GameObject* Store = nullptr;
    GameObject* settingPanel = nullptr;
    GameObject* exitPopUp = nullptr;

    void Awake() override;
    void OnEnable() override;
    void Start() override;
    void Update() override;
    void OnDisable() override;
    void OnDestroy() override;
    std::string TypeName() const override { return "GamePlay"; }
    void Inspect(nlohmann::json& out) const override;

    // Selection.
    void OnCellClickedUser(int number, bool bIncrement);
    void QuickPick();
    void EraseButton();
    virtual void SaveSelectedNumber();
    virtual void ClearSavedNumber();
    virtual void CheckIfNumberIsSavaed();

    // Game cycle.
    void ButtonDown();
    void ButtonUp();
    void StartTimer();
    void StartGame();
    virtual void CheckStartGame();
    void ResetGame();
    Routine StartFallingBalls();
    void _activateButtons();
    void OnClickStopAutoModeButton();
    void DoubleSpeed();
    void AutoBet();
    float GetBallSpeed() const;
    void SetBallSpeed(float speed);
    virtual void ShowWinPanel(int index, double amount, int totalHit);
    void ShowDoubleNothingGame();
    virtual void PlayAutoModeGame();
    virtual void PlayOnAutoMode();
    /// Finishes a running draw at once (no motion, no pop-ups); used when the screen is left.
    void FinishGameNow();

    // ---- auto play's stop conditions (bodies in GamePlayAutoPlay.cpp)
    int autoGamesPlayed = 0;  ///< games started in the current auto-play run
    int lastWinTier = -1;     ///< the win pop-up index of the last game; -1 after a loss
    /// Starts auto play as a START held for two seconds does (the options pop-up's button).
    void StartAutoPlay();
    /// Ends auto play, saying why, when one of the player's stop conditions holds after the
    /// last game; true when it did.
    bool StopAutoIfLimitReached();

    // Side panel.
    void onTabChange(int index);
    void setHoldColdOrPayout();
    void updatePayouts();
    void ShowHistoryPanel();
    /// Rebuilds the history panel's rows from `histories`.
    void RefreshHistoryRows();

    // History.
    void AddHistoryWinAmount(double amount);
    void InstantiateNewHistory();

    // Displays and navigation.
    virtual void UpdateCash();
    virtual void UpdateWin(double winAmount);
    virtual void HideWin();
    void ShowLevelUpPopup(bool isGameRunning);
    void ShowSpeedandAutoTutorial();
    void OnClickSppedAutoClose(GameObject* go);
    virtual void OpenStore();
    void OpenExitPopUP();
    void GoToMainMenu();

    // ---- bets (bodies in GamePlayBets.cpp)
    std::array<double, 12> betAmounts{1000,  2000,  5000,   10000,  20000,  25000,
                                      50000, 75000, 100000, 200000, 500000, 1000000};
    std::array<double, 12> newBetAmounts{100000,   200000,   500000,   1000000,   2000000,   5000000,
                                         10000000, 20000000, 50000000, 100000000, 200000000, 500000000};
    float maxBetAmount = 0;
    GameObject* selectBet = nullptr;  ///< a pop-up whose body "Image" holds a "Grid" of 12 buttons
    Button* maxBet = nullptr;         ///< with an "Amount" label (the bet control has one too)
    void ShowBetAmounts();
    void ChooseBetAmount(double amount);
    void UpdateBet();
    void CheckForMaxBet();
    void OnClickMaxBet();
    /// The big ladder while the player may play it and has at least 1,000,000 credits.
    const std::array<double, 12>& BetLadder() const;
    /// The bet of a fresh screen: the stored one, brought into the ladder's range.
    void ChooseInitialBet();
    /// Writes "CurrentBetAmount" and saves the store.
    void StoreBet() const;

    // ---- more displays and navigation (bodies in GamePlayDisplays.cpp)
    void ShowVideoAdsPopUp();
    void GetVideoCoins();
    void OpenSetting();
    virtual void OpenLeaderboard();
    void OnUserLoginSucceeded();
    void OnClickTournamentBtn();

    /// The controls that a draw locks.
    virtual void SetControlsInteractable(bool on);
    /// The delay before the controls return after a draw, for a speed setting.
    static double ControlsReturnDelay(float speed);
    /// True while the screen is being left: settlement then opens no pop-ups and plays nothing.
    bool IsLeaving() const { return leaving_; }

    /// The draw of the game being played (set once the balls start to fall).
    const FairGame& CurrentDraw() const { return game_; }

protected:
    /// What the draw of the next game is asked with (the tournament screen adds its turn).
    virtual FairDrawAsk DrawAsk() const;
    /// Takes the game's draw: the service's when it has arrived, a local one otherwise.
    void TakeDraw();
    /// Raises the end of a draw for the paytable's settlement (the tournament screen raises its own).
    virtual void RaiseDrawEnded(double bet, int hits) { winPayoutToUser(bet, hits); }

    Routine QuickPickRoutine();
    Routine CountCash(double from, double to);
    void ShowMessage(const std::string& title, const std::string& message);
    void AutoModeOff();
    void BallAppear();
    void BallEvaluate();
    void EndDraw();
    void OpeningStep();
    void Click();
    void BeginAutoRun();
    void NoteGameStarted();
    void ShowHits(bool drawOver);

    Subscription cellSub_, creditsSub_, unloadSub_, loginSub_;
    RoutineId drawRoutine_ = 0;
    int drawIndex_ = 0;
    bool ballPending_ = false;  // a ball has appeared and waits for its evaluation
    int pendingIndex_ = 0;      // r of the pending ball
    int pendingNumber_ = 0;     // n of the pending ball
    bool dropAtFirst_ = true;
    bool leaving_ = false;
    bool programmaticPick_ = false;  // quick pick's own picks and the saved-spot reload
    bool lastDrawPaid_ = false;
    Pending<FairGame> drawSource_;
    FairGame game_;
    bool drawTaken_ = false;
    bool revealing_ = false;                                // a "new seed" request is on its way
    std::shared_ptr<int> life_ = std::make_shared<int>(0);  // replies check it is still there

protected:
    /// Marks the spots of a stored list ("3,17,42") as the game's own picks; pieces that are not
    /// whole numbers 1 to 80, repeats and anything past ten spots are skipped.
    void PickSavedSpots(const std::string& stored);
};
