#pragma once
#include <string>

#include "DoubleNothingStake.h"
#include "engine/Event.h"
#include "engine/GameObject.h"

class GamePlay;

/// What the three double-or-nothing panels share: the opening (stake from the game's last win,
/// panel body grown in 0.25 s), a call and its pending result, the right call's celebration with
/// the lifetime win count and its achievements, the loss, the closing (pay, shrink in 0.25 s,
/// auto play goes on) and leaving the screen, which settles a pending result and pays what is
/// at stake. Each panel adds its own draw and presentation.
///
/// Every step is one-shot: a call is taken only while the panel is open, the panel closes once,
/// and nothing closes it while a result is pending.
class DoubleNothingPanel : public Component {
public:
    GameObject* body = nullptr;  ///< the panel body that grows and shrinks

    void Awake() override;
    void OnDestroy() override;
    void Inspect(nlohmann::json& out) const override;

    const DoubleNothingStake& stake() const { return stake_; }
    bool IsClosing() const { return closing_; }

    Routine IncreaseSizePopUp(GameObject* go);
    Routine DecreseSizePopUp(GameObject* go);

    /// Seconds of the celebration of a right call before the next call (and 4 more for each
    /// achievement pop-up it brings).
    static constexpr double kWinPause = 2.0;
    static constexpr double kAchievementPause = 4.0;
    static constexpr double kResizeTime = 0.25;

protected:
    // The panel's own parts.
    virtual float StartFactor() const = 0;
    virtual float FactorStep() const = 0;
    /// Runs before the panel grows (the coin draws its first flip, the cards are dealt).
    virtual void OnOpened() {}
    /// Refreshes the three texts from the stake.
    virtual void ShowAmounts() = 0;
    /// Makes the call buttons and the close/collect buttons usable or not.
    virtual void SetControls(bool calls, bool close) = 0;
    virtual void OnRightCall() = 0;
    virtual void OnWrongCall() = 0;
    /// After a right call's celebration, with the factor stepped up: the next round.
    virtual void NextRound() = 0;
    /// Seconds from a wrong call's result to the closing.
    virtual double LossPause() const = 0;
    /// Whether collect/close stays usable while a right call is celebrated or a loss is shown
    /// (the ball game keeps every button off then).
    virtual bool CloseAnyTime() const { return true; }

    /// Takes a call: false when the panel is not open for one (a second tap, a closing).
    bool BeginCall();
    /// The call's result is known now (`right`) and is shown `delay` seconds later by the named
    /// delayed call.
    void ScheduleResult(const std::string& name, double delay, bool right);
    /// Shows the pending result (the named delayed call lands here).
    void FinishCall();
    /// Collect / close: pays what is at stake once and shrinks the panel away.
    void CollectAndClose();

    DoubleNothingStake stake_;

private:
    Routine WinSequence();
    Routine CloseSequence();
    /// Counts a right call once; true when it brought an achievement pop-up that shows now.
    bool CountWin();
    void LeaveNow();

    bool closing_ = false;
    bool pendingRight_ = false;
    bool counted_ = true;
    std::string resultName_;
    Subscription unloadSub_;
};
