#pragma once
#include <string>
#include <vector>

#include "engine/GameObject.h"

/// The fifteen achievements, in the order of their indices.
enum class achievementType {
    fourballmatch,
    fivaBallMatch,
    sixBallMatch,
    sevenBallMatch,
    eightBallMatch,
    nineBallMatch,
    tenBallMatch,
    ADoubleNothingWin,
    TenDoubleNothingWin,
    hundredDoubleNothingWin,
    play10game,
    play100game,
    play1000game,
    play10000game,
    play100000game,
};

/// One achievement's scene values: its title and its credit reward (paid as its whole part).
struct AchievementItems {
    int index = 0;
    std::string name;
    float amt = 0;
    int status = 0;
};

/// The achievements of the current scene: the checks after each game and after each won
/// double-or-nothing call, the short pop-up of a newly reached one, the list panel with its
/// claim buttons and the main menu's badge.
///
/// The statuses (0 not reached, 1 reached, 2 claimed) belong to the player: they are kept for
/// the whole run, stored in the player's cloud record "Achievements" as one comma-separated
/// text and mirrored in the preference store, and merged from both on every scene start
/// (a higher status always wins, so a reach or a claim is never undone). An achievement is
/// reached once: only the step from 0 to 1 shows the pop-up, and a reward is claimed once.
/// Reaches made before the statuses are known wait for them; pop-ups that no screen can show
/// now wait for the next screen that can.
class AchievementController : public Component {
public:
    static AchievementController* Instance;
    static constexpr int kCount = 15;
    static constexpr const char* kCloudKey = "Achievements";

    std::vector<AchievementItems> items;      ///< scene values; padded to fifteen on awake
    std::vector<int> achievementsStatusList;  ///< a copy of the player's statuses, refreshed on every change
    GameObject* canvas = nullptr;             ///< parent of the pop-ups
    Prefab achievementPopup;                  ///< with an Animator ("In", "Out") and a "Title" label
    GameObject* achievementPanel = nullptr;   ///< the list panel (a pop-up with a body "Image")
    Prefab achievementElement;  ///< a row: "Title", "Reward", "Progress", "Button" (label "Text"), "Disabled"
    GameObject* achievementbase = nullptr;  ///< the rows' container
    GameObject* indicator = nullptr;        ///< the badge: on while a reward waits to be claimed

    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;
    std::string TypeName() const override { return "AchievementController"; }
    void Inspect(nlohmann::json& out) const override;

    /// After a game, with its hit count: true when the achievement of exactly that many hits
    /// was reached just now (its pop-up is showing).
    bool CheckForAchievementsToBallMatches(int ballmatchesCount);
    /// After a game, with the lifetime games count: true when the achievement of that count's
    /// band (10-99, 100-999, ...) was reached just now.
    bool CheckForAchievemntsToNumberOfGamesPlayed(int gamesplayedcount);
    /// Reaches an achievement: true when this was its step from not reached to reached and its
    /// pop-up shows on this screen.
    bool ShowAchievementPopup(int index);
    void OnClickAchivementBtn();
    void OnClickToClaimAchievement(int index, GameObject* go);
    void OnClickClose();
    void CheckForIndication();

    /// Reaches an achievement whether or not a controller is at hand (see ShowAchievementPopup).
    static bool Reach(int index);
    /// The achievement a lifetime count of won double-or-nothing calls reaches (7, 8, 9), or -1.
    static int IndexForDoubleNothingWins(int count);
    /// The achievement of a lifetime games count's band (10 .. 14), or -1 below 10 games.
    static int IndexForGamesPlayed(int games);
    /// Whether the player's statuses are known (loaded, or kept locally for this player).
    static bool StatusesKnown();
    /// The player's statuses (zeros while unknown).
    static std::vector<int> Statuses();
    /// "3 / 10" style progress of an achievement from the game's counters; "Reached" or "Not
    /// yet" for the hit-count ones, which have no counter.
    static std::string ProgressText(int index);
    /// Parses a stored status text: fifteen values, short texts padded with 0, unreadable or
    /// unknown values read as 0.
    static std::vector<int> ParseStatuses(const std::string& text);
    static std::string StatusText(const std::vector<int>& statuses);
    /// Forgets the run's statuses and waiting pop-ups (a new player, tests).
    static void ResetForNewPlayer();

private:
    Routine ShowPopups();
    void FillPanel();
    void Load();
    bool CanShow() const;
    bool showing_ = false;
};
