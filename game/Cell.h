#pragma once
#include "KenoTypes.h"
#include "engine/Event.h"
#include "engine/GameObject.h"
#include "ui/Ui.h"

namespace vrb::Keno {

/// One board cell: a tappable background, a number label and an overlay icon for the marks of
/// the last draw. Taps raise the class-wide cellClickedUser event for the active controller.
class Cell : public Component {
public:
    /// (number, bIncrement): raised by every cell on a change of its selection.
    static inline Event<int, bool> cellClickedUser;
    /// The spot count of the active controller (the tournament controller installs its own).
    static inline std::function<int()> activeSpotCount;
    /// Whether the active controller lets taps change the spots now (it holds the spot list
    /// fixed from a game's start to its settlement).
    static inline std::function<bool()> selectionAllowed;

    Sprite unSelectSprite, selectedSprite, correctSprite, starSprite;
    int CellNumber = 0;
    CellState state = CellState::NOT_SELECTED;

    Image* background = nullptr;
    Text* numberLabel = nullptr;
    Image* overlay = nullptr;
    /// The number drawn inside the mark, so a drawn or hit cell still reads as its number.
    Text* markLabel = nullptr;

    void Awake() override;
    std::string TypeName() const override { return "Cell"; }
    void Inspect(nlohmann::json& out) const override;

    void AddClickListener(int number);
    void CellClicked(int number);
    void Correct();
    void Star();
    void ResetCell();
    void EraseCellSetting();
    /// Puts the cell to NOT_SELECTED without raising anything (used before reloading spots).
    void SetNotSelected();

private:
    void HideOverlay();
    bool listening_ = false;
};

}  // namespace vrb::Keno
