#include "server/api/Endpoints.h"

namespace keno::api {

http::Reply GetTournaments(const http::Form& form, ApiContext& ctx) {
    Caller c = CheckCaller(form, ctx);
    if (auto* r = std::get_if<http::Reply>(&c)) return *r;
    auto& player = std::get<store::PlayerRow>(c);
    auto platform = http::ParseInteger(form.Get("userplateform"), 0, 1000);
    auto xplevel = http::ParseInteger(form.Get("xplevel"), 0, 1000000);
    auto vip = http::ParseInteger(form.Get("vip"), 0, 1);
    if (!platform || !xplevel || !vip) return Refuse(400, "Invalid platform, level or vip value");
    tournament::Lobby lobby = ctx.service.GetTournaments(player, static_cast<int>(*platform),
                                                         static_cast<int>(*xplevel), static_cast<int>(*vip));
    Json tournaments = Json::array();
    for (const auto& t : lobby.tournaments) tournaments.push_back(TournamentRecord(t));
    Json progress = Json::array();
    for (const auto& p : lobby.progress) {
        Json j;
        j["r_id"] = p.entry.id;
        j["tournament"] = p.entry.tournamentId;
        j["player"] = player.uid;
        j["turn"] = p.entry.turn;
        j["win"] = Number(p.entry.win);
        j["rank"] = p.rank;
        j["remaining_chance"] = p.remainingChance;
        progress.push_back(std::move(j));
    }
    Json body;
    body["tournament"] = std::move(tournaments);
    body["progress"] = std::move(progress);
    return Success(std::move(body));
}

}  // namespace keno::api
