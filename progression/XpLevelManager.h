#pragma once
#include <array>

#include "engine/GameObject.h"

/// Experience levels of the game screen: the level tables, whether a level-up is due (at most
/// one per check), its reward, and the level bar. The level and the counters are kept by the
/// player state store; this component reads them anew at every check.
class XpLevelManager : public Component {
public:
    /// Total games played needed to leave level k + 1.
    static constexpr std::array<int, 12> gamesNeeded{100,  200,  400,  600,  1000,  1500,
                                                     2000, 3000, 4000, 5000, 10000, 15000};
    /// Credits paid for leaving level k + 1.
    static constexpr std::array<float, 12> rewardAtXp{2000,  3000,  4000,  8000,   10000,  15000,
                                                      20000, 30000, 40000, 100000, 200000, 300000};
    /// From the first level past the tables on: one level per this many further games, and
    /// this reward per level-up.
    static constexpr int kGamesPerLevelAfterTable = 5000;
    static constexpr float kRewardAfterTable = 300000;
    /// The first level counted by the after-table rule (the tables end with the step to it).
    static constexpr int kFirstLevelAfterTable = 13;

    int currentXpLevel = 1;
    GameObject* xpBar = nullptr;  ///< with a "Fill" image and a "Label"; may be absent
    int gamesNeededForNextXpLevel = 0;
    int totalgamesForNextLevel = 0;
    float currentWinAmount = 0;

    /// Applies at most one due level-up and returns true when it did (its reward is then in
    /// currentWinAmount); otherwise draws the bar and returns false.
    bool CalculateCurrentXpLevel();
    /// Draws the bar for the stored level without applying anything (after a level-up).
    void ShowProgress();

    std::string TypeName() const override { return "XpLevelManager"; }
    void Inspect(nlohmann::json& out) const override;

private:
    /// Fills the two counters for the stored values; the progress through the level in [0, 1].
    float Progress(int level, int gamesPlayed, int afterTableCount);
    void DrawBar(float progress, int level);
};
