#pragma once
#include <utility>
#include <vector>

#include "DoubleNothingPanel.h"
#include "ui/Ui.h"

/// A card face: its name is its rank as a decimal integer (higher is higher), its sprite the
/// picture shown.
struct CardFace {
    std::string name;
    Sprite sprite;
};

/// The card game: two cards face down from a full deck; the pick is right when it is the
/// higher card. Equal ranks are never dealt (the deal is repeated).
class DoubleNothingCard : public DoubleNothingPanel {
public:
    Button* leftCard = nullptr;  ///< buttons showing an Image
    Button* rightCard = nullptr;
    Button* closeBtn = nullptr;  ///< collect / close
    Text* currentWin = nullptr;
    Text* bonusWin = nullptr;
    Text* factorText = nullptr;
    std::vector<CardFace> spadecards, clubCard, diamondCard, heartCards;
    Sprite cardBack = "card_back";
    std::vector<CardFace> tempcards;
    CardFace leftCardSprite, rightCardSprite;
    bool bLeft = true;
    AudioClipRef flipSound, looseSound, winSound;
    ParticleSystem* win1 = nullptr;
    ParticleSystem* win2 = nullptr;
    float winFactor = 0.2f;
    float currentFactor = 2;

    std::string TypeName() const override { return "DoubleNothingCard"; }
    void Inspect(nlohmann::json& out) const override;

    void OnClickLeftCard();
    void OnClickRightCard();
    void Close();
    void CheckForResult();
    void InItGame();
    void LoadSpriteForGame();
    void LoadAmounts();
    void ResetForNewGame();
    Routine RotateCardToFace(Button* card, CardFace face);

    /// A face's rank (0 for a name that is not a whole number).
    static int Rank(const CardFace& face);
    /// Deals two faces of different rank from `deck`, dealing again from the full deck on a
    /// tie. A deck without two different ranks deals what it has (and logs the fault).
    static std::pair<CardFace, CardFace> Deal(const std::vector<CardFace>& deck);
    static bool IsRight(bool pickedLeft, const CardFace& left, const CardFace& right) {
        return pickedLeft ? Rank(left) > Rank(right) : Rank(right) > Rank(left);
    }
    /// The full deck of four suits 2 .. 14 (the ace is highest), with this game's card art.
    static std::vector<CardFace> Suit(const std::string& suit);
    static constexpr double kResultDelay = 0.7;
    static constexpr double kLossDelay = 2.0;
    static constexpr double kTurnHalf = 0.3;

protected:
    float StartFactor() const override { return currentFactor; }
    float FactorStep() const override { return winFactor; }
    void OnOpened() override { InItGame(); }
    void ShowAmounts() override;
    void SetControls(bool calls, bool close) override;
    void OnRightCall() override;
    void OnWrongCall() override;
    void NextRound() override { ResetForNewGame(); }
    double LossPause() const override { return kLossDelay; }

private:
    void Pick(bool left);
};
