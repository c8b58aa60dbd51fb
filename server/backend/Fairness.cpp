/*
 * Issues keno draws from a per-player secret seed, reveals seeds, and totals tournament turns for
 * score checks. Each player's unrevealed row in fair_seeds holds the secret, its commitment and
 * the next nonce. Draw, Current and NewSeed get that row through one helper, which creates it on
 * demand, so they run in write transactions. A draw stores its row in fair_draws and raises the
 * nonce in the same transaction. TournamentTurns later reads those stored rows by player,
 * tournament, stay and turn, inside a transaction the caller owns.
 */
#include "server/backend/Fairness.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>

#include "fairness/FairDraw.h"
#include "fairness/Paytable.h"
#include "server/store/SqlDb.h"

namespace keno::backend::fair {

namespace {

// Writes the text form kept in fair_draws, for example {5,12,80} as "5,12,80"; an empty list
// becomes an empty string.
std::string JoinNumbers(const std::vector<int>& v) {
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        if (i) out += ',';
        out += std::to_string(v[i]);
    }
    return out;
}

// Reverses JoinNumbers: for "5,12" the commas end the pieces at 1 and at the text's end, giving 5
// and 12. Empty text gives an empty list, as for a normal game without spots. std::stoi throws on
// a piece that is not a number.
std::vector<int> SplitNumbers(const std::string& text) {
    std::vector<int> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        out.push_back(std::stoi(text.substr(start, comma - start)));
        start = comma + 1;
    }
    return out;
}

/// The player's unrevealed seed, made when there is none. Inside a write transaction.
SeedState ActiveSeed(store::Tx& tx, const std::string& userId, int64_t now, std::string* serverSeed = nullptr) {
    static const char* find =
        "SELECT id, commitment, next_nonce, server_seed FROM fair_seeds WHERE user_id = $1 AND revealed_at = 0";
    // Two draws of one player at the same moment take turns on the seed's row.
    static const char* lock =
        "SELECT id, commitment, next_nonce, server_seed FROM fair_seeds WHERE user_id = $1 AND revealed_at = 0 "
        "FOR UPDATE";
    auto r = tx.Sql().Query(tx.Sql().RowLocks() ? lock : find, {userId});
    if (r.Rows() == 0) {
        const std::string seed = fairness::NewSeed();
        // Without the system's secure source there is no secret worth committing to.
        if (seed.empty()) throw store::StoreError("no secure random source for a server seed");
        static const char* insert =
            "INSERT INTO fair_seeds (user_id, server_seed, commitment, next_nonce, created_at) "
            "VALUES ($1, $2, $3, 0, $4) RETURNING id";
        const std::string commitment = fairness::Commitment(seed);
        // RETURNING hands back the new row's id, so the state can be built without a second query.
        auto ins = tx.Sql().Query(insert, {userId, seed, commitment, now});
        if (serverSeed) *serverSeed = seed;
        return SeedState{ins.Int(0, 0), commitment, 0};
    }
    // The secret leaves through this optional pointer and is not part of SeedState, so a caller
    // that passes none, such as Current, never holds it.
    if (serverSeed) *serverSeed = r.Text(0, 3);
    return SeedState{r.Int(0, 0), r.Text(0, 1), r.Int(0, 2)};
}

// The column positions must match the SELECT list in Draws; changing one means changing the other.
IssuedDraw DrawRow(const store::Result& r, size_t i) {
    IssuedDraw d;
    d.seedId = r.Int(i, 0);
    d.nonce = r.Int(i, 1);
    d.clientSeed = r.Text(i, 2);
    d.numbers = SplitNumbers(r.Text(i, 3));
    d.spots = SplitNumbers(r.Text(i, 4));
    d.tournament = r.Int(i, 5);
    d.turn = static_cast<int>(r.Int(i, 6));
    d.win = r.Real(i, 7);
    return d;
}

Failure Refusal(int status, const std::string& code, const std::string& message) {
    return Failure{status, code, message};
}

}  // namespace

