#pragma once
#include <string>

#include "game/GamePlay.h"
#include "game/TournamentGameSeam.h"

/// The controller of the tournament game screen: the normal game's board, draw, auto mode and
/// panels, played at the tournament's fixed bet for a limited number of turns, without credits.
/// Each settled game adds its win to the accumulated tournament win and is reported through
/// `TournamentController`; when the turns are used up a pop-up tells the player's place.
class TournamentGamePlay : public GamePlay, public ITournamentGame {
public:
    /// The tournament game screen that is open now (nullptr elsewhere).
    static TournamentGamePlay* Current();

    std::string tournamentId;
    int totalNoOfTurns = 100;
    float tournamentBetAmt = 1000;
    Text* tournamentNameText = nullptr;
    GameObject* turn = nullptr;  ///< the turns display (a label below it shows "left/total")
    Text* betText = nullptr;     ///< the fixed bet's display
    std::string rankText;
    Prefab leaderboard;
    GameObject* noTurnsPopup = nullptr;  ///< a pop-up whose body "Image" has a "Message" line
    Prefab ErrorPop;                     ///< a pop-up whose body "Image" has a "Message" line
    Button* normalGameButton = nullptr;  ///< the way to the normal game

    void Awake() override;
    void Start() override;
    void OnDestroy() override;
    std::string TypeName() const override { return "TournamentGamePlay"; }
    void Inspect(nlohmann::json& out) const override;

    // Per-tournament values of the preference store.
    int GetTournamentTurnCount() const;
    void IncrementTournamentTurnCount();
    std::string GetTournamentWin() const;
    void UpdateTournamentWin(double amt) override;
    void SetTournamentBetAmount(float amt);
    float GetTournamentBetAmount() override;

    void ShowTurns();
    void showRank(int rank);
    void ShowNoTurnLeftPoup();
    void ShowErrorPopupThroughJson(const std::string& message);
    void OnClickPlayNormalGameplay();

    // The normal game's operations that differ here.
    void CheckStartGame() override;
    void ShowWinPanel(int index, double amount, int totalHit) override;
    void PlayAutoModeGame() override;
    void PlayOnAutoMode() override;
    void UpdateCash() override;
    void UpdateWin(double winAmount) override;
    void HideWin() override;
    void OpenStore() override;
    void OpenLeaderboard() override;
    void SaveSelectedNumber() override;
    void ClearSavedNumber() override;
    void CheckIfNumberIsSavaed() override;
    void SetControlsInteractable(bool on) override;

    // What the paytable and the win pop-up reach through the seam.
    void SetLastWinAmount(double amount) override { lastWinAmount = amount; }
    void AddHistoryWinAmount(double amount) override { GamePlay::AddHistoryWinAmount(amount); }
    bool IsAuto() const override { return bAuto; }
    int UserCellSelectionCount() const override { return userCellSelectionCount; }
    int SelectedIndex() const override { return selectedIndex; }
    void ResetGame() override { GamePlay::ResetGame(); }

protected:
    FairDrawAsk DrawAsk() const override;
    void RaiseDrawEnded(double bet, int hits) override { TournamentGameSeam::T_winPayoutToUser(bet, hits); }

private:
    std::string Key(const char* prefix) const { return prefix + tournamentId; }
    void SetNoTurnsText();
    bool noTurnsOpen_ = false;
};
