/*
 * Changes the name and push token of an existing player, under the same field rules as
 * registration. No credit is read, and an id for which the service returns no row gets a 403.
 */
#include "server/api/Endpoints.h"
#include "server/api/UserFields.h"

namespace keno::api {

http::Reply UpdateUser(const http::Form& form, ApiContext& ctx) {
    if (!ValidToken(form, ctx)) return Refuse(403, "Invalid service token");
    const std::string& uid = form.Get("register_token");
    if (!ValidUid(uid, ctx)) return Refuse(400, "Invalid player id");
    UserFields f = ReadUserFields(form, ctx);
    if (f.error) return Refuse(400, *f.error);
    auto p = ctx.service.UpdateUser(uid, f.name, f.fcm);
    if (!p) return Refuse(403, "Unknown player, please sign in again");
    return Success({{"user", UserArray(*p)}});
}

}  // namespace keno::api
