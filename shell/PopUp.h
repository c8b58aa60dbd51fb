#pragma once
#include "engine/GameObject.h"

/// The common behaviour of the game's pop-ups: a delay before the background takes touches,
/// a quick shrink of the body "Image" on closing, after which the pop-up is switched off.
class PopUp : public Component {
public:
    bool isStore = false;
    int dailyLoginRewardAmount = 0;
    int dailyBonusDayIndex = 0;

    std::string TypeName() const override { return "PopUp"; }
    void Inspect(nlohmann::json& out) const override;

    void StartEnableTouch();
    void EnableTouch();
    void ClosePopUp();
    void DisableObject();
    Routine DecreseSizePopUp();
    void QuitGame();

    /// The body that the open and close motions scale (the child named "Image").
    GameObject* Body() const;

    /// The common opening: activate, root at scale 1, body at 0.1 grown by the open effect to
    /// `maxScale`, and the touch delay.
    static void Open(GameObject* popup, float maxScale = 1.0f);

    /// Hook for the daily bonus pop-up's claim buttons.
    std::function<void(PopUp&, bool doubled)> onClaimDailyBonus;
    void SetDailyRewardAmount(int amount, int dayIndex);
    void ClaimDailyBonus();
    void ClaimDailyBonusDouble();
};
