#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/Event.h"
#include "engine/GameObject.h"

class PayoutPopUp;
class GamePlay;
class ITournamentGame;

/// The side panel of the game screen: the paytable for the current spot count and bet with the
/// row that the hits so far would pay, or the ten hottest and coldest numbers. It also settles
/// every game: the win from the paytable, its tier, the credits and lifetime counters, the
/// jackpot feed after a loss and the continuation of auto mode.
class Payouts : public Component {
public:
    /// The index of a win's pop-up (GamePlay::winPopUp) and its counter tier (UpdateStats).
    struct WinTier {
        int popUpIndex;
        int counterTier;
        bool operator==(const WinTier&) const = default;
    };
    static constexpr WinTier Basic{0, 0}, Big{2, 1}, Huge{3, 2}, Mega{4, 3}, JackpotTier{1, 4};
    /// The tier of a win paying `multiplier` with `totalHit` hits (multiplier above 0).
    static WinTier TierFor(int multiplier, int totalHit);
    /// The share of a lost bet that feeds the jackpot: the single-precision 0.05, widened.
    static constexpr double kJackpotShare = static_cast<double>(0.05f);

    // ---- scene values
    Prefab item;  ///< a row: "Hit", "Multiplier", "Highlight", "Double" and "Jackpot" children
    GameObject* winAmounts = nullptr;
    PayoutPopUp* payoutPopUp = nullptr;
    std::vector<int> valuesPayout1{0};
    std::vector<int> valuesPayout2{1, 4};
    std::vector<int> valuesPayout3{0, 3, 5};
    std::vector<int> valuesPayout4{0, 1, 4, 10};
    std::vector<int> valuesPayout5{0, 1, 3, 10, 40};
    std::vector<int> valuesPayout6{0, 0, 1, 3, 15, 50};
    std::vector<int> valuesPayout7{0, 0, 1, 3, 10, 30, 100};
    std::vector<int> valuesPayout8{0, 0, 0, 2, 5, 15, 75, 700};
    std::vector<int> valuesPayout9{0, 0, 0, 1, 3, 5, 20, 100, 1000};
    std::vector<int> valuesPayout10{0, 0, 0, 1, 3, 5, 20, 40, 600, 1500};

    // ---- state
    std::map<std::string, std::vector<int>> payoutMap;
    std::optional<std::vector<int>> currentpayout;  ///< none below 4 spots
    bool isSmall = true;

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    std::string TypeName() const override { return "Payouts"; }
    void Inspect(nlohmann::json& out) const override;

    void UpdatePayouts(int number);
    void HighlightPayoutOnHit(int index);
    void DisableHighlight();
    void ClearPayouts();
    std::map<int, int> getHotColdNumbers() const;
    void CalculateFinalPayout(double betAmount, int totalHit);
    void CalculateTournamentPayout(double betAmount, int totalHit);
    void DelayPlayOnAutoMode();
    void TournamentDelayPlayOnAutoMode();
    void TouchedPayout();
    void Touch();

    /// The rows in container order, hidden ones included (rows already destroyed this frame
    /// are left out).
    std::vector<GameObject*> Rows() const;

private:
    Routine TouchRoutine();
    /// The scale of the short emphasis from scale `s`: a quarter larger, as far as it stays on screen.
    float EmphasisScale(float s) const;
    void BuildPayoutMap();
    int ActiveSelectedIndex() const;
    /// The tournament screen while a tournament runs (nullptr otherwise or when none is open).
    static ITournamentGame* Tournament();
    static bool TournamentRunning();
    int MultiplierFor(int totalHit) const;
    void DestroyRows();
    GameObject* AddRow(const std::string& hit, const std::string& multiplier);

    Subscription cellSub_, highlightSub_, winSub_, tCellSub_, tHighlightSub_, tWinSub_;
};
