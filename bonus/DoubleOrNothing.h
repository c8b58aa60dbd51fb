#pragma once
#include "DoubleNothingPanel.h"
#include "ui/Ui.h"

/// The ball game: the player calls odd or even, a numbered ball is drawn.
class DoubleOrNothing : public DoubleNothingPanel {
public:
    Prefab Ball;                     ///< the drawn ball, with a label child
    GameObject* ballPos = nullptr;   ///< where a drawn ball is placed
    Text* currentWinText = nullptr;  ///< the amount at stake
    Text* x2WinText = nullptr;       ///< what a right call brings
    Text* factorText = nullptr;      ///< "BONUS 2X"
    Button* oddBtn = nullptr;
    Button* evenBtn = nullptr;
    Button* collectBtn = nullptr;
    Button* closeBtn = nullptr;
    ParticleSystem* winParticle = nullptr;
    GameObject* currentball = nullptr;
    float bonusFactor = 0.2f;
    float currentFactor = 2;
    int currentNumber = 0;
    bool bEven = false;

    std::string TypeName() const override { return "DoubleOrNothing"; }
    void Inspect(nlohmann::json& out) const override;

    void OnClickOdd();
    void OnClickEven();
    void OnClickClose();
    void CheckForWin();
    void LoadAmounts();
    void ResetForNew();
    void DisableObject();
    void EnableObject();

    /// The ball's number: uniform in 1..98 (49 odd, 49 even).
    static int DrawNumber();
    static bool IsRight(int number, bool even) { return (number % 2 == 0) == even; }
    static constexpr double kResultDelay = 0.2;
    static constexpr double kLossDelay = 2.5;

protected:
    float StartFactor() const override { return currentFactor; }
    float FactorStep() const override { return bonusFactor; }
    void OnOpened() override;
    void ShowAmounts() override;
    void SetControls(bool calls, bool close) override;
    void OnRightCall() override;
    void OnWrongCall() override;
    void NextRound() override;
    double LossPause() const override { return kLossDelay; }
    bool CloseAnyTime() const override { return false; }

private:
    void Call(bool even);
};
