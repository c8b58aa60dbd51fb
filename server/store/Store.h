#pragma once
// The storage seam of keno-server: plain rows and one transaction interface that both the
// SQLite and the PostgreSQL store implement. The tournament rules run inside a transaction and
// never see SQL; the stores never see the rules.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace keno::store {

class Db;

/// A registered player. `uid` is the id the game sends as "register_token".
struct PlayerRow {
    int64_t id = 0;
    std::string uid;
    std::string name;
    std::string fcm;
    double credit = 0;
    int platform = 0;
    int xplevel = 1;
    int vip = 0;
    int64_t createdAt = 0;  // unix seconds, UTC
    int64_t updatedAt = 0;
};

/// A tournament as the operator configured it plus its running counters.
struct TournamentRow {
    int64_t id = 0;
    std::string title;
    int64_t startTime = 0;  // unix seconds, UTC
    int64_t endTime = 0;
    int64_t buyIn = 0;
    int maxPlayers = 0;  // 0 = unlimited
    int turns = 10;
    double bet = 1000;
    int replayCount = 0;
    int winCount = 3;
    double basePool = 0;
    double feeShare = 0;                                  // percent of entry fees added to the pool
    double firstPer = 50, secondPer = 30, thirdPer = 20;  // percent of the pool per prize place
    std::string image;
    bool closed = false;
    int joined = 0;         // distinct entrants
    int64_t fees = 0;       // entry fees collected, re-entries included
    int64_t changeSeq = 0;  // bumped by every change to an entry of this tournament
    int64_t closedAt = 0;
};

/// One player's stay in one tournament. Re-entries reuse the row and raise `playCount`.
struct EntryRow {
    int64_t id = 0;
    int64_t tournamentId = 0;
    int64_t playerId = 0;
    int turn = 0;
    double win = 0;
    int64_t reachedSeq = 0;  // tournament changeSeq at which `win` was reached (tie order)
    int64_t seq = 0;         // tournament changeSeq of the last change to this row
    int playCount = 1;
    int64_t lastUpdated = 0;  // unix seconds
    int finalRank = 0;        // set when the tournament closes
    double prize = 0;
    int rewardState = 0;  // 0 none, 1 unclaimed, 2 delivered
};

/// An entry with the player's public fields, for leaderboards.
struct RankedEntry {
    EntryRow entry;
    std::string uid;
    std::string name;
    int platform = 0;
    int xplevel = 1;
    int vip = 0;
};

/// The minimum a rank index needs to know about an entry.
struct EntryKey {
    int64_t entryId = 0;
    double win = 0;
    int64_t reachedSeq = 0;
    int64_t seq = 0;
};

/// A running tournament as the lobby checks it on every request: its id and change sequence (a
/// row that kept its sequence is unchanged) and the player's entry in it, if any.
struct RunningEntry {
    int64_t tournamentId = 0;
    int64_t changeSeq = 0;
    std::optional<EntryRow> entry;
};

/// A player with the running tournaments and that player's entries in them.
struct PlayerLobby {
    PlayerRow player;
    std::vector<RunningEntry> running;
};

/// An entry with its tournament.
struct PlayerStay {
    EntryRow entry;
    TournamentRow tournament;
};

/// A player with one tournament (when it exists) and that player's entry in it.
struct PlayerBoard {
    PlayerRow player;
    std::optional<TournamentRow> tournament;
    std::optional<EntryRow> entry;
};

/// A tournament with one player's entry in it, if the player has one.
struct TournamentEntry {
    TournamentRow tournament;
    std::optional<EntryRow> entry;
};

/// What a player registers with.
struct Registration {
    std::string uid;
    std::string name;
    std::string fcm;
    double credit = 0;
};

/// A registration done: the player as it was (nullopt when new) and as it is now.
struct RegisteredPlayer {
    std::optional<PlayerRow> before;
    PlayerRow after;
};

/// A failure of the storage itself (connection lost, disk full, constraint broken).
class StoreError : public std::runtime_error {
public:
    explicit StoreError(const std::string& what, bool retryable = false)
        : std::runtime_error(what), retryable_(retryable) {}
    /// A deadlock or serialisation conflict: running the transaction again may succeed.
    bool Retryable() const { return retryable_; }

private:
    bool retryable_;
};

