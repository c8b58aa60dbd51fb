/*
 * Checks who is calling the game's endpoints and writes replies in the form the game reads, with
 * the result under "response". The caller checks go from cheap to costly: service token, form of
 * the uid, then the player lookup, and the first failure becomes a Refuse reply inside the Caller
 * variant. Json is an ordered type here, so keys come out in the order they are set.
 */
#include "server/api/Common.h"

#include <cmath>

#include "server/Log.h"
#include "server/tournament/Rules.h"

namespace keno::api {

bool ValidToken(const http::Form& form, const ApiContext& ctx) {
    return tournament::SecretEquals(form.Get("token"), ctx.settings.token);
}

bool ValidUid(const std::string& uid, const ApiContext& ctx) {
    // The limit counts bytes. Since the loop admits ASCII characters alone, "a-1:x" passes, while
    // a space or an accented letter fails.
    if (uid.empty() || uid.size() > ctx.settings.maxUidBytes) return false;
    for (char c : uid) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                  c == '.' || c == ':';
        if (!ok) return false;
    }
    return true;
}

Caller CheckCaller(const http::Form& form, ApiContext& ctx, Json extra) {
    if (!ValidToken(form, ctx)) return Refuse(403, "Invalid service token", extra);
    const std::string& uid = form.Get("register_token");
    if (!ValidUid(uid, ctx)) return Refuse(403, "Please sign in to play tournaments", extra);
    auto p = ctx.service.FindPlayer(uid);
    if (!p) return Refuse(403, "Unknown player, please sign in again", extra);
    return *p;
}

Caller CheckCallerId(const http::Form& form, ApiContext& ctx, Json extra) {
    if (!ValidToken(form, ctx)) return Refuse(403, "Invalid service token", extra);
    const std::string& uid = form.Get("register_token");
    if (!ValidUid(uid, ctx)) return Refuse(403, "Please sign in to play tournaments", extra);
    auto id = ctx.service.PlayerId(uid);
    if (!id) return Refuse(403, "Unknown player, please sign in again", extra);
    // The fields not set here keep their defaults and say nothing about the player; a handler that
    // reads more than id and uid needs CheckCaller.
    store::PlayerRow p;
    p.id = *id;
    p.uid = uid;
    return p;
}

http::Reply Success(Json body) {
    Json j;
    j["response"] = "success";
    // A "response" key in body would overwrite the "success" set above, so callers must not use
    // that name.
    for (auto& [k, v] : body.items()) j[k] = std::move(v);  // moved: replies can hold long arrays
    http::Reply r;
    r.body = j.dump();
    return r;
}

http::Reply Refuse(int status, const std::string& text, Json extra) {
    Json j;
    j["response"] = text;
    for (auto& [k, v] : extra.items()) j[k] = v;
    http::Reply r;
    r.status = status;
    r.body = j.dump();
    r.outcome = http::Outcome::Refused;
    return r;
}

http::Reply Refuse(const tournament::Refusal& r, Json extra) { return Refuse(r.status, r.text, std::move(extra)); }

Json Number(double v) {
    // The bound is 2^53, below which whole doubles are exact and the cast cannot overflow: 1500.0
    // becomes 1500 and 12.5 stays a fraction.
    if (std::isfinite(v) && std::floor(v) == v && std::fabs(v) < 9007199254740992.0)
        return Json(static_cast<int64_t>(v));
    return Json(v);
}

Json TournamentRecord(const store::TournamentRow& t) {
    auto prizes = tournament::Prizes(t);
    Json j;
    j["r_id"] = t.id;
    j["title"] = t.title;
    j["startTime"] = UtcText(t.startTime);
    j["endTime"] = UtcText(t.endTime);
    j["buyIn"] = t.buyIn;
    j["maxplayers"] = t.maxPlayers;
    j["joinedPlayers"] = t.joined;
    j["noOfTurns"] = t.turns;
    j["winType"] = 1;  // prizes are shares of the pool
    j["winAmt"] = Number(t.basePool);
    j["firstWinPer"] = Number(t.firstPer);
    j["secondWinPer"] = Number(t.secondPer);
    j["thirdWinPer"] = Number(t.thirdPer);
    j["image"] = t.image;
    j["replay_count"] = t.replayCount;
    // The pool is computed from the row, whereas winAmt above is the stored base pool, so the two
    // can differ.
    j["pool"] = Number(tournament::Pool(t));
    j["firstPrice"] = Number(prizes[0]);
    j["secondPrice"] = Number(prizes[1]);
    j["thirdPrice"] = Number(prizes[2]);
    j["win_count"] = t.winCount;
    return j;
}

}  // namespace keno::api
