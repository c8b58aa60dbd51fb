/*
 * Stores a JSON tree as one table row per node and lets players read and write parts of it by
 * path. A write is checked for permission and rate, flattened into rows, then compared with the
 * stored rows in one transaction that locks the path from the root down. Each row has a version
 * that grows when the node or something below it changes, which is what conditional writes
 * compare. Deleted nodes stay as rows marked absent, keeping their version until they are pruned.
 * After the commit the listener hub is told the path and reads the new state itself.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>

#include "server/backend/Backend.h"
#include "server/store/SqlDb.h"

namespace keno::backend {
namespace {

// Counted from the root, not from the written node: a value written at a path of 30 keys may nest
// two more levels.
constexpr size_t kMaxDepth = 32;
constexpr size_t kMaxKeyBytes = 128;

// A '/' inside a key would make joined paths ambiguous, since rows are found by their full path.
bool ValidKey(const std::string& k) {
    if (k.empty() || k.size() > kMaxKeyBytes) return false;
    for (unsigned char c : k)
        if (c < 0x20 || c == 0x7f || c == '/' || c == '.' || c == '#' || c == '$' || c == '[' || c == ']') return false;
    // Valid UTF-8 only: the keys are stored as text.
    for (size_t i = 0; i < k.size();) {
        unsigned char c = static_cast<unsigned char>(k[i]);
        // The lead byte gives the length of the sequence: 0xC3 >> 5 is 6, so two bytes. A
        // continuation byte in this place matches no case and gives 0, which is refused.
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > k.size()) return false;
        for (size_t j = 1; j < n; ++j)
            if ((static_cast<unsigned char>(k[i + j]) >> 6) != 2) return false;
        i += n;
    }
    return true;
}

/// The value without empty objects (which hold nothing); null when nothing is left.
Json Normalize(const Json& v) {
    // Arrays and scalars are leaves and pass unchanged, even an empty array. An object loses its
    // null members from the inside out, so {"a":{"b":null}} becomes null, which a write treats as
    // a deletion.
    if (!v.is_object()) return v;
    Json out = Json::object();
    for (auto& [k, child] : v.items()) {
        Json c = Normalize(child);
        if (!c.is_null()) out[k] = std::move(c);
    }
    return out.empty() ? Json(nullptr) : out;
}

// A row as the new value wants it, kept in a map under its path.
struct NewRow {
    std::string parent;
    std::optional<std::string> leaf;  // JSON text of a leaf; nothing for an object
};

// Turns a value into rows, objects included. At users/u, {"a":1,"b":{"c":2}} gives users/u and
// users/u/b without a leaf, users/u/a with 1 and users/u/b/c with 2. Arrays become one leaf. When
// a flag is set the map is incomplete, so the caller has to test both flags before using it.
void Flatten(const Json& v, const std::string& path, const std::string& parent, size_t depth,
             std::map<std::string, NewRow>& out, bool& tooDeep, bool& badKey) {
    if (v.is_null()) return;
    if (depth > kMaxDepth) {
        tooDeep = true;
        return;
    }
    if (v.is_object()) {
        out[path] = NewRow{parent, std::nullopt};
        for (auto& [k, child] : v.items()) {
            if (!ValidKey(k)) {
                badKey = true;
                return;
            }
            Flatten(child, path + "/" + k, path, depth + 1, out, tooDeep, badKey);
        }
    } else {
        out[path] = NewRow{parent, v.dump()};
    }
}

// A stored row of the written path, as it was when locked and before this write changed it.
struct OldRow {
    int64_t version = 0;
    std::optional<std::string> value;
    bool present = false;
};

// Includes the rows marked absent. A write needs them, because such a path must be updated rather
// than inserted a second time.
const char* kSubtree =
    "WITH RECURSIVE sub(path) AS (SELECT path FROM db_nodes WHERE path = $1 "
    "UNION ALL SELECT n.path FROM db_nodes n JOIN sub ON n.parent = sub.path) "
    "SELECT d.path, d.parent, d.version, d.value, d.present FROM db_nodes d JOIN sub ON d.path = sub.path";
// For reading: the walk stops at an absent node and does not look below it.
const char* kPresentSubtree =
    "WITH RECURSIVE sub(path) AS (SELECT path FROM db_nodes WHERE path = $1 AND present = 1 "
    "UNION ALL SELECT n.path FROM db_nodes n JOIN sub ON n.parent = sub.path WHERE n.present = 1) "
    "SELECT d.path, d.parent, d.version, d.value, d.present FROM db_nodes d JOIN sub ON d.path = sub.path";

/// The node at `path` as the transaction sees it.
Node ReadNode(store::Tx& tx, const std::string& path) {
    Node n;
    n.path = path;
    // Asked for separately because the subtree query returns nothing for a deleted node, whose
    // version a conditional write still has to match.
    static const char* qv = "SELECT version FROM db_nodes WHERE path = $1";
    auto v = tx.Sql().Query(qv, {path});
    if (v.Rows() > 0) n.version = v.Int(0, 0);
    auto r = tx.Sql().Query(kPresentSubtree, {path});
    // Rows arrive in no set order, so they are grouped by parent first and the value is then built
    // from the top down.
    std::multimap<std::string, size_t> children;
    std::optional<size_t> top;
    for (size_t i = 0; i < r.Rows(); ++i) {
        if (r.Text(i, 0) == path)
            top = i;
        else
            children.emplace(r.Text(i, 1), i);
    }
    if (!top) return n;
    std::function<Json(size_t)> build = [&](size_t i) -> Json {
        // A stored value marks a leaf; NULL marks an object, which consists of its child rows.
        if (!r.Null(i, 3)) return Json::parse(r.Text(i, 3));
        Json obj = Json::object();
        const std::string& p = r.Text(i, 0);
        auto [b, e] = children.equal_range(p);
        for (auto it = b; it != e; ++it) {
            Json c = build(it->second);
            // The key is what follows the parent's path and the slash: for users/u (7 characters),
            // users/u/a from position 8 gives a.
            if (!c.is_null()) obj[r.Text(it->second, 0).substr(p.size() + 1)] = std::move(c);
        }
        return obj.empty() ? Json(nullptr) : obj;
    };
    n.value = build(*top);
    return n;
}

// Thrown out of the store callback to abandon the transaction, then turned into an ordinary result
// by Apply.
struct Refused {
    Failure failure;
};
// Like Refused, but carries the node as it stands, read while its row was locked.
struct Conflicted {
    Node current;
};

}  // namespace

// One trailing slash is accepted: a/b/ gives a and b. An empty path, a leading slash and a doubled
// slash all produce an empty key and are refused.
std::optional<std::vector<std::string>> ParsePath(const std::string& path) {
    std::vector<std::string> keys;
    size_t i = 0;
    while (i <= path.size()) {
        size_t slash = path.find('/', i);
        std::string k = path.substr(i, slash == std::string::npos ? std::string::npos : slash - i);
        if (k.empty() && slash == std::string::npos && !keys.empty()) break;  // a trailing '/'
        if (!ValidKey(k)) return std::nullopt;
        keys.push_back(k);
        if (slash == std::string::npos) break;
        i = slash + 1;
    }
    if (keys.empty() || keys.size() > kMaxDepth) return std::nullopt;
    return keys;
}

// Joins the first n keys. With n one less than the number of keys it gives the parent's path, and
// with 0 the empty parent of a top-level node.
std::string JoinPath(const std::vector<std::string>& keys, size_t n) {
    std::string p;
    for (size_t i = 0; i < n && i < keys.size(); ++i) {
        if (i) p += '/';
        p += keys[i];
    }
    return p;
}

// A bucket must hold at least one token, because Take needs a whole one: at 0.2 per second a burst
// of 0.2 would refuse everything, while a burst of 1 allows one action every five seconds. The hub
// has to exist before the watch starts, since both watch callbacks use it.
TreeDatabase::TreeDatabase(store::Store& store, const Settings& settings)
    : store_(store),
      settings_(settings),
      hub_(std::make_unique<ListenerHub>([this](const std::string& p) { return Read(p); },
                                         ListenerHub::Limits{settings.listenHeartbeatMs, settings.maxListenersPerPlayer,
                                                             settings.maxListenersPerAddress},
                                         [this] { return NowMs() / 1000; })),
      writes_(settings.maxWritesPerSecond, std::max(1.0, settings.maxWritesPerSecond)),
      feeds_(settings.jackpotFeedsPerSecond, std::max(1.0, settings.jackpotFeedsPerSecond)) {
    // On a store shared by several instances, their changes reach this instance's listeners too.
    watch_ = store_.Watch(
        [this](const std::string& topic, const std::string& key) {
            // The key is the path that a write published under the topic db.
            if (topic == "db") hub_->Changed(key);
        },
        [this] { hub_->ChangedAll(); });
}

// A configured clock counts seconds, so the result then moves in steps of 1000.
int64_t TreeDatabase::NowMs() const {
    if (settings_.clock) return settings_.clock() * 1000;
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Removes deleted rows for good, and their versions with them: a path written again afterwards
// starts over at version 1. The retention is thus how long a client's old version can still be
// told apart. Returns the number of rows removed.
int64_t TreeDatabase::PruneDeleted() {
    int64_t cutoff = NowMs() / 1000 - settings_.deletedRetentionSeconds;
    int64_t n = 0;
    store_.Write([&](store::Tx& tx) {
        static const char* q = "DELETE FROM db_nodes WHERE present = 0 AND changed_at < $1 RETURNING path";
        n = static_cast<int64_t>(tx.Sql().Query(q, {cutoff}).Rows());
    });
    return n;
}

TreeDatabase::~TreeDatabase() {
    // The watch goes first, because its callbacks call into the hub.
    watch_.reset();
    hub_->Shutdown();
}

// Two keys are required under users, so the list of all players is not readable. Everything under
// jackpot is readable by every player.
bool TreeDatabase::MayRead(const std::vector<std::string>& keys, const std::string& userId) const {
    if (keys.size() >= 2 && keys[0] == "users" && keys[1] == userId) return true;
    return !keys.empty() && keys[0] == "jackpot";
}

Node TreeDatabase::Read(const std::string& path) {
    Node n;
    // The version and the value come from two queries, which share this transaction.
    store_.Read([&](store::Tx& tx) { n = ReadNode(tx, path); });
    return n;
}

// Returns nothing when the amount is allowed. While no amount is stored, current is null and only
// the base amount passes, so the first write has to be a reset.
std::optional<Failure> TreeDatabase::CheckJackpot(const Json& current, const Json& next) const {
    Failure f{403, "forbidden", ""};
    // The comma operator sets the message and then returns f; the other refusals below work the
    // same way.
    if (!next.is_number()) return f.message = "the jackpot amount must be a number", f;
    double v = next.get<double>();
    if (!std::isfinite(v) || v < 0) return f.message = "the jackpot amount must not be negative", f;
    if (v == settings_.jackpotBase) return std::nullopt;  // the reset after a jackpot win
    if (!current.is_number()) return f.message = "the jackpot can only be reset", f;
    double delta = v - current.get<double>();
    // The slack covers the single-precision 5 % that clients multiply by and the rounding of
    // the sum at large amounts.
    double slack = settings_.jackpotMaxFeed * 1e-6 + std::abs(v) * 1e-15;
    // With a feed limit of 100 and an amount of 1e12, the slack is 0.0001 + 0.001, so growth of up
    // to 100.0011 passes.
    if (delta < 0) return f.message = "the jackpot can only grow or be reset", f;
    if (delta > settings_.jackpotMaxFeed + slack) return f.message = "the jackpot grew by more than one feed", f;
    return std::nullopt;
}

// The rule checks and limits come first, then Apply does the transaction. Without ifVersion the
// write replaces whatever is there; a null value deletes.
TreeDatabase::WriteResult TreeDatabase::Write(const std::string& userId, const std::vector<std::string>& keys,
                                              const Json& value, std::optional<int64_t> ifVersion) {
    WriteResult out;
    bool own = keys.size() >= 2 && keys[0] == "users" && keys[1] == userId;
    bool jackpot = keys.size() == 2 && keys[0] == "jackpot" && keys[1] == "amount";
    if (!own && !jackpot) {
        out.failure = Failure{403, "forbidden", "this path is not writable by the player"};
        return out;
    }
    Json next = Normalize(value);
    // One player cannot flood the store, nor pump the shared jackpot faster than games are lost.
    int64_t nowMs = NowMs();
    // A reset to the base amount is not a feed and takes no feed token.
    bool feed = jackpot && !(next.is_number() && next.get<double>() == settings_.jackpotBase);
    // This token stays spent even if the write later fails or conflicts, unlike a feed token.
    if (own && !writes_.Take(userId, nowMs)) {
        out.failure = Failure{429, "too_many_requests", "too many writes; slow down"};
        return out;
    }
    bool fed = false;
    // A feed that did not happen (a retried transaction that then conflicted, a store failure)
    // does not count.
    try {
        // Apply sets fed once it has taken a feed token. The flag lives outside the transaction,
        // so a retry does not take a second one, and it tells this method whether there is one to
        // give back.
        WriteResult result = Apply(userId, keys, next, ifVersion, own, jackpot, nowMs, feed ? &fed : nullptr);
        if (fed && result.failure) feeds_.GiveBack(userId);
        return result;
    } catch (...) {
        if (fed) feeds_.GiveBack(userId);
        throw;
    }
}

TreeDatabase::WriteResult TreeDatabase::Apply(const std::string& userId, const std::vector<std::string>& keys,
                                              const Json& next, std::optional<int64_t> ifVersion, bool own,
                                              bool jackpot, int64_t nowMs, bool* fed) {
    WriteResult out;
    int64_t now = nowMs / 1000;
    const std::string path = JoinPath(keys, keys.size());
    std::map<std::string, NewRow> rows;
    bool tooDeep = false, badKey = false;
    // Done before the transaction, so a malformed value touches no rows. A null value yields no
    // rows at all, which the steps below read as a deletion.
    Flatten(next, path, JoinPath(keys, keys.size() - 1), keys.size(), rows, tooDeep, badKey);
    if (tooDeep || badKey) {
        out.failure = Failure{400, "bad_request", tooDeep ? "the value is nested too deeply" : "a key is not allowed"};
        return out;
    }
    try {
        store_.Write([&](store::Tx& tx) {
            out.node.reset();
            store::Db& db = tx.Sql();
            // Lock the chain from the top down: every writer touching a node locks its ancestors
            // in this order, so overlapping writes serialise and never deadlock.
            static const char* ensure =
                "INSERT INTO db_nodes (path, parent, version, value, present) "
                "VALUES ($1, $2, 0, NULL, 0) ON CONFLICT (path) DO NOTHING";
            // The insert comes first because FOR UPDATE can only lock a row that exists. A
            // database without row locks gets the plain read.
            static const char* lockRow = "SELECT version, value, present FROM db_nodes WHERE path = $1 FOR UPDATE";
            static const char* readRow = "SELECT version, value, present FROM db_nodes WHERE path = $1";
            std::vector<OldRow> chain;
            for (size_t i = 1; i <= keys.size(); ++i) {
                db.Query(ensure, {JoinPath(keys, i), JoinPath(keys, i - 1)});
                auto r = db.Query(db.RowLocks() ? lockRow : readRow, {JoinPath(keys, i)});
                OldRow o;
                o.version = r.Int(0, 0);
                if (!r.Null(0, 1)) o.value = r.Text(0, 1);
                o.present = r.Int(0, 2) != 0;
                chain.push_back(o);
            }
            const OldRow& target = chain.back();
            // A path without history has version 0 from the insert above, so an ifVersion of 0
            // means that the node must not have been written yet. The throw also undoes the rows
            // inserted for the check.
            if (ifVersion && *ifVersion != target.version) throw Conflicted{ReadNode(tx, path)};
            if (jackpot) {
                Json current = target.present && target.value ? Json::parse(*target.value) : Json(nullptr);
                // Checked under the row lock, so the growth is measured from the amount this write
                // really replaces, even when several players feed at once.
                if (auto f = CheckJackpot(current, next)) throw Refused{*f};
                // Counted only for a feed that is otherwise allowed, so that a conflict to retry
                // or a refused amount does not use up the player's feed.
                if (fed && !*fed) {
                    if (!feeds_.Take(userId, nowMs))
                        throw Refused{
                            Failure{429, "too_many_requests", "the jackpot was fed by this player a moment ago"}};
                    *fed = true;
                }
            }

            static const char* update =
                "UPDATE db_nodes SET version = version + 1, value = $2, present = $3, changed_at = $4 WHERE path = $1";
            static const char* updateNull =
                "UPDATE db_nodes SET version = version + 1, value = NULL, present = $2, changed_at = $3 WHERE path = "
                "$1";
            static const char* insert =
                "INSERT INTO db_nodes (path, parent, version, value, present, changed_at) VALUES ($1, $2, 1, $3, 1, "
                "$4)";
            static const char* insertNull =
                "INSERT INTO db_nodes (path, parent, version, value, present, changed_at) "
                "VALUES ($1, $2, 1, NULL, 1, $3)";
            // Objects and deleted nodes both store NULL and differ only in present. Each call
            // moves the version by one, so a row must be set at most once per write.
            auto set = [&](const std::string& p, const std::optional<std::string>& v, bool present) {
                if (v)
                    db.Query(update, {p, *v, int64_t{present}, now});
                else
                    db.Query(updateNull, {p, int64_t{present}, now});
            };

            // The target and what lies below it.
            auto old = db.Query(kSubtree, {path});
            if (own) {
                // The player's stored bytes (path and value of every leaf) move by what this
                // write replaces; past the limit the write is refused and rolled back.
                int64_t delta = 0;
                // Objects and deleted rows weigh nothing. Replacing 10 by 1000 at users/u/a takes
                // off 9 + 2 bytes and adds 9 + 4, a delta of 2.
                for (size_t i = 0; i < old.Rows(); ++i)
                    if (old.Int(i, 4) != 0 && !old.Null(i, 3))
                        delta -= static_cast<int64_t>(old.Text(i, 0).size() + old.Text(i, 3).size());
                for (auto& [p, n] : rows)
                    if (n.leaf) delta += static_cast<int64_t>(p.size() + n.leaf->size());
                if (delta != 0) {
                    static const char* usage =
                        "INSERT INTO db_usage (user_id, bytes) VALUES ($1, $2) ON CONFLICT (user_id) "
                        "DO UPDATE SET bytes = db_usage.bytes + excluded.bytes RETURNING bytes";
                    int64_t total = db.Query(usage, {userId, delta}).Int(0, 0);
                    // A write that shrinks the data passes even above the limit, so a full player
                    // can still make room.
                    if (delta > 0 && total > settings_.maxPlayerBytes)
                        throw Refused{Failure{413, "too_large", "the player's stored data would pass its limit"}};
                }
            }
            std::set<std::string> existing;
            for (size_t i = 0; i < old.Rows(); ++i) {
                const std::string& p = old.Text(i, 0);
                existing.insert(p);
                // The target is set once, after its descendants.
                if (p == path) continue;
                auto n = rows.find(p);
                bool wasPresent = old.Int(i, 4) != 0;
                if (n == rows.end()) {
                    // Marked absent instead of deleted, so the version continues if the path comes
                    // back.
                    if (wasPresent) set(p, std::nullopt, false);
                    continue;
                }
                std::optional<std::string> was;
                if (!old.Null(i, 3)) was = old.Text(i, 3);
                // Unchanged rows are left alone and keep their version. A leaf that becomes an
                // object, or the reverse, counts as changed because only one side has text.
                if (!wasPresent || was != n->second.leaf) set(p, n->second.leaf, true);
            }
            for (auto& [p, n] : rows) {
                // These paths have no row yet and start at version 1.
                if (p == path || existing.count(p)) continue;
                if (n.leaf)
                    db.Query(insert, {p, n.parent, *n.leaf, now});
                else
                    db.Query(insertNull, {p, n.parent, now});
            }
            auto t = rows.find(path);
            // The target's version moves even when its value is the same.
            if (t != rows.end())
                set(path, t->second.leaf, true);
            else
                set(path, std::nullopt, false);

            // The ancestors: objects now (a leaf written below becomes an object), or gone when
            // a deletion left them empty.
            static const char* children = "SELECT COUNT(*) FROM db_nodes WHERE parent = $1 AND present = 1";
            bool present = t != rows.end();
            // Goes from the nearest parent up, since each count depends on the row below being up
            // to date. If users/u/a/b was the only child, users/u/a counts 0 and goes too; if
            // users/u has another child it stays, and from there up no more counting is needed.
            // Write admits only paths of two or more keys, so i starts at 1 or higher.
            for (size_t i = keys.size() - 1; i >= 1; --i) {
                std::string p = JoinPath(keys, i);
                const OldRow& was = chain[i - 1];
                // Leaving the loop here also keeps the versions of the nodes above.
                if (!present && was.present && was.value) break;  // deleting below a leaf leaves the leaf
                if (!present) present = db.Query(children, {p}).Int(0, 0) > 0;
                set(p, std::nullopt, present);
            }
            Node n;
            n.path = path;
            n.value = next;
            // Matches the stored row, which was locked at target.version and set exactly once.
            n.version = target.version + 1;
            out.node = n;
            // Part of the transaction; the watch set up in the constructor handles this topic.
            store_.Publish(tx, "db", path);
        });
    } catch (const Conflicted& c) {
        out.failure = Failure{409, "conflict", "the node changed since it was read"};
        // Lets the caller retry from the current value and version without another read.
        out.current = c.current;
        return out;
    } catch (const Refused& r) {
        out.failure = r.failure;
        return out;
    }
    // Only after the commit, because the hub reads the node again and would otherwise find the old
    // value.
    hub_->Changed(path);
    return out;
}

}  // namespace keno::backend
