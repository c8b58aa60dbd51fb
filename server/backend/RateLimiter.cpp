/*
 * Limits how often a key may act, with one token bucket per key that refills from elapsed time
 * when it is next used. Take spends a token and GiveBack returns it when the action did not
 * happen; one mutex guards both.
 */
#include <algorithm>

#include "server/backend/Backend.h"

namespace keno::backend {

bool RateLimiter::Take(const std::string& key, int64_t nowMs) {
    std::lock_guard lock(mutex_);
    // Now and then forget the keys whose buckets have filled up again: they hold no state.
    if (nowMs - lastSweepMs_ > 10000 || nowMs < lastSweepMs_) {
        lastSweepMs_ = nowMs;
        for (auto it = buckets_.begin(); it != buckets_.end();) {
            double full = it->second.tokens + static_cast<double>(nowMs - it->second.atMs) * rate_ / 1000.0;
            it = full >= burst_ ? buckets_.erase(it) : std::next(it);
        }
    }
    auto [it, fresh] = buckets_.try_emplace(key, Bucket{burst_, nowMs});
    Bucket& b = it->second;
    // A clock that steps back earns nothing and leaves atMs alone, so no span is credited twice.
    if (!fresh && nowMs > b.atMs) {
        b.tokens = std::min(burst_, b.tokens + static_cast<double>(nowMs - b.atMs) * rate_ / 1000.0);
        b.atMs = nowMs;
    }
    if (b.tokens < 1) return false;
    b.tokens -= 1;
    return true;
}

void RateLimiter::GiveBack(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto it = buckets_.find(key);
    if (it != buckets_.end()) it->second.tokens = std::min(burst_, it->second.tokens + 1);
}

}  // namespace keno::backend
