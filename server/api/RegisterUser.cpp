/*
 * Turns a registration form into a stored player and answers with a one-element "user" array.
 * RegisterUser checks the service token, the id and the account before ReadUserFields checks the
 * name and push token; the credit comes last. The service is called only after those checks pass,
 * so a refused form registers nobody.
 */
#include "server/api/Endpoints.h"
#include "server/api/UserFields.h"
#include "server/tournament/Names.h"

namespace keno::api {

UserFields ReadUserFields(const http::Form& form, const ApiContext& ctx) {
    UserFields f;
    const std::string& raw = form.Get("name");
    // The length is taken from the raw text, before cleaning, so characters that cleaning might
    // drop still count toward the limit.
    if (tournament::CodePoints(raw) > ctx.settings.maxNameChars) {
        f.error = "Name is too long";
        return f;
    }
    f.name = tournament::CleanName(raw, ctx.settings.maxNameChars);
    f.fcm = form.Get("fcm");
    if (f.fcm.size() > ctx.settings.maxFcmBytes) {
        f.error = "Push token is too long";
        return f;
    }
    // Only visible ASCII passes: a space (0x20) or a byte of a multi-byte UTF-8 character is
    // refused. An empty token skips the loop and is accepted.
    for (char c : f.fcm)
        if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7E) {
            f.error = "Push token is not valid";
            return f;
        }
    return f;
}

Json UserArray(const store::PlayerRow& p) {
    Json user;
    user["r_id"] = std::to_string(p.id);
    user["credit"] = Number(p.credit);
    return Json::array({user});
}

http::Reply RegisterUser(const http::Form& form, ApiContext& ctx) {
    if (!ValidToken(form, ctx)) return Refuse(403, "Invalid service token");
    const std::string& uid = form.Get("register_token");
    if (!ValidUid(uid, ctx)) return Refuse(400, "Invalid player id");
    // The id is the player's credential here: only an id that a sign-in handed out may register,
    // or anybody could register (and enter tournaments with) any number of made-up players.
    if (!ctx.settings.registerUnlinkedIds && !(ctx.settings.hasAccount && ctx.settings.hasAccount(uid)))
        return Refuse(403, "Please sign in to play tournaments");
    UserFields f = ReadUserFields(form, ctx);
    if (f.error) return Refuse(400, *f.error);
    auto credit = http::ParseDecimal(form.Get("credit"), false);
    if (!credit || *credit > 1e18) return Refuse(400, "Invalid credit");
    store::PlayerRow p = ctx.service.Register(uid, f.name, f.fcm, *credit);
    return Success({{"user", UserArray(p)}});
}

}  // namespace keno::api
