#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/Http.h"
#include "net/Pending.h"
#include "web/Records.h"

/// How far a reply could be read.
enum class ReplyStatus {
    NetworkError,  ///< the transfer failed ("Error While Sending: " was logged)
    Unreadable,    ///< empty body, not JSON, null or not an object: nothing further happens
    Refused,       ///< "response" does not count as success; `response` is the text to show
    Incomplete,    ///< a key the caller needs is missing or a number did not parse
    Success,       ///< successful and everything the endpoint carries was read
};

/// What every reply has: the transfer's outcome, the reply object and its "response".
struct WebReply {
    ReplyStatus status = ReplyStatus::NetworkError;
    std::string error;  ///< network-level error text
    std::string body;
    nlohmann::json json;     ///< the reply object; null when not readable
    std::string response;    ///< JSON text of "response", double quotes kept ("" when absent)
    bool succeeded = false;  ///< the success test on `response`

    bool Readable() const { return status != ReplyStatus::NetworkError && status != ReplyStatus::Unreadable; }
};

/// register_user and update_user: the "user" array.
struct UserReply : WebReply {
    std::vector<User> user;
};
/// get_tournaments: both arrays are needed on success (empty ones are fine).
struct TournamentsReply : WebReply {
    std::vector<Tournament> tournament;
    std::vector<TournamentProgress> progress;
};
struct HistoryReply : WebReply {
    std::vector<TournamentHistory> tournament_history;
};
/// enter_tournament: "turn_left", a whole number, quoted or not.
struct EnterReply : WebReply {
    std::optional<int32_t> turn_left;
};
/// set_result: "rank" (quoted or not) is read before the success test and is needed even on a
/// refusal; without a readable rank the status is Incomplete whatever "response" says.
struct ResultReply : WebReply {
    std::optional<int32_t> rank;
};
/// The summary of a leaderboard; each value a number or a quoted number.
struct TournamentDetails {
    std::optional<double> pool, joinedPlayers, firstPrice, secondPrice, thirdPrice;
    bool Complete() const { return pool && joinedPlayers && firstPrice && secondPrice && thirdPrice; }
};
/// tournament_leaderboard: Incomplete when "tournament_details" (first element), one of its
/// values, or "leaderboard" is missing; the values read so far are kept for the caller.
struct LeaderboardReply : WebReply {
    std::optional<TournamentDetails> tournament_details;
    std::optional<std::vector<Leaderboard>> leaderboard;
};
struct RewardReply : WebReply {
    std::vector<TournamentReward> unclaimed_rewards;
};
/// An icon download: `requested` is false when the name was empty or not a safe file name.
struct IconReply {
    bool requested = false;
    HttpResult http;
};

/// The client of the game's web service. Built with the base address current when the caller
/// is created (endpoint addresses are formed once, then); every call posts one form and reads
/// its reply on the main thread, writing the service's log lines:
///   "Error While Sending: " + error text     (network failure)
///   " API URL :: " + address                 (user endpoints, before "Received: ")
///   "Received: " + body
/// and per endpoint "userjson"/"Currentuser" (registration), "userjson" or the response text
/// (name update), "History 1"/"History jSON : " (history), "TurnLeft" (entry), "Rank : "
/// (result), "response"/"tournament_details" (leaderboard). The service token is never logged.
///
///   WebService web(RemoteConfigData::baseApiUrl);
///   auto reply = web.RegisterUser(Backend::Auth().CurrentUserId(), name, fcm, coins);
///   co_await reply;                                   // inside a routine
///   if (reply.Value().status == ReplyStatus::Success) ... reply.Value().user ...
///   // or: web.UserReward(id).Then([](const RewardReply& r) { ... });
///
/// Callbacks given to Then run on the main thread; a caller that may be gone by then must
/// guard itself (a routine's wait dies with its owner by itself).
class WebService {
public:
    static constexpr const char* REGISTER_USER = "/api/register_user.php";
    static constexpr const char* UPDATE_USER = "/api/update_user.php";
    static constexpr const char* GET_TOURNAMENTS = "/api/get_tournaments.php";
    static constexpr const char* USER_TOURNAMENT_HISTORY = "/api/user_tournament_history.php";
    static constexpr const char* ENTER_TOURNAMENT = "/api/enter_tournament.php";
    static constexpr const char* SET_RESULT = "/api/set_result.php";
    static constexpr const char* TOURNAMENT_LEADERBOARD = "/api/tournament_leaderboard.php";
    static constexpr const char* USER_REWARD = "/api/user_reward.php";
    static constexpr const char* TOURNAMENT_ICONS = "/images/tournament/";
    /// "userplateform" of this build (0, Android) and "vip" (always 1).
    static constexpr int PLATFORM_CODE = 0;
    static constexpr int VIP = 1;

    explicit WebService(std::string baseUrl);
    const std::string& BaseUrl() const { return base_; }
    /// The base address followed directly by `path` (no separator added).
    std::string Url(std::string_view path) const { return base_ + std::string(path); }

    Pending<UserReply> RegisterUser(const std::string& registerToken, const std::string& name, const std::string& fcm,
                                    double credit) const;
    Pending<UserReply> UpdateUser(const std::string& registerToken, const std::string& name,
                                  const std::string& fcm) const;
    Pending<TournamentsReply> GetTournaments(const std::string& registerToken, int xplevel) const;
    Pending<HistoryReply> UserTournamentHistory(const std::string& registerToken) const;
    Pending<EnterReply> EnterTournament(const std::string& registerToken, const std::string& tournament) const;
    Pending<ResultReply> SetResult(const std::string& registerToken, const std::string& tournament, float win,
                                   int turn) const;
    Pending<LeaderboardReply> TournamentLeaderboard(const std::string& registerToken,
                                                    const std::string& tournament) const;
    Pending<RewardReply> UserReward(const std::string& registerToken) const;

    /// GETs base + "/images/tournament/" + the name percent-encoded as one path segment. An
    /// empty name, or one holding "/", "\\" or "..", or "." alone, is not fetched (completes at
    /// once with `requested` false). Uses the base address given now, as icons are addressed
    /// at each download.
    static Pending<IconReply> DownloadIcon(const std::string& baseUrl, const std::string& image);
    static bool IsSafeIconName(const std::string& image);

    // The forms, fields in the service's order (set_result puts "token" first).
    static FormFields RegisterUserForm(const std::string& registerToken, const std::string& name,
                                       const std::string& fcm, double credit);
    static FormFields UpdateUserForm(const std::string& registerToken, const std::string& name, const std::string& fcm);
    static FormFields GetTournamentsForm(const std::string& registerToken, int xplevel);
    static FormFields UserTournamentHistoryForm(const std::string& registerToken);
    static FormFields EnterTournamentForm(const std::string& registerToken, const std::string& tournament);
    static FormFields SetResultForm(const std::string& registerToken, const std::string& tournament, float win,
                                    int turn);
    static FormFields TournamentLeaderboardForm(const std::string& registerToken, const std::string& tournament);
    static FormFields UserRewardForm(const std::string& registerToken);

    /// "win": plain decimal digits, never an exponent (12345678 -> "12345678").
    static std::string WinText(float win);
    /// "credit": the shortest plain decimal text that reads back to the same double.
    static std::string CreditText(double credit);
    /// The success test: `response` holds "success" not directly preceded by a letter.
    static bool IsSuccessResponse(std::string_view response);
    /// The fixed service token: KENO_SERVICE_TOKEN, else the service's default.
    static std::string ServiceToken();

private:
    std::string base_;
};
