/*
 * Runs the shared course of a double-or-nothing panel over its stake object. Awake opens the
 * stake, a derived panel takes a call with BeginCall and hands the outcome to ScheduleResult, and
 * FinishCall settles it after the delay. A right call leads through WinSequence to the next round;
 * a wrong one leads to CollectAndClose by itself. Every exit, by button, by loss or by leaving the
 * screen, passes through the stake's Collect and sets closing_, which blocks the steps that
 * follow.
 */
#include "DoubleNothingPanel.h"

#include <nlohmann/json.hpp>

#include "engine/Engine.h"
#include "game/GamePlay.h"
#include "player/GameController.h"
#include "progression/AchievementController.h"
#include "services/CoroutineUtility.h"
#include "services/SoundManager.h"

namespace {
const char* PhaseName(DoubleNothingStake::Phase p) {
    switch (p) {
        case DoubleNothingStake::Phase::Idle:
            return "idle";
        case DoubleNothingStake::Phase::Open:
            return "open";
        case DoubleNothingStake::Phase::Pending:
            return "pending";
        case DoubleNothingStake::Phase::Won:
            return "won";
        case DoubleNothingStake::Phase::Lost:
            return "lost";
        case DoubleNothingStake::Phase::Paid:
            return "paid";
    }
    return "?";
}
}  // namespace

void DoubleNothingPanel::Awake() {
    // Leaving the screen with the panel open (the back key, any navigation) settles a pending
    // result and pays what is at stake, so the stake never stays behind with the screen.
    unloadSub_ = Engine::SceneUnloading().Subscribe([this](const std::string&) { LeaveNow(); });
    // The stake must be open before the amounts are shown and OnOpened runs, as both may read it.
    // Without a current GamePlay the stake is 0 and the panel still opens.
    GamePlay* gp = GamePlay::Current();
    stake_.Open(gp ? gp->lastWinAmount : 0, StartFactor(), FactorStep());
    if (gp) gp->UpdateCash();
    ShowAmounts();
    OnOpened();
    StartCoroutine(IncreaseSizePopUp(body));
}

void DoubleNothingPanel::OnDestroy() { unloadSub_.Reset(); }

Routine DoubleNothingPanel::IncreaseSizePopUp(GameObject* go) {
    if (!go) co_return;
    go->transform.localScale = {0, 0};
    co_await vrb::Utils::LinearScale(WeakObject(go), {1, 1}, static_cast<float>(kResizeTime));
}

Routine DoubleNothingPanel::DecreseSizePopUp(GameObject* go) {
    if (!go) co_return;
    go->transform.localScale = {1, 1};
    co_await vrb::Utils::LinearScale(WeakObject(go), {0, 0}, static_cast<float>(kResizeTime));
}

// The controls go off only after the stake accepts the call, so a refused second tap leaves them
// as they were.
bool DoubleNothingPanel::BeginCall() {
    if (closing_ || !stake_.BeginCall()) return false;
    SetControls(false, false);
    return true;
}

// The outcome is stored at once, not when the delay ends, so that LeaveNow can settle it early.
// The name is kept so that the delayed call can be cancelled.
void DoubleNothingPanel::ScheduleResult(const std::string& name, double delay, bool right) {
    pendingRight_ = right;
    resultName_ = name;
    Invoke(name, delay, [this] { FinishCall(); });
}

void DoubleNothingPanel::FinishCall() {
    const bool right = pendingRight_;
    // Settling comes before the hooks, so they see the raised or lost amount. It also refuses a
    // result that has already been settled.
    if (closing_ || !stake_.Settle(right)) return;
    if (right) {
        counted_ = false;
        OnRightCall();
        StartCoroutine(WinSequence());
    } else {
        OnWrongCall();
        // Only the closing remains; it may be chosen at once (it pays 0) or comes by itself.
        SetControls(false, CloseAnyTime());
        Invoke("CloseAfterLoss", LossPause(), [this] { CollectAndClose(); });
    }
}

// Reached from WinSequence, CollectAndClose and LeaveNow; whichever comes first after a right call
// does the counting. counted_ starts true and is cleared only when a right call settles, so a game
// without one counts nothing.
bool DoubleNothingPanel::CountWin() {
    if (counted_) return false;
    counted_ = true;
    auto* gc = GameController::Instance;
    if (!gc) return false;
    gc->IncrementDoubleNothingWinCount();
    const int index = AchievementController::IndexForDoubleNothingWins(gc->GetDoubleNothingWnCount());
    return index >= 0 && AchievementController::Reach(index);
}

Routine DoubleNothingPanel::WinSequence() {
    // Closing during the celebration pays the raised amount.
    SetControls(false, CloseAnyTime());
    co_await WaitForSeconds{kWinPause};
    if (CountWin()) co_await WaitForSeconds{kAchievementPause};
    // Resume raises the factor before the amounts are shown. After a stake of 10 wins at 2X, the
    // texts read 20 at stake and, at 2.2X, 44 for the next call.
    if (!stake_.Resume()) co_return;
    ShowAmounts();
    NextRound();
}

void DoubleNothingPanel::CollectAndClose() {
    if (closing_) return;
    // Read before Collect, which moves the phase to Paid and would hide that a celebration was
    // running.
    const bool celebrating = stake_.phase() == DoubleNothingStake::Phase::Won;
    if (!stake_.Collect()) return;  // nothing to pay now: a result is pending
    closing_ = true;
    // Stops the celebration and a waiting CloseAfterLoss. It has to come before CloseSequence
    // starts, or the shrinking would be stopped as well.
    StopAllCoroutines();
    CancelInvoke();
    if (celebrating) CountWin();
    if (SoundManager::Instance) SoundManager::Instance->PlayClickSound();
    SetControls(false, false);
    if (GamePlay* gp = GamePlay::Current()) {
        gp->UpdateWin(stake_.AmountAtStake());
        gp->UpdateCash();
    }
    StartCoroutine(CloseSequence());
}

Routine DoubleNothingPanel::CloseSequence() {
    co_await DecreseSizePopUp(body);
    // Auto play goes on only once the panel has gone from view.
    if (GamePlay* gp = GamePlay::Current(); gp && gp->bAuto) gp->PlayAutoModeGame();
    GameObject::Destroy(gameObject);
}

// The way out without animation: it settles, counts and pays within the unloading event. If the
// panel is already closing, the amount was paid in CollectAndClose and nothing more is due.
void DoubleNothingPanel::LeaveNow() {
    if (closing_) return;
    if (stake_.phase() == DoubleNothingStake::Phase::Pending) {
        // The result was drawn at the call: it stands, only its showing is skipped.
        if (!resultName_.empty()) CancelInvoke(resultName_);
        stake_.Settle(pendingRight_);
        if (pendingRight_) counted_ = false;
    }
    CountWin();
    if (!stake_.Collect()) return;
    closing_ = true;
    StopAllCoroutines();
    CancelInvoke();
    if (GamePlay* gp = GamePlay::Current()) gp->UpdateWin(stake_.AmountAtStake());
}

void DoubleNothingPanel::Inspect(nlohmann::json& out) const {
    out["phase"] = PhaseName(stake_.phase());
    out["amountAtStake"] = stake_.AmountAtStake();
    out["nextAmount"] = stake_.NextAmount();
    out["factor"] = stake_.FactorHundredths() / 100.0;
    out["closing"] = closing_;
}
