/*
 * Talks to the game's web service: it builds the form for each endpoint, posts it and turns the
 * answer into a typed reply. Every form endpoint goes through Send, whose callback runs ReadCommon
 * for the transfer, parse and success steps, and then picks out the endpoint's own keys. Results,
 * failures included, arrive through the returned Pending, with the reply's status telling how far
 * the reading got. Icons take a separate path, a plain GET that hands back the raw transfer.
 */
#include "web/WebService.h"

#include <cstdlib>
#include <limits>

#include "engine/Log.h"
#include "engine/Numbers.h"
#include "net/Json.h"

namespace {
using Json = nlohmann::json;

// Sent when the KENO_SERVICE_TOKEN environment variable is unset or empty.
constexpr const char* kDefaultServiceToken = "73519";

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Text that does not parse and a number outside 32 bits both give nullopt, so callers treat
// 2147483648 like a missing value instead of receiving a wrapped one.
std::optional<int32_t> ParseInt32(const std::string& text) {
    auto v = Numbers::ParseInt(text);
    if (!v || *v < std::numeric_limits<int32_t>::min() || *v > std::numeric_limits<int32_t>::max()) return std::nullopt;
    return static_cast<int32_t>(*v);
}

/// Steps shared by every endpoint: the transfer's outcome, the log lines, the parse and the
/// success test. Fills `out` and returns whether the endpoint's own keys may be read.
bool ReadCommon(const HttpResult& http, const std::string& url, bool logUrl, WebReply& out) {
    // Without a completed transfer there is no body to parse, so the reply carries only the error
    // text and the NetworkError status.
    if (!http.ok) {
        out.status = ReplyStatus::NetworkError;
        out.error = http.error;
        Log::Error("Error While Sending: " + http.error);
        return false;
    }
    // The body is stored before the parse, so an unreadable reply still carries the text that was
    // received.
    out.body = http.body;
    if (logUrl) Log::Info(" API URL :: " + url);
    Log::Info("Received: " + http.body);
    auto parsed = JsonReader::ParseObject(http.body);
    if (!parsed) {
        out.status = ReplyStatus::Unreadable;
        return false;
    }
    out.json = std::move(*parsed);
    out.response = JsonReader::Text(JsonReader::Find(out.json, "response"));
    out.succeeded = WebService::IsSuccessResponse(out.response);
    // This status is provisional. A true return means only that the body was a JSON object, even
    // for a refusal, so each endpoint tests `succeeded` where it matters and may later lower the
    // status to Incomplete. `succeeded` itself is not changed by that.
    out.status = out.succeeded ? ReplyStatus::Success : ReplyStatus::Refused;
    return true;
}

/// Posts the form and completes `T` on the main thread with `read` applied to the transfer.
template <class T, class ReadFn>
Pending<T> Send(const std::string& url, const FormFields& form, ReadFn read) {
    // The callback completes its own copy of `out` while the caller waits on the returned one, so
    // this relies on copies of a Pending sharing one result. The url is captured by value because
    // the caller's string may be gone when the transfer ends.
    Pending<T> out;
    HttpClient::PostForm(url, form).Then([out, url, read](const HttpResult& http) {
        T reply;
        read(http, url, reply);
        out.Complete(std::move(reply));
    });
    return out;
}

// Serves both registration and update; `registration` changes only what is logged, not how the
// reply is filled.
void ReadUser(const HttpResult& http, const std::string& url, UserReply& r, bool registration) {
    if (!ReadCommon(http, url, true, r)) return;
    if (!r.succeeded) {
        if (!registration) Log::Info(r.response);
        return;
    }
    const Json* user = JsonReader::Find(r.json, "user");
    Log::Info("userjson" + JsonReader::Text(user));
    // A missing or non-array user makes a successful answer Incomplete, but an empty array stays
    // Success with no users, which is why front() is guarded below.
    if (!user || !user->is_array()) {
        r.status = ReplyStatus::Incomplete;
        return;
    }
    r.user = RecordsFrom<User>(user);
    if (registration && !r.user.empty()) Log::Info("Currentuser" + r.user.front().r_id);
}

/// A summary value: a number or a quoted number, read without its double quotes.
std::optional<double> DetailValue(const Json& details, const char* key) {
    // A missing key and unparsable text both give nullopt, which keeps them apart from a real 0.
    // The leaderboard depends on this: it hides a prize's holder for 0 but stops filling in when
    // the value is absent.
    const Json* v = JsonReader::Find(details, key);
    if (!v) return std::nullopt;
    return Numbers::ParseDouble(JsonReader::WithoutQuotes(JsonReader::Text(v)));
}
}  // namespace

