/*
 * Draws the paytable or the hot and cold list and settles finished games. UpdatePayouts must run
 * before a settlement: it picks currentpayout, which MultiplierFor reads, and without a column
 * every hit count pays 0. Normal and tournament events share the redraw and highlight code but
 * settle separately, as just the normal path books coins, lifetime counters and the jackpot share.
 * Rows are addressed by position, so hidden rows must stay in the container. After a loss in auto
 * mode a timer starts the next game; after a win nothing here does.
 */
#include "Payouts.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "GamePlay.h"
#include "PayoutPopUp.h"
#include "TournamentGameSeam.h"
#include "bonus/Jackpot.h"
#include "engine/Numbers.h"
#include "engine/Prefs.h"
#include "player/GameController.h"
#include "progression/AchievementController.h"
#include "services/CoroutineUtility.h"
#include "services/SoundManager.h"
#include "ui/Ui.h"

namespace {
constexpr int kMinSpots = 4;
constexpr int kMaxSpots = 10;
constexpr double kDefaultBet = 5000;

Text* TextOf(GameObject* o) {
    if (!o) return nullptr;
    if (auto* t = o->GetComponent<Text>()) return t;
    return o->GetComponentInChildren<Text>(true);
}
void SetChildActive(GameObject* row, const char* name, bool on) {
    if (GameObject* c = row ? row->Child(name) : nullptr) c->SetActive(on);
}
}  // namespace

// ---- rules --------------------------------------------------------------------------------

Payouts::WinTier Payouts::TierFor(int multiplier, int totalHit) {
    // The tests run from the highest threshold down, so the first match is the tier. With the
    // default columns, 8 hits on 8 spots pay 700 and reach the top tier by multiplier alone; 7
    // hits on 10 spots pay 20 and land in Huge.
    if (totalHit >= 9 || multiplier >= 251) return JackpotTier;
    if (multiplier >= 26) return Mega;
    if (multiplier >= 11) return Huge;
    if (multiplier >= 3) return Big;
    return Basic;
}

// ---- lifecycle ----------------------------------------------------------------------------

void Payouts::Awake() {
    // The map and the row container are ready before the first redraw: the game screen raises
    // its first redraw from its own start, which may run before this panel's.
    BuildPayoutMap();
    if (!winAmounts) winAmounts = gameObject->Child("WinAmounts");
}

void Payouts::BuildPayoutMap() {
    payoutMap.clear();
    const std::vector<int>* columns[kMaxSpots] = {&valuesPayout1, &valuesPayout2, &valuesPayout3, &valuesPayout4,
                                                  &valuesPayout5, &valuesPayout6, &valuesPayout7, &valuesPayout8,
                                                  &valuesPayout9, &valuesPayout10};
    for (int n = 1; n <= kMaxSpots; ++n) payoutMap[std::to_string(n)] = *columns[n - 1];
}

void Payouts::OnEnable() {
    cellSub_ = GamePlay::checkPayoutOnCellClicked.Subscribe([this](int n) { UpdatePayouts(n); });
    highlightSub_ = GamePlay::highlightPayoutOnHit.Subscribe([this](int i) { HighlightPayoutOnHit(i); });
    winSub_ = GamePlay::winPayoutToUser.Subscribe([this](double bet, int hits) { CalculateFinalPayout(bet, hits); });
    tCellSub_ = TournamentGameSeam::T_checkPayoutOnCellClicked.Subscribe([this](int n) { UpdatePayouts(n); });
    tHighlightSub_ = TournamentGameSeam::T_highlightPayoutOnHit.Subscribe([this](int i) { HighlightPayoutOnHit(i); });
    tWinSub_ = TournamentGameSeam::T_winPayoutToUser.Subscribe(
        [this](double bet, int hits) { CalculateTournamentPayout(bet, hits); });
}

void Payouts::OnDisable() {
    cellSub_.Reset();
    highlightSub_.Reset();
    winSub_.Reset();
    tCellSub_.Reset();
    tHighlightSub_.Reset();
    tWinSub_.Reset();
}

bool Payouts::TournamentRunning() { return GameController::Instance && GameController::Instance->isTournamentRunning; }

ITournamentGame* Payouts::Tournament() { return TournamentRunning() ? TournamentGameSeam::current : nullptr; }

