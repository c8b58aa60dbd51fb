// Auto play's stop conditions on the game screen: the run's count of games and the check made
// before each following game.
#include "AutoPlayOptions.h"
#include "GamePlay.h"
#include "engine/Log.h"
#include "player/GameController.h"

void GamePlay::StartAutoPlay() {
    if (bAuto || !startButton || !startButton->interactable || state != GameState::WAITING_FOR_START) return;
    // The same start as a START held for two seconds.
    timerCount = 1;
    StartTimer();
}

void GamePlay::BeginAutoRun() {
    autoGamesPlayed = 0;
    lastWinTier = -1;
}

void GamePlay::NoteGameStarted() {
    if (bAuto) ++autoGamesPlayed;
    lastWinTier = -1;
}

bool GamePlay::StopAutoIfLimitReached() {
    if (!bAuto) return false;
    AutoPlayLimits::Run run;
    run.gamesPlayed = autoGamesPlayed;
    run.lastWin = lastWinAmount;
    run.lastWasJackpot = lastWinTier == 1;
    run.credits = GameController::Instance ? GameController::Instance->coins : 0;
    const auto reason = AutoPlayLimits::Load().StopReason(run);
    if (!reason) return false;
    OnClickStopAutoModeButton();
    Log::Info(*reason);
    ShowMessage("Auto Play", *reason);
    return true;
}
