/*
 * Serves a tree of JSON values to signed-in players: read a node, write one, or listen to one as
 * an event stream. Each handler first checks the session, then turns the rest of the URL into
 * keys, and stops at the first refusal. Reads and listens ask MayRead before touching the node,
 * while a write hands the user id to the tree and relays its failure. Versions tie the calls
 * together: a client can send the version it has read as If-Match with its next write.
 */
#include <charconv>

#include "server/api/BackendRoutes.h"

namespace keno::api::backend_detail {

using backend::Json;

namespace {

Json NodeJson(const backend::Node& n) {
    Json j;
    j["path"] = n.path;
    j["value"] = n.value;
    j["version"] = n.version;
    return j;
}

}  // namespace

void AddDatabaseRoutes(http::HttpServer& server, backend::Backend& b, const std::string& prefix) {
    // The handlers run long after this function has returned, so they capture a pointer to the
    // Backend rather than anything local.
    backend::Backend* bp = &b;

    server.Route("GET", prefix + "/db/", "backend_db_get", [bp](const http::Request& req) {
        auto s = Authenticate(req, *bp);
        if (auto* r = std::get_if<http::Reply>(&s)) return *r;
        auto keys = backend::ParsePath(req.tail);
        if (!keys) return Error(400, "bad_request", "the path is not allowed");
        // The permission check comes before Read, so a refused player gets a 403 whatever the path
        // holds.
        if (!bp->tree.MayRead(*keys, std::get<backend::Session>(s).userId))
            return Error(403, "forbidden", "this path is not readable by the player");
        return JsonReply(200, NodeJson(bp->tree.Read(backend::JoinPath(*keys, keys->size()))));
    });

    server.Route("PUT", prefix + "/db/", "backend_db_put", [bp](const http::Request& req) {
        auto s = Authenticate(req, *bp);
        if (auto* r = std::get_if<http::Reply>(&s)) return *r;
        auto keys = backend::ParsePath(req.tail);
        if (!keys) return Error(400, "bad_request", "the path is not allowed");
        // The body is parsed here and not with BodyObject, because a node may be set to any JSON
        // value, such as 5, "x" or null, and an empty body is an error instead of {}.
        Json value = Json::parse(req.body, nullptr, false);
        if (req.body.empty() || value.is_discarded()) return Error(400, "bad_request", "the body must be JSON");
        std::optional<int64_t> ifVersion;
        std::string match = req.Header("if-match");
        if (!match.empty()) {
            // Accept the bare number and its quoted (entity-tag) form.
            if (match.size() >= 2 && match.front() == '"' && match.back() == '"')
                match = match.substr(1, match.size() - 2);
            int64_t v = -1;
            // from_chars stops at the first character it cannot use, so the end pointer is
            // compared too. 7 and "7" both give version 7, while 7a, -1 and W/"7" are answered
            // with 400.
            auto res = std::from_chars(match.data(), match.data() + match.size(), v);
            if (res.ec != std::errc{} || res.ptr != match.data() + match.size() || v < 0)
                return Error(400, "bad_request", "If-Match must be a version number");
            ifVersion = v;
        }
        auto w = bp->tree.Write(std::get<backend::Session>(s).userId, *keys, value, ifVersion);
        if (w.failure) {
            http::Reply r = Error(*w.failure);
            if (w.current) {
                // When the tree returns the current node with the failure, its value and version
                // are added beside "error", so the client can merge and retry without another GET.
                // The text parsed here was just written by Error.
                Json j = Json::parse(r.body);
                j["value"] = w.current->value;
                j["version"] = w.current->version;
                r.body = j.dump();
            }
            return r;
        }
        return JsonReply(200, NodeJson(*w.node));
    });

    server.Route("GET", prefix + "/listen/", "backend_listen", [bp](const http::Request& req) {
        auto s = Authenticate(req, *bp);
        if (auto* r = std::get_if<http::Reply>(&s)) return *r;
        auto keys = backend::ParsePath(req.tail);
        if (!keys) return Error(400, "bad_request", "the path is not allowed");
        if (!bp->tree.MayRead(*keys, std::get<backend::Session>(s).userId))
            return Error(403, "forbidden", "this path is not readable by the player");
        std::string path = backend::JoinPath(*keys, keys->size());
        const auto& session = std::get<backend::Session>(s);
        // The slot is reserved before the stream reply is built, while a refusal can still go out
        // as an ordinary JSON error with its own status.
        auto slot = bp->tree.Hub().Reserve(session.userId, req.remoteAddress);
        if (auto* f = std::get_if<backend::Failure>(&slot)) return Error(*f);
        http::Reply r;
        r.contentType = "text/event-stream";
        // Path, session and slot are captured by value because this runs after the handler has
        // returned and its locals are gone.
        r.stream = [bp, path, session,
                    slot = std::get<backend::ListenerHub::Slot>(slot)](std::shared_ptr<http::Stream> stream) {
            // The stream ends at once when the session is signed out or refreshed away, and
            // when it expires.
            bp->tree.Hub().Attach(stream, path, session, slot);
        };
        return r;
    });
}

}  // namespace keno::api::backend_detail