bool ValidClientSeed(const std::string& s) {
    if (s.empty() || s.size() > 64) return false;
    // Bytes above 127 fail whether char is signed or not: they are either negative, so below 0x21,
    // or greater than 0x7e.
    for (char c : s)
        if (c < 0x21 || c > 0x7e) return false;
    return true;
}

SeedState Current(store::Store& store, const std::string& userId, int64_t now) {
    SeedState out;
    store.Write([&](store::Tx& tx) { out = ActiveSeed(tx, userId, now); });
    return out;
}

DrawResult Draw(store::Store& store, const std::string& userId, const DrawRequest& req, int64_t now) {
    DrawResult out;
    if (!ValidClientSeed(req.clientSeed)) {
        out.failure = Refusal(400, "bad_request", "clientSeed must be 1-64 printable characters without spaces");
        return out;
    }
    // The set serves three purposes: a smaller size than the list reveals duplicates ({5,5,9,10}
    // shrinks to 3), its ends are the lowest and highest spot, and the hits are counted against it
    // below.
    std::set<int> distinct(req.spots.begin(), req.spots.end());
    const bool spotsOk = distinct.size() == req.spots.size() && req.spots.size() <= 10 &&
                         (distinct.empty() || (*distinct.begin() >= 1 && *distinct.rbegin() <= 80));
    // A normal game may have no spots or up to ten; the minimum of four applies to tournament
    // turns.
    if (!spotsOk || (req.tournament != 0 && req.spots.size() < 4)) {
        out.failure = Refusal(400, "bad_request", "spots must be 4 to 10 distinct numbers of 1..80");
        return out;
    }
    store.Write([&](store::Tx& tx) {
        // Starts from a blank result, so that nothing from an earlier run remains should the store
        // run this callback again.
        out = DrawResult{};
        std::string serverSeed;
        SeedState seed = ActiveSeed(tx, userId, now, &serverSeed);
        out.nextNonce = seed.nextNonce;
        // The client must name the exact next nonce. A repeated request therefore gets a 409 along
        // with the nonce to use, instead of silently consuming another draw.
        if (req.nonce != seed.nextNonce) {
            out.failure = Refusal(409, "nonce_out_of_order",
                                  "the next draw of this seed has nonce " + std::to_string(seed.nextNonce));
            return;
        }
        IssuedDraw d;
        d.seedId = seed.seedId;
        d.nonce = req.nonce;
        d.clientSeed = req.clientSeed;
        d.spots = req.spots;
        d.tournament = req.tournament;
        d.turn = req.turn;
        // The numbers depend on the stored secret, the client's seed and the nonce; the spots and
        // tournament have no influence on them.
        const fairness::Draw numbers =
            fairness::DrawNumbers(serverSeed, req.clientSeed, static_cast<uint64_t>(req.nonce));
        d.numbers.assign(numbers.begin(), numbers.end());
        // For a normal game play and win stay 0 and the tournament checks are skipped.
        int play = 0;
        if (req.tournament != 0) {
            static const char* q =
                "SELECT t.turns, t.bet, t.closed, t.start_time, t.end_time, e.turn, e.play_count FROM tournaments t "
                "JOIN entries e ON e.tournament_id = t.id JOIN players p ON p.id = e.player_id "
                "WHERE t.id = $1 AND p.uid = $2";
            // The join through players ties the entry to the signed-in user, so no row means
            // either no such tournament or no entry in it.
            auto r = tx.Sql().Query(q, {req.tournament, userId});
            if (r.Rows() == 0) {
                out.failure = Refusal(409, "not_entered", "you have not entered this tournament");
                return;
            }
            const int turns = static_cast<int>(r.Int(0, 0));
            // The start second is included and the end second is not.
            const bool open = r.Int(0, 2) == 0 && r.Int(0, 3) <= now && now < r.Int(0, 4);
            const int played = static_cast<int>(r.Int(0, 5));
            if (!open) {
                out.failure = Refusal(409, "not_running", "this tournament is not running");
                return;
            }
            // With 3 turns played of 10, turn 3 and turn 11 are refused while 4 to 10 pass. Turns
            // may be drawn ahead of the one last recorded in the entry, which is why the query
            // below must also look for an earlier draw.
            if (req.turn <= played || req.turn > turns) {
                out.failure =
                    Refusal(409, "bad_turn", "turn must follow the turns reported, up to " + std::to_string(turns));
                return;
            }
            // The play count tells one stay from the next, so the same turn number can be drawn
            // again in a later stay.
            play = static_cast<int>(r.Int(0, 6));
            static const char* taken =
                "SELECT nonce FROM fair_draws WHERE user_id = $1 AND tournament = $2 AND play = $3 AND turn = $4";
            // Without this check a player could draw one turn repeatedly under new nonces and keep
            // the best result.
            if (tx.Sql().Query(taken, {userId, req.tournament, int64_t{play}, int64_t{req.turn}}).Rows() > 0) {
                out.failure = Refusal(409, "turn_drawn", "this turn has been drawn already");
                return;
            }
            int hits = 0;
            for (int n : d.numbers) hits += static_cast<int>(distinct.count(n));
            // With 6 spots of which 4 were drawn, this is Multiplier(6, 4) times the tournament's
            // bet. The spots were checked as distinct, so their count is the true number of picks.
            d.win = fairness::Multiplier(static_cast<int>(req.spots.size()), hits) * r.Real(0, 1);
        }
        static const char* ins =
            "INSERT INTO fair_draws (seed_id, nonce, user_id, client_seed, numbers, spots, tournament, play, turn, "
            "win, "
            "created_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11)";
        tx.Sql().Query(ins, {d.seedId, d.nonce, userId, d.clientSeed, JoinNumbers(d.numbers), JoinNumbers(d.spots),
                             d.tournament, int64_t{play}, int64_t{d.turn}, d.win, now});
        static const char* bump = "UPDATE fair_seeds SET next_nonce = $2 WHERE id = $1";
        // Must stay in the transaction that inserts the draw: if the nonce were not raised, the
        // next draw could reuse it and, with the same client seed, repeat the numbers.
        tx.Sql().Query(bump, {d.seedId, d.nonce + 1});
        out.nextNonce = d.nonce + 1;
        // Set last, after both statements, so a result carries either a draw or a failure, not
        // both.
        out.draw = std::move(d);
    });
    return out;
}

