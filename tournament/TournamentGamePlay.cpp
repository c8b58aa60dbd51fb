/*
 * Runs the tournament form of the game screen on top of GamePlay, with a fixed bet, a limited
 * number of turns and a running win. Start takes these from TournamentController and writes win
 * and turns to PlayerPrefs, where the displays and checks read them back. CheckStartGame counts a
 * turn before its draw starts; UpdateTournamentWin adds the result and reports the new total
 * through the controller. The answer returns through Current() as a place or an error text.
 */
#include "tournament/TournamentGamePlay.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Numbers.h"
#include "engine/Prefs.h"
#include "engine/Time.h"
#include "game/WinEffects.h"
#include "player/GameController.h"
#include "scenes/Scenes.h"
#include "services/CoroutineUtility.h"
#include "services/SoundManager.h"
#include "services/VibrationController.h"
#include "shell/PopUp.h"
#include "tournament/TournamentController.h"
#include "tournament/TournamentFormats.h"
#include "tournament/TournamentLeaderboard.h"

namespace {
// Set in Awake and cleared in OnDestroy. TournamentController tests it for null, because an answer
// can arrive after the screen has gone.
TournamentGamePlay* gCurrent = nullptr;
constexpr int kMaxSpots = 10;
constexpr int kMinSpots = 4;

// Looks on the object itself first and then below it. The result is null when the object, the
// child or the text is missing, so callers test it before writing.
Text* LabelOf(GameObject* o, const char* childPath = nullptr) {
    if (!o) return nullptr;
    GameObject* c = childPath ? o->Find(childPath) : o;
    if (!c) return nullptr;
    if (auto* t = c->GetComponent<Text>()) return t;
    return c->GetComponentInChildren<Text>(true);
}

/// Grows a pop-up's body from a tenth of its size (the tournament screen's opening).
void GrowBody(GameObject* popup) {
    GameObject* body = popup ? popup->Child("Image") : nullptr;
    if (!body) return;
    body->transform.localScale = {0.1f, 0.1f};
    // The coroutine scales the body back up. Without the helper nothing would, and the body would
    // stay at a tenth of its size, so it is set to full size directly.
    if (auto* cu = vrb::Utils::CoroutineUtility::Find())
        cu->StartCoroutine(cu->ScaleMaxMinAndFit(body, 1));
    else
        body->transform.localScale = {1, 1};
}
}  // namespace

TournamentGamePlay* TournamentGamePlay::Current() { return gCurrent; }

void TournamentGamePlay::Awake() {
    GamePlay::Awake();
    gCurrent = this;
    TournamentGameSeam::current = this;
}

void TournamentGamePlay::OnDestroy() {
    // Each pointer is cleared only while it still names this screen. If the next screen's Awake
    // has already run, clearing it regardless would drop the new screen.
    if (TournamentGameSeam::current == this) TournamentGameSeam::current = nullptr;
    if (gCurrent == this) gCurrent = nullptr;
    GamePlay::OnDestroy();
}

// ---- scene start ---------------------------------------------------------------------------

