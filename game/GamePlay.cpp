/*
 * Runs a keno screen from picking spots to settling the draw. A start takes the bet, writes the
 * spots into the current record and launches a coroutine that gets the twenty numbers, drops them
 * one after another and closes the game. The state field gates this: starts, erasing and quick
 * pick need WAITING_FOR_START. Leaving the screen during a draw runs the same steps at once,
 * without waits or effects. In auto mode the next game comes through PlayAutoModeGame or
 * PlayOnAutoMode, which clear the last draw before they start another.
 */
#include "GamePlay.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "FallingBall.h"
#include "Payouts.h"
#include "WinEffects.h"
#include "bonus/Jackpot.h"
#include "engine/Engine.h"
#include "engine/Input.h"
#include "engine/Log.h"
#include "engine/Numbers.h"
#include "engine/Prefs.h"
#include "engine/Random.h"
#include "engine/Time.h"
#include "player/GameController.h"
#include "progression/AchievementController.h"
#include "progression/XpLevelManager.h"
#include "services/CoroutineUtility.h"
#include "sdk/GameServices.h"
#include "services/SoundManager.h"
#include "services/VibrationController.h"
#include "shell/PopUp.h"

using vrb::Keno::Cell;
using vrb::Keno::CellState;

namespace {
GamePlay* gCurrent = nullptr;
constexpr int kBallsPerDraw = 20;
// The messages shown to the player spell out the limits 10 and 4 themselves, so a change here
// needs a change of those texts too.
constexpr int kMaxSpots = 10;
constexpr int kMinSpots = 4;

// Either service may be absent, so callers test the returned pointer before using it.
SoundManager* Sound() { return SoundManager::Instance; }
VibrationController* Haptic() { return VibrationController::Instance; }

std::vector<int> OneTo80() {
    std::vector<int> v(80);
    for (int i = 0; i < 80; ++i) v[i] = i + 1;
    return v;
}

// A Text on the object itself wins over one further down. A missing object or child gives null, so
// callers test the result before setting the text.
Text* LabelOf(GameObject* o, const char* childPath) {
    if (!o) return nullptr;
    GameObject* c = childPath ? o->Find(childPath) : o;
    if (!c) return nullptr;
    if (auto* t = c->GetComponent<Text>()) return t;
    return c->GetComponentInChildren<Text>(true);
}

void SetActive(Button* b, bool on) {
    if (b) b->gameObject->SetActive(on);
}
void SetSprite(Button* b, const Sprite& s) {
    if (b)
        if (auto* img = b->gameObject->GetComponent<Image>()) img->sprite = s;
}
}  // namespace

GamePlay* GamePlay::Current() { return gCurrent; }

void GamePlay::Click() {
    if (!leaving_ && Sound()) Sound()->PlayClickSound();
}

// ---- lifecycle -------------------------------------------------------------------------

void GamePlay::Awake() {
    gCurrent = this;
    // Leaving the screen (back key or any navigation) during a draw finishes that game at
    // once, so the bet already taken always gets its result.
    unloadSub_ = Engine::SceneUnloading().Subscribe([this](const std::string&) {
        if (state == GameState::BALLS_STARTED_FALLING) FinishGameNow();
    });
}

// These subscriptions last while the screen is enabled. The unload subscription belongs to Awake
// and OnDestroy instead, so a disabled screen still finishes a game that was paid for.
void GamePlay::OnEnable() {
    cellSub_ = Cell::cellClickedUser.Subscribe([this](int n, bool inc) { OnCellClickedUser(n, inc); });
    creditsSub_ = GameController::creditsChanged.Subscribe([this] { UpdateCash(); });
    // The tournament game screen installs its own count while it is the active game.
    Cell::activeSpotCount = [this] { return userCellSelectionCount; };
    // Refuses picks during a draw and during a quick pick, except while programmaticPick_ is
    // raised around the screen's own CellClicked calls.
    Cell::selectionAllowed = [this] { return state == GameState::WAITING_FOR_START || programmaticPick_; };
}

void GamePlay::OnDisable() {
    cellSub_.Reset();
    creditsSub_.Reset();
    // Both hooks capture this screen, so they must be gone before it is destroyed.
    Cell::activeSpotCount = nullptr;
    Cell::selectionAllowed = nullptr;
}

void GamePlay::OnDestroy() {
    unloadSub_.Reset();
    // Another screen may already have registered itself in its Awake; its pointer must survive the
    // end of this one.
    if (gCurrent == this) gCurrent = nullptr;
}

