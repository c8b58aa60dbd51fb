#pragma once
#include <functional>
#include <string>

#include "engine/GameObject.h"
#include "ui/Ui.h"

struct Tournament;
struct TournamentProgress;
struct TournamentHistory;

/// The countdown of a lobby row: the time left until the tournament's end, every second; an
/// ended tournament's row removes itself. End times come from the service in UTC.
class TournamentTimer : public Component {
public:
    Text* tournamentTime = nullptr;
    Text* endsAt = nullptr;  ///< the end in the player's local time
    std::string endTime;

    std::string TypeName() const override { return "TournamentTimer"; }
    void StartTimer();
    void CheckTime();
};

/// The tournament lobby on the main menu: the running tournaments with the player's position in
/// each, the player's finished tournaments, entering and continuing, and the way to a
/// tournament's leaderboard.
class LoadTournaments : public Component {
public:
    std::string ALL_TOURNAMNET, ALL_HISTORY, ENTER_TOURNAMENT;

    GameObject* layover = nullptr;
    GameObject* loadingPanel = nullptr;
    Prefab tournaments;
    GameObject* tournamentParent = nullptr;  ///< the list's content
    GameObject* tournamentPanel = nullptr;   ///< with "Header" and "NoTournaments"
    GameObject* firstTimePopUp = nullptr;
    GameObject* loadingHistory = nullptr;
    Prefab tourHistory;
    GameObject* historyParent = nullptr;
    GameObject* historyPanel = nullptr;  ///< with "NoHistory"
    GameObject* leaderboardParent = nullptr;
    Prefab leaderboardPrefab;
    GameObject* AreYouSure = nullptr;  ///< body "Image" with "Name", "Balance" and "Yes"
    float rowHeight = 180;

    bool isTounamentPlayed = false;
    std::string currentTournamentId;
    float currentTournamentBuyIn = 0;

    /// The main menu's error pop-up, credits panel and credit payment; each has a plain
    /// stand-in when the menu gives none.
    std::function<void(const std::string&)> showError;
    std::function<void()> openStore;

    void Awake() override;
    std::string TypeName() const override { return "LoadTournaments"; }
    void Inspect(nlohmann::json& out) const override;

    void ShowTournaments();
    void ShowTournamentRule();
    void OnClickCloseFirstTimePopup();
    void ShowHistory();
    void OnClickClose();
    void OnClickTournament(const std::string& tName, const std::string& id, int turns, int turnsPlayed, float betamt,
                           double winamt, float buyInAmt, bool played, float a, float b, float c, int wincount,
                           int turneys, double prizepool);
    void OnClickHistoryTab(const std::string& t_id, const std::string& name, float a, float b, float c, int wincount,
                           int turney, double pool);
    void OnClickAreYouSureYes();
    void OnClickAreYouSureNo();
    void OpenTournamentGameplayScene();

    Routine LoadingTournaments();
    Routine LoadingHistory();
    Routine EnterTournamentToBuy(std::string tid, float buyin);

private:
    void Click();
    void ShowError(const std::string& text);
    void ClearRows(GameObject* parent);
    void FillCommon(GameObject* row, const Tournament& t);
    void MakeRow(const Tournament& t, const TournamentProgress* p);
    void MakeHistoryRow(const TournamentHistory& h);
    std::string baseUrl_;
    RoutineId listRoutine_ = 0, historyRoutine_ = 0;
    bool entering_ = false;
};

/// The lobby's entry point for the main menu: opens the lobby of the current scene (with the
/// rules on the first opening) and remembers that it was open, so that coming back from a
/// tournament game reopens it.
namespace TournamentLobby {
void Open();
}
