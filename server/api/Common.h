#pragma once
// What every endpoint handler shares: the caller check, reply builders and the record writers
// whose keys are the game's record field names.

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>

#include "server/http/HttpServer.h"
#include "server/tournament/Pseudonym.h"
#include "server/tournament/TournamentService.h"

namespace keno::api {

using Json = nlohmann::ordered_json;

struct ApiSettings {
    std::string token;  // the fixed service token the game sends
    size_t maxNameChars = 32;
    size_t maxFcmBytes = 512;
    size_t maxUidBytes = 128;
    std::string iconsDir;
    /// Whether a backend account has this id; registration is for those ids only...
    std::function<bool(const std::string&)> hasAccount;
    /// ...unless an old deployment registers ids of its own.
    bool registerUnlinkedIds = false;
};

struct ApiContext {
    tournament::TournamentService& service;
    tournament::Pseudonyms pseudonyms;
    ApiSettings settings;
};

/// Either the calling player, or the refusal to send.
using Caller = std::variant<store::PlayerRow, http::Reply>;

/// Checks "token" and that "register_token" names a registered player.
Caller CheckCaller(const http::Form& form, ApiContext& ctx, Json extra = Json::object());

/// As CheckCaller, but the row holds only the id and uid: for endpoints that need no more.
Caller CheckCallerId(const http::Form& form, ApiContext& ctx, Json extra = Json::object());

bool ValidToken(const http::Form& form, const ApiContext& ctx);
bool ValidUid(const std::string& uid, const ApiContext& ctx);

/// {"response":"success", ...extra}.
http::Reply Success(Json body);
/// {"response": text, ...extra} with the given status.
http::Reply Refuse(int status, const std::string& text, Json extra = Json::object());
http::Reply Refuse(const tournament::Refusal& r, Json extra = Json::object());

/// A whole number as a JSON integer, anything else as a JSON number with a fraction.
Json Number(double v);

Json TournamentRecord(const store::TournamentRow& t);

}  // namespace keno::api
