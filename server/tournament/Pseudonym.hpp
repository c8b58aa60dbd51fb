#pragma once
#include <cstdint>
#include <string>

namespace keno::tournament {

/**
 * Stands in for another player's id on a leaderboard: the same player gets the same text
 * within one tournament and unrelated texts across tournaments, and the id cannot be recovered
 * from it without the key.
 */
class Pseudonyms {
public:
    explicit Pseudonyms(std::string key) : key_(std::move(key)) {}
    std::string For(int64_t tournamentId, const std::string& uid) const;

    /** A new random key, hex text. */
    static std::string NewKey();

private:
    std::string key_;
};

/** Equality of two secrets in time independent of where they differ. */
bool SecretEquals(const std::string& a, const std::string& b);

}  // namespace keno::tournament
