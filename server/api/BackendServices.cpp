/*
 * Serves configuration values, push-token registration and leaderboards over the backend's store.
 * Configuration is open to anyone, while the other routes call Authenticate first and act for the
 * user id of the session, never for an id in the body. Input is checked fully before the store is
 * touched, so a refused request changes nothing there. Leaderboard replies pass scores through
 * Score, which gives a reported best and a listed row the same number format.
 */
#include <charconv>
#include <cmath>

#include "server/api/BackendRoutes.h"
#include "server/tournament/Names.h"

namespace keno::api::backend_detail {

using backend::Json;

namespace {

/// Whole scores as JSON integers, others with their fraction.
Json Score(double v) {
    // 12.0 is written as 12, while 12.5 stays as it is. The limit lies just below 2^53, up to
    // which a double holds whole numbers exactly, and keeps the cast within int64_t; NaN and
    // infinity fail the test.
    if (v == std::floor(v) && std::abs(v) < 9e15) return Json(static_cast<int64_t>(v));
    return Json(v);
}

Json RowJson(const backend::ScoreRow& r, const std::string& self) {
    Json j;
    j["rank"] = r.rank;
    j["displayName"] = r.displayName;
    j["score"] = Score(r.score);
    // Rows tell the caller which one is theirs without giving out the user ids of other players.
    j["self"] = r.userId == self;
    return j;
}

}  // namespace

void AddServiceRoutes(http::HttpServer& server, backend::Backend& b, const std::string& prefix) {
    backend::Backend* bp = &b;

    Exact(server, "GET", prefix + "/config", "backend_config", [bp](const http::Request&) {
        Json values = Json::object();
        for (auto& [k, v] : backend::ListConfig(bp->store)) values[k] = backend::TypedConfigValue(v);
        return JsonReply(200, Json{{"values", values}});
    });

    // Both push-token routes share this body and differ in add alone. The wrappers below copy the
    // lambda, because this local is gone by the time requests arrive.
    auto pushToken = [bp](const http::Request& req, bool add) {
        auto s = Authenticate(req, *bp);
        if (auto* r = std::get_if<http::Reply>(&s)) return *r;
        auto body = BodyObject(req);
        if (auto* r = std::get_if<http::Reply>(&body)) return *r;
        const Json& j = std::get<Json>(body);
        auto it = j.find("token");
        // The order matters: get<std::string>() throws on a value that is not a string, so the
        // type is tested before the token is validated.
        if (it == j.end() || !it->is_string() || !backend::ValidPushToken(it->get<std::string>()))
            return Error(400, "bad_request", "token must be 1-512 characters of printable ASCII");
        const std::string& user = std::get<backend::Session>(s).userId;
        if (add)
            backend::RegisterPushToken(bp->store, user, it->get<std::string>(), bp->Now());
        else
            backend::RemovePushToken(bp->store, user, it->get<std::string>());
        // "registered" repeats the action asked for: true after POST and false after DELETE, even
        // if the token was not stored before.
        return JsonReply(200, Json{{"registered", add}});
    };
    Exact(server, "POST", prefix + "/push/token", "backend_push_register",
          [pushToken](const http::Request& req) { return pushToken(req, true); });
    Exact(server, "DELETE", prefix + "/push/token", "backend_push_remove",
          [pushToken](const http::Request& req) { return pushToken(req, false); });

    server.Route("POST", prefix + "/leaderboards/", "backend_leaderboard_report", [bp](const http::Request& req) {
        auto s = Authenticate(req, *bp);
        if (auto* r = std::get_if<http::Reply>(&s)) return *r;
        const std::string suffix = "/scores";
        // The board name sits between the prefix and "/scores": "weekly/scores" gives "weekly",
        // and "/scores" alone is a 404. The size test comes first because the subtraction after it
        // would wrap around on a shorter tail.
        if (req.tail.size() <= suffix.size() ||
            req.tail.compare(req.tail.size() - suffix.size(), suffix.size(), suffix) != 0)
            return Error(404, "not_found", "no such route");
        std::string board = req.tail.substr(0, req.tail.size() - suffix.size());
        if (!backend::ValidName(board)) return Error(400, "bad_request", "the leaderboard name is not allowed");
        auto body = BodyObject(req);
        if (auto* r = std::get_if<http::Reply>(&body)) return *r;
        const Json& j = std::get<Json>(body);
        auto it = j.find("score");
        if (it == j.end() || !it->is_number() || !std::isfinite(it->get<double>()))
            return Error(400, "bad_request", "score must be a finite number");
        auto& session = std::get<backend::Session>(s);
        // The session's name is the default, and a displayName in the body replaces it for this
        // report.
        std::string name = session.displayName;
        if (j.contains("displayName")) {
            auto& d = j["displayName"];
            // Length is judged on the name as sent, before CleanName, so 33 code points are
            // refused and not silently cut to 32.
            if (!d.is_string() || tournament::CodePoints(d.get<std::string>()) > 32)
                return Error(400, "bad_request", "displayName must be a string of at most 32 characters");
            name = tournament::CleanName(d.get<std::string>(), 32);
        }
        auto r = backend::ReportScore(bp->store, board, session.userId, it->get<double>(), name);
        return JsonReply(200, Json{{"best", Score(r.best)}, {"improved", r.improved}, {"rank", r.rank}});
    });

    server.Route("GET", prefix + "/leaderboards/", "backend_leaderboard", [bp](const http::Request& req) {
        auto s = Authenticate(req, *bp);
        if (auto* r = std::get_if<http::Reply>(&s)) return *r;
        const std::string& board = req.tail;
        if (!backend::ValidName(board)) return Error(400, "bad_request", "the leaderboard name is not allowed");
        int limit = 25;
        auto q = req.query.find("limit");
        if (q != req.query.end()) {
            const std::string& t = q->second;
            // The whole text must be a number: "10" is taken, while "", "10x", "0" and "101" are
            // refused. Without the parameter the limit stays 25.
            auto res = std::from_chars(t.data(), t.data() + t.size(), limit);
            if (res.ec != std::errc{} || res.ptr != t.data() + t.size() || limit < 1 || limit > 100)
                return Error(400, "bad_request", "limit must be a whole number from 1 to 100");
        }
        const std::string& self = std::get<backend::Session>(s).userId;
        Json entries = Json::array();
        for (auto& row : backend::TopScores(bp->store, board, limit)) entries.push_back(RowJson(row, self));
        // The player's own row is looked up apart from the list, so someone ranked below the limit
        // still sees it; null means they have no score on this board.
        auto own = backend::OwnScore(bp->store, board, self);
        Json j;
        j["name"] = board;
        j["entries"] = entries;
        j["own"] = own ? RowJson(*own, self) : Json(nullptr);
        return JsonReply(200, j);
    });
}

}  // namespace keno::api::backend_detail
