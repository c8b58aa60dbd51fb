#pragma once
// The game service's behaviour over the store: players, entry, result reports, ranks,
// leaderboards, closing and rewards. The HTTP layer only decodes forms and writes replies.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "server/store/Store.h"
#include "server/tournament/Rules.h"
#include "server/tournament/Groups.h"
#include "server/tournament/RankIndex.h"

namespace keno::tournament {

/// A refusal: the text shown to the player as is, and an HTTP status for operators.
struct Refusal {
    std::string text;
    int status = 409;
};

struct Progress {
    store::EntryRow entry;
    int rank = 0;
    int remainingChance = 0;
};

/// A tournament row as the lobby lists it, shared by every lobby reply until the row changes;
/// the reply layer keeps the row's text with it, so it is written once per change.
struct LobbyTournament {
    explicit LobbyTournament(store::TournamentRow r) : row(std::move(r)) {}
    store::TournamentRow row;
    mutable std::once_flag textOnce;
    mutable std::string text;
};

struct Lobby {
    std::vector<std::shared_ptr<const LobbyTournament>> tournaments;
    std::vector<Progress> progress;  // the player's own, read from the store
};

struct HistoryItem {
    store::EntryRow entry;
    store::TournamentRow tournament;
};

struct EnterResult {
    std::optional<Refusal> refused;
    int turnLeft = 0;
};

struct ResultReply {
    std::optional<Refusal> refused;
    int rank = 0;
};

struct LeaderboardRow {
    store::RankedEntry row;
    int rank = 0;
    bool own = false;
};

/// The top rows of one tournament's board as they stood at one change sequence. Every reply
/// shares it until its order changes, an entry on it changes or a player on it changes name,
/// level, badge or platform; the reply layer keeps each row's text (as other players see it)
/// with it.
struct BoardTop {
    int64_t seq = 0;
    store::TournamentRow tournament;    // as it was: the rows repeat its title, times and image
    std::vector<store::EntryKey> keys;  // what the board's order looked like
    std::vector<LeaderboardRow> rows;   // none marked own
    std::unordered_set<int64_t> players;
    mutable std::once_flag textOnce;
    mutable std::vector<std::string> texts;
};

struct LeaderboardReply {
    std::optional<Refusal> refused;
    store::TournamentRow tournament;  // read from the store for this reply
    std::array<double, 3> prizes{0, 0, 0};
    double pool = 0;
    std::shared_ptr<const BoardTop> top;
    int ownIndex = -1;                  // the caller's row among the top ones...
    std::optional<LeaderboardRow> own;  // ...or below them, read from the store
};

/// A player's stay (playCount) in a tournament, up to a reported turn.
struct FairStay {
    int64_t playerId = 0;
    int play = 0;
    int upToTurn = 0;
};

struct ServiceSettings {
    int leaderboardSize = 100;
    size_t maxNameChars = 32;
    int closePollSeconds = 5;
    std::function<int64_t()> clock;  // unix seconds; the system clock when empty
    /// For each stay asked (in order), the turns of it up to the reported one that were drawn by
    /// the fair-draw service, and what they win together; reports are then checked exactly
    /// against them. Asked once per group of reports. None: bound only.
    std::function<std::vector<std::pair<int, double>>(store::Tx&, int64_t tournamentId, const std::vector<FairStay>&)>
        fairTurns;
};

class TournamentService {
public:
    TournamentService(store::Store& store, ServiceSettings settings);
    ~TournamentService();

    int64_t Now() const;

    // Players
    store::PlayerRow Register(const std::string& uid, const std::string& name, const std::string& fcm, double credit);
    std::optional<store::PlayerRow> UpdateUser(const std::string& uid, const std::string& name, const std::string& fcm);
    std::optional<store::PlayerRow> FindPlayer(const std::string& uid);
    /// The player's row id, from memory when known: ids never change and players are never removed.
    std::optional<int64_t> PlayerId(const std::string& uid);

    // Tournaments as the game sees them
    /// The lobby of the player `uid`, read in one statement; nullopt when there is no such player.
    std::optional<Lobby> GetTournaments(const std::string& uid, int platform, int xplevel, int vip);
    std::vector<HistoryItem> History(const store::PlayerRow& player);
    EnterResult Enter(const store::PlayerRow& player, int64_t tournamentId);
    ResultReply SetResult(const store::PlayerRow& player, int64_t tournamentId, double win, int turn);
    /// The board as the player `uid` sees it, with the caller read in the same statement
    /// (refused with 403 when there is no such player).
    LeaderboardReply Leaderboard(const std::string& uid, int64_t tournamentId);
    std::vector<HistoryItem> TakeRewards(const store::PlayerRow& player);

    // Operator side
    int64_t Create(const store::TournamentRow& t);
    std::vector<store::TournamentRow> List();
    /// Ends a tournament now (or reports why not).
    std::optional<std::string> CloseNow(int64_t tournamentId);
    /// Closes every open tournament whose end time has passed; returns how many.
    int CloseDue();

    /// Starts the background closer: wakes at the next end time, and every poll interval.
    void StartCloser();
    void StopCloser();
    /// Wakes the closer early (a tournament was created or changed).
    void Nudge();

