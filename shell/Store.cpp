/*
 * Shows the free-credits video button only while OfferOpen holds, tested again on each update, and
 * asks AdsManager for the video when it is pressed.
 */
#include "Store.h"

#include "engine/Clock.h"
#include "player/GameController.h"
#include "player/RemoteConfigData.h"
#include "progression/AdsManager.h"
#include "sdk/Ads.h"
#include "services/SoundManager.h"

namespace {
bool OfferOpen() {
    auto* gc = GameController::Instance;
    if (!gc) return false;
    const auto visibleFrom = DateTime::Parse(gc->GetTimeIsVideoAdVisible());
    // A start time that cannot be parsed keeps the offer closed.
    return visibleFrom && *visibleFrom <= Clock::Now() && Ads::IsReady(Store::kRewardedPlacement) &&
           gc->GetNoOfTimeStoreAdViewed() < RemoteConfigData::noOfTimeCanSeeStoreAd;
}
}  // namespace

void Store::CheckForVideoAdBtn() {
    if (!VideoAdBtn) return;
    const bool show = OfferOpen();
    if (VideoAdBtn->activeSelf() != show) VideoAdBtn->SetActive(show);
}

void Store::OnClickVideoAdBtn() {
    if (SoundManager::Instance) SoundManager::Instance->PlayClickSound();
    // Tested again at the press, as the offer may have closed since the button was last refreshed.
    if (!OfferOpen()) return;
    // The use is counted when the video has been watched to the end.
    AdsManager::Request(AdsManager::Purpose::StoreCredits);
    CheckForVideoAdBtn();
}
