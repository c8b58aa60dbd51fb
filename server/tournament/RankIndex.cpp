/*
 * Keeps an ordered tree of entries per tournament and answers rank and top-of-board questions from
 * it. Commits reach a board through Told and reads through CatchUp; both change the tree in Apply
 * and move lastSeq, the change number up to which the board is current. The index lock is held
 * just to find or remove a board, and the board's own mutex then guards its contents, so a slow
 * read from the store for one tournament does not hold up the others.
 */
#include "server/tournament/RankIndex.h"

#include <algorithm>
#include <map>

#include <ext/pb_ds/assoc_container.hpp>
#include <ext/pb_ds/tree_policy.hpp>

namespace keno::tournament {
namespace {

struct Key {
    double win;
    int64_t reachedSeq;
    int64_t entryId;
};

// Rank order: higher win first; on equal wins, whoever reached that win first.
struct KeyLess {
    bool operator()(const Key& a, const Key& b) const {
        if (a.win != b.win) return a.win > b.win;
        if (a.reachedSeq != b.reachedSeq) return a.reachedSeq < b.reachedSeq;
        // The id makes every entry's key distinct; the tree would refuse a second equal key and
        // lose that entry.
        return a.entryId < b.entryId;
    }
};

using Tree = __gnu_pbds::tree<Key, __gnu_pbds::null_type, KeyLess, __gnu_pbds::rb_tree_tag,
                              __gnu_pbds::tree_order_statistics_node_update>;

}  // namespace

struct RankIndex::Board {
    struct Known {
        Key key;
        int64_t seq;  // of the entry's last change: tells a changed row from the one shown before
    };
    std::mutex mutex;
    int64_t lastSeq = 0;
    Tree tree;
    // Holds the exact key each entry has in the tree, needed to find the old node once the win has
    // changed.
    std::unordered_map<int64_t, Known> byEntry;
    // Commits told out of order (two writers finishing at once tell theirs in either order),
    // held until the ones before them come; bounded, and a catch-up from the store drops them.
    std::map<int64_t, store::EntryKey> early;
    static constexpr size_t kMaxEarly = 4096;

    void Apply(const store::EntryKey& k) {
        Key key{k.win, k.reachedSeq, k.entryId};
        auto it = byEntry.find(k.entryId);
        if (it != byEntry.end()) {
            // The old key must leave the tree before it is overwritten, or the entry would be
            // ranked twice.
            tree.erase(it->second.key);
            it->second = Known{key, k.seq};
        } else {
            byEntry.emplace(k.entryId, Known{key, k.seq});
        }
        tree.insert(key);
        if (k.seq > lastSeq) lastSeq = k.seq;
    }

    void CatchUp(store::Tx& tx, int64_t tournamentId, int64_t knownSeq) {
        if (lastSeq < knownSeq) {
            for (const store::EntryKey& k : tx.EntryKeysSince(tournamentId, lastSeq)) Apply(k);
            TakeEarly();
        }
    }

    // With lastSeq at 4, change 6 waits in early; when 5 comes it is applied and TakeEarly then
    // applies 6. Changes at or below lastSeq are already in the tree and are ignored. One turned
    // away because early is full leaves lastSeq behind, so a later CatchUp reads it from the
    // store.
    void Told(const store::EntryKey& k) {
        if (k.seq == lastSeq + 1) {
            Apply(k);
            TakeEarly();
        } else if (k.seq > lastSeq + 1 && early.size() < kMaxEarly) {
            early.emplace(k.seq, k);
        }
    }

    // Goes in sequence order: after a catch-up to 9 with 8, 10 and 12 held, 8 is discarded, 10
    // applied, and 12 stays until 11 is known.
    void TakeEarly() {
        while (!early.empty() && early.begin()->first <= lastSeq + 1) {
            if (early.begin()->first == lastSeq + 1) Apply(early.begin()->second);
            early.erase(early.begin());
        }
    }

    int RankOf(int64_t entryId) const {
        auto it = byEntry.find(entryId);
        if (it == byEntry.end()) return 0;
        // order_of_key counts the keys that sort before this one, so the leader gets 0 + 1.
        return static_cast<int>(tree.order_of_key(it->second.key)) + 1;
    }
};

RankIndex::RankIndex() = default;
RankIndex::~RankIndex() = default;

std::shared_ptr<RankIndex::Board> RankIndex::BoardFor(int64_t tournamentId) {
    std::lock_guard lock(mutex_);
    auto& b = boards_[tournamentId];
    if (!b) b = std::make_shared<Board>();
    // The caller shares ownership, so a board that Drop removes meanwhile lives until that caller
    // is done.
    return b;
}

int RankIndex::Rank(store::Tx& tx, int64_t tournamentId, int64_t knownSeq, int64_t entryId) {
    auto board = BoardFor(tournamentId);
    std::lock_guard lock(board->mutex);
    board->CatchUp(tx, tournamentId, knownSeq);
    return board->RankOf(entryId);
}

std::vector<store::EntryKey> RankIndex::Top(store::Tx& tx, int64_t tournamentId, int64_t knownSeq, size_t n) {
    auto board = BoardFor(tournamentId);
    std::lock_guard lock(board->mutex);
    board->CatchUp(tx, tournamentId, knownSeq);
    std::vector<store::EntryKey> out;
    out.reserve(std::min(n, board->byEntry.size()));
    for (auto it = board->tree.begin(); it != board->tree.end() && out.size() < n; ++it)
        out.push_back({it->entryId, it->win, it->reachedSeq, board->byEntry.at(it->entryId).seq});
    return out;
}

std::optional<int> RankIndex::TryRank(int64_t tournamentId, int64_t knownSeq, int64_t entryId) {
    auto board = BoardFor(tournamentId);
    std::lock_guard lock(board->mutex);
    // No value means the board is behind and the caller needs Rank; a value of 0 means the entry
    // is unknown.
    if (board->lastSeq < knownSeq) return std::nullopt;
    return board->RankOf(entryId);
}

void RankIndex::Committed(int64_t tournamentId, const store::EntryKey& key) {
    auto board = BoardFor(tournamentId);
    std::lock_guard lock(board->mutex);
    board->Told(key);
}

void RankIndex::Committed(int64_t tournamentId, const std::vector<store::EntryKey>& keys) {
    if (keys.empty()) return;
    auto board = BoardFor(tournamentId);
    std::lock_guard lock(board->mutex);
    for (const store::EntryKey& k : keys) board->Told(k);
}

void RankIndex::Drop(int64_t tournamentId) {
    std::lock_guard lock(mutex_);
    boards_.erase(tournamentId);
}

size_t RankIndex::Size(int64_t tournamentId) {
    // Asking about an unknown tournament creates an empty board for it.
    auto board = BoardFor(tournamentId);
    std::lock_guard lock(board->mutex);
    return board->byEntry.size();
}

}  // namespace keno::tournament
