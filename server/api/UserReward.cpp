#include "server/Log.h"
#include "server/api/Endpoints.h"

namespace keno::api {

http::Reply UserReward(const http::Form& form, ApiContext& ctx) {
    Caller c = CheckCallerId(form, ctx);
    if (auto* r = std::get_if<http::Reply>(&c)) return *r;
    auto& player = std::get<store::PlayerRow>(c);
    // Taking the rewards marks them delivered in the same transaction: a second request, even a
    // simultaneous one, finds none of them again.
    Json rows = Json::array();
    for (const auto& item : ctx.service.TakeRewards(player)) {
        const auto& e = item.entry;
        const auto& t = item.tournament;
        Json j;
        j["r_id"] = std::to_string(e.id);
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
        j["reward"] = Number(e.prize);
        rows.push_back(std::move(j));
    }
    Json body;
    body["unclaimed_rewards"] = std::move(rows);
    return Success(std::move(body));
}

}  // namespace keno::api