/// One transaction. Every method runs inside it; nothing is visible to others before commit and
/// everything is undone when the transaction's function throws.
class Tx {
public:
    virtual ~Tx() = default;

    // Players
    virtual std::optional<PlayerRow> FindPlayer(const std::string& uid) = 0;
    virtual int64_t InsertPlayer(const PlayerRow& p) = 0;
    virtual void UpdatePlayer(const PlayerRow& p) = 0;
    /// For each registration (distinct uids), makes the player (a new one with the default
    /// level, badge and platform) or gives the existing one that name, push token and credit;
    /// both with the update time `now`. Returned in the registrations' order. One statement
    /// where the store has writable WITH clauses.
    virtual std::vector<RegisteredPlayer> RegisterPlayers(const std::vector<Registration>& regs, int64_t now) = 0;

    // Tournaments
    virtual int64_t InsertTournament(const TournamentRow& t) = 0;
    virtual std::optional<TournamentRow> FindTournament(int64_t id) = 0;
    /// Locks the tournament against concurrent changes, bumps its change sequence, returns it.
    virtual std::optional<TournamentRow> LockTournament(int64_t id) = 0;
    virtual void UpdateTournamentCounters(int64_t id, int joined, int64_t fees) = 0;
    /// Open tournaments with start <= now < end, ordered by end time.
    virtual std::vector<TournamentRow> RunningTournaments(int64_t now) = 0;
    virtual std::vector<TournamentRow> AllTournaments() = 0;
    /// For each of `uids` (distinct), the player with RunningTournaments' ids and change
    /// sequences, each with that player's entry; nullopt where no player has that uid. In the
    /// order of `uids`; one statement for one uid, and for all where the store takes arrays.
    virtual std::vector<std::optional<PlayerLobby>> LobbiesOf(int64_t now, const std::vector<std::string>& uids) = 0;
    /// For each of several distinct uids with a tournament id of its own: the player with that
    /// uid, the tournament and the player's entry in it; nullopt where no player has that uid.
    /// One statement where the store can. Item i answers asks[i].
    virtual std::vector<std::optional<PlayerBoard>> BoardsOf(
        const std::vector<std::pair<std::string, int64_t>>& asks) = 0;
    /// Tournament `tournamentId` with the entry of `playerId` in it: one statement. Nullopt
    /// when there is no such tournament.
    virtual std::optional<TournamentEntry> TournamentWithEntry(int64_t tournamentId, int64_t playerId) = 0;
    /// Ids of open tournaments whose end time is <= now.
    virtual std::vector<int64_t> DueTournaments(int64_t now) = 0;
    virtual std::optional<int64_t> NextEndTime() = 0;
    /// Marks the tournament closed and stores final ranks and prizes; the prizes become rewards.
    virtual void CloseTournament(int64_t id, int64_t now, const double prizes[3], int winCount) = 0;
    /// Sets a new end time (operator tooling).
    virtual void SetEndTime(int64_t id, int64_t endTime) = 0;

    // Entries
    virtual std::optional<EntryRow> FindEntry(int64_t tournamentId, int64_t playerId) = 0;
    /// As FindEntry, and keeps others from changing the entry until this transaction ends.
    virtual std::optional<EntryRow> LockEntry(int64_t tournamentId, int64_t playerId) = 0;
    /// LockEntry for several players of one tournament at once; rows are locked in player order, so
    /// two such calls cannot deadlock each other.
    virtual std::vector<EntryRow> LockEntries(int64_t tournamentId, const std::vector<int64_t>& playerIds) = 0;
    /// Stores the new turn and win of several distinct entries of one (still open) tournament:
    /// the change sequence moves on by their number and entry i is stored under the returned
    /// first sequence + i; where `winChanged[i]`, the entry's tie position moves to that sequence
    /// too. Returns nothing when the tournament has closed meanwhile. The transaction's last
    /// statement: nothing may follow it (a store may commit with it).
    virtual std::optional<int64_t> RecordResults(int64_t tournamentId, const std::vector<EntryRow>& entries,
                                                 const std::vector<bool>& winChanged, int64_t now) = 0;
    virtual int64_t InsertEntry(const EntryRow& e) = 0;
    virtual void UpdateEntry(const EntryRow& e) = 0;
    /// Entries of the player in the given tournaments' state (closed or open), each with its
    /// tournament, the latest ending first: one statement.
    virtual std::vector<PlayerStay> PlayerStays(int64_t playerId, bool closedTournaments) = 0;
    /// The best `limit` entries in rank order (win descending, then earlier reachedSeq).
    virtual std::vector<RankedEntry> TopEntries(int64_t tournamentId, int limit) = 0;
    virtual std::vector<EntryKey> EntryKeysSince(int64_t tournamentId, int64_t afterSeq) = 0;
    /// Marks the player's unclaimed rewards delivered and returns them, atomically.
    virtual std::vector<EntryRow> TakeRewards(int64_t playerId) = 0;

