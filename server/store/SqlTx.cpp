/*
 * Runs the schema migrations and the stores' transaction methods as SQL over a `Db`. Each method
 * binds its values, runs a static statement and turns the text cells back into row structs by
 * column position, so the column lists and the Read functions must keep the same order. Group
 * methods take one array statement where the database can write inside a WITH clause or lock rows,
 * and simpler statements elsewhere, with the same results. Sequence numbers come from a
 * tournament's change_seq, which RecordResults and LockTournament move forward. Beginning and
 * ending the transaction around these methods is left to the caller; only ApplyMigrations does it
 * itself.
 */
#include <algorithm>
#include <charconv>
#include <ctime>
#include <memory>
#include <unordered_map>

#include "server/store/Migrations.h"
#include "server/store/SqlDb.h"
#include "server/store/Store.h"

namespace keno::store {

// Reads the leading integer of a cell. Parsing stops at the first character that does not belong
// to it, so "3.0" gives 3. Text with no number at its start, such as an empty cell, goes on to
// Real and gives 0.
int64_t Result::Int(size_t r, size_t c) const {
    const std::string& s = Text(r, c);
    int64_t v = 0;
    auto res = std::from_chars(s.data(), s.data() + s.size(), v);
    if (res.ec != std::errc{}) {
        // Integer columns computed by the database may come back as a real ("3.0").
        return static_cast<int64_t>(Real(r, c));
    }
    return v;
}

// The parse result is not looked at: text that is no number leaves v at 0. Callers that must tell
// NULL from 0 ask Null first.
double Result::Real(size_t r, size_t c) const {
    const std::string& s = Text(r, c);
    double v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

// The shortest text that reads back as the same double takes at most 24 characters, so 64 are
// enough. to_chars writes no terminator, hence the string is built from the end pointer.
std::string NumberText(double v) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

// The longest value, the lowest int64_t, takes 20 characters with its sign.
std::string NumberText(int64_t v) {
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

// The search goes on behind the inserted text, so a replacement is never scanned again and the
// loop ends even if idType held the placeholder itself.
std::string RenderMigration(const std::string& sql, const std::string& idType) {
    std::string out = sql;
    const std::string key = "{{ID}}";
    for (size_t p = out.find(key); p != std::string::npos; p = out.find(key, p + idType.size()))
        out.replace(p, key.size(), idType);
    return out;
}

namespace {
// Starts a migration statement that only PostgreSQL runs.
const std::string kPostgresOnly = "{{POSTGRES}}";
}  // namespace

// Reads line by line and closes a statement when a line ends in ';'. A ';' in the middle of a line
// does not split, so "a; b;" on one line stays one piece. The text "a\n;\nb" gives two pieces,
// "a\n;\n" and "b\n".
std::vector<std::string> SplitStatements(const std::string& sql) {
    std::vector<std::string> out;
    std::string cur;
    size_t i = 0;
    while (i < sql.size()) {
        size_t nl = sql.find('\n', i);
        // substr takes a count, not an end position; npos takes the rest when the last line has no
        // newline.
        std::string line = sql.substr(i, nl == std::string::npos ? std::string::npos : nl - i);
        i = nl == std::string::npos ? sql.size() : nl + 1;
        // Only this copy loses its trailing blanks and carriage return, for the two tests below;
        // the statement keeps the line as written.
        std::string trimmed = line;
        while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\r')) trimmed.pop_back();
        // Drops a comment line before its end is tested, so a ';' closing a comment does not
        // split. The dashes must stand in the first column; an indented comment stays in the
        // statement, where the database skips it.
        if (trimmed.rfind("--", 0) == 0) continue;
        cur += line + "\n";
        if (!trimmed.empty() && trimmed.back() == ';') {
            out.push_back(cur);
            cur.clear();
        }
    }
    // A last statement without ';' still counts, while blank lines after the final one do not make
    // an empty statement.
    if (cur.find_first_not_of(" \n\t\r") != std::string::npos) out.push_back(cur);
    return out;
}

// Takes each migration through its own transaction: begin, lock, look whether it is recorded, run
// it, record it, commit. A failure therefore leaves the earlier migrations in place, and the next
// start goes on from the failed one. The result is the last version in the list, whether it was
// applied now or before, or 0 for an empty list.
int ApplyMigrations(Db& db, const std::string& idType, const std::string& begin, const std::string& lockStatement,
                    bool postgres) {
    // Runs outside the transactions below, since the first of them already reads this table. IF
    // NOT EXISTS makes it harmless on later starts.
    db.Exec(
        "CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, "
        "name TEXT NOT NULL, applied_at BIGINT NOT NULL)");
    int version = 0;
    for (const Migration& m : Migrations()) {
        db.Exec(begin);
        try {
            // Taken before the version is looked up: a second process starting at the same time
            // should wait here and then find the row of the first, rather than run the same step
            // twice. An empty lockStatement means the begin statement has to be enough.
            if (!lockStatement.empty()) db.Exec(lockStatement);
            static const char* kHave = "SELECT COUNT(*) FROM schema_migrations WHERE version = $1";
            Result r = db.Query(kHave, {int64_t{m.version}});
            if (r.Int(0, 0) == 0) {
                // The placeholder is filled in first, then the text is split, so each piece is
                // ready to run.
                for (const std::string& stmt : SplitStatements(RenderMigration(m.sql, idType))) {
                    std::string text = stmt;
                    // The mark counts only as the first thing in the statement, blank lines before
                    // it aside. Comment lines above it are already gone after the split.
                    const size_t at = text.find_first_not_of(" \t\r\n");
                    if (at != std::string::npos && text.compare(at, kPostgresOnly.size(), kPostgresOnly) == 0) {
                        if (!postgres) continue;
                        // Cuts the leading blanks along with the mark, which is not SQL and must
                        // not reach the database.
                        text.erase(0, at + kPostgresOnly.size());
                    }
                    db.Exec(text);
                }
                // Recorded in the same transaction as the schema change, so that the two are kept
                // or undone together where the database can roll back schema statements.
                static const char* kRecord =
                    "INSERT INTO schema_migrations (version, name, applied_at) VALUES ($1, $2, $3)";
                db.Query(kRecord, {int64_t{m.version}, std::string(m.name), static_cast<int64_t>(std::time(nullptr))});
            }
            db.Exec("COMMIT");
        } catch (...) {
            // A failing ROLLBACK, on a lost connection for instance, is swallowed so that the
            // caller gets the error that caused it.
            try {
                db.Exec("ROLLBACK");
            } catch (...) {
            }
            throw;
        }
        version = m.version;
    }
    return version;
}

namespace {

// These lists fix the positions that ReadPlayer reads. A new column has to go into all four player
// lists at the same place and into the reader; the static_assert below compares the counts, not
// the order.
#define PLAYER_COLS "id, uid, name, fcm, credit, platform, xplevel, vip, created_at, updated_at"
#define PLAYER_COLS_P "p.id, p.uid, p.name, p.fcm, p.credit, p.platform, p.xplevel, p.vip, p.created_at, p.updated_at"
// For RegisterPlayers, which returns the rows after the write (cur) beside the rows before it
// (old).
#define PLAYER_COLS_C                                                                                      \
    "cur.id, cur.uid, cur.name, cur.fcm, cur.credit, cur.platform, cur.xplevel, cur.vip, cur.created_at, " \
    "cur.updated_at"
#define PLAYER_COLS_O                                                                                      \
    "old.id, old.uid, old.name, old.fcm, old.credit, old.platform, old.xplevel, old.vip, old.created_at, " \
    "old.updated_at"
// Read by position in ReadTournament, the prefixed form below in joins.
#define TOURNAMENT_COLS                                                                           \
    "id, title, start_time, end_time, buy_in, max_players, turns, bet, replay_count, win_count, " \
    "base_pool, fee_share, first_per, second_per, third_per, image, closed, joined, fees, "       \
    "change_seq, closed_at"
#define TOURNAMENT_COLS_T                                                                                \
    "t.id, t.title, t.start_time, t.end_time, t.buy_in, t.max_players, t.turns, t.bet, t.replay_count, " \
    "t.win_count, t.base_pool, t.fee_share, t.first_per, t.second_per, t.third_per, t.image, t.closed, " \
    "t.joined, t.fees, t.change_seq, t.closed_at"
// Read by position in ReadEntry. TopEntries also relies on the length, as it reads the player
// columns that follow at fixed positions from 12 on.
#define ENTRY_COLS                                                                          \
    "id, tournament_id, player_id, turn, win, reached_seq, seq, play_count, last_updated, " \
    "final_rank, prize, reward_state"
#define ENTRY_COLS_E                                                                          \
    "e.id, e.tournament_id, e.player_id, e.turn, e.win, e.reached_seq, e.seq, e.play_count, " \
    "e.last_updated, e.final_rank, e.prize, e.reward_state"

// Column counts of the lists above, for statements that read several tables side by side.
constexpr size_t Columns(const char* list) {
    // One more than the commas: "a, b, c" has two and gives 3. It holds for plain column names
    // only, since a function call with two arguments would count twice.
    size_t n = 1;
    for (; *list; ++list) n += *list == ',';
    return n;
}
// These are 10, 21 and 12 columns. In a joined row they are the offsets of the next table: in
// ReadBoard the tournament starts at 10 and the entry at 10 + 21 = 31.
constexpr size_t kPlayerCols = Columns(PLAYER_COLS_P);
constexpr size_t kTournamentCols = Columns(TOURNAMENT_COLS_T);
constexpr size_t kEntryCols = Columns(ENTRY_COLS_E);
static_assert(Columns(PLAYER_COLS) == kPlayerCols && Columns(PLAYER_COLS_C) == kPlayerCols &&
              Columns(PLAYER_COLS_O) == kPlayerCols && Columns(TOURNAMENT_COLS) == kTournamentCols &&
              Columns(ENTRY_COLS) == kEntryCols);

// Numbers between `open` and `close`, comma-separated, sent as one bound parameter.
template <typename T>
std::string NumberList(const std::vector<T>& values, char open, char close) {
    // The values 4 and 7 between braces give "{4,7}", and no values give "{}", which is a valid
    // empty array too.
    std::string out(1, open);
    for (size_t i = 0; i < values.size(); ++i) {
        if (i) out += ',';
        out += NumberText(values[i]);
    }
    return out + close;
}

// A PostgreSQL array literal of numbers.
template <typename T>
std::string ArrayText(const std::vector<T>& values) {
    // The text carries no element type, so the statement casts the parameter, as in $3::bigint[].
    return NumberList(values, '{', '}');
}

// A JSON array of numbers, for SQLite's json_each: the same one-parameter group there.
template <typename T>
std::string JsonArray(const std::vector<T>& values) {
    return NumberList(values, '[', ']');
}

}  // namespace

// Quoting every element keeps commas, braces, empty strings and the word NULL as plain text. The
// element a"b becomes "a\"b" between the braces.
std::string TextArray(const std::vector<std::string>& items) {
    std::string out = "{";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += ',';
        out += '"';
        for (char c : items[i]) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        out += '"';
    }
    return out + "}";
}

namespace {

// PostgreSQL costs the plan it keeps for a statement as if an array parameter held ten items, and
// keeps it only while it costs no more than the plans made for each call's own values: with
// fewer items most calls were planned again, which took longer than running them (0.23 ms
// against 0.14 for a lobby group). Arrays of the groups' statements are padded with NULLs to ten
// (a NULL uid matches no row, and the statements skip it).
std::string PlannedTextArray(const std::vector<std::string>& items) {
    constexpr size_t kPlannedArray = 10;
    std::string out = TextArray(items);
    // Reopens the literal by taking off its closing brace, which goes back on after the padding.
    out.pop_back();
    // An unquoted NULL is the SQL null, where a quoted one would be a four-letter uid. Three items
    // get seven NULLs; with no items the first NULL goes without a comma; ten or more items stay
    // as they are.
    for (size_t n = items.size(); n < kPlannedArray; ++n) out += n ? ",NULL" : "NULL";
    return out + "}";
}

// `o` is the column at which the player's columns begin in row `i`, so that the same reader serves
// single tables and joins. The order is that of PLAYER_COLS.
PlayerRow ReadPlayer(const Result& r, size_t i, size_t o = 0) {
    PlayerRow p;
    p.id = r.Int(i, o + 0);
    p.uid = r.Text(i, o + 1);
    p.name = r.Text(i, o + 2);
    p.fcm = r.Text(i, o + 3);
    p.credit = r.Real(i, o + 4);
    p.platform = static_cast<int>(r.Int(i, o + 5));
    p.xplevel = static_cast<int>(r.Int(i, o + 6));
    p.vip = static_cast<int>(r.Int(i, o + 7));
    p.createdAt = r.Int(i, o + 8);
    p.updatedAt = r.Int(i, o + 9);
    return p;
}

// Positions follow TOURNAMENT_COLS. `closed` is stored as a number, and any value but 0 counts as
// closed.
TournamentRow ReadTournament(const Result& r, size_t i, size_t o = 0) {
    TournamentRow t;
    t.id = r.Int(i, o + 0);
    t.title = r.Text(i, o + 1);
    t.startTime = r.Int(i, o + 2);
    t.endTime = r.Int(i, o + 3);
    t.buyIn = r.Int(i, o + 4);
    t.maxPlayers = static_cast<int>(r.Int(i, o + 5));
    t.turns = static_cast<int>(r.Int(i, o + 6));
    t.bet = r.Real(i, o + 7);
    t.replayCount = static_cast<int>(r.Int(i, o + 8));
    t.winCount = static_cast<int>(r.Int(i, o + 9));
    t.basePool = r.Real(i, o + 10);
    t.feeShare = r.Real(i, o + 11);
    t.firstPer = r.Real(i, o + 12);
    t.secondPer = r.Real(i, o + 13);
    t.thirdPer = r.Real(i, o + 14);
    t.image = r.Text(i, o + 15);
    t.closed = r.Int(i, o + 16) != 0;
    t.joined = static_cast<int>(r.Int(i, o + 17));
    t.fees = r.Int(i, o + 18);
    t.changeSeq = r.Int(i, o + 19);
    t.closedAt = r.Int(i, o + 20);
    return t;
}

// Positions follow ENTRY_COLS. In a row from an outer join the caller has to test the entry's id
// for NULL first, as a missing entry has no values to read.
EntryRow ReadEntry(const Result& r, size_t i, size_t o = 0) {
    EntryRow e;
    e.id = r.Int(i, o + 0);
    e.tournamentId = r.Int(i, o + 1);
    e.playerId = r.Int(i, o + 2);
    e.turn = static_cast<int>(r.Int(i, o + 3));
    e.win = r.Real(i, o + 4);
    e.reachedSeq = r.Int(i, o + 5);
    e.seq = r.Int(i, o + 6);
    e.playCount = static_cast<int>(r.Int(i, o + 7));
    e.lastUpdated = r.Int(i, o + 8);
    e.finalRank = static_cast<int>(r.Int(i, o + 9));
    e.prize = r.Real(i, o + 10);
    e.rewardState = static_cast<int>(r.Int(i, o + 11));
    return e;
}

// A row of PLAYER_COLS_P, TOURNAMENT_COLS_T, ENTRY_COLS_E (the last two from outer joins).
PlayerBoard ReadBoard(const Result& r, size_t i) {
    PlayerBoard out;
    out.player = ReadPlayer(r, i);
    // The first column of each part is its id, which a stored row always has, so a NULL there
    // means the join found nothing. The field then stays unset.
    constexpr size_t t = kPlayerCols, e = kPlayerCols + kTournamentCols;
    if (!r.Null(i, t)) out.tournament = ReadTournament(r, i, t);
    if (!r.Null(i, e)) out.entry = ReadEntry(r, i, e);
    return out;
}

// Holds nothing but a reference to the connection, so it can be made afresh for each transaction.
// Statements are static literals because their address keys the connection's statement cache.
// Query is used where the reply or an immediate failure matters, Send where neither does.
class SqlTx final : public Tx {
public:
    explicit SqlTx(Db& db) : db_(db) {}

    // Takes no lock, so on PostgreSQL another transaction may change the row after it was read.
    std::optional<PlayerRow> FindPlayer(const std::string& uid) override {
        static const char* q = "SELECT " PLAYER_COLS " FROM players WHERE uid = $1";
        Result r = db_.Query(q, {uid});
        if (r.Rows() == 0) return std::nullopt;
        return ReadPlayer(r, 0);
    }

    // The id in `p` is ignored; the database assigns one, which RETURNING brings back without a
    // second query.
    int64_t InsertPlayer(const PlayerRow& p) override {
        static const char* q =
            "INSERT INTO players (uid, name, fcm, credit, platform, xplevel, vip, created_at, "
            "updated_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9) RETURNING id";
        Result r = db_.Query(q, {p.uid, p.name, p.fcm, p.credit, int64_t{p.platform}, int64_t{p.xplevel},
                                 int64_t{p.vip}, p.createdAt, p.updatedAt});
        return r.Int(0, 0);
    }

    // Finds the row by id and leaves uid and created_at as they are. As it goes through Send, an
    // error may show only at a later statement or the commit.
    void UpdatePlayer(const PlayerRow& p) override {
        static const char* q =
            "UPDATE players SET name = $2, fcm = $3, credit = $4, platform = $5, xplevel = $6, "
            "vip = $7, updated_at = $8 WHERE id = $1";
        db_.Send(q,
                 {p.id, p.name, p.fcm, p.credit, int64_t{p.platform}, int64_t{p.xplevel}, int64_t{p.vip}, p.updatedAt});
    }

    // Inserts unknown players and updates the name, fcm and credit of known ones; their platform,
    // xplevel, vip and creation time stay. The results stand in the order of `regs`, and an unset
    // `before` marks a player that is new. Each uid should come once in a call.
    std::vector<RegisteredPlayer> RegisterPlayers(const std::vector<Registration>& regs, int64_t now) override {
        std::vector<RegisteredPlayer> out(regs.size());
        // The way without a writable WITH: a lookup and a write for each player, building by hand
        // the `before` and `after` that the single statement returns.
        if (!db_.WritableCte()) {
            for (size_t i = 0; i < regs.size(); ++i) {
                const Registration& g = regs[i];
                RegisteredPlayer& o = out[i];
                o.before = FindPlayer(g.uid);
                if (o.before) {
                    // Starting from the stored row carries over the id and the fields a
                    // registration does not bring. A new player starts from PlayerRow's defaults
                    // instead.
                    o.after = *o.before;
                } else {
                    o.after.uid = g.uid;
                    o.after.createdAt = now;
                }
                o.after.name = g.name;
                o.after.fcm = g.fcm;
                o.after.credit = g.credit;
                o.after.updatedAt = now;
                if (o.before)
                    UpdatePlayer(o.after);
                else
                    o.after.id = InsertPlayer(o.after);
            }
            return out;
        }
        // All in one statement: the rows as they were (from the statement's snapshot) beside the
        // rows as they are now. Rows are written in uid order, so that two such statements lock
        // shared rows in the same order. The rows as they were are looked up one by one through
        // the unique uid (LATERAL ... LIMIT 1): as `uid IN (SELECT ...)` the plan PostgreSQL kept
        // read every player (0.45 ms of the statement's 0.74 with 2,000 players, growing with them).
        static const char* q =
            "WITH input AS (SELECT * FROM unnest($1::text[], $2::text[], $3::text[], $4::float8[]) AS i(uid, name, "
            "fcm, credit) WHERE uid IS NOT NULL), old AS (SELECT o.* FROM input CROSS JOIN LATERAL (SELECT " PLAYER_COLS
            " FROM players WHERE players.uid = input.uid LIMIT 1) o), "
            "cur AS (INSERT INTO players (uid, name, fcm, credit, platform, xplevel, vip, created_at, updated_at) "
            "SELECT uid, name, fcm, credit, $6::integer, $7::integer, $8::integer, $5::bigint, $5::bigint FROM input "
            "ORDER BY uid ON CONFLICT (uid) DO UPDATE SET name = EXCLUDED.name, fcm = EXCLUDED.fcm, "
            "credit = EXCLUDED.credit, updated_at = EXCLUDED.updated_at RETURNING " PLAYER_COLS
            ") SELECT " PLAYER_COLS_C ", " PLAYER_COLS_O " FROM cur LEFT JOIN old ON old.uid = cur.uid";
        std::vector<std::string> uids, names, fcms;
        std::vector<double> credits;
        // Rows come back in no promised order, so each finds its place in `out` by uid.
        std::unordered_map<std::string, size_t> at;
        for (size_t i = 0; i < regs.size(); ++i) {
            uids.push_back(regs[i].uid);
            names.push_back(regs[i].name);
            fcms.push_back(regs[i].fcm);
            credits.push_back(regs[i].credit);
            at.emplace(regs[i].uid, i);
        }
        // New rows take platform, xplevel and vip from PlayerRow's own defaults, the same values
        // the one-by-one way inserts. The conflict branch does not mention them, so known players
        // keep theirs.
        const PlayerRow fresh;
        // The shorter arrays come out of unnest as NULLs beside the padding.
        Result r = db_.Query(q, {PlannedTextArray(uids), TextArray(names), TextArray(fcms), ArrayText(credits), now,
                                 int64_t{fresh.platform}, int64_t{fresh.xplevel}, int64_t{fresh.vip}});
        // The insert returns one row for each uid, written or updated, and the padding is filtered
        // out before it. The counts thus agree exactly when every registration was written.
        if (r.Rows() != regs.size()) throw StoreError("registering players: the ids were not distinct");
        for (size_t row = 0; row < r.Rows(); ++row) {
            auto it = at.find(r.Text(row, 1));
            if (it == at.end()) throw StoreError("registering players: a row came back for another id");
            RegisteredPlayer& o = out[it->second];
            o.after = ReadPlayer(r, row);
            // The second half of the row is the player before the write. It comes from a left
            // join, so its id is NULL for a player who did not exist.
            if (!r.Null(row, kPlayerCols)) o.before = ReadPlayer(r, row, kPlayerCols);
        }
        return out;
    }

    // Leaves out closed, joined, fees, change_seq and closed_at, which take the table's defaults,
    // so values set for them in `t` are not stored.
    int64_t InsertTournament(const TournamentRow& t) override {
        static const char* q =
            "INSERT INTO tournaments (title, start_time, end_time, buy_in, max_players, turns, bet, "
            "replay_count, win_count, base_pool, fee_share, first_per, second_per, third_per, "
            "image) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15) "
            "RETURNING id";
        Result r = db_.Query(q, {t.title, t.startTime, t.endTime, t.buyIn, int64_t{t.maxPlayers}, int64_t{t.turns},
                                 t.bet, int64_t{t.replayCount}, int64_t{t.winCount}, t.basePool, t.feeShare, t.firstPer,
                                 t.secondPer, t.thirdPer, t.image});
        return r.Int(0, 0);
    }

    // A plain read. To change the tournament depending on what was read, use LockTournament, which
    // keeps other writers out until the transaction ends.
    std::optional<TournamentRow> FindTournament(int64_t id) override {
        static const char* q = "SELECT " TOURNAMENT_COLS " FROM tournaments WHERE id = $1";
        Result r = db_.Query(q, {id});
        if (r.Rows() == 0) return std::nullopt;
        return ReadTournament(r, 0);
    }

    // Locks by writing: the update holds the row until the transaction ends, and moves the counter
    // in the same round trip. The row returned is the one after the update, so with change_seq at
    // 40 the caller gets 41, a number no other transaction gets for this tournament.
    std::optional<TournamentRow> LockTournament(int64_t id) override {
        static const char* q =
            "UPDATE tournaments SET change_seq = change_seq + 1 WHERE id = $1 "
            "RETURNING " TOURNAMENT_COLS;
        Result r = db_.Query(q, {id});
        if (r.Rows() == 0) return std::nullopt;
        return ReadTournament(r, 0);
    }

    // Writes totals, not increments. A caller that works them out from a row it read must hold
    // that row, through LockTournament for example, or two joins at once could each write the same
    // total.
    void UpdateTournamentCounters(int64_t id, int joined, int64_t fees) override {
        static const char* q = "UPDATE tournaments SET joined = $2, fees = $3 WHERE id = $1";
        db_.Send(q, {id, int64_t{joined}, fees});
    }

    // The start counts as running and the end does not. A tournament ending at 100 is listed here
    // at 99, and from 100 on by DueTournaments, so at no moment is it in both lists.
    std::vector<TournamentRow> RunningTournaments(int64_t now) override {
        static const char* q = "SELECT " TOURNAMENT_COLS
                               " FROM tournaments WHERE closed = 0 AND start_time <= $1 AND "
                               "end_time > $1 ORDER BY end_time, id";
        return Tournaments(db_.Query(q, {now}));
    }

    // For each uid, the player and every running tournament with that player's entry, if there is
    // one. The results stand in the order of `uids`, and a uid without a player leaves its place
    // unset. Each uid should come once, since rows are matched to places by uid.
    std::vector<std::optional<PlayerLobby>> LobbiesOf(int64_t now, const std::vector<std::string>& uids) override {
        // The player's row comes on every line; a player with no running tournament has one
        // line with no tournament.
        static const char* one =
            "SELECT " PLAYER_COLS_P ", t.id, t.change_seq, " ENTRY_COLS_E
            " FROM players p LEFT JOIN tournaments t ON t.closed = 0 AND t.start_time <= $1 AND t.end_time > $1 "
            "LEFT JOIN entries e ON e.tournament_id = t.id AND e.player_id = p.id WHERE p.uid = $2 "
            "ORDER BY t.end_time, t.id";
        // All of them in one round trip, the uids as one bound array. Each player and each entry
        // is looked up on its own through its unique key (the LATERAL ... LIMIT 1), so the plan
        // stays a few index lookups per uid whatever the planner guesses of the tables' sizes: the
        // plain join was planned as a scan of every entry once the planner stopped using the
        // call's own values.
        static const char* many =
            "SELECT " PLAYER_COLS_P ", t.id, t.change_seq, " ENTRY_COLS_E
            " FROM unnest($2::text[]) AS u(uid) CROSS JOIN LATERAL (SELECT * FROM players WHERE players.uid = u.uid "
            "LIMIT 1) p LEFT JOIN tournaments t ON t.closed = 0 AND t.start_time <= $1 AND t.end_time > $1 "
            "LEFT JOIN LATERAL (SELECT * FROM entries WHERE entries.tournament_id = t.id AND entries.player_id = p.id "
            "LIMIT 1) e ON true ORDER BY p.id, t.end_time, t.id";
        std::vector<std::optional<PlayerLobby>> out(uids.size());
        std::unordered_map<std::string, size_t> at;
        for (size_t i = 0; i < uids.size(); ++i) at.emplace(uids[i], i);
        auto read = [&](const Result& r) {
            // After the player's 10 columns come the tournament's id at 10 and change_seq at 11,
            // then the entry from 12 on.
            constexpr size_t t = kPlayerCols, e = kPlayerCols + 2;
            for (size_t i = 0; i < r.Rows(); ++i) {
                auto it = at.find(r.Text(i, 1));
                if (it == at.end()) continue;
                std::optional<PlayerLobby>& lobby = out[it->second];
                // The first line of a player creates the lobby; the following ones repeat the
                // player's columns and only add a tournament.
                if (!lobby) lobby = PlayerLobby{ReadPlayer(r, i), {}};
                // Comes after the lobby was made, so a known player without running tournaments
                // gets an empty list, not an unset place.
                if (r.Null(i, t)) continue;
                RunningEntry re;
                re.tournamentId = r.Int(i, t);
                re.changeSeq = r.Int(i, t + 1);
                // Without an entry the tournament is still listed: the player has not joined it.
                if (!r.Null(i, e)) re.entry = ReadEntry(r, i, e);
                lobby->running.push_back(std::move(re));
            }
        };
        // WritableCte stands here for PostgreSQL, as unnest and LATERAL do not exist in SQLite. A
        // single uid takes the plain join there too.
        if (uids.size() == 1 || !db_.WritableCte()) {
            for (const std::string& uid : uids) read(db_.Query(one, {now, uid}));
        } else {
            read(db_.Query(many, {now, PlannedTextArray(uids)}));
        }
        return out;
    }

    // A player's row beside one tournament and the entry in it, for several pairs of uid and
    // tournament id. The places in the result follow `asks`; an unknown player leaves its place
    // unset, while an unknown tournament still gives a board with the player alone.
    std::vector<std::optional<PlayerBoard>> BoardsOf(
        const std::vector<std::pair<std::string, int64_t>>& asks) override {
        std::vector<std::optional<PlayerBoard>> out(asks.size());
        if (asks.size() == 1 || !db_.WritableCte()) {
            for (size_t i = 0; i < asks.size(); ++i) out[i] = BoardOf(asks[i].first, asks[i].second);
            return out;
        }
        // All of them in one round trip, looked up one by one through their keys (as for
        // lobbies); the uids are padded so that the kept plan is costed as for a call's own.
        static const char* q =
            "SELECT " PLAYER_COLS_P ", " TOURNAMENT_COLS_T ", " ENTRY_COLS_E
            " FROM unnest($1::text[], $2::bigint[]) AS a(uid, tournament_id) CROSS JOIN LATERAL (SELECT * FROM "
            "players WHERE players.uid = a.uid LIMIT 1) p LEFT JOIN tournaments t ON t.id = a.tournament_id "
            "LEFT JOIN LATERAL (SELECT * FROM entries WHERE entries.tournament_id = t.id AND entries.player_id = "
            "p.id LIMIT 1) e ON true";
        std::vector<std::string> uids;
        std::vector<int64_t> tournaments;
        std::unordered_map<std::string, size_t> at;
        for (size_t i = 0; i < asks.size(); ++i) {
            uids.push_back(asks[i].first);
            tournaments.push_back(asks[i].second);
            at.emplace(asks[i].first, i);
        }
        // Only the uids are padded: unnest fills the shorter id array with NULLs, and a NULL uid
        // finds no player, so those lines drop out.
        Result r = db_.Query(q, {PlannedTextArray(uids), ArrayText(tournaments)});
        // The statement has no ORDER BY, hence each row is placed by its uid and not by its
        // number.
        for (size_t i = 0; i < r.Rows(); ++i) {
            auto it = at.find(r.Text(i, 1));
            if (it != at.end()) out[it->second] = ReadBoard(r, i);
        }
        return out;
    }

    // The player is tested in the join condition and not in WHERE, so a tournament the player has
    // not joined still comes back, with `entry` unset. Nothing at all comes back only when the
    // tournament does not exist.
    std::optional<TournamentEntry> TournamentWithEntry(int64_t tournamentId, int64_t playerId) override {
        static const char* q = "SELECT " TOURNAMENT_COLS_T ", " ENTRY_COLS_E
                               " FROM tournaments t LEFT JOIN entries e ON e.tournament_id = t.id AND "
                               "e.player_id = $2 WHERE t.id = $1";
        Result r = db_.Query(q, {tournamentId, playerId});
        if (r.Rows() == 0) return std::nullopt;
        TournamentEntry out;
        out.tournament = ReadTournament(r, 0);
        if (!r.Null(0, kTournamentCols)) out.entry = ReadEntry(r, 0, kTournamentCols);
        return out;
    }

    std::vector<TournamentRow> AllTournaments() override {
        static const char* q = "SELECT " TOURNAMENT_COLS " FROM tournaments ORDER BY id";
        return Tournaments(db_.Query(q, {}));
    }

    // Tournaments whose end has come but which are not closed yet, the earliest first. One missed
    // while the server was down is still found, as only the closed flag takes it off this list.
    std::vector<int64_t> DueTournaments(int64_t now) override {
        static const char* q =
            "SELECT id FROM tournaments WHERE closed = 0 AND end_time <= $1 "
            "ORDER BY end_time, id";
        Result r = db_.Query(q, {now});
        std::vector<int64_t> out;
        for (size_t i = 0; i < r.Rows(); ++i) out.push_back(r.Int(i, 0));
        return out;
    }

    std::optional<int64_t> NextEndTime() override {
        static const char* q = "SELECT MIN(end_time) FROM tournaments WHERE closed = 0";
        Result r = db_.Query(q, {});
        // MIN over no rows still gives one row, holding NULL, so the row count alone would not
        // show that no tournament is open.
        if (r.Rows() == 0 || r.Null(0, 0)) return std::nullopt;
        return r.Int(0, 0);
    }

    // Ranks every entry, sets the prizes and marks the tournament closed. `prizes` holds the
    // amounts for places one to three, of which the first `winCount` are paid: with 2, the third
    // place gets 0. Call it once for a tournament, because it sets reward_state to 1 on every
    // entry, also on one whose reward was taken.
    void CloseTournament(int64_t id, int64_t now, const double prizes[3], int winCount) override {
        // Ranks are numbered once, in the same order the live leaderboard uses; the entry id
        // breaks a tie that cannot happen (reached_seq is unique per tournament) but keeps the
        // result deterministic all the same.
        static const char* rank =
            "UPDATE entries SET final_rank = r.rk, reward_state = 1, prize = CASE "
            "WHEN r.rk = 1 AND $2 >= 1 THEN CAST($3 AS DOUBLE PRECISION) "
            "WHEN r.rk = 2 AND $2 >= 2 THEN CAST($4 AS DOUBLE PRECISION) "
            "WHEN r.rk = 3 AND $2 >= 3 THEN CAST($5 AS DOUBLE PRECISION) "
            "ELSE CAST(0 AS DOUBLE PRECISION) END "
            "FROM (SELECT id, ROW_NUMBER() OVER (ORDER BY win DESC, reached_seq ASC, id ASC) AS rk "
            "FROM entries WHERE tournament_id = $1) AS r WHERE entries.id = r.id";
        // Entries without a prize get reward_state 1 as well, so TakeRewards later returns them
        // with a prize of 0. Query is used so that a failure shows before the tournament is marked
        // closed.
        db_.Query(rank, {id, int64_t{winCount}, prizes[0], prizes[1], prizes[2]});
        static const char* close = "UPDATE tournaments SET closed = 1, closed_at = $2 WHERE id = $1";
        db_.Query(close, {id, now});
    }

    // Touches neither the closed flag nor change_seq: a later end does not reopen a closed
    // tournament.
    void SetEndTime(int64_t id, int64_t endTime) override {
        static const char* q = "UPDATE tournaments SET end_time = $2 WHERE id = $1";
        db_.Query(q, {id, endTime});
    }

    std::optional<EntryRow> FindEntry(int64_t tournamentId, int64_t playerId) override {
        static const char* q = "SELECT " ENTRY_COLS " FROM entries WHERE tournament_id = $1 AND player_id = $2";
        Result r = db_.Query(q, {tournamentId, playerId});
        if (r.Rows() == 0) return std::nullopt;
        return ReadEntry(r, 0);
    }

    // Where rows can be locked, the entry stays locked until the transaction ends, so its turn and
    // win can be worked out and written back without another transaction in between. A missing
    // entry gives nullopt and locks nothing.
    std::optional<EntryRow> LockEntry(int64_t tournamentId, int64_t playerId) override {
        if (!db_.RowLocks()) return FindEntry(tournamentId, playerId);
        static const char* q =
            "SELECT " ENTRY_COLS " FROM entries WHERE tournament_id = $1 AND player_id = $2 FOR UPDATE";
        Result r = db_.Query(q, {tournamentId, playerId});
        if (r.Rows() == 0) return std::nullopt;
        return ReadEntry(r, 0);
    }

    // Returns the entries that exist, so the result may be shorter than `playerIds` and in another
    // order; match them by playerId and not by position.
    std::vector<EntryRow> LockEntries(int64_t tournamentId, const std::vector<int64_t>& playerIds) override {
        std::vector<EntryRow> out;
        if (!db_.RowLocks()) {
            // The one writer needs no locks, and the group's entries are one statement all the
            // same: one per player cost a third of a result group's time in that writer.
            static const char* q = "SELECT " ENTRY_COLS_E
                                   " FROM json_each($1) AS p CROSS JOIN entries AS e "
                                   "WHERE e.tournament_id = $2 AND e.player_id = p.value";
            // SQLite keeps the table order of a CROSS JOIN, so the ids drive the lookups and
            // entries is not read whole. The parameters are the other way round from the statement
            // further down: here the list is $1.
            Result r = db_.Query(q, {JsonArray(playerIds), tournamentId});
            for (size_t i = 0; i < r.Rows(); ++i) out.push_back(ReadEntry(r, i));
            return out;
        }
        // One round trip for the whole group; the ids travel as one bound array parameter. Each
        // player is looked up on its own through the (tournament, player) key, whatever the
        // planner believes about the tournament's size, and locked in player order.
        std::vector<int64_t> sorted(playerIds);
        std::sort(sorted.begin(), sorted.end());
        static const char* q =
            "SELECT e.* FROM unnest($2::bigint[]) AS p(player_id) CROSS JOIN LATERAL "
            "(SELECT " ENTRY_COLS
            " FROM entries WHERE tournament_id = $1 AND "
            "player_id = p.player_id FOR UPDATE) AS e";
        Result r = db_.Query(q, {tournamentId, ArrayText(sorted)});
        for (size_t i = 0; i < r.Rows(); ++i) out.push_back(ReadEntry(r, i));
        return out;
    }

    // Writes a group of results and gives each the next sequence number, in the order of
    // `entries`. With change_seq at 40 and three entries the counter goes to 43, the entries get
    // 41, 42 and 43, and 41 is returned. nullopt means nothing was written: the group was empty,
    // or the tournament is closed or missing. `winChanged` must be as long as `entries`. Only
    // turn, win and the sequence and time fields are stored.
    std::optional<int64_t> RecordResults(int64_t tournamentId, const std::vector<EntryRow>& entries,
                                         const std::vector<bool>& winChanged, int64_t now) override {
        if (entries.empty()) return std::nullopt;
        if (!db_.WritableCte()) {
            // The group's sequences in one move of the counter, then one update per entry.
            static const char* bump =
                "UPDATE tournaments SET change_seq = change_seq + $2 "
                "WHERE id = $1 AND closed = 0 RETURNING change_seq - $2";
            // RETURNING sees the counter after the update, so taking the group's size off again
            // gives the value before it.
            Result b = db_.Query(bump, {tournamentId, static_cast<int64_t>(entries.size())});
            if (b.Rows() == 0) return std::nullopt;
            const int64_t base = b.Int(0, 0);
            static const char* upd =
                "UPDATE entries SET turn = $2, win = $3, seq = $4, reached_seq = "
                "CASE WHEN $5 = 1 THEN $4 ELSE reached_seq END, last_updated = $6 WHERE id = $1";
            // reached_seq moves only with a changed win. It breaks ties in the ranking, so a turn
            // that leaves the win as it was must not push the entry behind others with the same
            // win.
            for (size_t i = 0; i < entries.size(); ++i)
                db_.Query(upd, {entries[i].id, int64_t{entries[i].turn}, entries[i].win,
                                base + static_cast<int64_t>(i) + 1, int64_t{winChanged[i] ? 1 : 0}, now});
            return base + 1;
        }
        // One statement for the whole group: the tournament row is locked for it and the commit
        // only, however many results it carries.
        std::vector<int64_t> ids, turns, changed;
        std::vector<double> wins;
        for (size_t i = 0; i < entries.size(); ++i) {
            ids.push_back(entries[i].id);
            turns.push_back(entries[i].turn);
            wins.push_back(entries[i].win);
            // The flags travel as numbers, since the array helpers write numbers only.
            changed.push_back(winChanged[i] ? 1 : 0);
        }
        // If the tournament is closed, s is empty, the join with it has no rows, and no entry is
        // changed. ORDINALITY counts from 1, so base + ord gives the same numbers as the loop
        // above. Every returned row carries the same value, the first number of the group.
        static const char* q =
            "WITH s AS (UPDATE tournaments SET change_seq = change_seq + $2 "
            "WHERE id = $1 AND closed = 0 RETURNING change_seq - $2 AS base), "
            "v AS (SELECT * FROM unnest($3::bigint[], $4::bigint[], $5::float8[], $6::bigint[]) "
            "WITH ORDINALITY AS v(id, turn, win, changed, ord)) "
            "UPDATE entries SET turn = v.turn, win = v.win, seq = s.base + v.ord, reached_seq = "
            "CASE WHEN v.changed = 1 THEN s.base + v.ord ELSE entries.reached_seq END, last_updated = $7 "
            "FROM s, v WHERE entries.id = v.id RETURNING s.base + 1";
        // A small `entries` looks cheaper to read whole than through its key, and the plan made
        // from its statistics stays until autovacuum next analyses it, while every result adds a
        // row version: the scan, inside the tournament row's lock, took 0.5-1.3 ms a group and
        // grew with the table. Only this statement (the transaction's last) is planned without it.
        static const char* byKey = "SET LOCAL enable_seqscan = off";
        // LOCAL ends the setting with the transaction, so the connection goes back with its usual
        // planning. Send lets it travel with the statement that follows.
        db_.Send(byKey, {});
        // The last statement of a result group's transaction: its commit may go with it, and the
        // tournament row it locks is let go one round trip sooner.
        Result r = db_.Finish(q, {tournamentId, static_cast<int64_t>(entries.size()), ArrayText(ids), ArrayText(turns),
                                  ArrayText(wins), ArrayText(changed), now});
        // No rows means the tournament was closed or missing. Some but not all means an entry id
        // was unknown or came twice, as an update writes each row once; that is an error of the
        // caller, not a normal outcome.
        if (r.Rows() != entries.size()) {
            if (r.Rows() == 0) return std::nullopt;
            throw StoreError("result group: " + std::to_string(r.Rows()) + " of " + std::to_string(entries.size()) +
                             " entries written");
        }
        return r.Int(0, 0);
    }

    // Leaves the final rank, the prize and the reward state to the table's defaults;
    // CloseTournament fills them in.
    int64_t InsertEntry(const EntryRow& e) override {
        static const char* q =
            "INSERT INTO entries (tournament_id, player_id, turn, win, reached_seq, seq, "
            "play_count, last_updated) VALUES ($1, $2, $3, $4, $5, $6, $7, $8) RETURNING id";
        Result r = db_.Query(q, {e.tournamentId, e.playerId, int64_t{e.turn}, e.win, e.reachedSeq, e.seq,
                                 int64_t{e.playCount}, e.lastUpdated});
        return r.Int(0, 0);
    }

    // Writes the values as given, with no check of the closed flag. The caller should have read
    // the row under a lock and taken `seq` from the tournament's counter, or EntryKeysSince may
    // miss the change.
    void UpdateEntry(const EntryRow& e) override {
        static const char* q =
            "UPDATE entries SET turn = $2, win = $3, reached_seq = $4, seq = $5, play_count = $6, "
            "last_updated = $7 WHERE id = $1";
        db_.Send(q, {e.id, int64_t{e.turn}, e.win, e.reachedSeq, e.seq, int64_t{e.playCount}, e.lastUpdated});
    }

    // Every entry of the player with its tournament, either the closed or the open ones, the
    // latest end first. An open one need not have started yet.
    std::vector<PlayerStay> PlayerStays(int64_t playerId, bool closedTournaments) override {
        static const char* q = "SELECT " ENTRY_COLS_E ", " TOURNAMENT_COLS_T
                               " FROM entries e JOIN tournaments t ON t.id = e.tournament_id "
                               "WHERE e.player_id = $1 AND t.closed = $2 "
                               "ORDER BY t.end_time DESC, t.id DESC";
        Result r = db_.Query(q, {playerId, int64_t{closedTournaments ? 1 : 0}});
        std::vector<PlayerStay> out;
        out.reserve(r.Rows());
        // The entry's 12 columns come first here, so the tournament is read from kEntryCols on.
        for (size_t i = 0; i < r.Rows(); ++i) out.push_back({ReadEntry(r, i), ReadTournament(r, i, kEntryCols)});
        return out;
    }

    // The live leaderboard, best win first; of equal wins the one reached earlier leads.
    // CloseTournament ranks in the same order, and the two must change together, or the final
    // ranks would differ from what players last saw.
    std::vector<RankedEntry> TopEntries(int64_t tournamentId, int limit) override {
        static const char* q = "SELECT " ENTRY_COLS_E
                               ", p.uid, p.name, p.platform, p.xplevel, p.vip FROM entries e "
                               "JOIN players p ON p.id = e.player_id WHERE e.tournament_id = $1 "
                               "ORDER BY e.win DESC, e.reached_seq ASC LIMIT $2";
        Result r = db_.Query(q, {tournamentId, int64_t{limit}});
        std::vector<RankedEntry> out;
        for (size_t i = 0; i < r.Rows(); ++i) {
            RankedEntry re;
            re.entry = ReadEntry(r, i);
            // The player's five columns follow the 12 of ENTRY_COLS_E, so these positions move
            // when an entry column is added.
            re.uid = r.Text(i, 12);
            re.name = r.Text(i, 13);
            re.platform = static_cast<int>(r.Int(i, 14));
            re.xplevel = static_cast<int>(r.Int(i, 15));
            re.vip = static_cast<int>(r.Int(i, 16));
            out.push_back(std::move(re));
        }
        return out;
    }

    // What changed after `afterSeq`, for a reader that keeps its own ranking up to date. The bound
    // itself is left out: after 41, the entries with 42 and 43 come back. An entry holds only its
    // latest number, so one changed twice comes back once, in its present state.
    std::vector<EntryKey> EntryKeysSince(int64_t tournamentId, int64_t afterSeq) override {
        static const char* q =
            "SELECT id, win, reached_seq, seq FROM entries "
            "WHERE tournament_id = $1 AND seq > $2 ORDER BY seq";
        Result r = db_.Query(q, {tournamentId, afterSeq});
        std::vector<EntryKey> out;
        out.reserve(r.Rows());
        for (size_t i = 0; i < r.Rows(); ++i) out.push_back({r.Int(i, 0), r.Real(i, 1), r.Int(i, 2), r.Int(i, 3)});
        return out;
    }

    // Moves the rewards from waiting (1) to taken (2) and returns them in one statement, so a
    // second call finds none left, even when two run at once. The returned rows already show state
    // 2.
    std::vector<EntryRow> TakeRewards(int64_t playerId) override {
        static const char* q =
            "UPDATE entries SET reward_state = 2 WHERE player_id = $1 AND "
            "reward_state = 1 RETURNING " ENTRY_COLS;
        Result r = db_.Query(q, {playerId});
        std::vector<EntryRow> out;
        for (size_t i = 0; i < r.Rows(); ++i) out.push_back(ReadEntry(r, i));
        return out;
    }

    // nullopt means the key is not there; a stored empty string comes back as an empty string.
    std::optional<std::string> GetMeta(const std::string& key) override {
        static const char* q = "SELECT value FROM meta WHERE key = $1";
        Result r = db_.Query(q, {key});
        if (r.Rows() == 0) return std::nullopt;
        return r.Text(0, 0);
    }

    // Inserts or overwrites in one statement, so two writers of a new key do not fail on the
    // duplicate.
    void SetMeta(const std::string& key, const std::string& value) override {
        static const char* q =
            "INSERT INTO meta (key, value) VALUES ($1, $2) "
            "ON CONFLICT (key) DO UPDATE SET value = excluded.value";
        db_.Query(q, {key, value});
    }

    // Gives the caller the same connection, so other statements run within the same transaction.
    Db& Sql() override { return db_; }

private:
    // One player's board: the player with `uid`, tournament `tournamentId` and the entry.
    std::optional<PlayerBoard> BoardOf(const std::string& uid, int64_t tournamentId) {
        // The uid alone decides whether a row comes back; the tournament and the entry hang on
        // outer joins and may be missing. Without a tournament there is no entry either, as the
        // entry joins on t.id.
        static const char* q = "SELECT " PLAYER_COLS_P ", " TOURNAMENT_COLS_T ", " ENTRY_COLS_E
                               " FROM players p LEFT JOIN tournaments t ON t.id = $2 LEFT JOIN entries e ON "
                               "e.tournament_id = t.id AND e.player_id = p.id WHERE p.uid = $1";
        Result r = db_.Query(q, {uid, tournamentId});
        if (r.Rows() == 0) return std::nullopt;
        return ReadBoard(r, 0);
    }

    // Expects rows that begin with TOURNAMENT_COLS, and keeps the order of the query.
    static std::vector<TournamentRow> Tournaments(const Result& r) {
        std::vector<TournamentRow> out;
        for (size_t i = 0; i < r.Rows(); ++i) out.push_back(ReadTournament(r, i));
        return out;
    }

    // Not owned: the connection must outlive this object and the transaction run through it.
    Db& db_;
};

}  // namespace

// Begins no transaction; the caller has to have one open on `db`, as the row locks last only as
// long as it does.
std::unique_ptr<Tx> MakeSqlTx(Db& db) { return std::make_unique<SqlTx>(db); }

}  // namespace keno::store
