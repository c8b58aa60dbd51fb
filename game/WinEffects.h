#pragma once
#include "engine/GameObject.h"
#include "engine/Input.h"

class GamePlay;

/// The celebration of a win pop-up copy: turning rays, the amount popping in, closing on a tap
/// (from 1 s on), by itself after 4 s or through the "Double" button, handing the win to the
/// screen's win display, continuing auto mode, and asking once per run for a review.
/// Closing is one-shot: whichever of the three comes first wins, later ones do nothing.
class WinEffects : public Component, public IPointerClickHandler {
public:
    GameObject* doubleButton = nullptr;  ///< the bonus-game offer, shown by the game screen
    double winAmount = 0;
    bool bAt = false;
    bool enable = false;
    bool bRotate = false;
    GameObject* rayTransform = nullptr;
    GameObject* bgTransform = nullptr;
    RoutineId hidePopup = 0;

    void Start() override;
    void Update() override;
    std::string TypeName() const override { return "WinEffects"; }
    void Inspect(nlohmann::json& out) const override;

    void StartWinEffect(double amount, bool bAuto);
    void OnPointerClick() override;
    void OnClickDoubleNothing();
    void ToggleRotating();
    void ShowAmount();
    void EnableTouch();
    void ClosePopUp();
    void DisableObject();
    void PlayAutomodeGame();
    /// The review request; runs on the long-lived state store so it outlives the pop-up.
    static Routine rateAndroidAppNative();
    /// True once a close has been claimed by a tap, the automatic close or the bonus button.
    bool IsClosing() const { return closing_; }

private:
    Routine HidePopUpAutomatic();
    /// Claims the one close of this pop-up; false when another one came first.
    bool ClaimClose();
    void CloseAction();
    /// The hit-count and games-played achievements of the game just settled.
    static void CheckAchievements(GamePlay* gp);
    GameObject* AmountLabel() const;

    bool closing_ = false;
    bool popUpClosing_ = false;
};