    // Settings kept with the data (for example the pseudonym key).
    virtual std::optional<std::string> GetMeta(const std::string& key) = 0;
    virtual void SetMeta(const std::string& key, const std::string& value) = 0;

    /// The connection under this transaction, for services that keep their own tables.
    virtual Db& Sql() = 0;
};

/// Hears of changes committed by the instances sharing a store: a topic ("db", "tournament")
/// and a key (a database path, a tournament id).
using ChangeHandler = std::function<void(const std::string& topic, const std::string& key)>;

/// A running subscription to the changes of a shared store; ends when destroyed.
class ChangeWatch {
public:
    virtual ~ChangeWatch() = default;
    /// How many server instances share the store, this one included, as last seen (1 when
    /// the store has no others or cannot tell).
    virtual int Instances() const { return 1; }
};

/// A store: opens transactions. Thread-safe.
class Store {
public:
    virtual ~Store() = default;
    /// Runs `fn` in a read-write transaction; commits when it returns, rolls back on throw.
    virtual void Write(const std::function<void(Tx&)>& fn) = 0;
    /// As Write, for a function that makes exactly one statement: where a lone statement is a
    /// transaction of its own, it runs alone (no BEGIN and COMMIT around it). A second statement
    /// is a fault of the caller's: it is refused, after the first has taken effect.
    virtual void WriteOne(const std::function<void(Tx&)>& fn) { Write(fn); }
    /// Whether statements travel to a database server: each is a round trip, and each commit
    /// a flush to disk of its own, so callers group concurrent requests where they can. An
    /// in-process store runs statements as calls and commits concurrent writes together itself.
    virtual bool Remote() const { return false; }
    /// Runs `fn` in a read-only snapshot.
    virtual void Read(const std::function<void(Tx&)>& fn) = 0;
    /// As Read, for a function that mostly makes a single statement. Where one statement sees one
    /// snapshot of its own without a transaction around it, it runs alone (no BEGIN and COMMIT
    /// to send and wait for); should `fn` make a second statement, it is stopped there and run
    /// again in a snapshot. So `fn` must set every result afresh each time it runs and change
    /// nothing outside its results before its second statement.
    virtual void Glance(const std::function<void(Tx&)>& fn) { Read(fn); }
    /// Schema version after migrations.
    virtual int SchemaVersion() = 0;
    virtual std::string Kind() const = 0;

    /// Announces a change made in `tx` to every instance sharing the store; it is delivered when
    /// the transaction commits and not at all when it rolls back. A store that one process owns
    /// has no one to tell.
    virtual void Publish(Tx& tx, const std::string& topic, const std::string& key) { (void)tx, (void)topic, (void)key; }
    /// Calls `changed` (on a thread of the store) for every change any instance publishes, this
    /// one's included, and `resync` whenever some may have been missed (the connection that
    /// listens was lost and is back): the caller then compares what it keeps with the store.
    /// Nothing when the store has no other instances to hear from.
    virtual std::unique_ptr<ChangeWatch> Watch(ChangeHandler changed, std::function<void()> resync) {
        (void)changed, (void)resync;
        return nullptr;
    }
};

/// Opens the store named by `url`: "postgresql://..." or "postgres://..." or a SQLite path.
struct StoreOptions {
    std::string url;
    std::string sqliteSynchronous = "NORMAL";
    int poolSize = 8;
    /// SQLite: pages in the log (64 MB of 4 KB pages) past which it is copied and started over.
    int64_t sqliteLogRestartPages = 16384;
};
std::unique_ptr<Store> OpenStore(const StoreOptions& options);

}  // namespace keno::store
