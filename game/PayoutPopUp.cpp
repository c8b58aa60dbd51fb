/*
 * Fills and empties the enlarged paytable. The hit labels and colours are read back from the
 * paytable's own rows, while the multipliers come from the column passed in, so both must describe
 * the same spot count. GeneratePayouts appends and never clears, so ClearGrids has to run before
 * it; DisableObject does this on closing. Enabling touches and hiding the view are both delayed
 * through Invoke.
 */
#include "PayoutPopUp.h"

#include "engine/Numbers.h"
#include "game/PaytableOdds.h"
#include "services/SoundManager.h"
#include "ui/Ui.h"

namespace {
Text* TextOf(GameObject* o) {
    if (!o) return nullptr;
    if (auto* t = o->GetComponent<Text>()) return t;
    return o->GetComponentInChildren<Text>(true);
}
}  // namespace

void PayoutPopUp::GeneratePayouts(const std::vector<int>& payout) {
    if (!winPayouts) return;
    std::vector<GameObject*> rows;
    // Hidden rows are kept, since those are the non-paying ones to be listed as "0x"; destroyed
    // ones are passed over.
    for (auto& ch : winPayouts->children())
        if (!ch->IsDestroyed()) rows.push_back(ch.get());
    const bool withZeroRow = payout.size() == 10;  // the 10-spot column has its 0-hits row first
    // A column lists one multiplier per hit count from 1 to its number of spots.
    const int spots = static_cast<int>(payout.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const bool left = i % 2 == 0;
        GameObject* hitGrid = left ? hitGridLeft : hitGridRight;
        GameObject* winGrid = left ? winGridLeft : winGridRight;
        Text* rowHit = TextOf(rows[i]->Child("Hit"));
        Text* rowMultiplier = TextOf(rows[i]->Child("Multiplier"));
        if (hitText && hitGrid)
            if (Text* t = TextOf(GameObject::Instantiate(hitText, hitGrid))) t->text = rowHit ? rowHit->text : "";
        // A row the column does not describe reads as a non-paying one.
        int value = 0;
        // With fewer than ten spots there is no zero row, so row 3 is the one for 4 hits and takes
        // payout[3]. With ten spots the row for 4 hits is row 4, and the shift by one below gives
        // it the same entry.
        if (!withZeroRow && i < payout.size()) value = payout[i];
        if (withZeroRow && i >= 1 && i - 1 < payout.size()) value = payout[i - 1];
        if (multiplyText && winGrid)
            if (Text* t = TextOf(GameObject::Instantiate(multiplyText, winGrid))) {
                t->text = std::to_string(value) + "x";
                if (rowMultiplier) t->color = rowMultiplier->color;
            }
        GameObject* chanceGrid = left ? chanceGridLeft : chanceGridRight;
        if (chanceText && chanceGrid)
            if (Text* t = TextOf(GameObject::Instantiate(chanceText, chanceGrid))) {
                // The chance follows the row's label, not its position, so it needs no zero-row
                // shift; a label that is not a number shows "-".
                const auto hits = rowHit ? Numbers::ParseInt(rowHit->text) : std::nullopt;
                t->text =
                    hits ? PaytableOdds::ChanceText(PaytableOdds::HitProbability(spots, static_cast<int>(*hits))) : "-";
            }
    }
    // An empty column means no spots, which leaves the line blank instead of printing a return of
    // 0.0 %.
    if (returnText)
        returnText->text =
            spots > 0 ? PaytableOdds::ReturnToPlayerText(PaytableOdds::ReturnToPlayer(spots, payout)) : "";
}

void PayoutPopUp::StartEnableTouch() {
    Invoke("EnableTouch", 1.0, [this] { EnableTouch(); });
}

void PayoutPopUp::EnableTouch() {
    if (auto* img = gameObject->GetComponent<Image>()) img->raycastTarget = true;
}

void PayoutPopUp::ClosePopUp() {
    if (SoundManager::Instance) SoundManager::Instance->PlayClickSound();
    Invoke("DisableObject", 0.1, [this] { DisableObject(); });
}

void PayoutPopUp::DisableObject() {
    gameObject->SetActive(false);
    ClearGrids();
}

void PayoutPopUp::ClearGrids() {
    for (GameObject* grid : {hitGridLeft, hitGridRight, winGridLeft, winGridRight, chanceGridLeft, chanceGridRight}) {
        if (!grid) continue;
        for (auto& ch : grid->children()) GameObject::Destroy(ch.get());
    }
    if (returnText) returnText->text.clear();
}