int Payouts::ActiveSelectedIndex() const {
    if (TournamentRunning()) return TournamentGameSeam::current ? TournamentGameSeam::current->SelectedIndex() : 0;
    GamePlay* gp = GamePlay::Current();
    return gp ? gp->selectedIndex : 0;
}

// ---- rows ---------------------------------------------------------------------------------

std::vector<GameObject*> Payouts::Rows() const {
    std::vector<GameObject*> rows;
    if (!winAmounts) return rows;
    // Rows destroyed earlier in the same frame may still be children; counting them would shift
    // the positions that highlighting relies on.
    for (auto& ch : winAmounts->children())
        if (!ch->IsDestroyed()) rows.push_back(ch.get());
    return rows;
}

void Payouts::DestroyRows() {
    for (GameObject* r : Rows()) GameObject::Destroy(r);
}

GameObject* Payouts::AddRow(const std::string& hit, const std::string& multiplier) {
    if (!item || !winAmounts) return nullptr;
    GameObject* row = GameObject::Instantiate(item, winAmounts);
    if (!row) return nullptr;
    if (Text* t = TextOf(row->Child("Hit"))) t->text = hit;
    if (Text* t = TextOf(row->Child("Multiplier"))) t->text = multiplier;
    return row;
}

// The draw count of a number is stored under the number itself as text and reads as 0 when absent,
// so the map has exactly 80 entries, as the hot and cold indexing up to 79 needs.
std::map<int, int> Payouts::getHotColdNumbers() const {
    std::map<int, int> counts;
    for (int n = 1; n <= 80; ++n) counts[n] = PlayerPrefs::GetInt(std::to_string(n), 0);
    return counts;
}

void Payouts::UpdatePayouts(int number) {
    const bool tournament = TournamentRunning();
    ITournamentGame* tg = Tournament();
    // Below four spots the paytable has no column to show: it says what it needs instead.
    SetChildActive(gameObject, "NeedSpots", ActiveSelectedIndex() == 0 && number < kMinSpots);
    SetChildActive(gameObject, "JackpotLegend", false);  // shown below while a jackpot marker is
    if (ActiveSelectedIndex() != 0) {
        // Hot and cold: the ten most and least drawn numbers; among equal counts the higher
        // number counts as hotter and the lower one as colder.
        DestroyRows();
        const std::map<int, int> counts = getHotColdNumbers();
        std::vector<std::pair<int, int>> order(counts.begin(), counts.end());
        // Ascending by count, with ties left in number order by the stable sort. Hot numbers are
        // read from the end and cold ones from the start: with all counts equal, the first row
        // shows 80 as hot and 1 as cold.
        std::stable_sort(order.begin(), order.end(), [](auto& a, auto& b) { return a.second < b.second; });
        for (int j = 0; j < 10; ++j) {
            GameObject* row = AddRow(std::to_string(order[79 - j].first), std::to_string(order[j].first));
            // The paytable's markers mean nothing beside a drawn number.
            SetChildActive(row, "Double", false);
        }
        return;
    }

    ClearPayouts();
    // Dropped before the early returns below, so that too few spots leave no column behind that a
    // settlement could still pay from.
    currentpayout.reset();
    double bet = kDefaultBet;
    if (tournament) {
        if (tg) bet = tg->GetTournamentBetAmount();
    } else {
        // The stored bet; one that is not a positive finite number reads as the game's bet.
        auto stored = Numbers::ParseDouble(PlayerPrefs::GetString("CurrentBetAmount", "5000"));
        if (stored && *stored > 0 && std::isfinite(*stored))
            bet = *stored;
        else if (GamePlay* gp = GamePlay::Current())
            bet = gp->currentBetAmount;
    }
    if (number < kMinSpots) return;
    auto it = payoutMap.find(std::to_string(number));
    if (it == payoutMap.end()) return;
    currentpayout = it->second;
    const std::vector<int>& column = *currentpayout;

    // The 10-spot column has a row for 0 hits at the top, so that row p stands for p hits.
    if (number == kMaxSpots)
        if (GameObject* zero = AddRow("0", " - ")) zero->SetActive(false);
    // Entry k pays k + 1 hits. For 4 spots and a bet of 5000 the default column 0, 1, 4, 10 gives
    // a hidden row for 1 hit and amounts of 5000, 20000 and 50000 for 2, 3 and 4 hits, before
    // currency formatting.
    for (size_t k = 0; k < column.size(); ++k) {
        const int m = column[k];
        GameObject* row = AddRow(std::to_string(k + 1), m != 0 ? GameController::CurrencyConvertion_2(bet * m) : " - ");
        if (!row) continue;
        // A non-paying row is hidden rather than left out: row positions stay tied to hit counts,
        // and the enlarged view can still list it.
        if (m == 0) {
            row->SetActive(false);
            continue;
        }
        if (!tournament) {
            // From 9 hits on, which TierFor also treats as the jackpot tier, the row and the
            // legend show the jackpot marker. Paying rows for 4 to 8 hits lose the "Double"
            // marker; those for 1 to 3 keep what the prefab has.
            if (k >= 8) {
                SetChildActive(row, "Jackpot", true);
                SetChildActive(gameObject, "JackpotLegend", true);
            } else if (k >= 3)
                SetChildActive(row, "Double", false);
        }
    }
}

