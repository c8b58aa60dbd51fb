/*
 * Runs a round in which the player calls heads or tails. The side is drawn when the round is set
 * up, so the click only records the call, and the spin is staged to end on the side already drawn.
 * The base panel accepts and finishes the call and holds the stake, and the result reaches it by a
 * scheduled CheckForWin. Between rounds the flags must be cleared before the next draw.
 */
#include "DoubleNothingCoin.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "engine/Random.h"
#include "engine/Time.h"
#include "player/GameController.h"
#include "services/SoundManager.h"

namespace {
void Play(const AudioClipRef& clip) {
    if (SoundManager::Instance && clip) SoundManager::Instance->PlaySound(clip);
}
void SetInteractable(Button* b, bool on) {
    if (b) b->interactable = on;
}
constexpr double kPi = 3.14159265358979323846;
constexpr int kHalfTurns = 9;  // the coin shows each face this often while it spins
}  // namespace

// The upper bound is excluded, so the draw is 0 to 99.
int DoubleNothing_Coin::DrawNumber() { return Random::Range(0, 100); }

void DoubleNothing_Coin::ShowAmounts() {
    if (currentWinText) currentWinText->text = GameController::FormatN0(stake_.AmountAtStake());
    if (bonusWinText) bonusWinText->text = GameController::FormatN0(stake_.NextAmount());
    if (factorText) factorText->text = stake_.FactorText();
}

void DoubleNothing_Coin::LoadAmounts() { ShowAmounts(); }

void DoubleNothing_Coin::SetControls(bool calls, bool close) {
    SetInteractable(headBtn, calls);
    SetInteractable(tailBtn, calls);
    SetInteractable(closeBtn, close);
}

// Draws the outcome before any call is possible; bHead and bTail leave here as exact opposites.
void DoubleNothing_Coin::InitilizeGame() {
    if (win) win->Stop();
    SetControls(true, true);
    randomnumber = DrawNumber();
    bHead = IsHeads(randomnumber);
    bTail = !bHead;
    isLastHead = bHead;
}

// The flag is set only once the call is accepted, so a refused click cannot count as a second
// call.
void DoubleNothing_Coin::OnClickHead() {
    if (!BeginCall()) return;
    headClick = true;
    Flip();
}

void DoubleNothing_Coin::OnClickTail() {
    if (!BeginCall()) return;
    tailClick = true;
    Flip();
}

void DoubleNothing_Coin::Flip() {
    Play(coinRotate);
    if (coin)
        if (auto* anim = coin->GetComponent<Animator>()) {
            if (isLastHead && bHead) anim->SetTrigger("HTH");
            if (!isLastHead && !bHead) anim->SetTrigger("TTT");
        }
    StartCoroutine(SpinCoin(bHead));
    // Compares the drawn side with the called one: heads drawn and tails called makes both halves
    // false. It is worked out now and announced after kFlipTime.
    ScheduleResult("CheckForWin", kFlipTime, (bHead && headClick) || (bTail && tailClick));
}

Routine DoubleNothing_Coin::SpinCoin(bool heads) {
    // Seen edge-on: the coin's height follows |cos| of its turn and its face changes at each
    // half turn, ending flat on the drawn side just before the result.
    WeakObject obj(coin);
    // The spin uses nine tenths of the flip time, leaving the coin at rest for the last tenth
    // before the result.
    const double spin = kFlipTime * 0.9;
    double t = 0;
    while (t < spin) {
        GameObject* c = obj.get();
        if (!c) co_return;
        // Runs from 0 to 9 over the spin. Halfway it is 4.5, so half is 4 and the height, |cos| of
        // 4.5 half turns, is 0.
        const double turn = (t / spin) * kHalfTurns;
        const int half = static_cast<int>(turn);
        c->transform.localScale = {1, static_cast<float>(std::fabs(std::cos(turn * kPi)))};
        // Half turns counted back from the end, so the last one shows the drawn side.
        const bool drawnSide = (kHalfTurns - 1 - half) % 2 == 0;
        // Half turn 8, the last, leaves remainder 0 and shows the drawn side; half turn 7 leaves 1
        // and shows the other.
        const bool showHeads = drawnSide ? heads : !heads;
        if (auto* img = c->GetComponent<Image>()) img->sprite = showHeads ? headSprite : tailSprite;
        co_await NextFrame{};
        t += Time::deltaTime;
    }
    // The last frame of the loop falls somewhere before the end, so full height and the drawn face
    // are set here.
    if (GameObject* c = obj.get()) {
        c->transform.localScale = {1, 1};
        if (auto* img = c->GetComponent<Image>()) img->sprite = heads ? headSprite : tailSprite;
    }
}

// Flip schedules this by its name as a string, so the two must stay the same.
void DoubleNothing_Coin::CheckForWin() { FinishCall(); }

void DoubleNothing_Coin::OnRightCall() {
    Play(winSound);
    if (win) win->Play();
}

void DoubleNothing_Coin::OnWrongCall() { Play(looseSound); }

void DoubleNothing_Coin::ResetForNewGame() {
    // Cleared before InitilizeGame, which sets bHead and bTail again; the other order would wipe
    // the new draw. A click flag left over from the last round would count as a call in the next.
    bHead = bTail = headClick = tailClick = false;
    LoadAmounts();
    InitilizeGame();
}

void DoubleNothing_Coin::CloseGame() { CollectAndClose(); }

// Reports the drawn number and side from the start of the round, before any call.
void DoubleNothing_Coin::Inspect(nlohmann::json& out) const {
    DoubleNothingPanel::Inspect(out);
    out["randomnumber"] = randomnumber;
    out["bHead"] = bHead;
    out["bTail"] = bTail;
    out["headClick"] = headClick;
    out["tailClick"] = tailClick;
    out["currentWinAmt"] = stake_.AmountAtStake();
    out["bonusWinAmt"] = stake_.NextAmount();
    out["currentFactor"] = stake_.Factor();
}