Reveal NewSeed(store::Store& store, const std::string& userId, int64_t now) {
    Reveal out;
    store.Write([&](store::Tx& tx) {
        out = Reveal{};
        std::string serverSeed;
        // A player without a seed gets one here, which is then revealed at once with zero draws.
        SeedState old = ActiveSeed(tx, userId, now, &serverSeed);
        static const char* reveal = "UPDATE fair_seeds SET revealed_at = $2 WHERE id = $1";
        // A revealed_at of 0 marks the active seed, so a clock reading of 0 is raised to 1;
        // otherwise the seed would still count as unrevealed.
        tx.Sql().Query(reveal, {old.seedId, std::max<int64_t>(now, 1)});
        out.seedId = old.seedId;
        out.serverSeed = serverSeed;
        out.commitment = old.commitment;
        // Nonces start at 0 and rise by one, so the next nonce equals the number of draws: after
        // nonces 0, 1 and 2 it is 3.
        out.draws = old.nextNonce;
        // Has to follow the update. With the old seed marked revealed, the lookup finds no active
        // row and creates a fresh seed; before it, the old one would come back.
        out.next = ActiveSeed(tx, userId, now);
    });
    return out;
}

std::optional<SeedDraws> Draws(store::Store& store, const std::string& userId, int64_t seedId) {
    std::optional<SeedDraws> out;
    store.Read([&](store::Tx& tx) {
        out.reset();
        static const char* seed =
            "SELECT commitment, server_seed, revealed_at FROM fair_seeds WHERE id = $1 AND user_id = $2";
        auto s = tx.Sql().Query(seed, {seedId, userId});
        // A seed of another player and one that does not exist give the same empty answer.
        if (s.Rows() == 0) return;
        SeedDraws sd;
        sd.seedId = seedId;
        sd.commitment = s.Text(0, 0);
        // While the seed is active the field stays empty, since the secret would let the player
        // compute coming draws.
        if (s.Int(0, 2) != 0) sd.serverSeed = s.Text(0, 1);
        static const char* q =
            "SELECT seed_id, nonce, client_seed, numbers, spots, tournament, turn, win FROM fair_draws "
            "WHERE seed_id = $1 AND user_id = $2 ORDER BY nonce";
        auto r = tx.Sql().Query(q, {seedId, userId});
        for (size_t i = 0; i < r.Rows(); ++i) sd.draws.push_back(DrawRow(r, i));
        out = std::move(sd);
    });
    return out;
}