void TournamentGamePlay::Start() {
    // Either instance may be missing. Without the controller the tournament members keep the
    // values they had, and the bet and board are still set up from those.
    auto* tc = TournamentController::Instance;
    auto* gc = GameController::Instance;
    // 1. the tournament handed over by the lobby
    if (tc) {
        if (tournamentNameText) tournamentNameText->text = tc->tournamentName;
        tournamentId = tc->tournamentId;
        totalNoOfTurns = tc->tournamentTurns;
        tournamentBetAmt = tc->tournamentBetAmt;
        // 2. the service's figures replace whatever the device held for this tournament
        PlayerPrefs::SetString(Key("TournamentWin_"), Numbers::ToText(tc->tournamentWinAmt));
        PlayerPrefs::SetInt(Key("TournamentTurn_"), tc->tournamentTurnsPlayed);
        PlayerPrefs::Save();
    }
    // 3. the bet
    Log::Info("TournementControllerBetAmount" + Numbers::ToText(tournamentBetAmt));
    SetTournamentBetAmount(tournamentBetAmt);
    currentBetAmount = tournamentBetAmt;
    if (betText) betText->text = GameController::FormatN0(tournamentBetAmt);
    // 4. the board, as on the normal game screen
    ballFallingSpeed = GetBallSpeed();
    userNumber.clear();
    ballNumbers.clear();
    ballsInFlask.clear();
    histories.clear();
    instanceHistory = tempHistory;
    if (autoButton) {
        if (auto* on = autoButton->Child("On")) on->SetActive(true);
        if (auto* t = LabelOf(autoButton, "Speed")) t->text = Numbers::ToText(ballFallingSpeed) + "x";
    }
    totalNumbersInFlask.clear();
    for (int i = 1; i <= 80; ++i) totalNumbersInFlask.push_back(i);
    cells.clear();
    totalCellNumbers.clear();
    // The order of collection decides the numbers given below: the top ticket's cells in child
    // order, then the bottom ticket's.
    for (GameObject* ticket : {topTicket, bottomTicket}) {
        if (!ticket) continue;
        for (auto& ch : ticket->children())
            if (auto* c = ch->GetComponent<vrb::Keno::Cell>()) cells.push_back(c);
    }
    for (size_t k = 0; k < cells.size(); ++k) {
        // Cell numbers start at 1 while the index starts at 0. If the top ticket holds 40 cells,
        // they become 1 to 40 and the bottom ticket starts at 41.
        cells[k]->AddClickListener(static_cast<int>(k) + 1);
        totalCellNumbers.push_back(static_cast<int>(k) + 1);
    }
    state = GameState::WAITING_FOR_START;
    // 5. the displays, the tabs, the tutorial and, a second later, the saved spots
    UpdateCash();
    ShowTurns();
    selectedIndex = 0;
    setHoldColdOrPayout();
    if (gc && !gc->IsSpeedTutorialShowed()) ShowSpeedandAutoTutorial();
    Invoke("CheckIfNumberIsSavaed", 1.0, [this] { CheckIfNumberIsSavaed(); });
    FairPlay::Shared().Prefetch();
}

// ---- per-tournament values -----------------------------------------------------------------

int TournamentGamePlay::GetTournamentTurnCount() const { return PlayerPrefs::GetInt(Key("TournamentTurn_"), 0); }

void TournamentGamePlay::IncrementTournamentTurnCount() {
    PlayerPrefs::SetInt(Key("TournamentTurn_"), GetTournamentTurnCount() + 1);
    PlayerPrefs::Save();
}

// The total is kept as text: UpdateTournamentWin parses it to add to it, while UpdateCash shows it
// as it stands.
std::string TournamentGamePlay::GetTournamentWin() const { return PlayerPrefs::GetString(Key("TournamentWin_"), "0"); }

void TournamentGamePlay::SetTournamentBetAmount(float amt) {
    PlayerPrefs::SetFloat(Key("TournamentBetAmt_"), amt);
    PlayerPrefs::Save();
}

float TournamentGamePlay::GetTournamentBetAmount() { return PlayerPrefs::GetFloat(Key("TournamentBetAmt_"), 2000); }

// Adds amt to the stored total and reports the sum, not the single win: with 1500 stored and 500
// won, 2000 goes out. An amount of 0 is reported as well, so that the service still learns of the
// turn.
void TournamentGamePlay::UpdateTournamentWin(double amt) {
    const int turns = GetTournamentTurnCount();
    Log::Info("turn count" + Numbers::ToText(int64_t{turns}));
    // A stored total that does not read (a damaged store) counts from 0 rather than stopping
    // the reports.
    const double before = Numbers::ParseDouble(GetTournamentWin()).value_or(0);
    const double total = before + amt;
    PlayerPrefs::SetString(Key("TournamentWin_"), Numbers::ToText(total));
    PlayerPrefs::Save();
    if (auto* tc = TournamentController::Instance) tc->UpdateWinAndTurn(static_cast<float>(total), turns);
    // After the last turn a win delays the pop-up by 4 seconds, the time UpdateWin keeps the win
    // on display; without a win 1 second is enough. A screen that is being left schedules nothing.
    if (turns == totalNoOfTurns && !IsLeaving())
        Invoke("ShowNoTurnLeftPoup", amt > 0 ? 4.0 : 1.0, [this] { ShowNoTurnLeftPoup(); });
}

