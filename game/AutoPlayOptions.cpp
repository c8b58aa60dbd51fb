/*
 * Keeps the conditions that end an auto-play run in the preference store and lets the pop-up edit
 * them. The pop-up works on its own copy, `limits`: Open loads it, and each change updates it,
 * stores all of it and then redraws. StopReason is separate from the screen and only compares a
 * run's figures with the limits.
 */
#include "AutoPlayOptions.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "GamePlay.h"
#include "engine/Numbers.h"
#include "engine/Prefs.h"
#include "player/GameController.h"
#include "services/SoundManager.h"
#include "shell/PopUp.h"

namespace {

/// A stored amount, or 0 (no condition) when it is missing, not a number or not above 0.
double ReadAmount(const char* key) {
    const auto v = Numbers::ParseDouble(PlayerPrefs::GetString(key, ""));
    // Amounts above 1e15 count as no condition too, so "abc", "-5" and "2e15" all give 0.
    if (!v || !std::isfinite(*v) || *v <= 0 || *v > 1e15) return 0;
    return *v;
}

void Click() {
    if (SoundManager::Instance) SoundManager::Instance->PlayClickSound();
}

}  // namespace

AutoPlayLimits AutoPlayLimits::Load() {
    AutoPlayLimits l;
    const int g = PlayerPrefs::GetInt(kGamesKey, 0);
    // Only an offered count is accepted: a stored 30 leaves games at 0, which means until stopped.
    if (std::find(kGameCounts.begin(), kGameCounts.end(), g) != kGameCounts.end()) l.games = g;
    l.stopOnWin = ReadAmount(kWinKey);
    l.stopBelow = ReadAmount(kCreditsKey);
    l.stopOnJackpot = PlayerPrefs::GetInt(kJackpotKey, 0) == 1;
    return l;
}

void AutoPlayLimits::Store() const {
    PlayerPrefs::SetInt(kGamesKey, games);
    // Amounts are written as text because ReadAmount parses them back from text.
    PlayerPrefs::SetString(kWinKey, Numbers::ToText(stopOnWin));
    PlayerPrefs::SetString(kCreditsKey, Numbers::ToText(stopBelow));
    PlayerPrefs::SetInt(kJackpotKey, stopOnJackpot ? 1 : 0);
    PlayerPrefs::Save();
}

// The order of the tests decides which message the player sees when several conditions hold at
// once: jackpot, win, credits, then games.
std::optional<std::string> AutoPlayLimits::StopReason(const Run& run) const {
    if (stopOnJackpot && run.lastWasJackpot) return "Auto play stopped on a jackpot win.";
    // The test for above 0 keeps a switched-off limit from matching, since even a game without a
    // win satisfies lastWin >= 0. The limit itself counts: with 10,000 set, a win of exactly
    // 10,000 stops the run.
    if (stopOnWin > 0 && run.lastWin >= stopOnWin)
        return "Auto play stopped: a win of " + GameController::FormatN0(run.lastWin) + " reached your limit of " +
               GameController::FormatN0(stopOnWin) + ".";
    // This comparison is strict: with a limit of 5,000, credits of exactly 5,000 let the run go on
    // and 4,999 end it.
    if (stopBelow > 0 && run.credits < stopBelow)
        return "Auto play stopped: your credits fell below " + GameController::FormatN0(stopBelow) + ".";
    if (games > 0 && run.gamesPlayed >= games)
        return "Auto play stopped after " + std::to_string(run.gamesPlayed) + " games.";
    return std::nullopt;
}

// ---- the pop-up ----------------------------------------------------------------------------

std::string AutoPlayOptions::AmountText(double amount) { return amount > 0 ? GameController::FormatN0(amount) : "OFF"; }

// Needs `steps` in ascending order. From 30,000 in kWinSteps, up gives 50,000 and down gives
// 25,000. When no step lies further that way, the end step is returned, so there is no
// wrap-around. A direction of 0 counts as down.
template <size_t N>
double AutoPlayOptions::Step(const std::array<double, N>& steps, double current, int direction) {
    if (direction > 0) {
        for (double s : steps)
            if (s > current) return s;
        return steps.back();
    }
    // The index is tested before it is decremented, so the loop visits N-1 down to 0 and the
    // unsigned value never wraps inside the body.
    for (size_t i = N; i-- > 0;)
        if (steps[i] < current) return steps[i];
    return steps.front();
}

void AutoPlayOptions::Open() {
    limits = AutoPlayLimits::Load();
    Refresh();
    PopUp::Open(gameObject, 1.0f);
}

void AutoPlayOptions::Refresh() {
    for (size_t i = 0; i < gameButtons.size(); ++i) {
        Button* b = gameButtons[i];
        if (!b) continue;
        // The button after the four counts stands for "until stopped" and lights up when games is
        // 0. With games at 25, only button 1 is lit.
        const bool chosen =
            i < AutoPlayLimits::kGameCounts.size() ? limits.games == AutoPlayLimits::kGameCounts[i] : limits.games == 0;
        if (auto* img = b->gameObject->GetComponent<Image>()) img->sprite = chosen ? chosenSprite : otherSprite;
    }
    if (winValue) winValue->text = AmountText(limits.stopOnWin);
    if (creditsValue) creditsValue->text = AmountText(limits.stopBelow);
    if (jackpotValue) jackpotValue->text = limits.stopOnJackpot ? "ON" : "OFF";
}

void AutoPlayOptions::ChooseGames(int index) {
    Click();
    // An index outside 0..3, negative ones included, selects "until stopped". The range test comes
    // before the cast to size_t.
    limits.games = index >= 0 && index < static_cast<int>(AutoPlayLimits::kGameCounts.size())
                       ? AutoPlayLimits::kGameCounts[static_cast<size_t>(index)]
                       : 0;
    limits.Store();
    Refresh();
}

void AutoPlayOptions::StepWin(int direction) {
    Click();
    limits.stopOnWin = Step(kWinSteps, limits.stopOnWin, direction);
    limits.Store();
    Refresh();
}

void AutoPlayOptions::StepCredits(int direction) {
    Click();
    limits.stopBelow = Step(kCreditSteps, limits.stopBelow, direction);
    limits.Store();
    Refresh();
}

void AutoPlayOptions::ToggleJackpot() {
    Click();
    limits.stopOnJackpot = !limits.stopOnJackpot;
    limits.Store();
    Refresh();
}

void AutoPlayOptions::Close() {
    // A PopUp component, when present, does the closing; otherwise the object is simply switched
    // off.
    if (auto* pop = gameObject->GetComponent<PopUp>())
        pop->ClosePopUp();
    else
        gameObject->SetActive(false);
}

// Nothing needs saving here, since each change was stored when it was made. Without a current
// GamePlay the pop-up just closes.
void AutoPlayOptions::PlayAuto() {
    Close();
    if (GamePlay* gp = GamePlay::Current()) gp->StartAutoPlay();
}

void AutoPlayOptions::Inspect(nlohmann::json& out) const {
    out["games"] = limits.games;
    out["stopOnWin"] = limits.stopOnWin;
    out["stopBelow"] = limits.stopBelow;
    out["stopOnJackpot"] = limits.stopOnJackpot;
}
