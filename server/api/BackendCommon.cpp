/*
 * Gives the backend handlers their shared steps: reading the body, checking the session, building
 * JSON replies and registering routes. Authenticate and BodyObject return a variant holding either
 * the value or a finished refusal, which a handler sends back as it is. Refusals pass through
 * Error into JsonReply, which sets status, body and outcome together. AddBackendRoutes passes one
 * Backend by reference to the route groups, whose handlers keep its address, so it must outlive
 * the server.
 */
#include "server/api/BackendRoutes.h"

namespace keno::api {
namespace backend_detail {

using backend::Json;

http::Reply JsonReply(int status, const Json& body) {
    http::Reply r;
    r.status = status;
    r.body = body.dump();
    // The outcome follows from the status alone: 200 gives Success, 409 gives Refused and 503
    // gives Error.
    r.outcome = status < 400 ? http::Outcome::Success : status >= 500 ? http::Outcome::Error : http::Outcome::Refused;
    return r;
}

http::Reply Error(int status, const std::string& code, const std::string& message) {
    Json j;
    j["error"]["code"] = code;
    j["error"]["message"] = message;
    return JsonReply(status, j);
}

http::Reply Error(const backend::Failure& f) { return Error(f.status, f.code, f.message); }

std::variant<Json, http::Reply> BodyObject(const http::Request& req) {
    if (req.body.empty()) return Json::object();
    // The false argument turns exceptions off, so malformed text comes back as a discarded value
    // and is refused below.
    Json j = Json::parse(req.body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return Error(400, "bad_request", "the body must be a JSON object");
    return j;
}

std::string BearerToken(const http::Request& req) {
    std::string h = req.Header("authorization");
    const std::string scheme = "Bearer ";
    // A header that is just the scheme carries no token and gives "", which Authenticate answers
    // with 401.
    if (h.size() <= scheme.size() || h.compare(0, scheme.size(), scheme) != 0) return "";
    return h.substr(scheme.size());
}

std::variant<backend::Session, http::Reply> Authenticate(const http::Request& req, backend::Backend& b) {
    std::string token = BearerToken(req);
    if (token.empty()) return Error(401, "unauthenticated", "sign in first");
    auto s = b.accounts.Verify(token);
    if (!s) return Error(401, "unauthenticated", "the session is not valid; sign in or refresh");
    return *s;
}

void Exact(http::HttpServer& server, const std::string& method, const std::string& path, const std::string& name,
           std::function<http::Reply(const http::Request&)> fn) {
    server.Route(method, path, name, [fn](const http::Request& req) {
        // Route also passes on paths that continue after the registered one, with the remainder in
        // req.tail, so a non-empty tail means another path.
        if (!req.tail.empty()) return Error(404, "not_found", "no such route");
        return fn(req);
    });
}

}  // namespace backend_detail

void AddBackendRoutes(http::HttpServer& server, backend::Backend& backend, const std::string& prefix) {
    backend_detail::AddAuthRoutes(server, backend, prefix);
    backend_detail::AddDatabaseRoutes(server, backend, prefix);
    backend_detail::AddIncrementRoute(server, backend, prefix);
    backend_detail::AddServiceRoutes(server, backend, prefix);
    backend_detail::AddFairnessRoutes(server, backend, prefix);
    // Routes that do not exist, or a method a route does not take, answer in this API's error
    // format like every other refusal.
    server.Fallback(prefix, [](int status) {
        if (status == 405)
            return backend_detail::Error(405, "method_not_allowed", "this route does not take that method");
        return backend_detail::Error(404, "not_found", "no such route");
    });
}

}  // namespace keno::api