WebService::WebService(std::string baseUrl) : base_(std::move(baseUrl)) {}

std::string WebService::ServiceToken() {
    // The environment is read anew for each form, and an empty variable counts as unset.
    if (const char* env = std::getenv("KENO_SERVICE_TOKEN"); env && *env) return env;
    return kDefaultServiceToken;
}

bool WebService::IsSuccessResponse(std::string_view response) {
    // A rejected match does not end the search. In "unsuccessful, then success" the first match is
    // at index 2 after an 'n' and is skipped, and the search resumes at 3 and accepts the second,
    // which follows a space. Case matters, so "Success" alone is not found.
    for (size_t at = response.find("success"); at != std::string_view::npos; at = response.find("success", at + 1)) {
        // "unsuccessful" and the like are refusals.
        if (at == 0 || !IsAsciiLetter(response[at - 1])) return true;
    }
    return false;
}

std::string WebService::WinText(float win) { return Numbers::ToText(win); }
std::string WebService::CreditText(double credit) { return Numbers::ToText(credit); }

// ---- forms -------------------------------------------------------------------------------

FormFields WebService::RegisterUserForm(const std::string& registerToken, const std::string& name,
                                        const std::string& fcm, double credit) {
    return {{"register_token", registerToken},
            {"token", ServiceToken()},
            {"name", name},
            {"fcm", fcm},
            {"credit", CreditText(credit)}};
}
FormFields WebService::UpdateUserForm(const std::string& registerToken, const std::string& name,
                                      const std::string& fcm) {
    // No credit is sent here, unlike at registration.
    return {{"register_token", registerToken}, {"token", ServiceToken()}, {"name", name}, {"fcm", fcm}};
}
FormFields WebService::GetTournamentsForm(const std::string& registerToken, int xplevel) {
    // Form values are text. The int64_t braces pick the integer form of ToText, which is also
    // called with floating-point values in this code.
    return {{"register_token", registerToken},
            {"token", ServiceToken()},
            {"userplateform", Numbers::ToText(int64_t{PLATFORM_CODE})},
            {"xplevel", Numbers::ToText(int64_t{xplevel})},
            {"vip", Numbers::ToText(int64_t{VIP})}};
}
FormFields WebService::UserTournamentHistoryForm(const std::string& registerToken) {
    return {{"register_token", registerToken}, {"token", ServiceToken()}};
}
FormFields WebService::EnterTournamentForm(const std::string& registerToken, const std::string& tournament) {
    return {{"register_token", registerToken}, {"token", ServiceToken()}, {"tournament", tournament}};
}
FormFields WebService::SetResultForm(const std::string& registerToken, const std::string& tournament, float win,
                                     int turn) {
    return {{"token", ServiceToken()},
            {"register_token", registerToken},
            {"tournament", tournament},
            {"win", WinText(win)},
            {"turn", Numbers::ToText(int64_t{turn})}};
}
FormFields WebService::TournamentLeaderboardForm(const std::string& registerToken, const std::string& tournament) {
    return {{"register_token", registerToken}, {"token", ServiceToken()}, {"tournament", tournament}};
}
FormFields WebService::UserRewardForm(const std::string& registerToken) {
    return {{"register_token", registerToken}, {"token", ServiceToken()}};
}

// ---- endpoints ---------------------------------------------------------------------------

Pending<UserReply> WebService::RegisterUser(const std::string& registerToken, const std::string& name,
                                            const std::string& fcm, double credit) const {
    return Send<UserReply>(
        Url(REGISTER_USER), RegisterUserForm(registerToken, name, fcm, credit),
        [](const HttpResult& h, const std::string& url, UserReply& r) { ReadUser(h, url, r, true); });
}

Pending<UserReply> WebService::UpdateUser(const std::string& registerToken, const std::string& name,
                                          const std::string& fcm) const {
    return Send<UserReply>(
        Url(UPDATE_USER), UpdateUserForm(registerToken, name, fcm),
        [](const HttpResult& h, const std::string& url, UserReply& r) { ReadUser(h, url, r, false); });
}

