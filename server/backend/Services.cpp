/*
 * Wires the backend's parts together and keeps its small SQL tables: remote configuration, push
 * tokens and leaderboard scores. Apart from Backend itself these are free functions that run one
 * transaction on the store they are given and hold no state between calls. A transaction may be
 * retried, so the callbacks that collect rows empty their output before filling it. Scores are
 * ranked by one total order, which both the counting query and the sorted listing follow.
 */
#include <chrono>
#include <cmath>
#include <ctime>

#include "server/backend/Backend.h"
#include "server/store/SqlDb.h"

namespace keno::backend {

// The accounts and the tree are built from the members store and settings, not from the
// parameters: s has been moved from by then. The two members must therefore be declared before
// them.
Backend::Backend(store::Store& st, Settings s)
    : store(st), settings(std::move(s)), accounts(store, settings), tree(store, settings) {
    // Ties the two halves together: a session that ends in accounts also ends in the tree's
    // listener hub. The handler captures this, so the Backend has to stay at one address.
    accounts.onSessionEnded = [this](const std::string& accessHash) { tree.Hub().EndSession(accessHash); };
}

// Whole seconds. A configured clock replaces the system time here and in TreeDatabase::NowMs.
int64_t Backend::Now() const { return settings.clock ? settings.clock() : static_cast<int64_t>(std::time(nullptr)); }

bool ValidName(const std::string& name, size_t maxLen) {
    if (name.empty() || name.size() > maxLen) return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
              c == '-'))
            return false;
    return true;
}

// ---- Remote configuration ----------------------------------------------------------------

bool ValidConfigKey(const std::string& key) { return ValidName(key, 128); }

// The stored text decides the type: 12 becomes a number, true a boolean, and text that is not
// JSON, such as hello, a string. To get the string 12, the stored text needs its own quotes.
Json TypedConfigValue(const std::string& text) {
    Json j = Json::parse(text, nullptr, false);
    if (j.is_discarded()) return Json(text);
    return j;
}

std::map<std::string, std::string> ListConfig(store::Store& store) {
    std::map<std::string, std::string> out;
    store.Glance([&](store::Tx& tx) {
        out.clear();
        static const char* q = "SELECT key, value FROM remote_config ORDER BY key";
        auto r = tx.Sql().Query(q, {});
        for (size_t i = 0; i < r.Rows(); ++i) out[r.Text(i, 0)] = r.Text(i, 1);
    });
    return out;
}

void SetConfig(store::Store& store, const std::string& key, const std::string& value, int64_t now) {
    store.Write([&](store::Tx& tx) {
        static const char* q =
            "INSERT INTO remote_config (key, value, updated_at) VALUES ($1, $2, $3) "
            "ON CONFLICT (key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at";
        tx.Sql().Query(q, {key, value, now});
    });
}

bool UnsetConfig(store::Store& store, const std::string& key) {
    bool removed = false;
    store.Write([&](store::Tx& tx) {
        // RETURNING yields a row for a deleted key and none for an unknown one, which is how the
        // caller learns whether anything was removed.
        static const char* q = "DELETE FROM remote_config WHERE key = $1 RETURNING key";
        removed = tx.Sql().Query(q, {key}).Rows() > 0;
    });
    return removed;
}

// ---- Push tokens -------------------------------------------------------------------------

bool ValidPushToken(const std::string& token) {
    if (token.empty() || token.size() > 512) return false;
    for (char c : token)
        if (c < 0x20 || c > 0x7e) return false;
    return true;
}

// A token belongs to one user at a time: registering it again under another user moves it there.
void RegisterPushToken(store::Store& store, const std::string& userId, const std::string& token, int64_t now) {
    store.Write([&](store::Tx& tx) {
        static const char* q =
            "INSERT INTO push_tokens (token, user_id, updated_at) VALUES ($1, $2, $3) "
            "ON CONFLICT (token) DO UPDATE SET user_id = excluded.user_id, updated_at = excluded.updated_at";
        tx.Sql().Query(q, {token, userId, now});
    });
}

void RemovePushToken(store::Store& store, const std::string& userId, const std::string& token) {
    store.Write([&](store::Tx& tx) {
        // The user is part of the condition, so a former owner cannot remove a token that has
        // since moved to someone else.
        static const char* q = "DELETE FROM push_tokens WHERE token = $1 AND user_id = $2";
        tx.Sql().Query(q, {token, userId});
    });
}

