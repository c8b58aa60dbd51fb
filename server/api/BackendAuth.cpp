/*
 * Registers the sign-in routes under the given prefix and translates between JSON requests and the
 * accounts object. Handlers that take a body follow one path: BodyObject yields either the parsed
 * object or a finished error reply, Field extracts the strings, accounts does the work, and an
 * empty result becomes a 401. The anonymous, social and refresh routes answer through SessionJson,
 * so a client can treat their replies alike. Sign-out and the session query work from the
 * request's credentials instead of a body.
 */
#include "server/api/BackendRoutes.h"
#include "server/tournament/Names.h"

namespace keno::api::backend_detail {

using backend::Json;

namespace {

Json SessionJson(const backend::SignIn& s, const backend::Backend& b) {
    Json j;
    j["userId"] = s.session.userId;
    j["displayName"] = s.session.displayName;
    j["provider"] = s.session.provider;
    j["idToken"] = s.idToken;
    j["expiresIn"] = b.settings.sessionSeconds;
    j["refreshToken"] = s.refreshToken;
    j["created"] = s.created;
    // Sent only when the sign-in carries one, so a client must not take a missing field for an
    // empty secret.
    if (!s.deviceSecret.empty()) j["deviceSecret"] = s.deviceSecret;
    return j;
}

/// A string field of the body, or nothing when absent or not a string.
std::optional<std::string> Field(const Json& body, const char* name) {
    auto it = body.find(name);
    if (it == body.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

void AddAuthRoutes(http::HttpServer& server, backend::Backend& b, const std::string& prefix) {
    // The handlers keep this pointer and run long after this function returns, so the backend must
    // outlive the server's request handling.
    backend::Backend* bp = &b;
    Exact(server, "POST", prefix + "/auth/anonymous", "backend_auth_anonymous", [bp](const http::Request& req) {
        auto body = BodyObject(req);
        // A Reply in the variant is an error that is already complete and goes back unchanged.
        if (auto* r = std::get_if<http::Reply>(&body)) return *r;
        const Json& j = std::get<Json>(body);
        std::optional<std::string> secret;
        // Field gives nothing both for a missing value and for one of the wrong type. Checking for
        // presence first keeps these apart: a missing secret is allowed, while a number in its
        // place is a 400.
        if (j.contains("deviceSecret")) {
            secret = Field(j, "deviceSecret");
            if (!secret) return Error(400, "bad_request", "deviceSecret must be a string");
        }
        auto s = bp->accounts.Anonymous(secret);
        if (!s) return Error(401, "unauthenticated", "unknown device secret");
        return JsonReply(200, SessionJson(*s, *bp));
    });

    Exact(server, "POST", prefix + "/auth/social/token", "backend_auth_social_token", [bp](const http::Request& req) {
        // Tested before the body is read, so with the provider switched off every request gets the
        // same 403, well formed or not.
        if (!bp->settings.socialStandIn) return Error(403, "forbidden", "the stand-in social provider is switched off");
        auto body = BodyObject(req);
        if (auto* r = std::get_if<http::Reply>(&body)) return *r;
        const Json& j = std::get<Json>(body);
        auto account = Field(j, "account");
        if (!account || !backend::ValidName(*account))
            return Error(400, "bad_request", "account must be 1-64 characters of A-Z a-z 0-9 . _ -");
        // The account name serves as the display name unless the body gives another.
        std::string name = *account;
        if (j.contains("displayName")) {
            auto raw = Field(j, "displayName");
            // Counts code points, not bytes, so 32 accented letters are accepted although they
            // take more than 32 bytes in UTF-8. The length is checked on the raw text, before
            // cleaning.
            if (!raw || tournament::CodePoints(*raw) > 32)
                return Error(400, "bad_request", "displayName must be a string of at most 32 characters");
            name = tournament::CleanName(*raw, 32);
        }
        Json out;
        // The reply uses the same field name, accessToken, that /auth/social reads, so the client
        // can post the value on to sign in.
        out["accessToken"] = bp->accounts.ProviderToken(*account, name);
        out["expiresIn"] = bp->settings.providerTokenSeconds;
        return JsonReply(200, out);
    });

    Exact(server, "POST", prefix + "/auth/social", "backend_auth_social", [bp](const http::Request& req) {
        auto body = BodyObject(req);
        if (auto* r = std::get_if<http::Reply>(&body)) return *r;
        auto token = Field(std::get<Json>(body), "accessToken");
        if (!token) return Error(400, "bad_request", "accessToken must be a string");
        auto s = bp->accounts.Social(*token);
        if (!s) return Error(401, "unauthenticated", "the provider token is not valid");
        return JsonReply(200, SessionJson(*s, *bp));
    });

    Exact(server, "POST", prefix + "/auth/refresh", "backend_auth_refresh", [bp](const http::Request& req) {
        auto body = BodyObject(req);
        if (auto* r = std::get_if<http::Reply>(&body)) return *r;
        auto token = Field(std::get<Json>(body), "refreshToken");
        if (!token) return Error(400, "bad_request", "refreshToken must be a string");
        auto s = bp->accounts.Refresh(*token);
        if (!s) return Error(401, "unauthenticated", "the refresh token is not valid");
        // The reply has the full sign-in form, including a refresh token, which the client should
        // take over along with the new idToken.
        return JsonReply(200, SessionJson(*s, *bp));
    });

    Exact(server, "POST", prefix + "/auth/signout", "backend_auth_signout", [bp](const http::Request& req) {
        std::string token = BearerToken(req);
        // An absent token and one that SignOut does not accept get the same answer, so signing out
        // with a session that is no longer valid gives a 401, not a success.
        if (token.empty() || !bp->accounts.SignOut(token)) return Error(401, "unauthenticated", "no valid session");
        return JsonReply(200, Json{{"signedOut", true}});
    });

    Exact(server, "GET", prefix + "/auth/me", "backend_auth_me", [bp](const http::Request& req) {
        // Authenticate yields either the session or the reply that refuses the request.
        auto s = Authenticate(req, *bp);
        if (auto* r = std::get_if<http::Reply>(&s)) return *r;
        auto& session = std::get<backend::Session>(s);
        // Built by hand instead of through SessionJson because there is no new sign-in here and so
        // no tokens to hand out.
        Json j;
        j["userId"] = session.userId;
        j["displayName"] = session.displayName;
        j["provider"] = session.provider;
        return JsonReply(200, j);
    });
}

}  // namespace keno::api::backend_detail