// ---- displays --------------------------------------------------------------------------------

void TournamentGamePlay::ShowTurns() {
    // The display counts down: with 3 of 10 turns played it reads 7/10.
    const int left = totalNoOfTurns - GetTournamentTurnCount();
    if (Text* t = LabelOf(turn, "Amount"))
        t->text = Numbers::ToText(int64_t{left}) + "/" + Numbers::ToText(int64_t{totalNoOfTurns});
}

void TournamentGamePlay::UpdateCash() {
    if (Text* t = LabelOf(cash ? cash->gameObject : nullptr, "Amount")) t->text = GetTournamentWin();
}

// Shows the win in place of the tournament's name for 4 seconds; a win of 0 leaves the name where
// it is. The cash display reads the stored total, so UpdateTournamentWin has to run first for the
// new win to be included.
void TournamentGamePlay::UpdateWin(double winAmount) {
    UpdateCash();
    if (winAmount > 0) {
        if (tournamentNameText) tournamentNameText->gameObject->SetActive(false);
        if (win) win->SetActive(true);
        Invoke("HideWin", 4.0, [this] { HideWin(); });
    }
    lastWinAmount = winAmount;
    if (Text* t = LabelOf(win, "Amount")) t->text = GameController::FormatN0(winAmount);
}

void TournamentGamePlay::HideWin() {
    if (tournamentNameText) tournamentNameText->gameObject->SetActive(true);
    if (win) win->SetActive(false);
}

void TournamentGamePlay::showRank(int rank) {
    rankText = TournamentFormats::Ordinal(rank);
    // The place the service returned last is the one shown, also in an open pop-up.
    if (noTurnsOpen_) SetNoTurnsText();
}

// While no place is known rankText is empty, and the message shows "#" instead of an ordinal.
void TournamentGamePlay::SetNoTurnsText() {
    if (Text* t = LabelOf(noTurnsPopup, "Image/Message"))
        t->text = "You are currently in " + (rankText.empty() ? std::string("#") : rankText) + " place";
}

void TournamentGamePlay::ShowNoTurnLeftPoup() {
    if (!noTurnsPopup) return;
    noTurnsPopup->SetActive(true);
    noTurnsPopup->transform.localScale = {1, 1};
    if (auto* pop = noTurnsPopup->GetComponent<PopUp>()) pop->EnableTouch();
    GrowBody(noTurnsPopup);
    // From here on showRank rewrites the message, so an answer to the last turn's report that
    // arrives after the pop-up has opened still updates the place.
    noTurnsOpen_ = true;
    SetNoTurnsText();
}

// The controller calls this with the service's text when a result is refused. Each call makes a
// new pop-up on the canvas; without a prefab or canvas the text is dropped.
void TournamentGamePlay::ShowErrorPopupThroughJson(const std::string& message) {
    if (!ErrorPop || !canvas) return;
    GameObject* popup = GameObject::Instantiate(ErrorPop, canvas);
    if (!popup) return;
    popup->SetActive(true);
    GrowBody(popup);
    if (Text* t = LabelOf(popup, "Image/Message")) t->text = message;
}

// ---- a game ------------------------------------------------------------------------------------

