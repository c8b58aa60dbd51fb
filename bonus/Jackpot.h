#pragma once
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "engine/Event.h"
#include "engine/GameObject.h"

class Text;
struct DbRead;

/// The progressive jackpot of the normal game screen: one amount shared by every player, kept
/// in the realtime database at "jackpot/amount" and watched live. Every lost game adds its
/// share through a database transaction, so increases made by many players at once are never
/// lost; a jackpot win pays the amount this screen shows and sets the node back to the base.
class Jackpot : public Component {
public:
    static constexpr const char* kNodePath = "jackpot/amount";

    Text* jackPotWinAmtText = nullptr;  ///< the amount on screen
    /// This screen's latest view of the shared amount: what a jackpot win pays. A double, so
    /// that small feeds still count once the amount is large.
    double jackpotWinAmt = 0;
    double jackPotBaseWin = 1000000;  ///< what a reset writes
    Vec2 jackpotStartPos;             ///< the display's shown position
    bool jackpotHidden = false;
    std::string dbRef = kNodePath;  ///< the node this screen reads, listens to and changes

    void Awake() override;
    void Start() override;
    void OnDestroy() override;
    std::string TypeName() const override { return "Jackpot"; }
    void Inspect(nlohmann::json& out) const override;

    /// A change of the shared node: a database error is logged; an absent or non-numeric value
    /// changes nothing; a number becomes the new amount and the display counts to it.
    void HandleJackpotChanged(const DbRead& change);
    /// Adds a lost game's share to the shared amount (a transaction; nothing is written when the
    /// node holds no number).
    void UpdateJackpotAmount(double amount);
    /// Sets the shared amount back to the base after it has been paid.
    void ResetJackpot();
    void HideJackPot();
    void ShowJackPot();

    void SetTimeOfJackpot();
    std::string GetTimeOfJackpot() const;
    std::string GetTimeTillJacpotHide() const;
    void SetTimeTillJackpotHide() {}

    /// The amount a node value stands for: the absolute value of a number, or of a text that
    /// reads as one; nothing for anything else.
    static std::optional<double> ReadAmount(const std::optional<nlohmann::json>& value);

private:
    void ShowAmount(double amount);
    Routine CountTo(double from, double to);
    Routine Move(Vec2 end, float seconds);

    Subscription listener_;
    RoutineId countRoutine_ = 0;
    RoutineId moveRoutine_ = 0;
};
