#pragma once
// The tournament rules as plain functions, so they can be reasoned about (and tested) apart
// from storage and HTTP.

#include <array>
#include <string>

#include "server/store/Store.h"

namespace keno::tournament {

/// The largest multiplier of the paytable: no single game can win more than bet times this.
inline constexpr double kMaxMultiplier = 1500;

/// Prize pool: the base plus the configured share of the entry fees collected so far.
double Pool(const store::TournamentRow& t);

/// Prizes of places 1..3 in whole credits; places beyond `winCount` get 0.
std::array<double, 3> Prizes(const store::TournamentRow& t);

/// Further entries still allowed once the current stay's turns are used.
int RemainingChance(const store::TournamentRow& t, const store::EntryRow& e);

enum class ResultCheck { Accept, Repeat, TurnBack, TooManyTurns, WinDown, WinWithoutTurn, WinTooLarge, WinNotDrawn };

/// Checks a reported total (turns played, accumulated win) against the recorded one.
ResultCheck CheckResult(const store::TournamentRow& t, const store::EntryRow& e, int turn, double win);

/// A report's total against the turns of it that the server drew itself: `fairTurns` of the
/// `turn` turns winning `fairWin` together. Those turns count exactly, the others at most the
/// paytable's largest win each; nothing is checked when no turn was drawn here.
ResultCheck CheckFairResult(const store::TournamentRow& t, int turn, double win, int fairTurns, double fairWin);

/// The reply text for a refused result.
std::string ResultRefusalText(ResultCheck c);

/// Operator-supplied tournament fields; returns an empty string when they are sound.
std::string ValidateTournament(const store::TournamentRow& t);

}  // namespace keno::tournament
