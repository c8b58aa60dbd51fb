#include "server/Log.h"
#include "server/api/Endpoints.h"

namespace keno::api {

http::Reply TournamentLeaderboard(const http::Form& form, ApiContext& ctx) {
    Caller c = CheckCaller(form, ctx);
    if (auto* r = std::get_if<http::Reply>(&c)) return *r;
    auto& player = std::get<store::PlayerRow>(c);
    auto id = http::ParseInteger(form.Get("tournament"), 1, INT32_MAX);
    if (!id) return Refuse(400, "Invalid tournament");
    auto lb = ctx.service.Leaderboard(player, *id);
    if (lb.refused) return Refuse(*lb.refused);
    const auto& t = lb.tournament;
    Json details;
    details["pool"] = Number(lb.pool);
    details["joinedPlayers"] = t.joined;
    details["firstPrice"] = Number(lb.prizes[0]);
    details["secondPrice"] = Number(lb.prizes[1]);
    details["thirdPrice"] = Number(lb.prizes[2]);
    Json rows = Json::array();
    std::string start = UtcText(t.startTime), end = UtcText(t.endTime);
    for (const auto& r : lb.rows) {
        const auto& e = r.row.entry;
        Json j;
        j["r_id"] = std::to_string(e.id);
        j["tournament"] = std::to_string(t.id);
        // Other players appear under a per-tournament pseudonym; only the caller's own row
        // carries a real id, which is how the game finds and highlights it.
        j["player"] = r.own ? player.uid : ctx.pseudonyms.For(t.id, r.row.uid);
        j["turn"] = e.turn;
        j["win"] = Number(e.win);
        j["last_updated"] = UtcText(e.lastUpdated);
        j["play_count"] = e.playCount;
        j["rank"] = r.rank;
        j["name"] = r.row.name;
        j["title"] = t.title;
        j["startTime"] = start;
        j["endTime"] = end;
        j["image"] = t.image;
        j["vip"] = r.row.vip;
        j["userplateform"] = r.row.platform;
        j["xplevel"] = r.row.xplevel;
        rows.push_back(std::move(j));
    }
    Json body;
    body["tournament_details"] = Json::array({details});
    body["leaderboard"] = std::move(rows);  // assigned, not listed: a braced list would copy
    return Success(std::move(body));
}

}  // namespace keno::api
