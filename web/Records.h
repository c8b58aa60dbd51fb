#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

/// Plain records of the game web service's replies. Field names are the JSON keys. Filled
/// from an object by FromJson: a key that is missing, or whose value has another type (or
/// does not fit the field), leaves the field at 0 or empty text; keys the record does not
/// have are ignored. Nothing here throws.

struct User {
    std::string r_id;
    float credit = 0;
};

struct Tournament {
    int32_t r_id = 0;
    std::string title;
    std::string startTime;
    std::string endTime;
    int64_t buyIn = 0;
    int32_t maxplayers = 0;
    int32_t joinedPlayers = 0;
    int32_t noOfTurns = 0;
    int32_t winType = 0;
    int64_t winAmt = 0;
    float firstWinPer = 0;
    float secondWinPer = 0;
    float thirdWinPer = 0;
    std::string image;
    int32_t replay_count = 0;
    double pool = 0;
    float firstPrice = 0;
    float secondPrice = 0;
    float thirdPrice = 0;
    int32_t win_count = 0;
};

struct TournamentProgress {
    int32_t r_id = 0;
    int32_t tournament = 0;
    std::string player;
    int32_t turn = 0;
    float win = 0;
    int32_t rank = 0;
    int32_t remaining_chance = 0;
};

struct TournamentHistory {
    int32_t r_id = 0;
    std::string tournament;
    std::string player;
    int32_t turn = 0;
    float win = 0;
    std::string last_updated;
    int32_t play_count = 0;
    int32_t rank = 0;
    std::string title;
    std::string startTime;
    std::string endTime;
    std::string image;
    int32_t noOfTurns = 0;
    double pool = 0;
    float firstPrice = 0;
    float secondPrice = 0;
    float thirdPrice = 0;
    double winPrice = 0;
    int32_t win_count = 0;
    int32_t joinedPlayers = 0;
};

struct Leaderboard {
    std::string r_id;
    std::string tournament;
    std::string player;
    int32_t turn = 0;
    double win = 0;
    std::string last_updated;
    int32_t play_count = 0;
    int32_t rank = 0;
    std::string name;
    std::string title;
    std::string startTime;
    std::string endTime;
    std::string image;
    int32_t vip = 0;
    int32_t userplateform = 0;
    float xplevel = 0;
};

struct TournamentReward {
    std::string r_id;
    std::string tournament;
    std::string player;
    int32_t turn = 0;
    float win = 0;
    std::string last_updated;
    int32_t play_count = 0;
    int32_t rank = 0;
    std::string title;
    std::string startTime;
    std::string endTime;
    std::string image;
    float reward = 0;
};

void FromJson(const nlohmann::json& object, User& out);
void FromJson(const nlohmann::json& object, Tournament& out);
void FromJson(const nlohmann::json& object, TournamentProgress& out);
void FromJson(const nlohmann::json& object, TournamentHistory& out);
void FromJson(const nlohmann::json& object, Leaderboard& out);
void FromJson(const nlohmann::json& object, TournamentReward& out);

/// One record per element of an array, in order (an element that is not an object gives a
/// record of zeros). Nothing for a missing value or one that is not an array.
template <class T>
std::vector<T> RecordsFrom(const nlohmann::json* array) {
    std::vector<T> out;
    if (!array || !array->is_array()) return out;
    out.reserve(array->size());
    for (const auto& e : *array) {
        T record;
        FromJson(e, record);
        out.push_back(std::move(record));
    }
    return out;
}
