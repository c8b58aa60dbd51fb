/*
 * Plays the ball game on top of the shared panel. A tap on odd or even goes through Call, which
 * draws the number, shows it on a new ball and passes the outcome to ScheduleResult. The base
 * panel settles it after the delay and calls back here for sound, particles and the next round.
 */
#include "DoubleOrNothing.h"

#include <nlohmann/json.hpp>

#include "engine/Random.h"
#include "player/GameController.h"
#include "services/CoroutineUtility.h"
#include "services/SoundManager.h"

namespace {
SoundManager* Sound() { return SoundManager::Instance; }
void SetInteractable(Button* b, bool on) {
    if (b) b->interactable = on;
}
}  // namespace

// The upper bound is excluded. Letting 99 in would give 50 odd numbers against 49 even ones and
// favour the odd call.
int DoubleOrNothing::DrawNumber() { return Random::Range(1, 99); }

void DoubleOrNothing::OnOpened() {
    if (winParticle) winParticle->Stop();
}

void DoubleOrNothing::ShowAmounts() {
    if (currentWinText) currentWinText->text = GameController::FormatN0(stake_.AmountAtStake());
    if (x2WinText) x2WinText->text = GameController::FormatN0(stake_.NextAmount());
    if (factorText) factorText->text = stake_.FactorText();
}

void DoubleOrNothing::LoadAmounts() { ShowAmounts(); }

void DoubleOrNothing::ResetForNew() {
    LoadAmounts();
    EnableObject();
}

void DoubleOrNothing::SetControls(bool calls, bool close) {
    SetInteractable(oddBtn, calls);
    SetInteractable(evenBtn, calls);
    SetInteractable(collectBtn, close);
    SetInteractable(closeBtn, close);
}

void DoubleOrNothing::DisableObject() { SetControls(false, false); }
void DoubleOrNothing::EnableObject() { SetControls(true, true); }

void DoubleOrNothing::OnClickOdd() { Call(false); }
void DoubleOrNothing::OnClickEven() { Call(true); }

// BeginCall guards everything below, so a second tap neither replaces the ball nor draws another
// number.
void DoubleOrNothing::Call(bool even) {
    if (!BeginCall()) return;
    if (Sound()) Sound()->PlayClickSound();
    bEven = even;
    // The ball of the previous round stays on view until the next call removes it here.
    if (currentball) GameObject::Destroy(currentball);
    currentball = nullptr;
    currentNumber = DrawNumber();
    if (Ball && body) {
        currentball = GameObject::Instantiate(Ball, body);
        if (currentball) {
            if (ballPos) currentball->transform.localPosition = ballPos->transform.localPosition;
            if (auto* t = currentball->GetComponentInChildren<Text>(true)) t->text = std::to_string(currentNumber);
            // The ball pops in.
            currentball->transform.localScale = {0.2f, 0.2f};
            StartCoroutine(vrb::Utils::LinearScale(WeakObject(currentball), {1, 1}, 0.15f));
        }
    }
    // Scheduled even when no ball could be made, since the accepted call must still be settled.
    // For example, 37 called odd is right: 37 % 2 == 0 is false, which equals even = false.
    ScheduleResult("CheckForWin", kResultDelay, IsRight(currentNumber, even));
}

void DoubleOrNothing::CheckForWin() { FinishCall(); }

void DoubleOrNothing::OnRightCall() {
    if (Sound()) Sound()->PlayGameWinSound();
    if (winParticle) winParticle->Play();
}

void DoubleOrNothing::OnWrongCall() {
    if (Sound()) Sound()->PlayLooseDoubleNothingSound();
}

// The base has already stepped the factor and refreshed the texts, so only the particles and the
// buttons are left.
void DoubleOrNothing::NextRound() {
    if (winParticle) winParticle->Stop();
    EnableObject();
}

void DoubleOrNothing::OnClickClose() { CollectAndClose(); }

void DoubleOrNothing::Inspect(nlohmann::json& out) const {
    DoubleNothingPanel::Inspect(out);
    out["currentNumber"] = currentNumber;
    out["bEven"] = bEven;
    out["currentWinAmount"] = stake_.AmountAtStake();
    out["bonusWinAmt"] = stake_.NextAmount();
    out["currentFactor"] = stake_.Factor();
}
