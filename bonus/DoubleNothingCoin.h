/*
 * Declares the coin variant of the double-or-nothing game. It supplies the starting factor, the
 * step, the pauses and the presentation hooks, while the base panel owns the stake, the phases and
 * the payment. The base calls the hooks in a set order: OnOpened when the panel wakes, OnRightCall
 * or OnWrongCall once a result is settled, and NextRound after a celebration.
 */
#pragma once
#include "DoubleNothingPanel.h"
#include "ui/Ui.h"

/// The coin game: the flip is drawn before the player calls heads or tails.
class DoubleNothing_Coin : public DoubleNothingPanel {
public:
    GameObject* coin = nullptr;  ///< with an Animator ("HTH", "TTT") and an Image
    Sprite headSprite = "coin_heads";
    Sprite tailSprite = "coin_tails";
    Button* headBtn = nullptr;
    Button* tailBtn = nullptr;
    Button* closeBtn = nullptr;  ///< collect / close
    Text* currentWinText = nullptr;
    Text* bonusWinText = nullptr;
    Text* factorText = nullptr;
    ParticleSystem* win = nullptr;
    AudioClipRef coinRotate, looseSound, winSound;
    int randomnumber = 0;
    bool bHead = false, bTail = false;
    bool isLastHead = true;
    bool headClick = false, tailClick = false;
    // Added to the factor after each right call. With the defaults a stake of 10 becomes 20 at 2X,
    // 44 at 2.2X and 105.6 at 2.4X.
    float bonusFactor = 0.2f;
    // Read through StartFactor() when the panel wakes; the stake then keeps its own factor, so a
    // later change here does not affect the running game.
    float currentFactor = 2;

    std::string TypeName() const override { return "DoubleNothing_Coin"; }
    void Inspect(nlohmann::json& out) const override;

    void OnClickHead();
    void OnClickTail();
    void CloseGame();
    void CheckForWin();
    void ResetForNewGame();
    void InitilizeGame();
    void LoadAmounts();

    /// The flip's outcome from its drawn number 0..99: even is heads.
    static bool IsHeads(int number) { return number % 2 == 0; }
    static int DrawNumber();
    static constexpr double kFlipTime = 2.0;
    static constexpr double kLossDelay = 2.0;

protected:
    float StartFactor() const override { return currentFactor; }
    float FactorStep() const override { return bonusFactor; }
    void OnOpened() override { InitilizeGame(); }
    void ShowAmounts() override;
    void SetControls(bool calls, bool close) override;
    void OnRightCall() override;
    void OnWrongCall() override;
    void NextRound() override { ResetForNewGame(); }
    double LossPause() const override { return kLossDelay; }

private:
    void Flip();
    Routine SpinCoin(bool heads);
};