void TournamentGamePlay::CheckStartGame() {
    // With all turns used nothing starts and no message appears. This also halts auto play, which
    // comes through here for each new game.
    if (GetTournamentTurnCount() >= totalNoOfTurns) return;
    if (userCellSelectionCount >= kMinSpots && state == GameState::WAITING_FOR_START) {
        // The turn is counted before the draw, so that DrawAsk and the later report carry this
        // turn's own number: with 3 turns played, this draw is turn 4.
        IncrementTournamentTurnCount();
        ShowTurns();
        if (SoundManager::Instance) SoundManager::Instance->PlayStartTimerSound();
        // Each spot adds one state and one number, which keeps the two in step.
        for (int spot : userNumber) {
            instanceHistory.AddCellState(false);
            instanceHistory.AddCellItem(spot);
        }
        instanceHistory.betAmount = tournamentBetAmt;
        ClearSavedNumber();
        SaveSelectedNumber();
        drawRoutine_ = StartCoroutine(StartFallingBalls());
        return;
    }
    Click();
    ShowMessage("Select Numbers", "You should select atleast 4 numbers to start.");
    // No game was started, so auto mode ends here rather than asking again.
    if (bAuto) AutoModeOff();
}

FairDrawAsk TournamentGamePlay::DrawAsk() const {
    // The base fills in the general part. An id that is not a positive whole number leaves the ask
    // without tournament and turn.
    FairDrawAsk ask = GamePlay::DrawAsk();
    // The service prices this turn with these spots, so the reported total can be checked
    // exactly against the draws it issued.
    if (auto id = Numbers::ParseInt(tournamentId); id && *id > 0) {
        ask.tournament = *id;
        ask.turn = GetTournamentTurnCount();
    }
    return ask;
}

void TournamentGamePlay::SetControlsInteractable(bool on) {
    GamePlay::SetControlsInteractable(on);
    // Locked and released together with the base controls, so that this button cannot be used to
    // leave while they are off.
    if (normalGameButton) normalGameButton->interactable = on;
}

void TournamentGamePlay::ShowWinPanel(int index, double amount, int hits) {
    // Recorded before the check for leaving, so the hit count is kept even when no panel is shown.
    lastTotalHit = hits;
    if (IsLeaving()) return;
    auto* gc = GameController::Instance;
    if (SoundManager::Instance)
        index == 1 ? SoundManager::Instance->PlayJackpotSound() : SoundManager::Instance->PlaySpecialWinSound();
    if (VibrationController::Instance) VibrationController::Instance->PlaySuccessVibration();
    // There are three cases. Manual play releases the controls and goes on to the pop-up. Auto
    // play with win pop-ups off, or without a GameController, only updates the win display and
    // starts the next game 2 seconds later. Auto play with pop-ups on goes on to the pop-up and
    // tells its effect so through bAuto.
    if (!bAuto) {
        SetControlsInteractable(true);
    } else if (!gc || !gc->GetIsShowingWinPopuOnAuto()) {
        UpdateWin(amount);
        Invoke("PlayOnAutoMode", 2.0, [this] { PlayOnAutoMode(); });
        return;
    }
    // An index outside the list or an empty slot ends here, after sound and vibration but without
    // a pop-up.
    if (index < 0 || index >= static_cast<int>(winPopUp.size()) || !winPopUp[index]) return;
    GameObject* popup = GameObject::Instantiate(winPopUp[index], gameObject);
    if (!popup) return;
    popup->SetActive(true);
    auto* fx = popup->GetComponent<WinEffects>();
    if (fx && fx->doubleButton) fx->doubleButton->SetActive(false);
    if (fx) fx->StartWinEffect(amount, bAuto);
    GrowBody(popup);
}

void TournamentGamePlay::PlayAutoModeGame() {
    // This can run from a delayed call, and auto mode may have been switched off or a draw begun
    // in the meantime. ResetGame comes before CheckStartGame because a draw starts only from
    // WAITING_FOR_START.
    if (!bAuto || state == GameState::BALLS_STARTED_FALLING) return;
    ResetGame();
    CheckStartGame();
}

void TournamentGamePlay::PlayOnAutoMode() { PlayAutoModeGame(); }

// ---- saved spots -------------------------------------------------------------------------------

