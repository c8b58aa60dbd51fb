/*
 * Copies values from JSON objects into the reply records, one field at a time. Each FromJson lists
 * its fields through READ, which uses the field's name as the key and lets its type choose the
 * Read overload. The overload writes only when the value has a fitting type and range, so
 * otherwise the field keeps what it held; the defaults therefore hold only for a fresh record,
 * such as RecordsFrom creates.
 */
#include "web/Records.h"

#include <cmath>
#include <limits>

namespace {
using Json = nlohmann::json;

// The result points into `o` and is valid only while that object lives unchanged. A value that is
// not an object gives null, which turns every read from it into a no-op.
const Json* Key(const Json& o, const char* key) {
    if (!o.is_object()) return nullptr;
    auto it = o.find(key);
    return it == o.end() ? nullptr : &*it;
}

void Read(const Json& o, const char* key, std::string& out) {
    if (auto* v = Key(o, key); v && v->is_string()) out = v->get_ref<const std::string&>();
}

void Read(const Json& o, const char* key, double& out) {
    if (auto* v = Key(o, key); v && v->is_number()) out = v->get<double>();
}

void Read(const Json& o, const char* key, float& out) {
    const Json* v = Key(o, key);
    if (!v || !v->is_number()) return;
    const float f = static_cast<float>(v->get<double>());
    if (std::isfinite(f)) out = f;  // a value beyond a float does not fit the field
}

template <class Int>
void ReadInt(const Json& o, const char* key, Int& out) {
    const Json* v = Key(o, key);
    if (!v || !v->is_number()) return;
    using L = std::numeric_limits<Int>;
    // Unsigned values are tested first because is_number_integer is true for them too, and one
    // above the int64_t maximum would turn negative in the other branch. For an int32_t field,
    // 3000000000 exceeds 2147483647 and is skipped.
    if (v->is_number_unsigned()) {
        auto u = v->get<uint64_t>();
        if (u <= static_cast<uint64_t>(L::max())) out = static_cast<Int>(u);
    } else if (v->is_number_integer()) {
        auto i = v->get<int64_t>();
        if (i >= static_cast<int64_t>(L::min()) && i <= static_cast<int64_t>(L::max())) out = static_cast<Int>(i);
    } else {
        // A whole number written with a fraction part (3.0) still counts; 3.5 does not.
        double d = v->get<double>();
        // The upper bound is the negated minimum, compared strictly, because the int64_t maximum
        // has no exact double and rounds up to 2^63, which does not fit.
        if (std::isfinite(d) && std::trunc(d) == d && d >= static_cast<double>(L::min()) &&
            d < -static_cast<double>(L::min()))
            out = static_cast<Int>(d);
    }
}
void Read(const Json& o, const char* key, int32_t& out) { ReadInt(o, key, out); }
void Read(const Json& o, const char* key, int64_t& out) { ReadInt(o, key, out); }

// The field name is also the JSON key, so renaming a field in a record changes which key is read.
#define READ(field) Read(o, #field, out.field)
}  // namespace

void FromJson(const Json& o, User& out) {
    READ(r_id);
    READ(credit);
}

void FromJson(const Json& o, Tournament& out) {
    READ(r_id);
    READ(title);
    READ(startTime);
    READ(endTime);
    READ(buyIn);
    READ(maxplayers);
    READ(joinedPlayers);
    READ(noOfTurns);
    READ(winType);
    READ(winAmt);
    READ(firstWinPer);
    READ(secondWinPer);
    READ(thirdWinPer);
    READ(image);
    READ(replay_count);
    READ(pool);
    READ(firstPrice);
    READ(secondPrice);
    READ(thirdPrice);
    READ(win_count);
}

// Here `tournament` is a number, while the history, leaderboard and reward records hold it as
// text. A quoted "5" leaves this field at its old value, and a bare 5 does the same to theirs.
void FromJson(const Json& o, TournamentProgress& out) {
    READ(r_id);
    READ(tournament);
    READ(player);
    READ(turn);
    READ(win);
    READ(rank);
    READ(remaining_chance);
}

void FromJson(const Json& o, TournamentHistory& out) {
    READ(r_id);
    READ(tournament);
    READ(player);
    READ(turn);
    READ(win);
    READ(last_updated);
    READ(play_count);
    READ(rank);
    READ(title);
    READ(startTime);
    READ(endTime);
    READ(image);
    READ(noOfTurns);
    READ(pool);
    READ(firstPrice);
    READ(secondPrice);
    READ(thirdPrice);
    READ(winPrice);
    READ(win_count);
    READ(joinedPlayers);
}

void FromJson(const Json& o, Leaderboard& out) {
    READ(r_id);
    READ(tournament);
    READ(player);
    READ(turn);
    READ(win);
    READ(last_updated);
    READ(play_count);
    READ(rank);
    READ(name);
    READ(title);
    READ(startTime);
    READ(endTime);
    READ(image);
    READ(vip);
    READ(userplateform);
    READ(xplevel);
}

void FromJson(const Json& o, TournamentReward& out) {
    READ(r_id);
    READ(tournament);
    READ(player);
    READ(turn);
    READ(win);
    READ(last_updated);
    READ(play_count);
    READ(rank);
    READ(title);
    READ(startTime);
    READ(endTime);
    READ(image);
    READ(reward);
}