// `tournament <> 0` repeats the turn index's condition: with the tournament a bound parameter
// neither store can otherwise prove the partial index applies, and would scan every draw.
TurnTotals TournamentTurns(store::Tx& tx, int64_t playerId, int64_t tournamentId, int play, int upToTurn) {
    // COALESCE turns the NULL that SUM yields over no rows into 0. A count below upToTurn means
    // some turns of the stay were not drawn here.
    static const char* q =
        "SELECT COUNT(*), COALESCE(SUM(d.win), 0) FROM fair_draws d JOIN players p ON p.uid = d.user_id "
        "WHERE p.id = $1 AND d.tournament = $2 AND d.tournament <> 0 AND d.play = $3 AND d.turn >= 1 "
        "AND d.turn <= $4";
    auto r = tx.Sql().Query(q, {playerId, tournamentId, int64_t{play}, int64_t{upToTurn}});
    return TurnTotals{static_cast<int>(r.Int(0, 0)), r.Real(0, 1)};
}

std::vector<TurnTotals> TournamentTurns(store::Tx& tx, int64_t tournamentId, const std::vector<TurnsAsk>& asks) {
    // Entries start as zero totals, and out[i] answers asks[i] on both paths.
    std::vector<TurnTotals> out(asks.size());
    if (asks.empty()) return out;
    if (!tx.Sql().WritableCte()) {  // no array parameters: one statement per stay
        for (size_t i = 0; i < asks.size(); ++i)
            out[i] = TournamentTurns(tx, asks[i].playerId, tournamentId, asks[i].play, asks[i].upToTurn);
        return out;
    }
    // Builds a PostgreSQL array literal from one field of every ask, for example "{7,9}". The
    // values are integers, so they need no quoting.
    auto array = [&](auto field) {
        std::string text = "{";
        for (size_t i = 0; i < asks.size(); ++i) {
            if (i) text += ',';
            text += std::to_string(field(asks[i]));
        }
        return text + "}";
    };
    // Each stay looked up on its own through the players key and the turn index, whatever the
    // planner guesses about the array's length.
    static const char* q =
        "SELECT a.ord, f.n, f.w FROM unnest($2::bigint[], $3::bigint[], $4::bigint[]) "
        "WITH ORDINALITY AS a(player_id, play, up_to, ord) CROSS JOIN LATERAL "
        "(SELECT COUNT(*) AS n, COALESCE(SUM(d.win), 0) AS w FROM fair_draws d JOIN players p ON p.uid = d.user_id "
        "WHERE p.id = a.player_id AND d.tournament = $1 AND d.tournament <> 0 AND d.play = a.play AND d.turn >= 1 "
        "AND d.turn <= a.up_to) AS f";
    // The three arrays have equal length and order, so unnest lines up the player, stay and last
    // turn of each ask in one row.
    auto r = tx.Sql().Query(q, {tournamentId, array([](const TurnsAsk& a) { return a.playerId; }),
                                array([](const TurnsAsk& a) { return int64_t{a.play}; }),
                                array([](const TurnsAsk& a) { return int64_t{a.upToTurn}; })});
    for (size_t i = 0; i < r.Rows(); ++i) {
        // The query has no ORDER BY, so rows are placed by their ordinal, which counts from 1: ord
        // 3 fills out[2]. The range check keeps the index inside the vector.
        int64_t ord = r.Int(i, 0);
        if (ord < 1 || ord > static_cast<int64_t>(asks.size())) continue;
        out[static_cast<size_t>(ord - 1)] = TurnTotals{static_cast<int>(r.Int(i, 1)), r.Real(i, 2)};
    }
    return out;
}

}  // namespace keno::backend::fair
