// The fair-draw routes under the backend prefix (docs/backend-api.md, "Fair draws"). Every one
// needs a session; a player reaches only their own seeds and draws.
#include <charconv>

#include "server/api/BackendRoutes.h"
#include "server/backend/Fairness.h"

namespace keno::api::backend_detail {

using backend::Json;

namespace {

// The server seed is left out on purpose of this shape: a player sees the commitment here, and the
// seed itself through the "revealed" part of the new-seed reply or the list of a seed's draws.
Json SeedJson(const backend::fair::SeedState& s) {
    return Json{{"seedId", s.seedId}, {"commitment", s.commitment}, {"nextNonce", s.nextNonce}};
}

Json DrawJson(const backend::fair::IssuedDraw& d) {
    Json j{{"seedId", d.seedId}, {"nonce", d.nonce}, {"clientSeed", d.clientSeed}, {"numbers", d.numbers}};
    // Tournament id 0 marks a draw outside tournaments. A tournament draw carries spots and win
    // even when they are empty or zero; another draw shows spots when it has some, and no win.
    if (d.tournament != 0) {
        j["tournament"] = d.tournament;
        j["turn"] = d.turn;
        j["spots"] = d.spots;
        j["win"] = d.win;
    } else if (!d.spots.empty()) {
        j["spots"] = d.spots;
    }
    return j;
}

/// A whole JSON number in [lo, hi], or nothing.
std::optional<int64_t> WholeNumber(const Json& j, int64_t lo, int64_t hi) {
    // The test is on the JSON type, so 5 passes, while 5.0 and "5" are refused.
    if (!j.is_number_integer()) return std::nullopt;
    // An unsigned number above INT64_MAX turns negative here: 18446744073709551615 becomes -1. The
    // callers' lower bounds of 0 and 1 then refuse it, which a negative lo might not.
    const int64_t v = j.get<int64_t>();
    if (v < lo || v > hi) return std::nullopt;
    return v;
}

}  // namespace

void AddFairnessRoutes(http::HttpServer& server, backend::Backend& b, const std::string& prefix) {
    backend::Backend* bp = &b;

    Exact(server, "GET", prefix + "/fair/commitment", "backend_fair_commitment", [bp](const http::Request& req) {
        auto s = Authenticate(req, *bp);
        if (auto* r = std::get_if<http::Reply>(&s)) return *r;
        // This reference points into the variant s, which has to stay alive and unchanged while
        // user is in use.
        const auto& user = std::get<backend::Session>(s).userId;
        return JsonReply(200, SeedJson(backend::fair::Current(bp->store, user, bp->Now())));
    });

    Exact(server, "POST", prefix + "/fair/draws", "backend_fair_draw", [bp](const http::Request& req) {
        auto s = Authenticate(req, *bp);
        if (auto* r = std::get_if<http::Reply>(&s)) return *r;
        auto body = BodyObject(req);
        if (auto* r = std::get_if<http::Reply>(&body)) return *r;
        const Json& j = std::get<Json>(body);
        backend::fair::DrawRequest dr;
        auto cs = j.find("clientSeed");
        if (cs == j.end() || !cs->is_string())
            return Error(400, "bad_request", "clientSeed must be 1-64 printable characters without spaces");
        dr.clientSeed = cs->get<std::string>();
        // j is const, and operator[] on a const object must not be given a missing key, so
        // contains is asked first. A missing nonce and one out of range end in the same refusal.
        // The upper bound leaves room to count on from the nonce without overflow.
        auto nonce = j.contains("nonce") ? WholeNumber(j["nonce"], 0, INT64_MAX / 2) : std::nullopt;
        if (!nonce) return Error(400, "bad_request", "nonce must be a whole number from 0");
        dr.nonce = *nonce;
        // Tournament and turn go together: {"tournament": 7} without a turn is refused, while a
        // turn without a tournament is ignored and dr keeps its defaults. The bound of 1000000
        // makes the cast to int lossless.
        if (j.contains("tournament")) {
            auto t = WholeNumber(j["tournament"], 1, INT32_MAX);
            auto turn = j.contains("turn") ? WholeNumber(j["turn"], 1, 1000000) : std::nullopt;
            if (!t || !turn) return Error(400, "bad_request", "a tournament draw needs its tournament id and turn");
            dr.tournament = *t;
            dr.turn = static_cast<int>(*turn);
        }
        // Spots are optional and an empty list is accepted. One bad entry refuses the whole
        // request before Draw is called, so no draw is issued for it.
        if (j.contains("spots")) {
            const Json& sp = j["spots"];
            if (!sp.is_array() || sp.size() > 10) return Error(400, "bad_request", "spots must be a list of numbers");
            for (const Json& n : sp) {
                auto v = WholeNumber(n, 1, 80);
                if (!v) return Error(400, "bad_request", "spots must be numbers of 1..80");
                dr.spots.push_back(static_cast<int>(*v));
            }
        }
        const auto& user = std::get<backend::Session>(s).userId;
        auto result = backend::fair::Draw(bp->store, user, dr, bp->Now());
        if (result.failure) {
            // Built by hand instead of with Error, because nextNonce has to stand beside "error":
            // a client whose nonce was wrong learns from it which one to send next.
            Json e;
            e["error"]["code"] = result.failure->code;
            e["error"]["message"] = result.failure->message;
            e["nextNonce"] = result.nextNonce;
            return JsonReply(result.failure->status, e);
        }
        // draw may be read only after failure has been ruled out. The reply then holds the nonce
        // just used and, as nextNonce, the one for the following draw.
        Json out = DrawJson(*result.draw);
        out["nextNonce"] = result.nextNonce;
        return JsonReply(200, out);
    });

    Exact(server, "POST", prefix + "/fair/seed", "backend_fair_new_seed", [bp](const http::Request& req) {
        auto s = Authenticate(req, *bp);
        if (auto* r = std::get_if<http::Reply>(&s)) return *r;
        const auto& user = std::get<backend::Session>(s).userId;
        // One call gives both the seed being revealed and its successor in rv.next. The client can
        // thus check the old server seed against its commitment and already holds the commitment
        // for its coming draws.
        auto rv = backend::fair::NewSeed(bp->store, user, bp->Now());
        Json j;
        j["revealed"] = Json{
            {"seedId", rv.seedId}, {"serverSeed", rv.serverSeed}, {"commitment", rv.commitment}, {"draws", rv.draws}};
        j["current"] = SeedJson(rv.next);
        return JsonReply(200, j);
    });

    // GET <prefix>/fair/seeds/<id>: a seed of the player and every draw issued from it.
    server.Route("GET", prefix + "/fair/seeds/", "backend_fair_seed_draws", [bp](const http::Request& req) {
        auto s = Authenticate(req, *bp);
        if (auto* r = std::get_if<http::Reply>(&s)) return *r;
        int64_t id = 0;
        const std::string& t = req.tail;
        auto res = std::from_chars(t.data(), t.data() + t.size(), id);
        // The whole tail has to be a positive number: "12" gives 12, while "", "0", "12a" and
        // "12/x" get the same 404 as an unknown seed.
        if (t.empty() || res.ec != std::errc{} || res.ptr != t.data() + t.size() || id < 1)
            return Error(404, "not_found", "no such seed");
        const auto& user = std::get<backend::Session>(s).userId;
        auto sd = backend::fair::Draws(bp->store, user, id);
        // Another player's seed answers exactly as a missing one: its existence is not told.
        if (!sd) return Error(404, "not_found", "no such seed");
        Json draws = Json::array();
        for (const auto& d : sd->draws) draws.push_back(DrawJson(d));
        Json j{{"seedId", sd->seedId}, {"commitment", sd->commitment}};
        // The key is present in either case, with null standing for a server seed that Draws did
        // not give.
        j["serverSeed"] = sd->serverSeed ? Json(*sd->serverSeed) : Json(nullptr);
        j["draws"] = draws;
        return JsonReply(200, j);
    });
}

}  // namespace keno::api::backend_detail
