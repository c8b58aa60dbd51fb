#pragma once
#include <cstdint>
#include <string>
#include <vector>

/// The game cycle's state, shared by both game screens.
enum class GameState : int32_t {
    QUICK_PICK = 0,
    WAITING_FOR_START = 1,
    BALLS_STARTED_FALLING = 2,
    BALLS_FINISHED_FALLING = 3
};

const char* GameStateName(GameState s);

namespace vrb::Keno {

/// What a board cell shows.
enum class CellState : int32_t { SELECTED = 0, CORRECT = 1, NOT_SELECTED = 2, STAR = 3 };

const char* CellStateName(CellState s);

/// How far a game's draw has been checked against its revealed seed.
enum class DrawCheck : int32_t {
    NOT_VERIFIED = 0,  ///< a local draw (offline), or one whose commitment the game never saw
    UNREVEALED = 1,    ///< drawn by the service; its seed is not revealed yet
    VERIFIED = 2,      ///< the revealed seed gives exactly these numbers
    MISMATCH = 3       ///< the revealed seed does not give these numbers
};

const char* DrawCheckName(DrawCheck c);

/// The record of one game: the spots in spot order with their hit flags, the bet and the win,
/// and what its draw was made from.
class History {
public:
    std::vector<int> userNumbersCopy;
    std::vector<bool> star;
    double betAmount = 0;
    double WinAmount = 0;

    std::vector<int> drawnNumbers;  ///< the 20 numbers in fall order
    bool fromServer = false;
    int64_t seedId = 0;
    uint64_t nonce = 0;
    std::string commitment;
    std::string clientSeed;
    DrawCheck check = DrawCheck::NOT_VERIFIED;

    void AddCellItem(int item) { userNumbersCopy.push_back(item); }
    void AddCellState(bool flag) { star.push_back(flag); }
    void SetCellStateAtIndex(int index, bool flag) {
        if (index >= 0 && index < static_cast<int>(star.size())) star[index] = flag;
    }
    int GetCellAtIndex(int index) const { return userNumbersCopy.at(index); }
    bool GetCellStateAtIndex(int index) const { return star.at(index); }
};

}  // namespace vrb::Keno