void GamePlay::Start() {
    auto* gc = GameController::Instance;
    // 1. the speed
    ballFallingSpeed = GetBallSpeed();
    // 2. lists and the current record
    userNumber.clear();
    ballNumbers.clear();
    ballsInFlask.clear();
    histories.clear();
    // tempHistory is the template that each new record is copied from; it is not written here.
    instanceHistory = tempHistory;
    // 3. the speed label
    if (autoButton) {
        if (auto* on = autoButton->Child("On")) on->SetActive(true);
        if (auto* t = LabelOf(autoButton, "Speed")) t->text = Numbers::ToText(ballFallingSpeed) + "x";
    }
    // 4. the flask
    totalNumbersInFlask = OneTo80();
    // 5. the board: top ticket first, then the bottom ticket
    cells.clear();
    totalCellNumbers.clear();
    for (GameObject* ticket : {topTicket, bottomTicket}) {
        if (!ticket) continue;
        for (auto& ch : ticket->children())
            if (auto* c = ch->GetComponent<Cell>()) cells.push_back(c);
    }
    // Fixes the numbering that the rest of the code relies on: cells[k] carries number k + 1, so
    // number n is found at cells[n - 1]. The order of the tickets and of their children therefore
    // decides which cell gets which number.
    for (size_t k = 0; k < cells.size(); ++k) {
        cells[k]->AddClickListener(static_cast<int>(k) + 1);
        totalCellNumbers.push_back(static_cast<int>(k) + 1);
    }
    state = GameState::WAITING_FOR_START;
    checkPayoutOnCellClicked(userCellSelectionCount);
    // 6. the current bet
    ChooseInitialBet();
    // 7. state and credits
    state = GameState::WAITING_FOR_START;
    if (gc)
        if (auto* t = LabelOf(cash ? cash->gameObject : nullptr, "Amount"))
            t->text = GameController::FormatN0(gc->coins);
    // The two buttons take turns: at exactly 1000 coins the home button shows, at 999 the other
    // one.
    if (gc && homeBtn && FreeBtn) {
        homeBtn->gameObject->SetActive(gc->coins >= 1000);
        FreeBtn->gameObject->SetActive(gc->coins < 1000);
    }
    CheckForMaxBet();
    // 8. a later sign-in to the game services reports the leaderboards
    loginSub_ = GameServices::SignInSucceeded().Subscribe([this] { OnUserLoginSucceeded(); });
    // 9. the side panel's tabs
    selectedIndex = 0;
    setHoldColdOrPayout();
    // 10. the tutorial
    if (gc && !gc->IsSpeedTutorialShowed()) ShowSpeedandAutoTutorial();
    // 11. the saved spots, a second later
    Invoke("CheckIfNumberIsSavaed", 1.0, [this] { CheckIfNumberIsSavaed(); });
    // 12. a pending level-up
    if (auto* xp = GameObject::FindObjectOfType<XpLevelManager>(); xp && xp->CalculateCurrentXpLevel())
        ShowLevelUpPopup(false);
    // 13. the bet display, and the bet stored
    UpdateBet();
    StoreBet();
    // 14.
    checkPayoutOnCellClicked(userCellSelectionCount);
    // The first game's draw then needs one request, not two.
    FairPlay::Shared().Prefetch();
}

void GamePlay::Update() {
    if (Input::GetKeyDown(KeyCode::Escape)) GoToMainMenu();
}

// ---- selection -------------------------------------------------------------------------

void GamePlay::OnCellClickedUser(int number, bool bIncrement) {
    if (!bIncrement) {
        if (userCellSelectionCount == 0 || userNumber.empty()) return;
        auto it = std::find(userNumber.begin(), userNumber.end(), number);
        if (it == userNumber.end()) return;
        // The remaining spots keep their order, which matters because a spot's position in this
        // list is also its index in the game's record.
        userNumber.erase(it);
        // Taken from the list's size instead of being counted down, so that the count and the list
        // cannot drift apart.
        userCellSelectionCount = static_cast<int>(userNumber.size());
        checkPayoutOnCellClicked(userCellSelectionCount);
        // Silent while PickSavedSpots restores the stored spots, which would otherwise play up to
        // ten sounds at once.
        if (!autoSelectEnabled && Sound()) Sound()->PlayOneShotClipAt(numberSelect, 1, false);
        return;
    }
    if (userCellSelectionCount >= kMaxSpots) {
        ShowMessage("Maximum Positions Filled",
                    "You can choose up to 10 spots on the board. Please remove the numbers you wish to replace.");
        return;
    }
    userNumber.push_back(number);
    userCellSelectionCount = static_cast<int>(userNumber.size());
    checkPayoutOnCellClicked(userCellSelectionCount);
    if (!autoSelectEnabled && Sound()) Sound()->PlayOneShotClipAt(numberSelect, 1, false);
}

// Erasing has to come before the state change, because EraseButton returns at once unless the
// state is WAITING_FOR_START. From then on QUICK_PICK keeps a game from starting until the routine
// is done.
void GamePlay::QuickPick() {
    if (state != GameState::WAITING_FOR_START || bAuto) return;
    EraseButton();
    totalCellNumbers = OneTo80();
    state = GameState::QUICK_PICK;
    StartCoroutine(QuickPickRoutine());
}

