#pragma once
#include <optional>
#include <string>

#include "server/api/Common.h"

namespace keno::api {

/// The name and push token of a user form, cleaned, or the refusal text.
struct UserFields {
    std::string name;
    std::string fcm;
    std::optional<std::string> error;
};
UserFields ReadUserFields(const http::Form& form, const ApiContext& ctx);

/// The "user" array: one `User` record.
Json UserArray(const store::PlayerRow& p);

}  // namespace keno::api
