#pragma once
#include "engine/GameObject.h"

/// The credits pop-up's free-credits video offer: its button is shown exactly while a rewarded
/// video is ready, the offer's rest time has passed and the day's uses are not spent.
class Store : public Component {
public:
    /// The placement every rewarded video of the game is asked for.
    static constexpr const char* kRewardedPlacement = "rewardedVideo";

    GameObject* VideoAdBtn = nullptr;

    void Start() override { CheckForVideoAdBtn(); }
    void Update() override { CheckForVideoAdBtn(); }
    std::string TypeName() const override { return "Store"; }

    void CheckForVideoAdBtn();
    /// Asks for a video that pays the offer's credits when it has been watched to the end.
    void OnClickVideoAdBtn();
};