void TournamentGamePlay::SaveSelectedNumber() {
    std::string text;
    // The comma goes before every spot but the first, so 4, 17 and 62 become "4,17,62".
    // CheckIfNumberIsSavaed hands this text to PickSavedSpots.
    for (size_t i = 0; i < userNumber.size(); ++i) {
        if (i) text += ',';
        text += std::to_string(userNumber[i]);
    }
    PlayerPrefs::SetString(Key("SavedNumbersTournament"), text);
    PlayerPrefs::Save();
}

void TournamentGamePlay::ClearSavedNumber() {
    PlayerPrefs::SetString(Key("SavedNumbersTournament"), "");
    PlayerPrefs::Save();
}

void TournamentGamePlay::CheckIfNumberIsSavaed() {
    // Start calls this after a delay of a second, when a game may already be running; clearing the
    // spots then would take them from under the draw.
    if (state != GameState::WAITING_FOR_START) return;
    // Spots, count and cell marks are wiped together, so that the saved spots are not added to
    // cells tapped during that second.
    userNumber.clear();
    userCellSelectionCount = 0;
    for (auto* c : cells) c->EraseCellSetting();
    TournamentGameSeam::T_checkPayoutOnCellClicked(0);
    PickSavedSpots(PlayerPrefs::GetString(Key("SavedNumbersTournament"), ""));
}

// ---- pop-ups and ways out ------------------------------------------------------------------------

void TournamentGamePlay::OpenStore() {
    Click();
    if (!Store) return;
    // The store is one lasting object that is shown again, so its scale is reset each time; the
    // leaderboard below is made anew for each opening.
    Store->SetActive(true);
    Store->transform.localScale = {1, 1};
    GrowBody(Store);
    if (auto* pop = Store->GetComponent<PopUp>()) pop->StartEnableTouch();
}

void TournamentGamePlay::OpenLeaderboard() {
    Click();
    if (!leaderboard || !canvas) return;
    GameObject* popup = GameObject::Instantiate(leaderboard, canvas);
    if (!popup) return;
    popup->SetActive(true);
    // Lets the pop-up's own image catch taps, so that they do not reach the board behind it.
    if (auto* img = popup->GetComponent<Image>()) img->raycastTarget = true;
    GrowBody(popup);
    // Name, prizes and pool are read from the controller, which has held them since the lobby.
    // Without it the board opens but is not filled.
    auto* tc = TournamentController::Instance;
    if (auto* board = popup->GetComponent<TournamentLeaderboard>(); board && tc)
        board->ShowLeaderBoardData(tc->tournamentId, tc->tournamentName, tc->firstPrice, tc->secondPrice,
                                   tc->thirdPrice, tc->wincount, tc->totalTurneys, tc->prizePool);
}

void TournamentGamePlay::OnClickPlayNormalGameplay() {
    Click();
    if (auto* gc = GameController::Instance) {
        // Both flags are cleared before the scene changes, so that the next scene does not find a
        // tournament marked as running.
        gc->isShowTournamentpanelinHome = false;
        gc->isTournamentRunning = false;
    }
    // A height of 0 gives a ratio of 0 instead of a division by zero; the value is only logged.
    const double ratio = Screen::height > 0 ? static_cast<double>(Screen::width) / Screen::height : 0;
    Log::Info("Screen ratio " + Numbers::ToText(ratio));
    Engine::LoadScene(GameScene(false));
}

void TournamentGamePlay::Inspect(nlohmann::json& out) const {
    GamePlay::Inspect(out);
    out["tournamentId"] = tournamentId;
    out["totalNoOfTurns"] = totalNoOfTurns;
    out["tournamentBetAmt"] = tournamentBetAmt;
    out["rankText"] = rankText;
    // Turns and win come from PlayerPrefs, so this shows what is stored, whereas the values above
    // are members of the screen.
    out["turnsPlayed"] = GetTournamentTurnCount();
    out["tournamentWin"] = GetTournamentWin();
}
