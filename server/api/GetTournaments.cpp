/*
 * Answers the lobby request with the list of tournaments and the caller's progress in them. One
 * service call finds both the player and the lobby, so the token and uid are checked here first
 * and an empty result means an unknown player. Progress is built anew for the request, while
 * tournament records are joined from cached text.
 */
#include "server/api/Endpoints.h"

namespace keno::api {

http::Reply GetTournaments(const http::Form& form, ApiContext& ctx) {
    // The caller is checked as CheckCaller does, but the player's row comes with the lobby's
    // own read.
    if (!ValidToken(form, ctx)) return Refuse(403, "Invalid service token");
    const std::string& uid = form.Get("register_token");
    if (!ValidUid(uid, ctx)) return Refuse(403, "Please sign in to play tournaments");
    auto platform = http::ParseInteger(form.Get("userplateform"), 0, 1000);
    auto xplevel = http::ParseInteger(form.Get("xplevel"), 0, 1000000);
    auto vip = http::ParseInteger(form.Get("vip"), 0, 1);
    if (!platform || !xplevel || !vip) return Refuse(400, "Invalid platform, level or vip value");
    auto found = ctx.service.GetTournaments(uid, static_cast<int>(*platform), static_cast<int>(*xplevel),
                                            static_cast<int>(*vip));
    if (!found) return Refuse(403, "Unknown player, please sign in again");
    const tournament::Lobby& lobby = *found;
    Json progress = Json::array();
    for (const auto& p : lobby.progress) {
        Json j;
        j["r_id"] = p.entry.id;
        j["tournament"] = p.entry.tournamentId;
        j["player"] = uid;
        j["turn"] = p.entry.turn;
        j["win"] = Number(p.entry.win);
        j["rank"] = p.rank;
        j["remaining_chance"] = p.remainingChance;
        progress.push_back(std::move(j));
    }
    // The tournaments' records are written once per change of their row and kept with it.
    http::Reply reply;
    // The body is put together as text so that the cached records can be appended without being
    // parsed or dumped again.
    std::string& body = reply.body;
    body = R"({"response":"success","tournament":[)";
    for (size_t i = 0; i < lobby.tournaments.size(); ++i) {
        const tournament::LobbyTournament& t = *lobby.tournaments[i];
        // Requests may share a lobby tournament. call_once lets one of them write the text while
        // others wait, so t.text is complete when it is read below.
        std::call_once(t.textOnce, [&] { t.text = TournamentRecord(t.row).dump(); });
        // The comma goes before each record except the first, so an empty lobby still gives a
        // valid [].
        if (i) body += ',';
        body += t.text;
    }
    body += R"(],"progress":)";
    body += progress.dump();
    body += '}';
    return reply;
}

}  // namespace keno::api
