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
    // The tournaments' records are written once per change of their row and kept with it.
    http::Reply reply;
    std::string& body = reply.body;
    body = R"({"response":"success","tournament":[)";
    for (size_t i = 0; i < lobby.tournaments.size(); ++i) {
        const tournament::LobbyTournament& t = *lobby.tournaments[i];
        std::call_once(t.textOnce, [&] { t.text = TournamentRecord(t.row).dump(); });
        if (i) body += ',';
        body += t.text;
    }
    body += R"(],"progress":)";
    body += progress.dump();
    body += '}';
    return reply;
}

}  // namespace keno::api
