/*
 * Runs one board cell as a small state machine. Taps switch it between SELECTED and NOT_SELECTED
 * and report through the shared event, while Correct and Star lay a draw mark over it. ResetCell
 * lifts the mark and derives the earlier selection from the kind of mark, so Correct belongs on
 * unselected cells and Star on selected ones. The event and the two callbacks are static, so one
 * controller serves all cells at a time.
 */
#include "Cell.h"

#include <nlohmann/json.hpp>

#include "player/GameController.h"

const char* GameStateName(GameState s) {
    switch (s) {
        case GameState::QUICK_PICK:
            return "QUICK_PICK";
        case GameState::WAITING_FOR_START:
            return "WAITING_FOR_START";
        case GameState::BALLS_STARTED_FALLING:
            return "BALLS_STARTED_FALLING";
        case GameState::BALLS_FINISHED_FALLING:
            return "BALLS_FINISHED_FALLING";
    }
    return "?";
}

namespace vrb::Keno {

const char* CellStateName(CellState s) {
    switch (s) {
        case CellState::SELECTED:
            return "SELECTED";
        case CellState::CORRECT:
            return "CORRECT";
        case CellState::NOT_SELECTED:
            return "NOT_SELECTED";
        case CellState::STAR:
            return "STAR";
    }
    return "?";
}

// References set beforehand are kept; only empty ones are looked up by child name. The mark's
// label sits under the overlay, so the overlay has to be found first.
void Cell::Awake() {
    if (!background) background = gameObject->GetComponent<Image>();
    if (!numberLabel)
        if (auto* o = gameObject->Child("Number")) numberLabel = o->GetComponent<Text>();
    if (!overlay)
        if (auto* o = gameObject->Child("Overlay")) overlay = o->GetComponent<Image>();
    if (!markLabel && overlay)
        if (auto* o = overlay->gameObject->Child("Number")) markLabel = o->GetComponent<Text>();
}

void Cell::AddClickListener(int number) {
    CellNumber = number;
    if (numberLabel) numberLabel->text = std::to_string(number);
    if (markLabel) markLabel->text = std::to_string(number);
    // A repeated call only renumbers the cell. A second listener would handle each tap twice and
    // undo the selection at once. The listener reads CellNumber when tapped, so it follows the new
    // number.
    if (auto* b = gameObject->GetComponent<Button>(); b && !listening_) {
        listening_ = true;
        b->AddListener([this] { CellClicked(CellNumber); });
    }
}

void Cell::CellClicked(int number) {
    // A refused tap changes nothing and raises no event. With no selectionAllowed installed, taps
    // are allowed.
    if ((state == CellState::SELECTED || state == CellState::NOT_SELECTED) && selectionAllowed && !selectionAllowed())
        return;
    // Without a counter the count is 0, so the spot limit below does not apply.
    const int count = activeSpotCount ? activeSpotCount() : 0;
    switch (state) {
        case CellState::SELECTED:
            state = CellState::NOT_SELECTED;
            if (background) background->sprite = unSelectSprite;
            cellClickedUser(number, false);
            break;
        case CellState::NOT_SELECTED:
            // With 9 spots chosen the tenth is still accepted. From 10 on the cell stays
            // NOT_SELECTED, though the event is raised with true.
            if (count > 9) {
                cellClickedUser(number, true);  // the controller answers with the limit message
            } else {
                // The state changes before the event is raised, so a handler that looks at the
                // cell sees it selected.
                state = CellState::SELECTED;
                if (background) background->sprite = selectedSprite;
                cellClickedUser(number, true);
            }
            break;
        // Marked cells ignore taps until ResetCell or EraseCellSetting clears the mark.
        case CellState::CORRECT:
        case CellState::STAR:
            break;
    }
}

void Cell::HideOverlay() {
    if (!overlay) return;
    overlay->gameObject->SetActive(false);
    overlay->sprite = starSprite;
}

void Cell::Correct() {
    state = CellState::CORRECT;
    if (overlay) {
        overlay->gameObject->SetActive(true);
        overlay->sprite = correctSprite;
    }
    // The plain number is hidden because the mark carries its own; the background keeps its
    // sprite.
    if (numberLabel) numberLabel->gameObject->SetActive(false);
}

void Cell::Star() {
    state = CellState::STAR;
    if (overlay) {
        overlay->gameObject->SetActive(true);
        overlay->sprite = starSprite;
    }
    if (numberLabel) numberLabel->gameObject->SetActive(false);
}

// CORRECT goes back to NOT_SELECTED and STAR to SELECTED, so the player's spots survive into the
// next game.
void Cell::ResetCell() {
    if (state == CellState::CORRECT) {
        state = CellState::NOT_SELECTED;
        if (background) background->sprite = unSelectSprite;
    } else if (state == CellState::STAR) {
        state = CellState::SELECTED;
        if (background) background->sprite = selectedSprite;
    } else {
        // An unmarked cell has nothing to lift and keeps its selection.
        return;
    }
    if (numberLabel) numberLabel->gameObject->SetActive(true);
    HideOverlay();
}

// Clears the selection as well as any mark, whatever the state. No event is raised, so a caller
// that keeps a spot list must update it itself.
void Cell::EraseCellSetting() {
    if (numberLabel) numberLabel->gameObject->SetActive(true);
    if (background) background->sprite = unSelectSprite;
    HideOverlay();
    state = CellState::NOT_SELECTED;
}

void Cell::SetNotSelected() { EraseCellSetting(); }

void Cell::Inspect(nlohmann::json& out) const {
    out["CellNumber"] = CellNumber;
    out["state"] = CellStateName(state);
}

}  // namespace vrb::Keno
