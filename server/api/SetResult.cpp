#include "server/api/Endpoints.h"

namespace keno::api {

http::Reply SetResult(const http::Form& form, ApiContext& ctx) {
    // The game reads "rank" before it looks at "response", and only shows a refusal when the
    // rank is readable, so every reply carries one (0 = no rank known).
    Caller c = CheckCallerId(form, ctx, {{"rank", 0}});
    if (auto* r = std::get_if<http::Reply>(&c)) return *r;
    auto id = http::ParseInteger(form.Get("tournament"), 1, INT32_MAX);
    if (!id) return Refuse(400, "Invalid tournament", {{"rank", 0}});
    auto win = http::ParseDecimal(form.Get("win"), false);
    if (!win || *win > 1e15) return Refuse(400, "Invalid win amount", {{"rank", 0}});
    auto turn = http::ParseInteger(form.Get("turn"), 0, 1000000);
    if (!turn) return Refuse(400, "Invalid turn count", {{"rank", 0}});
    auto result = ctx.service.SetResult(std::get<store::PlayerRow>(c), *id, *win, static_cast<int>(*turn));
    if (result.refused) return Refuse(*result.refused, {{"rank", result.rank}});
    return Success({{"rank", result.rank}});
}

}  // namespace keno::api
