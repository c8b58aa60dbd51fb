#pragma once
#include "engine/Event.h"

/// What the paytable and the win pop-up need from the tournament game screen. The tournament
/// screen implements this and registers itself in `TournamentGameSeam::current` while it is
/// open; until it exists nothing registers and the tournament paths do nothing.
class ITournamentGame {
public:
    virtual ~ITournamentGame() = default;
    /// The fixed bet of the running tournament.
    virtual float GetTournamentBetAmount() = 0;
    /// Adds a game's win to the player's accumulated tournament win.
    virtual void UpdateTournamentWin(double amount) = 0;
    virtual void SetLastWinAmount(double amount) = 0;
    virtual void AddHistoryWinAmount(double amount) = 0;
    virtual void ShowWinPanel(int index, double amount, int totalHit) = 0;
    virtual bool IsAuto() const = 0;
    virtual void PlayAutoModeGame() = 0;
    virtual int UserCellSelectionCount() const = 0;
    virtual int SelectedIndex() const = 0;
    /// The win display of the tournament screen.
    virtual void UpdateWin(double amount) = 0;
    virtual void ResetGame() = 0;
    virtual void CheckStartGame() = 0;
};

/// The tournament game screen's class-wide events (the counterparts of the normal game's
/// three) and the screen that is open now.
struct TournamentGameSeam {
    static inline Event<int> T_checkPayoutOnCellClicked;
    static inline Event<int> T_highlightPayoutOnHit;
    static inline Event<double, int> T_winPayoutToUser;
    static inline ITournamentGame* current = nullptr;
};
