#include "server/api/BackendRoutes.h"

namespace keno::api::backend_detail {

using backend::Json;

void AddIncrementRoute(http::HttpServer& server, backend::Backend& b, const std::string& prefix) {
    backend::Backend* bp = &b;

    // POST /db/<path> {"increment": n}: the number at the path grows by n on the server, in one
    // request, however many players add to it at the same moment.
    server.Route("POST", prefix + "/db/", "backend_db_increment", [bp](const http::Request& req) {
        auto s = Authenticate(req, *bp);
        if (auto* r = std::get_if<http::Reply>(&s)) return *r;
        auto keys = backend::ParsePath(req.tail);
        if (!keys) return Error(400, "bad_request", "the path is not allowed");
        auto body = BodyObject(req);
        if (auto* r = std::get_if<http::Reply>(&body)) return *r;
        const Json& j = std::get<Json>(body);
        auto it = j.find("increment");
        if (it == j.end() || !it->is_number() || j.size() != 1)
            return Error(400, "bad_request", "the body must be {\"increment\": number}");
        auto w = bp->tree.Increment(std::get<backend::Session>(s).userId, *keys, it->get<double>());
        if (w.failure) return Error(*w.failure);
        Json reply;
        reply["path"] = w.node->path;
        reply["value"] = w.node->value;
        reply["version"] = w.node->version;
        return JsonReply(200, reply);
    });
}

}  // namespace keno::api::backend_detail
