#pragma once
#include <string>

#include "engine/Event.h"
#include "engine/GameObject.h"
#include "sdk/Ads.h"

/// The one rewarded-video manager of the run: starts the advertising service, answers whether
/// a video is ready, shows one and pays the reward of the purpose it was asked for.
///
/// A request names its purpose, which sets that purpose's flag on the player state and clears
/// every other, so a video is only ever paid for what the player pressed. A video that fails,
/// is skipped or cannot be shown clears the flag and pays nothing; the free-credits offers
/// count finished videos only.
class AdsManager : public Component {
public:
    enum class Purpose { None, DailyBonus, FreeCredits, WheelSpin, StoreCredits };

    static AdsManager* Instance;
    static inline const std::string rewardedVideoPlacement = "rewardedVideo";
    int rewardedAdsCounter = 0;

    /// Raised after a requested video ended: its purpose and whether it was watched to the end.
    static inline Event<Purpose, bool> videoEnded;

    ~AdsManager() override;
    void Awake() override;
    void OnDestroy() override;
    std::string TypeName() const override { return "AdsManager"; }
    void Inspect(nlohmann::json& out) const override;

    static bool isRewardedVideoReady();
    /// Shows a video if one is ready; nothing otherwise.
    static void ShowRewardedAds();
    /// Sets the purpose (clearing the others) and shows a video; with no video ready the
    /// purpose is cleared again and nothing is shown.
    static void Request(Purpose purpose);
    /// The purpose whose flag is set, in the order the rewards are paid.
    static Purpose PendingPurpose();

    void HandleShowResult(const std::string& placementId, Ads::ShowResult result);

private:
    static void ClearPurposes();
    bool primary_ = false;
};
