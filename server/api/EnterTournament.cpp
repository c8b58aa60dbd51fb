#include "server/api/Endpoints.h"

namespace keno::api {

http::Reply EnterTournament(const http::Form& form, ApiContext& ctx) {
    Caller c = CheckCallerId(form, ctx);
    if (auto* r = std::get_if<http::Reply>(&c)) return *r;
    auto id = http::ParseInteger(form.Get("tournament"), 1, INT32_MAX);
    if (!id) return Refuse(400, "Invalid tournament");
    auto result = ctx.service.Enter(std::get<store::PlayerRow>(c), *id);
    if (result.refused) return Refuse(*result.refused);
    // An unquoted number: the game parses the JSON text of this value as an integer.
    return Success({{"turn_left", result.turnLeft}});
}

}  // namespace keno::api