Pending<TournamentsReply> WebService::GetTournaments(const std::string& registerToken, int xplevel) const {
    return Send<TournamentsReply>(
        Url(GET_TOURNAMENTS), GetTournamentsForm(registerToken, xplevel),
        [](const HttpResult& h, const std::string& url, TournamentsReply& r) {
            // ReadCommon must come first in this test, since it fills `succeeded`. A refusal ends
            // here with its status and response text set and both lists left untouched.
            if (!ReadCommon(h, url, false, r) || !r.succeeded) return;
            const Json* tournaments = JsonReader::Find(r.json, "tournament");
            const Json* progress = JsonReader::Find(r.json, "progress");
            // Both arrays are required: with tournaments present but progress missing, neither
            // list is stored. Empty arrays are accepted and leave the status at Success.
            if (!tournaments || !tournaments->is_array() || !progress || !progress->is_array()) {
                r.status = ReplyStatus::Incomplete;
                return;
            }
            r.tournament = RecordsFrom<Tournament>(tournaments);
            r.progress = RecordsFrom<TournamentProgress>(progress);
        });
}

Pending<HistoryReply> WebService::UserTournamentHistory(const std::string& registerToken) const {
    Log::Info("History 1");
    return Send<HistoryReply>(Url(USER_TOURNAMENT_HISTORY), UserTournamentHistoryForm(registerToken),
                              [](const HttpResult& h, const std::string& url, HistoryReply& r) {
                                  if (!ReadCommon(h, url, false, r)) return;
                                  // Logged before the success test, so the parsed JSON of a
                                  // refusal is written as well.
                                  Log::Info("History jSON : " + JsonReader::Text(r.json));
                                  if (!r.succeeded) return;
                                  const Json* rows = JsonReader::Find(r.json, "tournament_history");
                                  // A player without past tournaments is expected as an empty
                                  // array, which stays Success; only an absent or differently
                                  // typed value is Incomplete.
                                  if (!rows || !rows->is_array()) {
                                      r.status = ReplyStatus::Incomplete;
                                      return;
                                  }
                                  r.tournament_history = RecordsFrom<TournamentHistory>(rows);
                              });
}

Pending<EnterReply> WebService::EnterTournament(const std::string& registerToken, const std::string& tournament) const {
    return Send<EnterReply>(Url(ENTER_TOURNAMENT), EnterTournamentForm(registerToken, tournament),
                            [](const HttpResult& h, const std::string& url, EnterReply& r) {
                                if (!ReadCommon(h, url, false, r) || !r.succeeded) return;
                                // Older services send it quoted; its JSON text is read without quotes.
                                const std::string text = JsonReader::Text(JsonReader::Find(r.json, "turn_left"));
                                Log::Info("TurnLeft" + text);
                                // Both 5 and "5" give 5. The test on the next line asks whether a
                                // value is present, not whether it is nonzero, so zero turns left
                                // is still a Success.
                                r.turn_left = ParseInt32(JsonReader::WithoutQuotes(text));
                                if (!r.turn_left) r.status = ReplyStatus::Incomplete;
                            });
}

Pending<ResultReply> WebService::SetResult(const std::string& registerToken, const std::string& tournament, float win,
                                           int turn) const {
    return Send<ResultReply>(Url(SET_RESULT), SetResultForm(registerToken, tournament, win, turn),
                             [](const HttpResult& h, const std::string& url, ResultReply& r) {
                                 // Success is not tested here, so the rank is read from refusals
                                 // too. A refusal with a rank keeps the status Refused and carries
                                 // the rank; a refusal without one ends as Incomplete, although
                                 // its response text is still there.
                                 if (!ReadCommon(h, url, false, r)) return;
                                 const Json* rank = JsonReader::Find(r.json, "rank");
                                 // A rank that is not a 32-bit whole number leaves r.rank unset,
                                 // just like a missing key.
                                 if (rank) r.rank = ParseInt32(JsonReader::WithoutQuotes(JsonReader::Text(rank)));
                                 if (!r.rank) {
                                     r.status = ReplyStatus::Incomplete;
                                     return;
                                 }
                                 Log::Info("Rank : " + Numbers::ToText(int64_t{*r.rank}));
                             });
}

