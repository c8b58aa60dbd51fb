/*
 * Reads the shared amount once, then follows its changes and counts the label to each usable new
 * value. The two writers, UpdateJackpotAmount and ResetJackpot, send to the database and leave
 * jackpotWinAmt alone, so the screen moves when the change comes back through
 * HandleJackpotChanged. Counting and sliding run as separate coroutines, each with its own id, so
 * one can restart without disturbing the other.
 */
#include "Jackpot.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "hosted/Backend.h"
#include "engine/Clock.h"
#include "engine/Log.h"
#include "engine/Numbers.h"
#include "engine/Prefs.h"
#include "engine/Time.h"
#include "player/GameController.h"
#include "ui/Ui.h"

namespace {
constexpr double kCountSeconds = 0.5;
constexpr float kSlideSeconds = 0.3f;
// Our y grows downwards, so sliding the display away upwards takes 200 units off y.
constexpr float kSlideDistance = -200;
}  // namespace

void Jackpot::Awake() {
    if (!jackPotWinAmtText)
        if (GameObject* label = gameObject->Child("Amount")) jackPotWinAmtText = label->GetComponent<Text>();
}

void Jackpot::Start() {
    jackPotBaseWin = 1000000;
    // ShowJackPot returns to this recorded point, so a slide that was cut short cannot shift the
    // display for good.
    jackpotStartPos = gameObject->transform.localPosition;
    // The database may answer after the object is gone. Both callbacks test this weak handle
    // before they touch any member through `this`.
    WeakObject self(gameObject);
    Backend::Database().Read(dbRef, [this, self](const DbRead& r) {
        if (!self || self.get()->IsDestroyed()) return;
        if (r.ok) {
            // The first amount appears at once, without a count. An unusable value leaves
            // jackpotWinAmt at its earlier value.
            if (auto amount = ReadAmount(r.value)) {
                jackpotWinAmt = *amount;
                ShowAmount(jackpotWinAmt);
            }
        } else {
            Log::Warning("Jackpot could not be read: " + r.error);
        }
        // Listening starts whether or not the read succeeded: the first change then brings
        // the amount.
        listener_ = Backend::Database().ListenForChanges(dbRef, [this, self](const DbRead& change) {
            if (!self || self.get()->IsDestroyed()) return;
            HandleJackpotChanged(change);
        });
    });
}

void Jackpot::OnDestroy() { listener_.Reset(); }

// The sign is dropped and text is trimmed before parsing: " -250 " gives 250. Text of nothing but
// whitespace finds no first character, so it is never parsed and gives nothing.
std::optional<double> Jackpot::ReadAmount(const std::optional<nlohmann::json>& value) {
    if (!value) return std::nullopt;
    std::optional<double> v;
    if (value->is_number())
        v = value->get<double>();
    else if (value->is_string()) {
        std::string s = value->get<std::string>();
        const size_t b = s.find_first_not_of(" \t\r\n");
        const size_t e = s.find_last_not_of(" \t\r\n");
        if (b != std::string::npos) v = Numbers::ParseDouble(s.substr(b, e - b + 1));
    }
    // NaN and infinity are refused here, since either would spoil the interpolation in CountTo and
    // the amount on screen.
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return std::fabs(*v);
}

void Jackpot::HandleJackpotChanged(const DbRead& change) {
    if (!change.ok) {
        Log::Error(change.error);
        return;
    }
    auto amount = ReadAmount(change.value);
    if (!amount) return;  // nothing usable there: keep what the screen shows
    // The old amount is kept as the start of the count. jackpotWinAmt takes the new one at once,
    // so code that reads it during the count gets the target, not the number on screen.
    const double previous = jackpotWinAmt;
    jackpotWinAmt = *amount;
    // A newer change takes over the count from wherever the display is.
    if (countRoutine_) StopCoroutine(countRoutine_);
    countRoutine_ = StartCoroutine(CountTo(previous, jackpotWinAmt));
}

