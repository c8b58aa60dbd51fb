#include "server/Log.h"
#include "server/api/Endpoints.h"

namespace keno::api {
namespace {

Json Row(const tournament::LeaderboardRow& r, const store::TournamentRow& t, const std::string& player) {
    const auto& e = r.row.entry;
    Json j;
    j["r_id"] = std::to_string(e.id);
    j["tournament"] = std::to_string(t.id);
    j["player"] = player;
    j["turn"] = e.turn;
    j["win"] = Number(e.win);
    j["last_updated"] = UtcText(e.lastUpdated);
    j["play_count"] = e.playCount;
    j["rank"] = r.rank;
    j["name"] = r.row.name;
    j["title"] = t.title;
    j["startTime"] = UtcText(t.startTime);
    j["endTime"] = UtcText(t.endTime);
    j["image"] = t.image;
    j["vip"] = r.row.vip;
    j["userplateform"] = r.row.platform;
    j["xplevel"] = r.row.xplevel;
    return j;
}

}  // namespace

http::Reply TournamentLeaderboard(const http::Form& form, ApiContext& ctx) {
    // The caller is checked as CheckCaller does, but the player's row comes with the board's
    // own read.
    if (!ValidToken(form, ctx)) return Refuse(403, "Invalid service token");
    const std::string& uid = form.Get("register_token");
    if (!ValidUid(uid, ctx)) return Refuse(403, "Please sign in to play tournaments");
    auto id = http::ParseInteger(form.Get("tournament"), 1, INT32_MAX);
    if (!id) return Refuse(400, "Invalid tournament");
    auto lb = ctx.service.Leaderboard(uid, *id);
    if (lb.refused) return Refuse(*lb.refused);
    const auto& t = lb.tournament;
    Json details;
    details["pool"] = Number(lb.pool);
    details["joinedPlayers"] = t.joined;
    details["firstPrice"] = Number(lb.prizes[0]);
    details["secondPrice"] = Number(lb.prizes[1]);
    details["thirdPrice"] = Number(lb.prizes[2]);

    // Other players appear under a per-tournament pseudonym; only the caller's own row carries
    // a real id, which is how the game finds and highlights it. The top rows as others see them
    // are written once per change of the board and shared by every reply until then.
    const tournament::BoardTop& top = *lb.top;
    std::call_once(top.textOnce, [&] {
        top.texts.reserve(top.rows.size());
        for (const auto& r : top.rows)
            top.texts.push_back(Row(r, top.tournament, ctx.pseudonyms.For(top.tournament.id, r.row.uid)).dump());
    });
    http::Reply reply;
    std::string& body = reply.body;
    body = R"({"response":"success","tournament_details":[)";
    body += details.dump();
    body += R"(],"leaderboard":[)";
    for (size_t i = 0; i < top.rows.size(); ++i) {
        if (i) body += ',';
        if (static_cast<int>(i) == lb.ownIndex) {
            tournament::LeaderboardRow own = top.rows[i];
            own.own = true;
            body += Row(own, top.tournament, uid).dump();
        } else {
            body += top.texts[i];
        }
    }
    if (lb.own) {
        if (!top.rows.empty()) body += ',';
        body += Row(*lb.own, t, uid).dump();
    }
    body += "]}";
    return reply;
}

}  // namespace keno::api