Pending<LeaderboardReply> WebService::TournamentLeaderboard(const std::string& registerToken,
                                                            const std::string& tournament) const {
    return Send<LeaderboardReply>(Url(TOURNAMENT_LEADERBOARD), TournamentLeaderboardForm(registerToken, tournament),
                                  [](const HttpResult& h, const std::string& url, LeaderboardReply& r) {
                                      if (!ReadCommon(h, url, false, r)) return;
                                      Log::Info("response" + r.response);
                                      if (!r.succeeded) return;
                                      auto elements =
                                          JsonReader::Elements(JsonReader::Find(r.json, "tournament_details"));
                                      // Starts as false so that a reply without any details
                                      // element ends as Incomplete. It becomes true only when the
                                      // details are complete, and the rows below can still take it
                                      // back.
                                      bool complete = false;
                                      if (!elements.empty()) {
                                          // Only the first element is used as the summary; further
                                          // ones are ignored.
                                          const Json& first = *elements.front();
                                          Log::Info("tournament_details" + JsonReader::Text(first));
                                          TournamentDetails d;
                                          d.pool = DetailValue(first, "pool");
                                          d.joinedPlayers = DetailValue(first, "joinedPlayers");
                                          d.firstPrice = DetailValue(first, "firstPrice");
                                          d.secondPrice = DetailValue(first, "secondPrice");
                                          d.thirdPrice = DetailValue(first, "thirdPrice");
                                          complete = d.Complete();
                                          // Stored even when some values are missing, because the
                                          // leaderboard pop-up shows the summary up to the first
                                          // value it lacks.
                                          r.tournament_details = d;
                                      }
                                      const Json* rows = JsonReader::Find(r.json, "leaderboard");
                                      // Rows are read whether or not the summary was complete, so
                                      // an Incomplete reply can still hold a usable list. Without
                                      // an array, r.leaderboard is not set, and the pop-up tests
                                      // for that before it builds rows.
                                      if (rows && rows->is_array())
                                          r.leaderboard = RecordsFrom<Leaderboard>(rows);
                                      else
                                          complete = false;
                                      if (!complete) r.status = ReplyStatus::Incomplete;
                                  });
}

Pending<RewardReply> WebService::UserReward(const std::string& registerToken) const {
    return Send<RewardReply>(Url(USER_REWARD), UserRewardForm(registerToken),
                             [](const HttpResult& h, const std::string& url, RewardReply& r) {
                                 if (!ReadCommon(h, url, false, r) || !r.succeeded) return;
                                 const Json* rows = JsonReader::Find(r.json, "unclaimed_rewards");
                                 // An empty array means there is nothing to claim and stays
                                 // Success, while a missing one is Incomplete.
                                 if (!rows || !rows->is_array()) {
                                     r.status = ReplyStatus::Incomplete;
                                     return;
                                 }
                                 r.unclaimed_rewards = RecordsFrom<TournamentReward>(rows);
                             });
}

// ---- icons -------------------------------------------------------------------------------

bool WebService::IsSafeIconName(const std::string& image) {
    // The name must be a single path segment, as it is used both in the request's path and as a
    // file name in the icon folder. Two dots in a row are refused anywhere, so "a..b.png" fails as
    // well, while "a.b.png" passes.
    if (image.empty() || image == ".") return false;
    return image.find('/') == std::string::npos && image.find('\\') == std::string::npos &&
           image.find("..") == std::string::npos;
}

Pending<IconReply> WebService::DownloadIcon(const std::string& baseUrl, const std::string& image) {
    Pending<IconReply> out;
    if (!IsSafeIconName(image)) {
        // An empty name simply means that there is no icon, so it is not logged. In both cases the
        // Pending is completed at once with a default reply and no request is made.
        if (!image.empty()) Log::Warning("Icon not fetched, the name is not a plain file name: " + image);
        out.Complete(IconReply{});
        return out;
    }
    // Encoding keeps characters such as '?' or '#' in the name from ending the path early.
    HttpClient::Get(baseUrl + TOURNAMENT_ICONS + HttpClient::EncodePathSegment(image))
        .Then([out](const HttpResult& http) {
            // The `true` says that a request was made, not that it worked; the transfer may have
            // failed or returned another status, so TournamentIcons::Show checks both of those
            // before it uses the body.
            out.Complete(IconReply{true, http});
        });
    return out;
}