void Payouts::ClearPayouts() {
    if (ActiveSelectedIndex() != 0) return;
    DestroyRows();
}

// The index is a row position, not a hit count: 4 hits are position 3 on 6 spots but position 4 on
// 10, where the zero row comes first. An index outside the rows just clears the highlight.
void Payouts::HighlightPayoutOnHit(int index) {
    const auto rows = Rows();
    for (size_t p = 0; p < rows.size(); ++p) SetChildActive(rows[p], "Highlight", static_cast<int>(p) == index);
}

void Payouts::DisableHighlight() {
    for (GameObject* r : Rows()) SetChildActive(r, "Highlight", false);
}

// ---- settlement ---------------------------------------------------------------------------

int Payouts::MultiplierFor(int totalHit) const {
    // Returning 0 for no hits, no column or more hits than spots keeps the index in range. With
    // the default 5-spot column, 4 hits read entry 3, a multiplier of 10.
    if (totalHit < 1 || !currentpayout || totalHit > static_cast<int>(currentpayout->size())) return 0;
    return (*currentpayout)[totalHit - 1];
}

// Books one normal game. Unless both the controller and the game screen exist, nothing is recorded
// at all. The game is counted first, so the achievement check after a loss sees a total that
// includes it.
void Payouts::CalculateFinalPayout(double betAmount, int totalHit) {
    auto* gc = GameController::Instance;
    GamePlay* gp = GamePlay::Current();
    if (!gc || !gp) return;
    gc->IncrementTotalGamePlayed();
    const int m = MultiplierFor(totalHit);
    const double w = m * betAmount;
    if (w > 0) {
        gc->IncrementTotalGameWin();
        gp->AddHistoryWinAmount(w);
        const WinTier tier = TierFor(m, totalHit);
        gp->ShowWinPanel(tier.popUpIndex, w, totalHit);
        gc->UpdateStats(tier.counterTier, true);
        gc->UpdateCoin(w);
        gp->lastWinAmount = w;
        gc->IncrementCurrentWinStreak();
        // The streak has just grown, so the record rises only when it is passed: record 3 and
        // streak 4 raise it, while streak 2 leaves it alone.
        if (gc->GetGamesWinInRow() < gc->GetCurrentWinStreak()) gc->IncrementGameWinInRow();
        if (w > gc->GetBiggestWin()) gc->SetBiggestWin(static_cast<float>(w));
        return;
    }
    gc->ResetCurrentWinStreak();
    if (betAmount > gc->GetBiggestLoss()) gc->SetBiggestLoss(static_cast<float>(betAmount));
    gp->lastWinAmount = 0;
    gc->UpdateStats(-1, false);
    gp->AddHistoryWinAmount(0);
    // A win continues auto play from its pop-up, but a loss opens none, so a timer starts the next
    // game.
    if (gp->bAuto) {
        Invoke("DelayPlayOnAutoMode", 1.8, [this] { DelayPlayOnAutoMode(); });
    } else if (auto* ach = GameObject::FindObjectOfType<AchievementController>()) {
        ach->CheckForAchievemntsToNumberOfGamesPlayed(gc->GetTotalGamesPlayed());
    }
    // Reached by losses alone; a lost bet of 5000 adds about 250.
    if (auto* jp = GameObject::FindObjectOfType<Jackpot>()) jp->UpdateJackpotAmount(betAmount * kJackpotShare);
}

