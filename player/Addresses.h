#pragma once
#include <string>

/// Addresses the game opens or links to. Defaults live here, in one place; each can be
/// replaced through the environment variable named beside it (operators and packagers).
namespace Addresses {
/// The maker's web site; the terms and privacy pages are "/terms-and-conditions/" and
/// "/privacy-policy/" below it.  KENO_WEBSITE_URL
std::string WebSite();
/// The store page of this game.  KENO_STORE_URL
std::string StorePage();
/// The maker's other games.  KENO_MORE_GAMES_URL
std::string MoreGamesPage();
/// The support mail address for feedback.  KENO_SUPPORT_MAIL
std::string SupportMail();
}  // namespace Addresses
