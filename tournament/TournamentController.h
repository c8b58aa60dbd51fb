#pragma once
#include <map>
#include <optional>
#include <string>

#include "engine/GameObject.h"

class Authentication;

/// Carries the tournament the player chose from the lobby into the tournament game and sends
/// that game's result reports. One instance for the whole run; a later copy removes itself.
///
/// Reports are serialised per tournament: at most one is in flight, and totals that arrive
/// meanwhile wait and go out as one report with the latest figures when it has answered
/// (reports that overtook each other would be refused as a falling win). A report that fails
/// on the way is sent again, with the latest totals, at the next report and when the lobby asks
/// (`RetryPendingReports`).
class TournamentController : public Component {
public:
    static TournamentController* Instance;

    std::string UPDATEWIN;  ///< the result endpoint's address, formed when the controller is made
    std::string tournamentId;
    std::string tournamentName;
    float tournamentBetAmt = 1000;
    int tournamentTurns = 0;
    int tournamentTurnsPlayed = 0;
    double tournamentWinAmt = 0;
    int totalTurneys = 0;
    double prizePool = 0;
    float firstPrice = 0, secondPrice = 0, thirdPrice = 0;
    int wincount = 0;
    Authentication* auth = nullptr;

    ~TournamentController() override;
    void Awake() override;
    void Start() override;
    void OnDestroy() override;
    std::string TypeName() const override { return "TournamentController"; }
    void Inspect(nlohmann::json& out) const override;

    /// Reports the running tournament's totals (accumulated win, turns played).
    void UpdateWinAndTurn(float winamt, int turns);
    /// Sends every report that failed on the way again, with its latest totals.
    void RetryPendingReports();
    /// True while a report of any tournament waits for its answer.
    bool ReportInFlight() const;
    /// The place the service returned last for a tournament (0: none yet this run).
    int LastRank(const std::string& tournament) const;

private:
    struct Totals {
        float win = 0;
        int turns = 0;
    };
    struct ReportLine {
        bool inFlight = false;
        std::optional<Totals> waiting;  ///< totals not yet answered by the service
        bool failed = false;            ///< the last send failed on the way
        int lastRank = 0;
    };
    void Send(const std::string& tournament);
    Routine UpdatingWinAndTurn(std::string tournament, Totals totals);
    std::string PlayerId() const;

    std::string baseUrl_;  ///< the base address UPDATEWIN was formed from
    std::map<std::string, ReportLine> reports_;
    bool primary_ = false;
};
