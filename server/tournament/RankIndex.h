#pragma once
// Ranks of running tournaments in O(log n): an order-statistics tree per tournament, fed from
// the store's per-tournament change sequence. The store stays the truth; the tree is caught up
// with the entries changed since its last sequence before it answers, so several server
// instances on one database still agree on ranks.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "server/store/Store.h"

namespace keno::tournament {

class RankIndex {
public:
    RankIndex();
    ~RankIndex();

    /// Rank (1-based) of `entryId`, after catching up to `knownSeq` (the tournament's change
    /// sequence as the caller's transaction sees it) with entries read through `tx`.
    /// Returns 0 when the entry is unknown.
    int Rank(store::Tx& tx, int64_t tournamentId, int64_t knownSeq, int64_t entryId);

    /// Rank without store access, when the tree is already at `knownSeq`.
    std::optional<int> TryRank(int64_t tournamentId, int64_t knownSeq, int64_t entryId);

    /// The first `n` entries in rank order, after catching up to `knownSeq` as Rank does. Two
    /// calls that return the same keys saw the same top of the board.
    std::vector<store::EntryKey> Top(store::Tx& tx, int64_t tournamentId, int64_t knownSeq, size_t n);

    /// Records a committed change; applied once every change before it in sequence is known
    /// (changes told out of order wait for the gap to fill, or for a catch-up from the store).
    void Committed(int64_t tournamentId, const store::EntryKey& key);
    /// Committed for each of `keys` (a group's, in sequence order), under one lock.
    void Committed(int64_t tournamentId, const std::vector<store::EntryKey>& keys);

    /// Forgets a tournament (it closed; its ranks are final and stored).
    void Drop(int64_t tournamentId);

    size_t Size(int64_t tournamentId);

private:
    struct Board;
    std::shared_ptr<Board> BoardFor(int64_t tournamentId);

    std::mutex mutex_;
    std::unordered_map<int64_t, std::shared_ptr<Board>> boards_;
};

}  // namespace keno::tournament