// Shows a linear blend once a frame for half a second. From 1,000,000 to 1,000,400, after 0.25 s t
// is 0.5 and the label shows 1,000,200. The last call shows the exact target, because the loop
// ends before t = 1 is drawn.
Routine Jackpot::CountTo(double from, double to) {
    const double startedAt = Time::time;
    for (;;) {
        const double t = (Time::time - startedAt) / kCountSeconds;
        if (t >= 1) break;
        ShowAmount(std::round(from + (to - from) * t));
        co_await NextFrame{};
    }
    ShowAmount(to);
}

void Jackpot::UpdateJackpotAmount(double amount) {
    // Zero, negative and non-finite shares are dropped, so this path can only raise the shared
    // amount.
    if (!std::isfinite(amount) || amount <= 0) return;
    // The database adds without losing another player's feed made at the same moment; a node
    // that holds no number is left as it is. The completion may run off the main thread: it
    // touches nothing of the component.
    Backend::Database().Increment(dbRef, amount, [](bool added, const std::optional<nlohmann::json>&) {
        if (!added) Log::Warning("Jackpot increase not written");
    });
}

void Jackpot::ResetJackpot() { Backend::Database().SetValue(dbRef, jackPotBaseWin); }

void Jackpot::HideJackPot() {
    jackpotHidden = true;
    const Vec2 p = gameObject->transform.localPosition;
    if (moveRoutine_) StopCoroutine(moveRoutine_);
    // The target is relative to the current position: from y = 120 the display slides to y = -80.
    moveRoutine_ = StartCoroutine(Move({p.x, p.y + kSlideDistance}, kSlideSeconds));
}

void Jackpot::ShowJackPot() {
    // Without a hide before it, showing does nothing, and a running slide is left alone.
    if (!jackpotHidden) return;
    jackpotHidden = false;
    // Both slides write localPosition every frame, so the earlier one must stop first or the two
    // would pull against each other.
    if (moveRoutine_) StopCoroutine(moveRoutine_);
    moveRoutine_ = StartCoroutine(Move(jackpotStartPos, kSlideSeconds));
}

Routine Jackpot::Move(Vec2 end, float seconds) {
    const Vec2 start = gameObject->transform.localPosition;
    float elapsed = 0;
    // With zero seconds the loop is skipped, which also avoids dividing by zero, and the display
    // jumps straight to the end.
    while (elapsed < seconds) {
        const float t = elapsed / seconds;
        gameObject->transform.localPosition = {start.x + (end.x - start.x) * t, start.y + (end.y - start.y) * t};
        co_await NextFrame{};
        elapsed += Time::deltaTime;
    }
    gameObject->transform.localPosition = end;
}

void Jackpot::ShowAmount(double amount) {
    if (jackPotWinAmtText) jackPotWinAmtText->text = GameController::FormatN0(amount);
}

void Jackpot::SetTimeOfJackpot() {
    // The stored moment lies 24 * 60 = 1440 minutes after the current clock time.
    PlayerPrefs::SetString("LastOpenJackpot", DateTime::ToText(DateTime::AddMinutes(Clock::Now(), 24 * 60)));
    PlayerPrefs::Save();
}

std::string Jackpot::GetTimeOfJackpot() const {
    // With nothing stored, the current time is returned as text and nothing is written.
    return PlayerPrefs::GetString("LastOpenJackpot", DateTime::ToText(Clock::Now()));
}

std::string Jackpot::GetTimeTillJacpotHide() const {
    return PlayerPrefs::GetString("TillJackpotHide", DateTime::ToText(Clock::Now()));
}

void Jackpot::Inspect(nlohmann::json& out) const {
    out["jackpotWinAmt"] = jackpotWinAmt;
    out["jackPotBaseWin"] = jackPotBaseWin;
    out["jackpotHidden"] = jackpotHidden;
    out["jackpotStartPos"] = {jackpotStartPos.x, jackpotStartPos.y};
}