// Picks without repeats by removing each chosen number from the pool, which shrinks from 80
// entries to 70. Ten picks with a pause of 0.15 seconds each take about 1.5 seconds. The routine
// does not write userNumber itself; the spots arrive there through OnCellClickedUser.
Routine GamePlay::QuickPickRoutine() {
    for (int i = 0; i < kMaxSpots; ++i) {
        const int r = Random::Range(0, static_cast<int>(totalCellNumbers.size()));
        const int n = totalCellNumbers[r];
        programmaticPick_ = true;
        if (n >= 1 && n <= static_cast<int>(cells.size())) cells[n - 1]->CellClicked(n);
        // Lowered before the pause, so that a tap by the player between two picks is still
        // refused.
        programmaticPick_ = false;
        totalCellNumbers.erase(totalCellNumbers.begin() + r);
        co_await WaitForSeconds{0.15};
    }
    state = GameState::WAITING_FOR_START;
}

// Removes the spots as well as the last draw's marks and balls. ballNumbers stays filled, so the
// next StartGame still sees that the flask has to be refilled.
void GamePlay::EraseButton() {
    if (state != GameState::WAITING_FOR_START || bAuto) return;
    Click();
    userCellSelectionCount = 0;
    userNumber.clear();
    totalHit = 0;
    for (auto* c : cells) c->EraseCellSetting();
    for (auto* b : ballsInFlask) GameObject::Destroy(b);
    ballsInFlask.clear();
    if (auto* p = GameObject::FindObjectOfType<Payouts>()) p->ClearPayouts();
    if (hitCounter) hitCounter->text.clear();
}

// Writes the spots in the order they were picked, separated by commas, such as 3,17,42.
void GamePlay::SaveSelectedNumber() {
    std::string text;
    for (size_t i = 0; i < userNumber.size(); ++i) {
        if (i) text += ',';
        text += std::to_string(userNumber[i]);
    }
    PlayerPrefs::SetString("SavedNumbers", text);
    PlayerPrefs::Save();
}

void GamePlay::ClearSavedNumber() {
    PlayerPrefs::SetString("SavedNumbers", "");
    PlayerPrefs::Save();
}