void Payouts::DelayPlayOnAutoMode() {
    if (GamePlay* gp = GamePlay::Current(); gp && gp->bAuto) gp->PlayAutoModeGame();
}

void Payouts::CalculateTournamentPayout(double betAmount, int totalHit) {
    ITournamentGame* tg = TournamentGameSeam::current;
    if (!tg) return;
    const int m = MultiplierFor(totalHit);
    const double w = m * betAmount;
    if ((totalHit == 0 && tg->UserCellSelectionCount() < kMaxSpots) || !(w > 0)) {
        tg->UpdateTournamentWin(0);
        tg->SetLastWinAmount(0);
        tg->AddHistoryWinAmount(0);
        if (tg->IsAuto()) Invoke("TournamentDelayPlayOnAutoMode", 1.8, [this] { TournamentDelayPlayOnAutoMode(); });
        return;
    }
    tg->AddHistoryWinAmount(w);
    tg->UpdateTournamentWin(w);
    tg->SetLastWinAmount(w);
    tg->ShowWinPanel(TierFor(m, totalHit).popUpIndex, w, totalHit);
}

void Payouts::TournamentDelayPlayOnAutoMode() {
    // The screen is looked up again because it may have closed, or left auto mode, while the timer
    // ran.
    if (ITournamentGame* tg = TournamentGameSeam::current; tg && tg->IsAuto()) tg->PlayAutoModeGame();
}

// ---- taps ---------------------------------------------------------------------------------

void Payouts::TouchedPayout() {
    GamePlay* gp = GamePlay::Current();
    if (!gp || gp->selectedIndex != 0 || !payoutPopUp) return;
    if (SoundManager::Instance) SoundManager::Instance->PlayClickSound();
    payoutPopUp->gameObject->SetActive(true);
    // A second tap while the view is still opening (its background takes touches only after a
    // second) would otherwise list every row twice.
    payoutPopUp->ClearGrids();
    payoutPopUp->GeneratePayouts(currentpayout ? *currentpayout : std::vector<int>{});
    payoutPopUp->StartEnableTouch();
}

void Payouts::Touch() {
    // Taps during the emphasis are dropped: a second run would read the enlarged scale as the
    // resting one and leave the panel too large.
    if (!isSmall) return;
    StartCoroutine(TouchRoutine());
}

float Payouts::EmphasisScale(float s) const {
    // A quarter larger, but never past the edges of the screen it sits on: grown from its centre,
    // a panel as wide as the screen would push its tabs and rows out of sight.
    float grown = s + 0.25f;
    const GameObject* area = gameObject->parent();
    const Vec2 size = gameObject->transform.size, at = gameObject->transform.localPosition;
    if (area && area->transform.size.x > 0 && size.x > 0 && size.y > 0) {
        const float margin = 8;
        // The largest scale at which half the panel still fits between its centre and the nearer
        // edge, less the margin. A panel 800 wide centred in an area 1000 wide gives (500 - 0 - 8)
        // / 400 = 1.23, so a scale of 1 grows to 1.23 instead of 1.25 if the height allows it.
        const float fitX = (area->transform.size.x / 2 - std::fabs(at.x) - margin) / (size.x / 2);
        const float fitY = (area->transform.size.y / 2 - std::fabs(at.y) - margin) / (size.y / 2);
        grown = std::max(s, std::min({grown, fitX, fitY}));
    }
    return grown;
}

Routine Payouts::TouchRoutine() {
    isSmall = false;
    const float s = gameObject->transform.localScale.x;
    GameObject* outline = gameObject->Child("outline");
    if (outline) outline->SetActive(true);
    auto* cu = vrb::Utils::CoroutineUtility::Find();
    if (cu) cu->ScaleTo(gameObject, 0.1f, EmphasisScale(s));
    co_await WaitForSeconds{2};
    if (cu) cu->ScaleTo(gameObject, 0.1f, s);
    if (outline) outline->SetActive(false);
    isSmall = true;
}

void Payouts::Inspect(nlohmann::json& out) const {
    out["isSmall"] = isSmall;
    out["currentpayout"] = currentpayout ? nlohmann::json(*currentpayout) : nlohmann::json(nullptr);
    out["rows"] = Rows().size();
}
