/*
 * Turns stored player figures into the texts and fill bars of a statistics panel. Start runs
 * UpdateStats, which takes the level and game counters from GameController, the progress from
 * xpLevel and the draw counts from PlayerPrefs, and formats them into whichever labels are set.
 * The figures are a snapshot: a later change in the store shows only after another UpdateStats
 * call.
 */
#include "Stats.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "GameController.h"
#include "engine/Prefs.h"
#include "progression/XpLevelManager.h"
#include "services/CoroutineUtility.h"
#include "services/SoundManager.h"

namespace {
void SetText(Text* label, const std::string& value) {
    if (label) label->text = value;
}
std::string Count(int64_t n) { return std::to_string(n); }

/// How often each number 1..80 has been drawn; false when nothing was ever drawn.
bool DrawCounts(int (&counts)[81]) {
    // Index 0 is left unwritten so that the index equals the drawn number; callers must start at
    // counts + 1.
    bool any = false;
    for (int n = 1; n <= 80; ++n) {
        // The prefs key is the bare number, such as "17"; a missing or negative entry counts as 0.
        counts[n] = std::max(0, PlayerPrefs::GetInt(std::to_string(n), 0));
        any = any || counts[n] > 0;
    }
    return any;
}
}  // namespace

std::string Stats::GeneralFormat(float value) {
    // Infinities and NaN have no exponent part for the parsing below to find, so they leave here
    // as "0".
    if (!std::isfinite(value) || value == 0) return "0";
    // Seven significant digits, rounded as the scientific form rounds them.
    char buf[64];
    // Precision 6 puts six digits after the leading one: 1234.5 becomes "1.234500e+03".
    auto res = std::to_chars(buf, buf + sizeof buf, static_cast<double>(value), std::chars_format::scientific, 6);
    std::string s(buf, res.ptr);
    std::string sign;
    if (s[0] == '-') {
        sign = "-";
        s.erase(0, 1);
    }
    const size_t e = s.find('e');
    const int exponent = std::atoi(s.c_str() + e + 1);
    // Skips the point at index 1: "1.234500e+03" gives "1234500", which the loop trims to "12345",
    // with exponent 3.
    std::string digits = s.substr(0, 1) + s.substr(2, e - 2);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    if (exponent >= 7 || exponent < -4) {
        std::string out = sign + digits.substr(0, 1);
        if (digits.size() > 1) out += "." + digits.substr(1);
        const int a = std::abs(exponent);
        return out + "E" + (exponent < 0 ? "-" : "+") + (a < 10 ? "0" : "") + std::to_string(a);
    }
    // 0.05 has digits "5" and exponent -2, so one zero goes between the point and the digits.
    if (exponent < 0) return sign + "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
    const size_t whole = static_cast<size_t>(exponent) + 1;
    // Trimmed zeros before the point must come back: 1500 has digits "15" and four whole places,
    // so two zeros are added.
    if (digits.size() <= whole) return sign + digits + std::string(whole - digits.size(), '0');
    return sign + digits.substr(0, whole) + "." + digits.substr(whole);
}

int Stats::LuckiestNumber() {
    int counts[81];
    if (!DrawCounts(counts)) return 0;
    // Subtracting counts, not counts + 1, turns the element's position directly into the number.
    return static_cast<int>(std::max_element(counts + 1, counts + 81) - counts);
}

int Stats::UnluckiestNumber() {
    int counts[81];
    if (!DrawCounts(counts)) return 0;
    // Numbers never drawn take part with a count of 0: if only 1 and 2 were drawn, the result is
    // 3.
    return static_cast<int>(std::min_element(counts + 1, counts + 81) - counts);
}

void Stats::Start() { UpdateStats(); }

void Stats::UpdateStats() {
    GameController* gc = GameController::Instance;
    if (!gc) return;
    // Must run before the two fields below are read, as it computes the progress they hold.
    if (xpLevel) xpLevel->ShowProgress();
    const int needed = xpLevel ? xpLevel->gamesNeededForNextXpLevel : 0;
    // A step of 0 yields an empty bar instead of a division by zero. With needed 3 and step 12 the
    // bar is at 0.25; the clamp limits only the bar, not the label.
    const int step = xpLevel ? xpLevel->totalgamesForNextLevel : 0;
    // What remains toward the next level, as a share of the level's count.
    const float fraction = step > 0 ? std::clamp(static_cast<float>(needed) / static_cast<float>(step), 0.0f, 1.0f) : 0;
    if (levelFiller) levelFiller->fillAmount = fraction;
    if (progressLevelFiller) progressLevelFiller->fillAmount = fraction;
    SetText(levelText, Count(gc->GetCurrentXpLevel()));
    SetText(playerProgression, Count(needed) + "/" + Count(step));

    const int64_t played = gc->GetTotalGamesPlayed();
    const int64_t won = gc->GetTotalGameWin();
    SetText(totalGamesPlayed, Count(played));
    SetText(totalGamesWon, Count(won));
    // Counters from an older or damaged store may disagree; a count of games is never negative.
    SetText(totalGamesLost, Count(std::max<int64_t>(0, played - won)));
    SetText(biggestWin, GeneralFormat(gc->GetBiggestWin()));
    SetText(biggestLoss, GeneralFormat(gc->GetBiggestLoss()));
    SetText(tournamnetWins, Count(gc->GetTotalTournamentWin()));
    SetText(tournamentLosses, Count(gc->GetTotalTournamentLoss()));
    const int lucky = LuckiestNumber(), unlucky = UnluckiestNumber();
    // 0 lies outside 1..80, so it can stand for "no draws yet" and shows as a dash.
    SetText(luckiestNumber, lucky ? Count(lucky) : "-");
    SetText(unLuckiestNumber, unlucky ? Count(unlucky) : "-");
}

void Stats::OnlickCloseBtn() {
    if (SoundManager::Instance) SoundManager::Instance->PlayClickSound();
    Invoke("Close", 0.2, [this] { GameObject::Destroy(gameObject); });
}

GameObject* Stats::Show(const Prefab& statsTemplate, GameObject* parent, float maxScale) {
    // Callers must expect null when the template or parent is missing, or when no panel could be
    // made.
    if (!statsTemplate || !parent) return nullptr;
    GameObject* panel = GameObject::Instantiate(statsTemplate, parent);
    if (!panel) return nullptr;
    if (GameObject* body = panel->Child("Image")) {
        body->transform.localScale = {0.1f, 0.1f};
        // Without the effect helper the body takes its final scale at once; otherwise it would
        // stay at a tenth of its size.
        if (auto* cu = vrb::Utils::CoroutineUtility::Find())
            cu->PopUpOpenEffect(body, maxScale);
        else
            body->transform.localScale = {maxScale, maxScale};
    }
    return panel;
}

void Stats::Inspect(nlohmann::json& out) const {
    // Reports the texts as displayed, not the counters behind them; an unset label reads as an
    // empty string.
    auto text = [](const Text* t) { return t ? t->text : std::string(); };
    out["level"] = text(levelText);
    out["progression"] = text(playerProgression);
    out["fill"] = levelFiller ? levelFiller->fillAmount : 0.0f;
    out["played"] = text(totalGamesPlayed);
    out["won"] = text(totalGamesWon);
    out["lost"] = text(totalGamesLost);
    out["biggestWin"] = text(biggestWin);
    out["biggestLoss"] = text(biggestLoss);
    out["tournamentWins"] = text(tournamnetWins);
    out["tournamentLosses"] = text(tournamentLosses);
    out["luckiest"] = text(luckiestNumber);
    out["unluckiest"] = text(unLuckiestNumber);
}
