/*
 * Keeps the tournament chosen in the lobby and sends its running totals to the result service.
 * UpdateWinAndTurn stores the newest totals in the tournament's entry of reports_, and Send hands
 * them to a coroutine if no report is on its way. The answer brings a place or a refusal, which
 * goes to the game screen if it still shows that tournament. Totals that came in meanwhile follow
 * at once, while an unreadable answer waits for the next report or RetryPendingReports.
 */
#include "tournament/TournamentController.h"

#include <nlohmann/json.hpp>

#include "engine/SingleInstance.h"
#include "hosted/Backend.h"
#include "engine/Log.h"
#include "engine/Numbers.h"
#include "player/RemoteConfigData.h"
#include "tournament/TournamentGamePlay.h"
#include "web/WebService.h"

TournamentController* TournamentController::Instance = nullptr;

TournamentController::~TournamentController() { ReleaseInstance(Instance, this); }

void TournamentController::Awake() {
    // When the claim fails, primary_ stays false and the addresses stay empty, so Start leaves
    // auth unset in that copy.
    if (!ClaimInstance(Instance, this)) return;
    primary_ = true;
    baseUrl_ = RemoteConfigData::baseApiUrl;
    UPDATEWIN = baseUrl_ + WebService::SET_RESULT;
}

void TournamentController::Start() {
    if (primary_) auth = &Backend::Auth();
}

void TournamentController::OnDestroy() { ReleaseInstance(Instance, this); }

std::string TournamentController::PlayerId() const {
    return auth ? auth->CurrentUserId() : Backend::Auth().CurrentUserId();
}

void TournamentController::UpdateWinAndTurn(float winamt, int turns) {
    if (tournamentId.empty()) return;
    // Both figures are running totals, so new ones replace those waiting. With turn 3 in flight,
    // reports for turns 4 and 5 leave only turn 5 to send.
    ReportLine& line = reports_[tournamentId];
    line.waiting = Totals{winamt, turns};
    if (!line.inFlight) Send(tournamentId);
}

void TournamentController::RetryPendingReports() {
    for (auto& [id, line] : reports_)
        if (line.failed && line.waiting && !line.inFlight) Send(id);
}

bool TournamentController::ReportInFlight() const {
    for (const auto& [id, line] : reports_)
        if (line.inFlight) return true;
    return false;
}

int TournamentController::LastRank(const std::string& tournament) const {
    auto it = reports_.find(tournament);
    return it == reports_.end() ? 0 : it->second.lastRank;
}

void TournamentController::Send(const std::string& tournament) {
    ReportLine& line = reports_[tournament];
    if (!line.waiting) return;
    line.inFlight = true;
    line.failed = false;
    // Copied out before the reset, so that waiting can take newer totals while these travel.
    const Totals totals = *line.waiting;
    line.waiting.reset();
    StartCoroutine(UpdatingWinAndTurn(tournament, totals));
}

// The parameters are values because the coroutine goes on after Send has returned.
Routine TournamentController::UpdatingWinAndTurn(std::string tournament, Totals totals) {
    // The address is the one formed when the controller was made.
    auto reply = WebService(baseUrl_).SetResult(PlayerId(), tournament, totals.win, totals.turns);
    co_await reply;
    const ResultReply& r = reply.Value();
    ReportLine& line = reports_[tournament];
    // Cleared before either way out; left set, it would block every later report of this
    // tournament.
    line.inFlight = false;
    if (!r.Readable()) {
        // Not known to have arrived: these totals go out again unless newer ones are waiting.
        if (!line.waiting) line.waiting = totals;
        line.failed = true;
        co_return;
    }
    // The player may have left or changed tournament during the wait, so the screen is fetched now
    // and its id compared.
    TournamentGamePlay* screen = TournamentGamePlay::Current();
    const bool onScreen = screen && screen->tournamentId == tournament;
    if (r.rank && *r.rank != 0) {
        line.lastRank = *r.rank;
        if (onScreen) screen->showRank(*r.rank);
    }
    if (r.status == ReplyStatus::Refused && onScreen) screen->ShowErrorPopupThroughJson(r.response);
    if (r.status == ReplyStatus::Refused && !onScreen) Log::Warning("A tournament result was refused: " + r.response);
    // Totals that came in while this one was on its way go out now, as one report.
    if (line.waiting) Send(tournament);
}

void TournamentController::Inspect(nlohmann::json& out) const {
    out["UPDATEWIN"] = UPDATEWIN;
    out["tournamentId"] = tournamentId;
    out["tournamentName"] = tournamentName;
    out["tournamentBetAmt"] = tournamentBetAmt;
    out["tournamentTurns"] = tournamentTurns;
    out["tournamentTurnsPlayed"] = tournamentTurnsPlayed;
    out["tournamentWinAmt"] = tournamentWinAmt;
    out["totalTurneys"] = totalTurneys;
    out["prizePool"] = prizePool;
    out["firstPrice"] = firstPrice;
    out["secondPrice"] = secondPrice;
    out["thirdPrice"] = thirdPrice;
    out["wincount"] = wincount;
    out["reportInFlight"] = ReportInFlight();
    auto waiting = nlohmann::json::object();
    // Totals already on their way are not listed here; they show only as reportInFlight.
    for (const auto& [id, line] : reports_)
        if (line.waiting) waiting[id] = {{"win", line.waiting->win}, {"turn", line.waiting->turns}};
    out["waitingReports"] = waiting;
}
