#include "Store.h"

#include "engine/Clock.h"
#include "player/GameController.h"
#include "sdk/Ads.h"

void Store::CheckForVideoAdBtn() {
    if (!VideoAdBtn) return;
    bool show = false;
    if (auto* gc = GameController::Instance) {
        const auto visibleFrom = DateTime::Parse(gc->GetTimeIsVideoAdVisible());
        show = visibleFrom && *visibleFrom <= Clock::Now() && Ads::IsReady(kRewardedPlacement) &&
               gc->GetNoOfTimeStoreAdViewed() < noOfTimeCanSeeStoreAd;
    }
    if (VideoAdBtn->activeSelf() != show) VideoAdBtn->SetActive(show);
}
