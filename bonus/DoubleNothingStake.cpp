#include "DoubleNothingStake.h"

#include <cmath>

#include "engine/Log.h"
#include "engine/Numbers.h"
#include "engine/Prefs.h"
#include "player/GameController.h"

double DoubleNothingStake::Multiply(double amount, int hundredths) {
    // In cents, with the extended precision of long double, so the product of a stake with up
    // to 2 decimals and a factor of 2 decimals is exact before it is rounded once.
    const long double cents = std::round(static_cast<long double>(amount) * 100);
    const long double product = cents * hundredths / 100;
    return static_cast<double>(std::round(product) / 100);
}

int DoubleNothingStake::ToHundredths(float factor) {
    if (!std::isfinite(factor)) return 0;
    return static_cast<int>(std::lround(static_cast<double>(factor) * 100));
}

std::string DoubleNothingStake::FactorText() const { return "BONUS " + Numbers::ToText(factor_ / 100.0) + "X"; }

void DoubleNothingStake::Hold() const { PlayerPrefs::SetString(kHeldKey, Numbers::ToText(amount_)); }

bool DoubleNothingStake::Open(double stake, float factor, float step) {
    if (phase_ != Phase::Idle) return false;
    // A stake still held from an earlier run goes back first, so this hold never replaces it.
    ReturnHeldStake();
    auto* gc = GameController::Instance;
    if (!std::isfinite(stake) || stake < 0) stake = 0;
    if (gc && stake > gc->coins) stake = std::max(0.0, gc->coins);  // never more than is there
    amount_ = stake;
    factor_ = ToHundredths(factor);
    step_ = ToHundredths(step);
    phase_ = Phase::Open;
    // The hold and the lowered credits reach the file in one save.
    Hold();
    if (gc)
        gc->UpdateCoin(-stake);
    else
        PlayerPrefs::Save();
    return true;
}

bool DoubleNothingStake::BeginCall() {
    if (phase_ != Phase::Open) return false;
    phase_ = Phase::Pending;
    return true;
}

bool DoubleNothingStake::Settle(bool right) {
    if (phase_ != Phase::Pending) return false;
    if (right) {
        amount_ = NextAmount();
        phase_ = Phase::Won;
        Hold();
    } else {
        amount_ = 0;
        phase_ = Phase::Lost;
        PlayerPrefs::DeleteKey(kHeldKey);
    }
    PlayerPrefs::Save();
    return true;
}

bool DoubleNothingStake::Resume() {
    if (phase_ != Phase::Won) return false;
    factor_ += step_;
    phase_ = Phase::Open;
    return true;
}

bool DoubleNothingStake::Collect() {
    if (phase_ == Phase::Idle || phase_ == Phase::Pending || phase_ == Phase::Paid) return false;
    phase_ = Phase::Paid;
    // Released and paid in one save.
    PlayerPrefs::DeleteKey(kHeldKey);
    if (auto* gc = GameController::Instance)
        gc->UpdateCoin(amount_);
    else
        PlayerPrefs::Save();
    return true;
}

bool DoubleNothingStake::ReturnHeldStake() {
    auto* gc = GameController::Instance;
    if (!gc || !PlayerPrefs::HasKey(kHeldKey)) return false;
    const std::string text = PlayerPrefs::GetString(kHeldKey, "");
    PlayerPrefs::DeleteKey(kHeldKey);
    const auto amount = Numbers::ParseDouble(text);
    if (!amount || !std::isfinite(*amount) || *amount < 0) {
        Log::Error("A held bonus stake could not be read (\"" + text + "\"); nothing was returned");
        PlayerPrefs::Save();
        return false;
    }
    Log::Info("Returned a bonus stake held since the last run: " + Numbers::ToText(*amount));
    gc->UpdateCoin(*amount);  // released and paid in one save
    return true;
}
