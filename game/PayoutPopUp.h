#pragma once
#include <vector>

#include "engine/GameObject.h"
#include "ui/Ui.h"

/// The enlarged view of the paytable's multipliers: every hit count of the current column in
/// two columns, the non-paying ones as "0x", each with its exact chance, and the return to
/// player of the column.
class PayoutPopUp : public Component {
public:
    GameObject* winPayouts = nullptr;  ///< the paytable's row container it reads
    Prefab hitText;                    ///< a label for a hit count
    Prefab multiplyText;               ///< a label for a multiplier
    GameObject* hitGridLeft = nullptr;
    GameObject* hitGridRight = nullptr;
    GameObject* winGridLeft = nullptr;
    GameObject* winGridRight = nullptr;
    Prefab chanceText;                     ///< a label for the chance of a hit count
    GameObject* chanceGridLeft = nullptr;  ///< chances beside the left and right columns
    GameObject* chanceGridRight = nullptr;
    Text* returnText = nullptr;  ///< "Return to player: 41.6 %" for the shown column

    std::string TypeName() const override { return "PayoutPopUp"; }

    void GeneratePayouts(const std::vector<int>& payout);
    void StartEnableTouch();
    void EnableTouch();
    void ClosePopUp();
    void DisableObject();
    void ClearGrids();
};
