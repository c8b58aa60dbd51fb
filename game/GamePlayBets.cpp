// The bet of the normal game: two ladders of twelve amounts, the bet pop-up, the max bet, and
// the stored bet that survives visits.
#include <cmath>

#include "GamePlay.h"
#include "engine/Numbers.h"
#include "engine/Prefs.h"
#include "player/GameController.h"
#include "services/SoundManager.h"
#include "shell/PopUp.h"

namespace {
constexpr double kBigLadderFromCredits = 1000000;
constexpr double kBigLadderLowest = 100000;   // also the big ladder's default
constexpr double kSmallLadderDefault = 5000;  // the small ladder's position 2
constexpr double kSmallLadderHighest = 1000000;
constexpr float kMaxBetFromCredits = 1000;

void SetAmount(Button* control, double amount) {
    if (!control) return;
    if (GameObject* a = control->gameObject->Find("Amount"))
        if (auto* t = a->GetComponent<Text>()) t->text = GameController::CurrencyConvertion_2(amount);
}

bool UsesBigLadder() {
    auto* gc = GameController::Instance;
    return gc && gc->IsAbleToPlayWitNewBet() && gc->coins >= kBigLadderFromCredits;
}
}  // namespace

const std::array<double, 12>& GamePlay::BetLadder() const { return UsesBigLadder() ? newBetAmounts : betAmounts; }

void GamePlay::ChooseInitialBet() {
    const bool big = UsesBigLadder();
    const double fallback = big ? kBigLadderLowest : kSmallLadderDefault;
    // A stored bet that is not a positive finite number (a damaged or hand-edited store) would
    // price every game at nothing or at infinity: it reads as the ladder's default.
    auto stored = Numbers::ParseDouble(PlayerPrefs::GetString("CurrentBetAmount", Numbers::ToText(fallback)));
    double v = stored && std::isfinite(*stored) && *stored > 0 ? *stored : fallback;
    // A stored amount between ladder steps stays as it is; only the ends are enforced.
    if (big && v < kBigLadderLowest) v = kBigLadderLowest;
    if (!big && v > kSmallLadderHighest) v = kSmallLadderHighest;
    currentBetAmount = v;
}

void GamePlay::StoreBet() const {
    PlayerPrefs::SetString("CurrentBetAmount", Numbers::ToText(currentBetAmount));
    PlayerPrefs::Save();
}

void GamePlay::UpdateBet() { SetAmount(bet, currentBetAmount); }

void GamePlay::ShowBetAmounts() {
    if (state != GameState::WAITING_FOR_START || bAuto || !selectBet) return;
    Click();
    const auto& ladder = BetLadder();
    if (GameObject* grid = selectBet->Find("Image/Grid")) {
        size_t k = 0;
        for (auto& child : grid->children()) {
            if (k >= ladder.size()) break;
            auto* b = child->GetComponent<Button>();
            if (!b) continue;
            const double amount = ladder[k++];
            SetAmount(b, amount);
            // The bet in use stands out in gold; bets above the balance are shown faded (they can
            // still be chosen: starting with one opens the credits offer).
            const bool current = amount == currentBetAmount;
            const bool affordable = !GameController::Instance || amount <= GameController::Instance->coins;
            if (auto* img = child->GetComponent<Image>()) img->color.a = affordable ? 1.0f : 0.4f;
            if (GameObject* t = child->Find("Text"))
                if (auto* label = t->GetComponent<Text>()) {
                    label->text = GameController::CurrencyConvertion_2(amount);
                    label->color = current ? Color::Hex(0xF5C542) : Color::Hex(0xFFFFFF);
                    label->color.a = affordable ? 1.0f : 0.5f;
                }
            b->RemoveAllListeners();
            b->AddListener([this, amount] { ChooseBetAmount(amount); });
        }
    }
    PopUp::Open(selectBet, 1.0f);
}

void GamePlay::ChooseBetAmount(double amount) {
    auto* pop = selectBet ? selectBet->GetComponent<PopUp>() : nullptr;
    // The pop-up lets touches through to the screen during its first second, so a game may
    // have started meanwhile: its bet is already taken and prices its payout, and must stay.
    if (state != GameState::WAITING_FOR_START || bAuto) {
        if (pop) pop->ClosePopUp();
        return;
    }
    Click();
    currentBetAmount = amount;
    UpdateBet();
    StoreBet();
    checkPayoutOnCellClicked(userCellSelectionCount);
    if (pop) pop->ClosePopUp();
}

void GamePlay::CheckForMaxBet() {
    auto* gc = GameController::Instance;
    if (!gc) return;
    const float credits = static_cast<float>(gc->coins);
    if (credits < kMaxBetFromCredits) return;
    // Always from the small ladder: the max bet never goes above 1,000,000.
    for (int k = static_cast<int>(betAmounts.size()) - 1; k >= 0; --k) {
        if (betAmounts[k] <= credits) {
            maxBetAmount = static_cast<float>(betAmounts[k]);
            SetAmount(maxBet, maxBetAmount);
            return;
        }
    }
}

void GamePlay::OnClickMaxBet() {
    CheckForMaxBet();
    if (state != GameState::WAITING_FOR_START || bAuto) return;
    // Never computed yet (credits below 1,000 since the screen opened): nothing to apply.
    if (maxBetAmount <= 0) return;
    Click();
    currentBetAmount = maxBetAmount;
    UpdateBet();
    StoreBet();
    checkPayoutOnCellClicked(userCellSelectionCount);
}
