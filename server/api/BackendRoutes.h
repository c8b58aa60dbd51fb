#pragma once
// The HTTP routes of the hosted services (docs/backend-api.md), under `<base-path>/backend`.

#include <optional>
#include <string>
#include <variant>

#include "server/backend/Backend.h"
#include "server/http/HttpServer.h"

namespace keno::api {

/// Registers every backend route under `prefix` (for example "/keno2/backend").
void AddBackendRoutes(http::HttpServer& server, backend::Backend& backend, const std::string& prefix);

namespace backend_detail {

http::Reply JsonReply(int status, const backend::Json& body);
http::Reply Error(int status, const std::string& code, const std::string& message);
http::Reply Error(const backend::Failure& f);
/// The request body as a JSON object, or the refusal.
std::variant<backend::Json, http::Reply> BodyObject(const http::Request& req);
/// The session of the bearer token, or the 401 to send.
std::variant<backend::Session, http::Reply> Authenticate(const http::Request& req, backend::Backend& b);
std::string BearerToken(const http::Request& req);
/// Registers a route whose path must match exactly.
void Exact(http::HttpServer& server, const std::string& method, const std::string& path, const std::string& name,
           std::function<http::Reply(const http::Request&)> fn);

void AddAuthRoutes(http::HttpServer& server, backend::Backend& b, const std::string& prefix);
void AddDatabaseRoutes(http::HttpServer& server, backend::Backend& b, const std::string& prefix);
void AddIncrementRoute(http::HttpServer& server, backend::Backend& b, const std::string& prefix);
void AddServiceRoutes(http::HttpServer& server, backend::Backend& b, const std::string& prefix);
void AddFairnessRoutes(http::HttpServer& server, backend::Backend& b, const std::string& prefix);

}  // namespace backend_detail
}  // namespace keno::api