    RankIndex& Ranks() { return ranks_; }

    /// A player's name, level, badge or platform changed (here or, told by the store, on
    /// another instance): boards showing the player are built again.
    void PlayerShown(int64_t playerId);

private:
    /// CheckResult, and for turns drawn by the fair-draw service the exact win they make.

    bool CloseOne(int64_t tournamentId);
    int RankFor(int64_t tournamentId, int64_t seq, int64_t entryId);

    void RememberId(const std::string& uid, int64_t id);

    /// The cached top of a board when it still matches the tournament row and the board's order.
    std::shared_ptr<const BoardTop> CachedTop(const store::TournamentRow& t, const std::vector<store::EntryKey>& keys);
    std::shared_ptr<const BoardTop> BuildTop(store::Tx& tx, const store::TournamentRow& t);
    std::shared_ptr<const LobbyTournament> LobbyRow(store::Tx& tx, int64_t id, int64_t changeSeq);
    /// Tells every instance (this one included) when a player's shown fields changed; true then.
    bool AnnouncePlayer(store::Tx& tx, const store::PlayerRow& before, const store::PlayerRow& after);

    // Result reports of one tournament grouped into one transaction (stores with row locks).
    struct ReportJob {
        int64_t playerId = 0;
        double win = 0;
        int turn = 0;
        ResultReply reply;
        std::optional<store::EntryKey> accepted;
        std::exception_ptr error;
        // Waiting, then leading (set under reportMutex_) or done (set by its group's leader,
        // after reply, accepted and error).
        static constexpr int kWaiting = 0, kLeading = 1, kDone = 2;
        std::atomic<int> state{kWaiting};
    };
    struct ReportQueue {
        std::deque<std::shared_ptr<ReportJob>> jobs;
        int leaders = 0;                          // groups being formed or written
        std::unordered_set<int64_t> busyPlayers;  // players with a report in one of those groups
    };
    /// Groups of one tournament written at once by a lone instance: the next one gets its
    /// entries and draws ready while the one before holds the tournament row for its write and
    /// commit. With other instances on the store their groups overlap already, and more groups
    /// per instance would only split the reports into smaller groups queuing for the one row:
    /// one each then (three instances at 64 connections: 20,000 reports/s with one, 15,000 with two).
    static constexpr int kGroupsInFlight = 2;
    int GroupsInFlight() const;
    void PromoteLeaders(ReportQueue& queue);
    /// Writes a group; the accepted results, which the caller gives the rank index.
    std::vector<store::EntryKey> RunReportGroup(int64_t tournamentId,
                                                const std::vector<std::shared_ptr<ReportJob>>& group);

    // Lobbies asked for together, read in one statement from a database server.
    struct LobbyJob {
        std::string uid;
        std::optional<store::PlayerRow> player;
        Lobby lobby;
    };
    void ReadLobbies(const std::vector<LobbyJob*>& group);
    Groups<LobbyJob, std::string> lobbies_{8, 256};

    // Leaderboards asked for together, their players, tournaments and own entries read in one
    // statement from a database server.
    struct BoardJob {
        std::string uid;
        int64_t tournamentId = 0;
        LeaderboardReply reply;
    };
    void ReadBoards(const std::vector<BoardJob*>& group);
    /// The reply for one player's `found` board; `gen` is playerGen_ as it was before it was read.
    LeaderboardReply BoardReply(store::Tx& tx, const std::optional<store::PlayerBoard>& found, uint64_t gen);
    Groups<BoardJob, std::string> boards_{8, 256};

    // Registrations grouped into one statement and commit, on a database server.
    struct RegisterJob {
        store::Registration in;
        store::PlayerRow out;
        bool shown = false;
        std::exception_ptr error;
    };
    void RunRegisterGroup(const std::vector<RegisterJob*>& group);
    /// Groups written at once: each waits for its commit's flush, which the others share.
    Groups<RegisterJob, std::string> registrations_{4, 256};

    store::Store& store_;
    ServiceSettings settings_;
    static constexpr size_t kIdShards = 16;
    static constexpr size_t kIdsPerShard = 65536;
    struct IdShard {
        std::mutex mutex;
        std::unordered_map<std::string, int64_t> ids;
    };
    std::array<IdShard, kIdShards> idShards_;
    RankIndex ranks_;
    std::mutex reportMutex_;
    std::unordered_map<int64_t, ReportQueue> reportQueues_;

    // Replies from memory: tournament rows of the lobby and the tops of boards, each checked
    // against the store's change sequence on every request.
    std::mutex cacheMutex_;
    std::unordered_map<int64_t, std::shared_ptr<const LobbyTournament>> lobbyRows_;
    std::unordered_map<int64_t, std::shared_ptr<const BoardTop>> boardTops_;
    uint64_t playerGen_ = 0;  // moves on with every change of a player's shown fields
    static constexpr size_t kCachedTournaments = 1024;
    std::unique_ptr<store::ChangeWatch> watch_;

    std::mutex closerMutex_;
    std::condition_variable closerCv_;
    bool stop_ = false;
    bool nudged_ = false;
    std::thread closer_;
};

}  // namespace keno::tournament
