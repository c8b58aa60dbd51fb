#pragma once
// One handler per endpoint of the game's web service; each decodes its form, checks it, calls
// the service and writes the reply keys the game reads.

#include "server/api/Common.h"

namespace keno::api {

http::Reply RegisterUser(const http::Form& form, ApiContext& ctx);
http::Reply UpdateUser(const http::Form& form, ApiContext& ctx);
http::Reply GetTournaments(const http::Form& form, ApiContext& ctx);
http::Reply UserTournamentHistory(const http::Form& form, ApiContext& ctx);
http::Reply EnterTournament(const http::Form& form, ApiContext& ctx);
http::Reply SetResult(const http::Form& form, ApiContext& ctx);
http::Reply TournamentLeaderboard(const http::Form& form, ApiContext& ctx);
http::Reply UserReward(const http::Form& form, ApiContext& ctx);
http::Reply TournamentIcon(const std::string& fileName, ApiContext& ctx);

/// Registers the nine endpoints under `basePath` (for example "/keno2").
void AddRoutes(http::HttpServer& server, ApiContext& ctx, const std::string& basePath);

}  // namespace keno::api
