/*
 * Answers with the caller's tournament history, one JSON object per entry, combining the player's
 * own result with the tournament's data. CheckCallerId gives either a finished refusal, which is
 * returned unchanged, or the player's row, which selects the history.
 */
#include "server/Log.h"
#include "server/api/Endpoints.h"
#include "server/tournament/Rules.h"

namespace keno::api {

http::Reply UserTournamentHistory(const http::Form& form, ApiContext& ctx) {
    Caller c = CheckCallerId(form, ctx);
    if (auto* r = std::get_if<http::Reply>(&c)) return *r;
    auto& player = std::get<store::PlayerRow>(c);
    // Created as an array explicitly, so a player without history gets [] and not null.
    Json rows = Json::array();
    for (const auto& h : ctx.service.History(player)) {
        const auto& t = h.tournament;
        const auto& e = h.entry;
        // The prizes and the pool are worked out from the tournament row for each entry, while
        // winPrice below is the prize held in the player's own entry.
        auto prizes = tournament::Prizes(t);
        Json j;
        j["r_id"] = e.id;
        j["tournament"] = std::to_string(t.id);
        j["player"] = player.uid;
        j["turn"] = e.turn;
        j["win"] = Number(e.win);
        j["last_updated"] = UtcText(e.lastUpdated);
        j["play_count"] = e.playCount;
        j["rank"] = e.finalRank;
        j["title"] = t.title;
        j["startTime"] = UtcText(t.startTime);
        j["endTime"] = UtcText(t.endTime);
        j["image"] = t.image;
        j["noOfTurns"] = t.turns;
        j["pool"] = Number(tournament::Pool(t));
        j["firstPrice"] = Number(prizes[0]);
        j["secondPrice"] = Number(prizes[1]);
        j["thirdPrice"] = Number(prizes[2]);
        j["winPrice"] = Number(e.prize);
        j["win_count"] = t.winCount;
        j["joinedPlayers"] = t.joined;
        rows.push_back(std::move(j));
    }
    Json body;
    body["tournament_history"] = std::move(rows);
    return Success(std::move(body));
}

}  // namespace keno::api
