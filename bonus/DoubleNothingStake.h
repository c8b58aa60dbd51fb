#pragma once
#include <string>

#include "engine/GameObject.h"

/// The money of one double-or-nothing game, shared by the ball, coin and card panels.
///
/// Opening takes the stake out of the credits; every right call multiplies the amount at stake
/// by the current factor (2 at first, then 0.2 more per right call); collecting pays the amount
/// at stake back; a wrong call loses it. From the moment the stake leaves the credits until it
/// is paid or lost, the amount at stake is also held in the preference store, so a crash or a
/// kill never swallows it: the next start gives it back, once (ReturnHeldStake).
///
/// The factor is held in hundredths, so 2.2 stays exactly 2.2; amounts are rounded to 2
/// decimal places after each multiplication. The phases make every step one-shot: a call is
/// accepted only while open, a result only while pending, a payment only once.
class DoubleNothingStake {
public:
    /// Where the amount at stake is held while a game is open (text, locale-free).
    static constexpr const char* kHeldKey = "DoubleNothingHeldStake";

    enum class Phase {
        Idle,     ///< not opened yet
        Open,     ///< calls and collect are possible
        Pending,  ///< a call was made, its result is not known yet
        Won,      ///< a right call was settled; the next call comes after the celebration
        Lost,     ///< the stake is gone; only the closing (paying 0) remains
        Paid,     ///< the game is over
    };

    /// Takes `stake` out of the credits and holds it. `factor` and `step` are the scene's
    /// values (2 and 0.2 by default), kept to 2 decimals. False (nothing taken) unless idle.
    bool Open(double stake, float factor, float step);
    /// Accepts a call: Open → Pending. False in every other phase (a second tap, a closing).
    bool BeginCall();
    /// Settles the pending call: a right call raises the amount at stake to NextAmount() and
    /// holds it; a wrong one drops it to 0. False unless pending.
    bool Settle(bool right);
    /// After a right call's celebration: the factor steps up and calls are possible again.
    bool Resume();
    /// Pays the amount at stake into the credits and releases the hold; false when there is
    /// nothing to pay now (already paid, or a result is pending).
    bool Collect();

    Phase phase() const { return phase_; }
    bool IsPaid() const { return phase_ == Phase::Paid; }
    double AmountAtStake() const { return amount_; }
    /// What a right call turns the amount at stake into.
    double NextAmount() const { return Multiply(amount_, factor_); }
    int FactorHundredths() const { return factor_; }
    float Factor() const { return static_cast<float>(factor_ / 100.0); }
    /// "BONUS 2X", "BONUS 2.2X", ...
    std::string FactorText() const;

    /// amount × hundredths / 100, rounded to 2 decimal places (halves away from zero).
    static double Multiply(double amount, int hundredths);
    /// A factor in hundredths from a scene value (2.2f → 220).
    static int ToHundredths(float factor);
    /// Gives a stake that a previous run left held back to the credits and releases it; true
    /// when something was returned. Run where the credits are final for this start (after the
    /// cloud profile has been merged).
    static bool ReturnHeldStake();

private:
    void Hold() const;
    Phase phase_ = Phase::Idle;
    double amount_ = 0;
    int factor_ = 200;
    int step_ = 20;
};

/// Gives a stake that an earlier run left held back when its screen wakes (after the state
/// store, which the screen carries first). Screens that come after the start-up carry it.
class HeldStakeReturn : public Component {
public:
    void Awake() override { DoubleNothingStake::ReturnHeldStake(); }
    std::string TypeName() const override { return "HeldStakeReturn"; }
};
