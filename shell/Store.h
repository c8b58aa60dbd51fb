#pragma once
#include "engine/GameObject.h"

/// The credits pop-up's free-credits video offer: its button is shown exactly while a rewarded
/// video is ready, the offer's rest time has passed and the day's uses are not spent.
class Store : public Component {
public:
    /// The placement every rewarded video of the game is asked for.
    static constexpr const char* kRewardedPlacement = "rewardedVideo";
    /// Uses of the offer before it rests for a day (the remote configuration may change it).
    static inline int noOfTimeCanSeeStoreAd = 3;

    GameObject* VideoAdBtn = nullptr;

    void Start() override { CheckForVideoAdBtn(); }
    void Update() override { CheckForVideoAdBtn(); }
    std::string TypeName() const override { return "Store"; }

    void CheckForVideoAdBtn();
};
