/*
 * Serves tournament pictures from the icon folder and binds the web service's paths to their
 * handlers. AddRoutes registers the form handlers as POST routes and sends whatever follows the
 * picture prefix to TournamentIcon, which derives the content type from the extension and replies
 * with the whole file. The registered callbacks keep a pointer to ctx, so ctx must live as long as
 * the server can call them.
 */
#include <fstream>
#include <sstream>

#include "server/api/Endpoints.h"
#include "server/tournament/Names.h"

namespace keno::api {
namespace {

// Returns a string literal, so the pointer stays valid for good, or null for an extension outside
// the list, which TournamentIcon answers with 404. Only the text after the last dot counts:
// "cup.final.PNG" gives "PNG", then "png". A name without a dot gives an empty extension and so
// null.
const char* ContentType(const std::string& name) {
    auto dot = name.rfind('.');
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    for (auto& ch : ext) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    if (ext == "png") return "image/png";
    if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
    if (ext == "gif") return "image/gif";
    if (ext == "webp") return "image/webp";
    if (ext == "svg") return "image/svg+xml";
    return nullptr;
}

}  // namespace

http::Reply TournamentIcon(const std::string& fileName, ApiContext& ctx) {
    // Only plain names of picture files: no separators, no leading dot, so no way out of the
    // icon folder whatever the request holds.
    const char* type = ContentType(fileName);
    // An empty iconsDir is refused here because the path built below would otherwise become "/"
    // plus the name, at the root of the file system.
    if (!tournament::SafeFileName(fileName) || !type || ctx.settings.iconsDir.empty()) return Refuse(404, "Not found");
    std::ifstream in(ctx.settings.iconsDir + "/" + fileName, std::ios::binary);
    if (!in) return Refuse(404, "Not found");
    std::ostringstream data;
    // An empty file inserts nothing and yields a reply with an empty body, not a 404.
    data << in.rdbuf();
    http::Reply r;
    r.body = data.str();
    r.contentType = type;
    return r;
}

void AddRoutes(http::HttpServer& server, ApiContext& ctx, const std::string& base) {
    struct Route {
        const char* path;
        const char* name;
        http::Reply (*fn)(const http::Form&, ApiContext&);
    };
    static const Route routes[] = {
        {"/api/register_user.php", "register_user", RegisterUser},
        {"/api/update_user.php", "update_user", UpdateUser},
        {"/api/get_tournaments.php", "get_tournaments", GetTournaments},
        {"/api/user_tournament_history.php", "user_tournament_history", UserTournamentHistory},
        {"/api/enter_tournament.php", "enter_tournament", EnterTournament},
        {"/api/set_result.php", "set_result", SetResult},
        {"/api/tournament_leaderboard.php", "tournament_leaderboard", TournamentLeaderboard},
        {"/api/user_reward.php", "user_reward", UserReward},
    };
    ApiContext* c = &ctx;
    for (const Route& r : routes) {
        // The handler pointer is copied so that the lambda holds its own value when it runs, after
        // this loop has ended.
        auto fn = r.fn;
        server.Post(base + r.path, r.name, [c, fn](const http::Form& f) { return fn(f, *c); });
    }
    server.GetPrefix(base + "/images/tournament/", "tournament_icon",
                     [c](const std::string& tail) { return TournamentIcon(tail, *c); });
}

}  // namespace keno::api
