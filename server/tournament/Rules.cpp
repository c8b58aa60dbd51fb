/*
 * Works out prize money and remaining re-entries, judges reported results, and validates
 * tournament settings. The functions keep no state and decide from the rows and numbers passed in.
 * CheckResult compares a report with the entry's stored one, CheckFairResult compares it with a
 * separately supplied total, and ResultRefusalText words either verdict.
 */
#include "server/tournament/Rules.h"

#include <cmath>

#include "server/tournament/Names.h"

namespace keno::tournament {

double Pool(const store::TournamentRow& t) {
    // feeShare is a percentage: a base of 1000 with 50 percent of 333 in fees is 1166.5, floored
    // to 1166.
    return std::floor(t.basePool + t.feeShare / 100.0 * static_cast<double>(t.fees));
}

std::array<double, 3> Prizes(const store::TournamentRow& t) {
    double pool = Pool(t);
    std::array<double, 3> per{t.firstPer, t.secondPer, t.thirdPer};
    std::array<double, 3> out{0, 0, 0};
    // Each prize is floored by itself, so a little may stay unpaid: 1166 at 50, 30 and 20 percent
    // gives 583, 349 and 233, one short. Places past winCount stay 0.
    for (int i = 0; i < 3 && i < t.winCount; ++i) out[i] = std::floor(pool * per[i] / 100.0);
    return out;
}

int RemainingChance(const store::TournamentRow& t, const store::EntryRow& e) {
    // The first play is not a re-entry: with replayCount 2, playCount 1 leaves 2 and playCount 3
    // leaves 0.
    int left = t.replayCount - (e.playCount - 1);
    return left < 0 ? 0 : left;
}

ResultCheck CheckResult(const store::TournamentRow& t, const store::EntryRow& e, int turn, double win) {
    // Tested first so that a report sent again is told apart from a refusal. The order matters
    // below too: by the last checks both turn and win are known to have grown.
    if (turn == e.turn && win == e.win) return ResultCheck::Repeat;
    if (turn < e.turn) return ResultCheck::TurnBack;
    if (turn > t.turns) return ResultCheck::TooManyTurns;
    if (win < e.win) return ResultCheck::WinDown;
    if (turn == e.turn) return ResultCheck::WinWithoutTurn;
    // The game reports its total as a single-precision number, so each report may be off by
    // half a unit in the last place of a 24-bit mantissa; allow that much on top of the paytable.
    double limit = (turn - e.turn) * t.bet * kMaxMultiplier;
    // Covers the error of both reports: win / 2^23 is 4 for a win of 33554432, and below 8388608
    // the floor of 1 applies.
    double slack = std::max(1.0, std::ldexp(win, -23));
    if (win - e.win > limit + slack) return ResultCheck::WinTooLarge;
    return ResultCheck::Accept;
}

ResultCheck CheckFairResult(const store::TournamentRow& t, int turn, double win, int fairTurns, double fairWin) {
    // Without any fair turns there is no total to compare with.
    if (fairTurns <= 0) return ResultCheck::Accept;
    // The game sends its total as a single-precision number: half a unit in its last place.
    const double slack = std::max(1.0, std::ldexp(std::max(win, fairWin), -23));
    // Turns past fairTurns may each add up to the top payout: with fairTurns 8, turn 10 and bet 2,
    // the win may exceed fairWin by 4 * kMaxMultiplier. With no extra turns it must match fairWin
    // within the slack.
    const double most = fairWin + std::max(0, turn - fairTurns) * t.bet * kMaxMultiplier;
    if (win < fairWin - slack || win > most + slack) return ResultCheck::WinNotDrawn;
    return ResultCheck::Accept;
}

std::string ResultRefusalText(ResultCheck c) {
    switch (c) {
        case ResultCheck::TurnBack:
            return "Result refused: the turn count cannot go back";
        case ResultCheck::TooManyTurns:
            return "Result refused: more turns than the tournament has";
        case ResultCheck::WinDown:
            return "Result refused: the total win cannot go down";
        case ResultCheck::WinWithoutTurn:
            return "Result refused: the win changed without a new turn";
        case ResultCheck::WinTooLarge:
            return "Result refused: the win is larger than the turns played allow";
        case ResultCheck::WinNotDrawn:
            return "Result refused: the win does not match the draws of the turns played";
        // Accept and Repeat are not refusals and have no text.
        default:
            return "";
    }
}

// Returns the first problem found, or an empty string when the settings pass.
std::string ValidateTournament(const store::TournamentRow& t) {
    if (t.title.empty()) return "a title is required";
    // A title passes only if cleaning leaves it unchanged, so surrounding spaces and invalid UTF-8
    // are refused too.
    if (CleanName(t.title, 64) != t.title) return "the title must be at most 64 characters without control characters";
    if (t.endTime <= t.startTime) return "the end must come after the start";
    if (t.turns < 1 || t.turns > 100000) return "turns must be 1 to 100000";
    if (t.buyIn < 0) return "the entry fee cannot be negative";
    if (t.maxPlayers < 0) return "the player limit cannot be negative";
    if (t.replayCount < 0) return "re-entries cannot be negative";
    if (t.winCount < 1 || t.winCount > 3) return "prize places must be 1, 2 or 3";
    // Written as a negation so that NaN, which fails every comparison, is refused.
    if (!(t.bet > 0) || !std::isfinite(t.bet)) return "the bet must be positive";
    if (t.basePool < 0 || t.feeShare < 0 || t.feeShare > 100)
        return "the pool base must be >= 0 and the fee share 0 to 100";
    double per[3] = {t.firstPer, t.secondPer, t.thirdPer};
    double sum = 0;
    for (int i = 0; i < 3; ++i) {
        if (per[i] < 0 || per[i] > 100) return "prize shares must be 0 to 100 percent";
        if (i < t.winCount && !(per[i] > 0)) return "every prize place needs a share above 0 percent";
        if (i < t.winCount) sum += per[i];
    }
    // The tolerance absorbs binary rounding in the sum. Shares of places past winCount are not
    // added: 60, 40 and 50 pass when winCount is 2.
    if (sum > 100.0 + 1e-9) return "the prize shares of the prize places add up to more than 100 percent";
    if (!t.image.empty() && !SafeFileName(t.image)) return "the icon must be a plain file name";
    return "";
}

}  // namespace keno::tournament
