#pragma once
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/GameObject.h"

/// The results of finished tournaments, shown on the main menu when it opens: one pop-up per
/// result with the tournament's name, the final place and the prize; CLAIM pays the prize,
/// CLOSE dismisses a result without one.
///
/// The service hands each result out once. The results it returned are kept in the preference
/// store ("PendingTournamentRewards") until the player has taken them, so a quit or a crash
/// between the reply and the claim shows them again on the next opening, and a prize is paid
/// exactly once: it leaves the kept list in the same save that adds it to the credits.
class GiveTournamentReward : public Component {
public:
    static constexpr const char* PENDING_KEY = "PendingTournamentRewards";

    /// One result that waits for the player.
    struct Pending {
        std::string key;     ///< the service's result id and tournament, unique per result
        std::string player;  ///< whose result it is (a device may change players)
        std::string title;
        int rank = 0;
        float reward = 0;
        bool counted = false;  ///< already added to the won/lost tournaments counters
    };

    std::string PLAYERREWARD_URL;
    Prefab collectReawrd;
    GameObject* canvas = nullptr;
    /// The main menu's error pop-up; none shows nothing.
    std::function<void(const std::string&)> showError;
    /// Pays a prize into the credits and saves the store (the main menu's also counts its label
    /// up); the player state store's when none is given.
    std::function<void(double)> payCredits;

    void Awake() override;
    void Start() override;
    std::string TypeName() const override { return "GiveTournamentReward"; }
    void Inspect(nlohmann::json& out) const override;

    Routine GiveReawrd();
    void CheckForReawrd();
    void OnClickCollect(GameObject* go, float amt, const std::string& key);
    void OnClickClose(GameObject* go, const std::string& key);

    static std::vector<Pending> LoadPending();
    static void StorePending(const std::vector<Pending>& list);

private:
    void ShowOne(const Pending& p);
    static void Remove(const std::string& key);
    std::string baseUrl_;
    std::set<std::string> shown_;  // results with a pop-up open in this scene
};
