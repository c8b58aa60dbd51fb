#pragma once
#include <string>

#include "engine/Event.h"
#include "engine/GameObject.h"

class RemoteConfigData;

/// Values the game starts a player with.
struct GameConstants {
    static constexpr float INITIAL_CHIPS = 20000;
};

/// The one long-lived holder of the player's state: credits, lifetime counters and records,
/// flags and time stamps, and the amount formats shown all over the game. Every value lives in
/// the local preference store; a few are mirrored to the player's cloud record.
class GameController : public Component {
public:
    static GameController* Instance;
    static int VIDEO_COINS_REWARD;
    static int CURRENT_VIDEO_COINS_REWARD;
    static constexpr const char* COIN = "coin";
    static constexpr const char* TIME_SINCE_BASIC_WIN = "timeSinceBasicWin";
    static constexpr const char* TIME_SINCE_BIG_WIN = "timeSinceBigWin";
    static constexpr const char* TIME_SINCE_HUGE_WIN = "timeSinceHugeWin";
    static constexpr const char* TIME_SINCE_MEGA_WIN = "timeSinceMegaWin";
    static constexpr const char* TIME_SINCE_JACKPOT_WIN = "timeSinceJackpotWin";
    static constexpr const char* TOTAL_BASIC_WIN = "totalBasicWin";
    static constexpr const char* TOTAL_BIG_WIN = "totalBigWin";
    static constexpr const char* TOTAL_HUGE_WIN = "totalHugeWin";
    static constexpr const char* TOTAL_MEGA_WIN = "totalMegaWin";
    static constexpr const char* TOTAL_JACKPOT_WIN = "totalJackpotWin";

    // Instance state other parts of the game rely on.
    double coins = GameConstants::INITIAL_CHIPS;
    std::string PlayerName;
    bool isGuest = false;
    bool isFirstTimeToChangeName = false;
    bool isfirstTimeSocialUserIn = false;
    bool isTournamentRunning = false;
    bool isShowTournamentpanelinHome = false;
    int totalGamesPlayed = 0;
    int timeSinceBasicWin = 0, timeSinceBigWin = 0, timeSinceHugeWin = 0, timeSinceMegaWin = 0, timeSinceJackpotWin = 0;
    int totalBasicWin = 0, totalBigWin = 0, totalHugeWin = 0, totalMegaWin = 0, totaljackpotWin = 0;
    int DailyBonusAmount = 0;
    bool adForDailyBonus = false, freeAd = false, bspinThroughAd = false, rewardAdThroughStore = false;
    int freeCoinAmount = 2000;
    std::string lastWeeklyRewardCollectedTime;
    bool RateUsShown = false;
    std::string termsAndConditionUrl;
    std::string privacyPolicyUrl;
    RemoteConfigData* configData = nullptr;

    GameController();
    ~GameController() override;
    void Awake() override;
    void Start() override;
    void OnDestroy() override;
    std::string TypeName() const override { return "GameController"; }
    void Inspect(nlohmann::json& out) const override;

    // Credits and formats.
    void UpdateCoin(double amount);
    std::string GetCoins() const;
    static std::string CurrencyConvertion_2(double amount);
    static std::string GetGormattedAmount(double amount);
    /// The "n0" display format: rounded to a whole number (halves away from zero), "," groups.
    static std::string FormatN0(double amount);
    /// Reads an "n0" text back (separators allowed); nothing for other text.
    static bool ParseN0(const std::string& text, double& out);

    // Game counters.
    void IncrementTotalGamePlayed();
    int GetTotalGamesPlayed();
    void IncrementTotalGameWin();
    int GetTotalGameWin() const;
    void SetBiggestWin(float amount);
    float GetBiggestWin() const;
    void SetBiggestLoss(float amount);
    float GetBiggestLoss() const;
    void IncrementCurrentWinStreak();
    void ResetCurrentWinStreak();
    int GetCurrentWinStreak() const;
    void IncrementGameWinInRow();
    int GetGamesWinInRow() const;
    /// tier: 0 Basic, 1 Big, 2 Huge, 3 Mega, 4 Jackpot.
    void UpdateStats(int tier, bool bWin);
    void SaveStats();
    void InCrementTournamnetWin();
    int GetTotalTournamentWin() const;
    void InCrementTournamentLoss();
    int GetTotalTournamentLoss() const;
    void IncrementDoubleNothingWinCount();
    int GetDoubleNothingWnCount() const;

    // Progression.
    int GetCurrentXpLevel() const;
    void SetCurrentXpLevel(int level);
    void IncrementGameplayCountForXp();
    int GetGameplayCountForXp() const;
    void ResetGameplayCountForForXp();
    bool IsAbleToPlayWitNewBet() const;
    void SetAbleToPlayWithNewBet();

    // Flags and settings.
    void SetShowingWinPopupOnAuto();
    bool GetIsShowingWinPopuOnAuto() const;
    void SetMiniGame();
    bool CanMiniGamePlay() const;
    void SetSpeedTutoroalShowed();
    bool IsSpeedTutorialShowed() const;
    void SetFirstTimeTournamentOpen();
    int IsFirstTimeTournamentOpen() const;

    // Time stamps.
    void SetTimeOfLastSpin();
    std::string GetTimeOfLastSpin() const;
    void SetTimeAfterVideoSAdVisible();
    std::string GetTimeIsVideoAdVisible() const;
    void SetTimeAfterHomeVideoSAdVisible();
    std::string GetTimeIsHomeVideoAdVisible() const;
    void SetTimeOfNameChange();
    std::string GetTimeOfNameChange() const;
    void SetWeeklyRewardCollectedTime();
    std::string GetWeeklyRewardCollectedTime() const;

    // Video counters.
    void SetNoOfTimeStoreAdViwed(int count);
    int GetNoOfTimeStoreAdViewed() const;
    void SetNoOfTimeFreeAdViwed(int count);
    int GetNoOfTimeFreeAdViewed() const;
    void IncrementAdCountForSpin();
    int GetAdCountForSpin() const;
    void ResetAdCountForSpin();

    // Account.
    void SetPlayername();
    std::string GetPlayername() const;
    void SignOut();
    void ShowTermsAndCondition();
    void ShowPrivacyPolicy();
    void UpdateLeaderboards();

    /// Replaces a value of the signed-in player's cloud record (skipped without a player id).
    static void WriteCloud(const std::string& key, const nlohmann::json& value);
    /// Shows only the last four characters of a secret token in log lines.
    static std::string MaskToken(const std::string& token);

    /// Raised after every change of the credits (the game screen's credits display listens).
    static inline Event<> creditsChanged;
    /// Run by UpdateLeaderboards after it has reported (tests count the triggers here).
    static inline std::function<void(GameController&)> leaderboardReporter;

private:
    bool primary_ = false;
    Subscription tokenSub_, messageSub_;
};
