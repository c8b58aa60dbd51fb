#pragma once
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "engine/GameObject.h"
#include "ui/Ui.h"

/// The leaderboard pop-up of one tournament: its prize pool, entrants and the three prizes,
/// and one row per ranked player (rank, name, win, level, badge, platform, initial), the
/// player's own row marked " (YOU)".
class TournamentLeaderboard : public Component {
public:
    std::string TOURNAMNETLEARBOARD_URL;
    GameObject* dataParent = nullptr;  ///< the list's content
    Prefab player;                     ///< a row
    Sprite iosSprite, androidSprite;
    Text* title = nullptr;
    GameObject* loading = nullptr;
    Text* poolText = nullptr;
    Text* entrantsText = nullptr;
    Text* firstPrize = nullptr;
    Text* secondPrize = nullptr;
    Text* thirdPrize = nullptr;
    GameObject* firstHolder = nullptr;
    GameObject* secondHolder = nullptr;
    GameObject* thirdHolder = nullptr;
    /// Shows a refusal (the main menu's error pop-up); none in the tournament game.
    std::function<void(const std::string&)> showError;
    float rowHeight = 180;

    void Awake() override;
    std::string TypeName() const override { return "TournamentLeaderboard"; }
    void Inspect(nlohmann::json& out) const override;

    void ShowLeaderBoardData(const std::string& tid, const std::string& tname, float a, float b, float c, int wc,
                             int turneys, double pool);
    Routine LoadingPlayers(std::string tid);
    void OnClickClose();

private:
    std::string baseUrl_;
    int rows_ = 0;
    nlohmann::json shown_ = nlohmann::json::array();  // the rows as shown, for inspection
};
