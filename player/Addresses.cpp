/*
 * Returns the game's outside addresses, each read from the environment at every call, with a
 * built-in default behind it.
 */
#include "Addresses.h"

#include <cstdlib>

namespace {
std::string FromEnv(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    // A variable that is set but empty counts as unset, so it cannot blank out an address.
    return v && *v ? std::string(v) : std::string(fallback);
}
}  // namespace

namespace Addresses {
std::string WebSite() { return FromEnv("KENO_WEBSITE_URL", "https://keno.example.org"); }
std::string StorePage() { return FromEnv("KENO_STORE_URL", "https://keno.example.org/download/"); }
std::string MoreGamesPage() { return FromEnv("KENO_MORE_GAMES_URL", "https://keno.example.org/games/"); }
std::string SupportMail() { return FromEnv("KENO_SUPPORT_MAIL", "support@keno.example.org"); }
}  // namespace Addresses