/// The pieces of a stored spot list that are whole numbers 1 to 80, without repeats, at most 10.
static std::vector<int> ParseSavedNumbers(const std::string& text) {
    std::vector<int> out;
    size_t start = 0;
    // A text ending in a comma brings start to exactly text.size(), which substr still accepts. As
    // an example of the filter, 5,x,90,5,12 gives 5 and 12: x is no number, 90 is out of range and
    // the second 5 is a repeat.
    while (start <= text.size() && out.size() < static_cast<size_t>(kMaxSpots)) {
        size_t comma = text.find(',', start);
        std::string piece = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (auto v = Numbers::ParseInt(piece); v && *v >= 1 && *v <= 80) {
            const int n = static_cast<int>(*v);
            if (std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

// Runs a second after Start, so a draw or quick pick begun in the meantime goes first and the
// stored spots are left alone. Spots tapped during that second are cleared before the stored ones
// are picked.
void GamePlay::CheckIfNumberIsSavaed() {
    if (state != GameState::WAITING_FOR_START) return;
    const bool hadSpots = userCellSelectionCount != 0;
    userNumber.clear();
    userCellSelectionCount = 0;
    for (auto* c : cells) c->EraseCellSetting();
    // If nothing usable is stored, no pick follows to refresh the payout display, so the count of
    // zero is reported here.
    if (hadSpots) checkPayoutOnCellClicked(0);
    PickSavedSpots(PlayerPrefs::GetString("SavedNumbers", ""));
}

void GamePlay::PickSavedSpots(const std::string& stored) {
    autoSelectEnabled = true;
    for (int n : ParseSavedNumbers(stored)) {
        if (n > static_cast<int>(cells.size())) continue;
        programmaticPick_ = true;
        cells[n - 1]->CellClicked(n);
        programmaticPick_ = false;
    }
    autoSelectEnabled = false;
}

// ---- start button and auto mode --------------------------------------------------------

void GamePlay::ButtonDown() {
    // A press starts a ticker of one second, and what happens next depends on how long it is held:
    // a release before the second tick starts a single game in ButtonUp, while the second tick
    // starts auto mode in StartTimer.
    if (!startButton || !startButton->interactable) return;
    if (!bAuto) {
        timerCount = 0;
        InvokeRepeating("StartTimer", 1.0, 1.0, [this] { StartTimer(); });
    } else {
        SetSprite(startButton, holdForAutoSprite);
        bAuto = false;
        CancelInvoke("PlayOnAutoMode");
    }
}

void GamePlay::StartTimer() {
    ++timerCount;
    if (timerCount < 2) return;
    // Set while the button is still held, so that the release that follows does not start a second
    // game in ButtonUp.
    bAuto = true;
    BeginAutoRun();
    SetSprite(startButton, autoEnabledSprite);
    SetActive(startButton, false);
    if (Haptic()) Haptic()->PlaySoftVibration();
    Click();
    SetActive(stopAutoModeBtn, true);
    ResetGame();
    CheckStartGame();
    CancelInvoke("StartTimer");
    timerCount = 0;
}

void GamePlay::ButtonUp() {
    if (!startButton || !startButton->interactable) return;
    CancelInvoke("StartTimer");
    timerCount = 0;
    if (!bAuto) StartGame();
}

void GamePlay::StartGame() {
    CancelInvoke("CheckStartGame");  // a manual start replaces a pending retry
    // A filled ballNumbers means that the last draw is still on the board and that its numbers are
    // missing from the flask. The first game of a visit finds it empty and needs no reset.
    if (!ballNumbers.empty() && state == GameState::WAITING_FOR_START) ResetGame();
    CheckStartGame();
}

// A draw already running plays to its end. With bAuto false, a later call of PlayAutoModeGame or
// PlayOnAutoMode returns without starting a game.
void GamePlay::OnClickStopAutoModeButton() {
    SetActive(stopAutoModeBtn, false);
    SetActive(startButton, true);
    SetSprite(startButton, holdForAutoSprite);
    bAuto = false;
    CancelInvoke("PlayOnAutoMode");
}

void GamePlay::AutoModeOff() {
    bAuto = false;
    SetSprite(startButton, holdForAutoSprite);
}

void GamePlay::AutoBet() {
    Click();
    SetSprite(startButton, bAuto ? autoEnabledSprite : holdForAutoSprite);
}

// Clears the last draw but keeps the spots, so the same numbers can be played again. It must not
// run between BallAppear and BallEvaluate, because pendingIndex_ points into the flask list that
// is rebuilt here.
void GamePlay::ResetGame() {
    totalHit = 0;
    ballNumbers.clear();
    totalNumbersInFlask.clear();
    for (auto* c : cells) c->ResetCell();
    for (auto* b : ballsInFlask) GameObject::Destroy(b);
    ballsInFlask.clear();
    totalNumbersInFlask = OneTo80();
    if (auto* p = GameObject::FindObjectOfType<Payouts>()) p->DisableHighlight();
}

void GamePlay::CheckStartGame() {
    auto* gc = GameController::Instance;
    // A pending level-up comes before the game. The method returns before any coins are taken or
    // anything is written to the record.
    if (auto* xp = GameObject::FindObjectOfType<XpLevelManager>(); xp && xp->CalculateCurrentXpLevel()) {
        ShowLevelUpPopup(true);
        return;
    }
    if (userCellSelectionCount >= kMinSpots && state == GameState::WAITING_FOR_START) {
        // A balance equal to the bet is enough: 100 coins with a bet of 100 start the game and
        // leave 0.
        if (gc && gc->coins >= currentBetAmount) {
            if (Sound()) Sound()->PlayStartTimerSound();
            gc->UpdateCoin(-currentBetAmount);
            // Adds one hit mark, still false, and one number per spot, in the order of userNumber.
            // BallEvaluate later sets the mark by that same position.
            for (int spot : userNumber) {
                instanceHistory.AddCellState(false);
                instanceHistory.AddCellItem(spot);
            }
            instanceHistory.betAmount = currentBetAmount;
            NoteGameStarted();
            // Stores the set just paid for, which CheckIfNumberIsSavaed picks again on the next
            // visit.
            ClearSavedNumber();
            SaveSelectedNumber();
            // The handle is kept so that FinishGameNow can stop the routine halfway.
            drawRoutine_ = StartCoroutine(StartFallingBalls());
        } else {
            if (bAuto) AutoModeOff();
            Click();
            SetControlsInteractable(true);
            OpenStore();
        }
        return;
    }
    // Reached with fewer than four spots or in a state other than WAITING_FOR_START. No coins have
    // been taken in either case.
    Click();
    ShowMessage("Select Numbers", "You should select atleast 4 numbers to start.");
    if (bAuto) AutoModeOff();
}

// ---- the draw --------------------------------------------------------------------------

void GamePlay::OpeningStep() {
    // From this point on, leaving the screen makes the unload handler finish the game.
    state = GameState::BALLS_STARTED_FALLING;
    onTabChange(0);
    SetControlsInteractable(false);
    drawIndex_ = 0;
    ballPending_ = false;
    dropAtFirst_ = true;
    // Clearing the flag and the previous game's data lets TakeDraw accept one new draw.
    drawTaken_ = false;
    game_ = FairGame{};
    ShowHits(false);
}

FairDrawAsk GamePlay::DrawAsk() const {
    FairDrawAsk ask;
    ask.spots = userNumber;
    return ask;
}

Routine GamePlay::StartFallingBalls() {
    OpeningStep();
    // The bet is taken and the controls are locked: the numbers come before the first ball,
    // and a service that does not answer in time costs a local draw, never the game.
    drawSource_ = FairPlay::Shared().Begin(DrawAsk());
    // A draw that is complete at once skips the wait. Otherwise the wait ends at the answer or at
    // the deadline, whichever comes first, and TakeDraw finds out which it was.
    if (!drawSource_.Ready()) {
        const double until = Time::time + FairPlay::Shared().drawWaitSeconds;
        // The routine dies with this component, so the wait may look at its member.
        co_await WaitUntil{[this, until] { return drawSource_.Ready() || Time::time >= until; }};
    }
    TakeDraw();
    // The position is a member and not a local variable, so that FinishGameNow can carry on from
    // the ball this loop had reached.
    while (drawIndex_ < kBallsPerDraw) {
        BallAppear();
        // At speed 1 a ball takes 0.5 seconds and the draw about 10; at speed 5 it is 0.1 seconds
        // and about 2. BallAppear reads the speed again, so a change takes effect with the next
        // ball.
        co_await WaitForSeconds{0.5 / ballFallingSpeed};
        BallEvaluate();
    }
    EndDraw();
}

// Settles the game's numbers once. The routine and FinishGameNow both call it, and the flag turns
// a second call into nothing, so the numbers cannot change after the first ball has dropped.
void GamePlay::TakeDraw() {
    if (drawTaken_) return;
    drawTaken_ = true;
    if (drawSource_.Ready()) {
        game_ = drawSource_.Value();
    } else {
        Log::Warning("The fair draw did not arrive in time: this game uses a local draw, not verified");
        game_ = FairPlay::Shared().LocalDraw();
    }
    instanceHistory.fromServer = game_.fromServer;
    instanceHistory.seedId = game_.seedId;
    instanceHistory.nonce = game_.nonce;
    instanceHistory.commitment = game_.commitment;
    instanceHistory.clientSeed = game_.clientSeed;
    // Without a commitment there is nothing to compare a revealed seed with, so such a draw counts
    // as not verified even when the service made it.
    instanceHistory.check = game_.fromServer && !game_.commitment.empty() ? vrb::Keno::DrawCheck::UNREVEALED
                                                                          : vrb::Keno::DrawCheck::NOT_VERIFIED;
}

// First half of a ball's turn: finds the number, shows the ball, counts the number in the
// preferences and leaves the result pending for BallEvaluate. On leaving the screen no ball is
// created, but the bookkeeping is the same.
void GamePlay::BallAppear() {
    // The ball is the draw's next number, taken from the flask where it lies.
    int r = -1;
    if (drawIndex_ < static_cast<int>(game_.numbers.size())) {
        auto it = std::find(totalNumbersInFlask.begin(), totalNumbersInFlask.end(), game_.numbers[drawIndex_]);
        if (it != totalNumbersInFlask.end()) r = static_cast<int>(it - totalNumbersInFlask.begin());
    }
    // Used when the draw has too few numbers or names one that is no longer in the flask. Choosing
    // among the remaining numbers still keeps the twenty balls distinct.
    if (r < 0) r = Random::Range(0, static_cast<int>(totalNumbersInFlask.size()));
    const int n = totalNumbersInFlask[r];
    if (!leaving_ && ball && flask) {
        // The balls alternate between two drop points; BallEvaluate flips the flag after each one.
        GameObject* drop = dropAtFirst_ ? ballPosition1 : ballPosition2;
        GameObject* b = GameObject::Instantiate(ball, flask);
        if (b) {
            if (drop) b->transform.localPosition = drop->transform.localPosition;
            if (auto* t = b->GetComponentInChildren<Text>(true)) t->text = std::to_string(n);
            if (auto* f = b->GetComponent<FallingBall>()) {
                // The tray: two rows of ten along the bottom of the flask.
                const Vec2 fs = flask->transform.size;
                const float inner = fs.x - 2 * flaskInset;
                // A slot is never higher than half the flask, so both rows fit into a low one.
                // With an inner width of 1000 and a height of 600, slots are 100 by 100. The ball
                // with index 13 gets row 1 and column 3, so its target is x = -500 + 350 = -150
                // and y = 300 - 50 = 250.
                const float slotW = inner / 10, slotH = std::min(fs.y / 2, slotW);
                const int row = drawIndex_ / 10, col = drawIndex_ % 10;
                f->target = {-inner / 2 + slotW * (col + 0.5f), fs.y / 2 - slotH * (1.5f - row)};
            }
            ballsInFlask.push_back(b);
        }
    }
    ballNumbers.push_back(n);
    // The tally of how often a number has fallen uses the bare number as its key, so other
    // preferences must stay clear of the keys 1 to 80.
    const std::string key = std::to_string(n);
    PlayerPrefs::SetInt(key, PlayerPrefs::GetInt(key, 0) + 1);  // saved with the next save
    ballFallingSpeed = GetBallSpeed();
    // The index holds only while the flask list stays unchanged, so the number is not removed
    // before BallEvaluate.
    pendingIndex_ = r;
    pendingNumber_ = n;
    ballPending_ = true;
}

// Second half of a ball's turn: marks the cell, counts a hit and takes the number out of the
// flask. Without a pending ball it does nothing, so FinishGameNow can call it without knowing
// where the routine stopped.
void GamePlay::BallEvaluate() {
    if (!ballPending_) return;
    ballPending_ = false;
    dropAtFirst_ = !dropAtFirst_;
    const int n = pendingNumber_;
    auto it = std::find(userNumber.begin(), userNumber.end(), n);
    Cell* cell = n >= 1 && n <= static_cast<int>(cells.size()) ? cells[n - 1] : nullptr;
    if (it != userNumber.end()) {
        const int k = static_cast<int>(it - userNumber.begin());
        if (!leaving_ && Sound()) Sound()->PlayCorrectSound();
        if (!ballsInFlask.empty() && !leaving_)
            if (auto* img = ballsInFlask.back()->GetComponent<Image>()) img->sprite = userNumberBallSprite;
        if (cell) cell->Star();
        ++totalHit;
        if (!leaving_ && Haptic()) Haptic()->PlayBallHitVibration(totalHit);
        instanceHistory.SetCellStateAtIndex(k, true);
        // With ten spots the first payout row stands for zero hits, so the rows shift by one: the
        // third hit highlights row 2 with six spots, but row 3 with ten.
        highlightPayoutOnHit(userCellSelectionCount < kMaxSpots ? totalHit - 1 : totalHit);
    } else {
        if (!leaving_ && Sound()) Sound()->PlayOneShotClipAt(numberHit, 1, false);
        if (cell) cell->Correct();
    }
    totalNumbersInFlask.erase(totalNumbersInFlask.begin() + pendingIndex_);
    ++drawIndex_;
    ShowHits(false);
}

void GamePlay::EndDraw() {
    // The record must be complete before RaiseDrawEnded, because the settlement stores a copy of
    // it in AddHistoryWinAmount.
    instanceHistory.betAmount = currentBetAmount;
    instanceHistory.drawnNumbers = ballNumbers;
    state = GameState::BALLS_FINISHED_FALLING;
    // The ten-spot game has a row for no hits at all. BallEvaluate highlights rows on a hit only,
    // so this one is left to the end.
    if (userCellSelectionCount == kMaxSpots && totalHit == 0) highlightPayoutOnHit(0);
    RaiseDrawEnded(currentBetAmount, totalHit);
    ShowHits(true);
    // Comes after the listeners have run, so they still see BALLS_FINISHED_FALLING, a state in
    // which CheckStartGame takes no bet.
    state = GameState::WAITING_FOR_START;
    const double delay = ControlsReturnDelay(ballFallingSpeed);
    Invoke("_activateButtons", delay, [this] { _activateButtons(); });
}

// Plays the rest of the game in one go. If the routine stops with seven balls scored and the
// eighth in the air, BallEvaluate scores the eighth and the loop adds the other twelve. Raising
// leaving_ first keeps these steps free of sounds, vibration and new balls.
void GamePlay::FinishGameNow() {
    if (state != GameState::BALLS_STARTED_FALLING) return;
    leaving_ = true;
    // Must come before the loop, or the routine could wake up later and go on with the same draw.
    StopCoroutine(drawRoutine_);
    TakeDraw();  // a draw still on its way is not waited for
    BallEvaluate();
    while (drawIndex_ < kBallsPerDraw) {
        BallAppear();
        BallEvaluate();
    }
    EndDraw();
    Log::Info("The running game was finished on leaving the screen");
}

// The factor falls as the speed rises, which keeps the delay short: speeds 1 to 5 give 0.5, 1,
// 1.2, 1 and 1.25 seconds.
double GamePlay::ControlsReturnDelay(float s) {
    if (s < 3) return s * 0.5;
    if (s < 4) return s * 0.4;
    return s * 0.25;
}

void GamePlay::_activateButtons() {
    // Another game may have started during the delay, as in auto mode; its controls must stay
    // locked.
    if (state != GameState::WAITING_FOR_START) return;
    SetControlsInteractable(true);
}

// ButtonDown and ButtonUp check the start button's interactable flag, so locking it also blocks
// presses during a draw.
void GamePlay::SetControlsInteractable(bool on) {
    for (Button* b : {startButton, bet, erase, quickPick, cash, hotColdText})
        if (b) b->interactable = on;
}

// ---- speed ------------------------------------------------------------------------------

void GamePlay::DoubleSpeed() {
    Click();
    // Goes up by one, not by a factor of two: 1, 2, 3, 4, 5 and then back to 1.
    ballFallingSpeed = ballFallingSpeed >= 5 ? 1 : ballFallingSpeed + 1;
    if (autoButton) {
        if (auto* on = autoButton->Child("On")) on->SetActive(true);
        if (auto* t = LabelOf(autoButton, "Speed")) t->text = Numbers::ToText(ballFallingSpeed) + "x";
    }
    SetBallSpeed(ballFallingSpeed);
}

float GamePlay::GetBallSpeed() const {
    const float v = PlayerPrefs::GetFloat("BallSpeed", ballFallingSpeed);
    // The speed divides the pause between balls, so a stored 0 must not get through. Values
    // outside 1 to 5 become 3.
    if (!(v >= 1 && v <= 5)) return 3;  // also catches NaN
    return v;
}

void GamePlay::SetBallSpeed(float speed) {
    PlayerPrefs::SetFloat("BallSpeed", speed);
    PlayerPrefs::Save();
}

// ---- after a win -----------------------------------------------------------------------

void GamePlay::ShowWinPanel(int index, double amount, int hits) {
    lastTotalHit = hits;
    lastWinTier = index;
    auto* gc = GameController::Instance;
    auto* jp = GameObject::FindObjectOfType<Jackpot>();
    // Tier 1 is the jackpot. Its amount is credited before the reset, and other tiers leave it
    // untouched.
    auto payJackpot = [&] {
        if (index != 1 || !jp || !gc) return;
        gc->UpdateCoin(jp->jackpotWinAmt);
        jp->ResetJackpot();
    };
    // The jackpot is still owed when the screen is closing; the popup, sounds and vibration are
    // dropped.
    if (leaving_) {
        payJackpot();
        return;
    }
    if (Sound()) index == 1 ? Sound()->PlayJackpotSound() : Sound()->PlaySpecialWinSound();
    if (Haptic()) Haptic()->PlaySuccessVibration();
    // In manual play the controls return now instead of after EndDraw's delay. In auto mode with
    // win popups switched off, the win is shown without a popup and the next game follows two
    // seconds later.
    if (!bAuto) {
        SetControlsInteractable(true);
    } else if (!gc || !gc->GetIsShowingWinPopuOnAuto()) {
        payJackpot();
        UpdateWin(amount);
        Invoke("PlayOnAutoMode", 2.0, [this] { PlayOnAutoMode(); });
        return;
    }
    if (index < 0 || index >= static_cast<int>(winPopUp.size()) || !winPopUp[index]) return;
    GameObject* popup = GameObject::Instantiate(winPopUp[index], gameObject);
    if (!popup) return;
    popup->SetActive(true);
    auto* fx = popup->GetComponent<WinEffects>();
    // The bonus-game offer: on every third won game, and only while bonus games are switched on.
    const bool offer = gc && gc->CanMiniGamePlay() && gc->GetTotalGameWin() % 3 == 0;
    if (fx && fx->doubleButton) fx->doubleButton->SetActive(offer);
    // Read before payJackpot runs, because that resets the jackpot and the popup has to show the
    // amount that was won.
    const double jackpotAmt = jp ? jp->jackpotWinAmt : 0;
    if (fx) fx->StartWinEffect(index == 1 ? amount + jackpotAmt : amount, bAuto);
    payJackpot();
    if (GameObject* body = popup->Child("Image")) {
        // Starts at a tenth of its size for the opening effect to work from.
        body->transform.localScale = {0.1f, 0.1f};
        if (auto* cu = vrb::Utils::CoroutineUtility::Find()) cu->PopUpOpenEffect(body, 1);
    }
}

void GamePlay::ShowDoubleNothingGame() {
    if (doubleOrNothing.empty() || !GameController::Instance) return;
    // Takes the entries in turn: with three of them and seven games played, 7 % 3 picks index 1.
    // The lower bound of 0 matters because a negative count would turn into a huge unsigned index.
    const size_t idx =
        static_cast<size_t>(std::max(0, GameController::Instance->totalGamesPlayed)) % doubleOrNothing.size();
    GameObject::Instantiate(doubleOrNothing[idx], gameObject);
}

void GamePlay::PlayAutoModeGame() {
    if (!bAuto || state == GameState::BALLS_STARTED_FALLING) return;
    auto* ach = GameObject::FindObjectOfType<AchievementController>();
    auto* gc = GameController::Instance;
    bool granted = false;
    if (ach) {
        // The hits are checked first, and the number of games only if they granted nothing, so one
        // call grants through one check at most.
        granted = ach->CheckForAchievementsToBallMatches(totalHit);
        if (!granted && gc) granted = ach->CheckForAchievemntsToNumberOfGamesPlayed(gc->GetTotalGamesPlayed());
    }
    if (granted) {
        // A grant holds the next game back for four seconds. PlayOnAutoMode does not repeat the
        // achievement checks, so the run cannot get stuck on them.
        Invoke("PlayOnAutoMode", 4.0, [this] { PlayOnAutoMode(); });
        return;
    }
    if (StopAutoIfLimitReached()) return;
    ResetGame();
    CheckStartGame();
}

// Called after a delay, during which auto mode may have been stopped or a game begun, so both are
// checked again here.
void GamePlay::PlayOnAutoMode() {
    if (!bAuto || state == GameState::BALLS_STARTED_FALLING) return;
    if (StopAutoIfLimitReached()) return;
    ResetGame();
    CheckStartGame();
}

// ---- side panel: see GamePlayPanels.cpp -------------------------------------------------

// ---- history ---------------------------------------------------------------------------

void GamePlay::AddHistoryWinAmount(double amount) {
    lastDrawPaid_ = amount > 0;  // the settlement of every draw, here and in a tournament, comes here
    instanceHistory.WinAmount = amount;
    // Stores a copy, so the win amount has to be set before this line.
    histories.push_back(instanceHistory);
    // The next record is ready at once, so a quick restart never adds to this one.
    instanceHistory = tempHistory;
    Invoke("InstantiateNewHistory", 1.0, [this] { InstantiateNewHistory(); });
}

void GamePlay::InstantiateNewHistory() {
    // A game started within the second has already written its spots into the new record, which
    // must then be kept.
    if (instanceHistory.userNumbersCopy.empty()) instanceHistory = tempHistory;
}

// ---- displays and navigation: see GamePlayDisplays.cpp -----------------------------

void GamePlay::ShowMessage(const std::string& title, const std::string& message) {
    if (!selectNumbers) return;
    if (auto* t = LabelOf(selectNumbers, "Image/Title")) t->text = title;
    if (auto* t = LabelOf(selectNumbers, "Image/Message")) t->text = message;
    PopUp::Open(selectNumbers, 1.0f);
}

// ---- inspection ------------------------------------------------------------------------

void GamePlay::Inspect(nlohmann::json& out) const {
    out["state"] = GameStateName(state);
    out["userNumber"] = userNumber;
    out["userCellSelectionCount"] = userCellSelectionCount;
    out["totalCellNumbers"] = totalCellNumbers.size();
    out["autoSelectEnabled"] = autoSelectEnabled;
    out["totalHit"] = totalHit;
    out["lastTotalHit"] = lastTotalHit;
    out["currentBetAmount"] = currentBetAmount;
    out["maxBetAmount"] = maxBetAmount;
    out["lastWinAmount"] = lastWinAmount;
    out["totalNumbersInFlask"] = totalNumbersInFlask.size();
    out["ballNumbers"] = ballNumbers;
    out["ballsInFlask"] = ballsInFlask.size();
    out["ballFallingSpeed"] = ballFallingSpeed;
    out["bAuto"] = bAuto;
    out["timerCount"] = timerCount;
    out["selectedIndex"] = selectedIndex;
    out["histories"] = histories.size();
    nlohmann::json rec;
    rec["userNumbersCopy"] = instanceHistory.userNumbersCopy;
    rec["star"] = instanceHistory.star;
    rec["betAmount"] = instanceHistory.betAmount;
    rec["WinAmount"] = instanceHistory.WinAmount;
    // Once a game is settled this is the record of the next one; the finished game is the last
    // entry of historyDraws.
    out["instanceHistory"] = rec;
    // Describes the latest draw taken, which stays readable after the game until OpeningStep
    // clears it for the next one.
    nlohmann::json draw;
    draw["fromServer"] = game_.fromServer;
    draw["seedId"] = game_.seedId;
    draw["nonce"] = game_.nonce;
    draw["commitment"] = game_.commitment;
    draw["clientSeed"] = game_.clientSeed;
    draw["numbers"] = game_.numbers;
    out["draw"] = draw;
    nlohmann::json list = nlohmann::json::array();
    for (const auto& h : histories)
        list.push_back({{"nonce", h.nonce},
                        {"seedId", h.seedId},
                        {"commitment", h.commitment},
                        {"fromServer", h.fromServer},
                        {"check", vrb::Keno::DrawCheckName(h.check)},
                        {"drawnNumbers", h.drawnNumbers}});
    out["historyDraws"] = list;
}