std::vector<std::string> PushTokens(store::Store& store, const std::string& userId) {
    std::vector<std::string> out;
    store.Glance([&](store::Tx& tx) {
        out.clear();
        static const char* q = "SELECT token FROM push_tokens WHERE user_id = $1 ORDER BY updated_at, token";
        auto r = tx.Sql().Query(q, {userId});
        for (size_t i = 0; i < r.Rows(); ++i) out.push_back(r.Text(i, 0));
    });
    return out;
}

// ---- Leaderboards ------------------------------------------------------------------------

namespace {

// Microseconds, so that equal scores reached within the same second still have an order.
int64_t NowMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Rank = 1 + rows ahead: higher score, or equal score reached earlier (then by id, for a total order).
const char* kRank =
    "SELECT COUNT(*) FROM leaderboard_scores WHERE board = $1 AND (score > $2 OR (score = $2 AND "
    "(reached_at < $3 OR (reached_at = $3 AND user_id < $4))))";

}  // namespace

// Returns the standing after the report, which need not be the reported score. With a best of 500,
// a report of 300 or of 500 fails the WHERE, returns no row, and leaves improved false, best at
// 500 and the earlier reached_at in place.
ReportResult ReportScore(store::Store& store, const std::string& board, const std::string& userId, double score,
                         const std::string& displayName) {
    ReportResult out;
    // Taken outside the callback, so a retry keeps the moment of the report.
    int64_t at = NowMicros();
    store.Write([&](store::Tx& tx) {
        static const char* up =
            "INSERT INTO leaderboard_scores (board, user_id, score, display_name, reached_at) VALUES ($1, $2, $3, $4, "
            "$5) "
            "ON CONFLICT (board, user_id) DO UPDATE SET score = excluded.score, display_name = excluded.display_name, "
            "reached_at = excluded.reached_at WHERE excluded.score > leaderboard_scores.score RETURNING user_id";
        out.improved = tx.Sql().Query(up, {board, userId, score, displayName, at}).Rows() > 0;
        static const char* mine = "SELECT score, reached_at FROM leaderboard_scores WHERE board = $1 AND user_id = $2";
        // The row exists by now, either from the insert or from before, so it is read without a
        // check for zero rows.
        auto r = tx.Sql().Query(mine, {board, userId});
        out.best = r.Real(0, 0);
        out.rank = 1 + tx.Sql().Query(kRank, {board, out.best, r.Int(0, 1), userId}).Int(0, 0);
    });
    return out;
}

// The rank is the row's position, starting at 1. It agrees with kRank only while the ORDER BY here
// matches the comparison there; change both together.
std::vector<ScoreRow> TopScores(store::Store& store, const std::string& board, int limit) {
    std::vector<ScoreRow> out;
    store.Glance([&](store::Tx& tx) {
        out.clear();
        static const char* q =
            "SELECT user_id, display_name, score FROM leaderboard_scores WHERE board = $1 "
            "ORDER BY score DESC, reached_at, user_id LIMIT $2";
        auto r = tx.Sql().Query(q, {board, int64_t{limit}});
        for (size_t i = 0; i < r.Rows(); ++i)
            out.push_back(ScoreRow{static_cast<int64_t>(i) + 1, r.Text(i, 0), r.Text(i, 1), r.Real(i, 2)});
    });
    return out;
}

std::optional<ScoreRow> OwnScore(store::Store& store, const std::string& board, const std::string& userId) {
    std::optional<ScoreRow> out;
    store.Read([&](store::Tx& tx) {
        out.reset();
        static const char* q =
            "SELECT display_name, score, reached_at FROM leaderboard_scores WHERE board = $1 AND user_id = $2";
        auto r = tx.Sql().Query(q, {board, userId});
        if (r.Rows() == 0) return;
        // Counted in the same transaction as the row above, with that row's own score and time.
        int64_t ahead = tx.Sql().Query(kRank, {board, r.Real(0, 1), r.Int(0, 2), userId}).Int(0, 0);
        out = ScoreRow{ahead + 1, userId, r.Text(0, 0), r.Real(0, 1)};
    });
    return out;
}

}  // namespace keno::backend
