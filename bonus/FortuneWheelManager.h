#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/GameObject.h"
#include "ui/Ui.h"

class MainMenu;

/// One sector of the fortune wheel, in wheel order.
struct FortuneWheelSector {
    Text* ValueTextObject = nullptr;  ///< the label drawn on the sector (may be absent)
    std::string RewardValue = "100";  ///< the credit reward as decimal text
    int Probability = 100;            ///< the sector's weight in the pick
    std::function<void()> RewardCallback;
};

/// The fortune wheel panel of the main menu: sectors and weights from the remote configuration,
/// a weighted pick through the game's random source, a six-second spin that stops on the picked
/// sector, the reward pop-up, and which spin button shows (the free spin every hour, up to three
/// extra spins by video in between, or the countdown).
class FortuneWheelManager : public Component {
public:
    static constexpr const char* kDefaultRewards = "100,200,300,400,500,600,700,800";
    static constexpr const char* kDefaultWeights = "70,50,30,20,20,10,5,5";
    static constexpr int kMaxVideoSpins = 3;
    static constexpr float kSpinSeconds = 6;

    std::vector<FortuneWheelSector> Sectors;
    GameObject* Circle = nullptr;
    Button* FreeTurnButton = nullptr;
    Button* adTurnButton = nullptr;
    Text* FreeSpinTime = nullptr;
    Button* closeBtn = nullptr;
    GameObject* winPopUp = nullptr;
    ParticleSystem* winParticle = nullptr;
    std::vector<int> winAmount;
    int finalSector = -1;  ///< index of the sector picked for the running spin
    bool _isStarted = false;
    float _startAngle = 0;
    float _finalAngle = 0;
    float _currentLerpRotationTime = 0;
    Text* coinLbl = nullptr;
    int TurnCost = 500;
    /// The menu the panel belongs to (found in the scene when not set).
    MainMenu* mainMenu = nullptr;

    void Awake() override;
    void Update() override;
    void OnDisable() override;
    std::string TypeName() const override { return "FortuneWheelManager"; }
    void Inspect(nlohmann::json& out) const override;

    /// Loads the rewards and weights of the remote configuration into the sectors.
    void LoadSectors();
    void CheckForFreeSpin();
    void StartSpinGame();
    void OnClickSpinButton();
    void TurnWheelButtonClick() { OnClickSpinButton(); }
    void TurnWheelForFree() { TurnWheel(false); }
    void TurnWheelForCoins() { TurnWheel(false); }
    void OnClickSpinWithAd();
    void OnClickSpinWithCost(int cost);
    void TurnWheel(bool isFree);
    void RewardCoins(int winIndex);
    void OnClickClose();
    /// Whether a spin or its reward pop-up is under way (no new spin can start).
    bool Busy() const { return _isStarted || rewarding_; }

    // The wheel's rules, apart from the screen.
    /// A remote list of `n` whole non-negative numbers; nothing when it is anything else.
    static std::optional<std::vector<int>> ParseList(const std::string& text, size_t n);
    /// The sector for a draw `r` from 1 to the total weight: the first whose running sum of
    /// weights reaches `r`.
    static int PickSector(const std::vector<int>& weights, int r);
    /// The stopping angle of each sector: (360 div n) * k for k = 1..n.
    static std::vector<int> SectorAngles(int n);
    /// The smootherstep ease of the spin, for a = 0..1.
    static float Ease(float a);

private:
    MainMenu* Menu() const;
    void RefreshButtons();
    void PayReward(int winIndex);
    Routine RewardRoutine();
    bool rewarding_ = false;
    bool paid_ = true;
};
