#pragma once
#include <cstdint>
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

/// The record of one game: the spots in spot order with their hit flags, the bet and the win.
class History {
public:
    std::vector<int> userNumbersCopy;
    std::vector<bool> star;
    double betAmount = 0;
    double WinAmount = 0;

    void AddCellItem(int item) { userNumbersCopy.push_back(item); }
    void AddCellState(bool flag) { star.push_back(flag); }
    void SetCellStateAtIndex(int index, bool flag) {
        if (index >= 0 && index < static_cast<int>(star.size())) star[index] = flag;
    }
    int GetCellAtIndex(int index) const { return userNumbersCopy.at(index); }
    bool GetCellStateAtIndex(int index) const { return star.at(index); }
};

}  // namespace vrb::Keno
