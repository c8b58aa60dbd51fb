#pragma once
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>

namespace keno::tournament {

/// Stands in for another player's id on a leaderboard: the same player gets the same text
/// within one tournament and unrelated texts across tournaments, and the id cannot be recovered
/// from it without the key.
class Pseudonyms {
public:
    explicit Pseudonyms(std::string key) : key_(std::move(key)), cache_(std::make_unique<Cache>()) {}
    std::string For(int64_t tournamentId, const std::string& uid) const;

    /// A new random key, hex text.
    static std::string NewKey();

private:
    // Leaderboards show the same top rows again and again; remembering their pseudonyms keeps
    // a MAC computation per row out of every request; the rows of one board are read by many
    // handler threads at once, so readers share the lock.
    struct Cache {
        std::shared_mutex mutex;
        std::unordered_map<std::string, std::string> map;
    };
    static constexpr size_t kCacheLimit = 200000;

    std::string Compute(const std::string& message) const;

    std::string key_;
    std::unique_ptr<Cache> cache_;
};

/// Equality of two secrets in time independent of where they differ.
bool SecretEquals(const std::string& a, const std::string& b);

}  // namespace keno::tournament
