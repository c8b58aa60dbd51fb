/*
 * Shows rewarded videos and pays for the ones watched to the end. Request notes what the video is
 * for as a flag in GameController and starts it; PresentVideo builds the panel, whose component
 * reports one result to Ads. The result returns through the hook set in Awake to HandleShowResult,
 * which turns the flag back into a purpose, clears it, pays and raises videoEnded. Because the
 * purpose lives in those flags, they must be set before the video starts and read before they are
 * cleared.
 */
#include "AdsManager.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "bonus/FortuneWheelManager.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/SingleInstance.h"
#include "engine/Time.h"
#include "player/GameController.h"
#include "player/RemoteConfigData.h"
#include "progression/DailyLoginReward.h"
#include "shell/MainMenu.h"
#include "ui/Ui.h"

AdsManager* AdsManager::Instance = nullptr;

namespace {

/// The stand-in's video: a dark full-screen panel over the current screen with a countdown, a
/// skip button while it runs and a close button once it has ended. It reports once: closing
/// early (or the screen going) is a skip, closing after the end a completion.
class AdVideoPanel : public Component {
public:
    std::string placement;
    // Seconds left; zero or less means the video has ended, which is also how OnDestroy chooses
    // its result.
    double remaining = 5;
    Text* countdown = nullptr;
    GameObject* skip = nullptr;
    GameObject* close = nullptr;
    // Closing by button reports and then destroys the panel, which reports again from OnDestroy;
    // this flag drops the second one.
    bool reported = false;

    std::string TypeName() const override { return "AdVideo"; }
    void Update() override {
        if (remaining <= 0) return;
        // Unscaled time keeps the countdown running while the game's time scale is zero.
        remaining -= Time::unscaledDeltaTime;
        if (remaining <= 0)
            End();
        else
            countdown->text = CountdownText();
    }
    std::string CountdownText() const {
        // Rounds up, so 4.2 shows 5 and 0.3 shows 1; a running countdown does not read 0.
        return "Reward in " + std::to_string(static_cast<int>(std::ceil(remaining))) + " s";
    }
    // Needs the label and both buttons to be assigned already. The time is set to exactly zero
    // because the last frame usually overshoots.
    void End() {
        remaining = 0;
        countdown->text = "Reward earned";
        skip->SetActive(false);
        close->SetActive(true);
    }
    void Finish(Ads::ShowResult r) {
        // Reported before destruction, so the button's own result counts and not the one OnDestroy
        // would derive.
        Report(r);
        GameObject::Destroy(gameObject);
    }
    void OnDestroy() override { Report(remaining <= 0 ? Ads::ShowResult::Finished : Ads::ShowResult::Skipped); }

private:
    void Report(Ads::ShowResult r) {
        if (reported) return;
        reported = true;
        Ads::Ended(placement, r);
    }
};

bool PresentVideo(const std::string& placementId, double seconds) {
    GameObject* root = Engine::SceneRoot();
    GameObject* canvas = root ? root->Child("Canvas") : nullptr;
    // Without a canvas nothing is built and false tells the caller that no video started.
    if (!canvas) return false;
    const Vec2 size = canvas->transform.size.x > 0 ? canvas->transform.size : Vec2{1080, 1920};
    GameObject::Instantiate(
        [&](GameObject* parent) {
            auto* panel = ui::Panel(parent, "AdVideo", {0, 0}, size, Color::Hex(0x05070D));
            auto* c = panel->AddComponent<AdVideoPanel>();
            c->placement = placementId;
            c->remaining = seconds;
            ui::Label(panel, "Title", {0, -size.y / 2 + 160}, {size.x - 80, 90}, "Advertisement", 56,
                      Color::Hex(0xF5C542))
                ->bold = true;
            ui::Label(panel, "Message", {0, -60}, {size.x - 120, 200}, "Watch to the end to earn your reward", 44);
            // Built after the remaining time is set, since its first text is computed from it.
            c->countdown = ui::Label(panel, "Countdown", {0, 120}, {size.x - 120, 90}, c->CountdownText(), 52);
            auto* skip = ui::MakeButton(panel, "Skip", {size.x / 2 - 170, -size.y / 2 + 80}, {260, 100}, "SKIP",
                                        Color::Hex(0x2B3F7A));
            // The plain pointer suffices here: the button is a child of the panel that owns the
            // component.
            skip->AddListener([c] { c->Finish(Ads::ShowResult::Skipped); });
            auto* close =
                ui::MakeButton(panel, "Close", {0, size.y / 2 - 220}, {420, 130}, "CLOSE", Color::Hex(0x2FB86B));
            close->AddListener([c] { c->Finish(Ads::ShowResult::Finished); });
            close->gameObject->SetActive(false);
            c->skip = skip->gameObject;
            c->close = close->gameObject;
            // A video of zero length starts in its ended state. This stands last because End uses
            // the label and both buttons.
            if (c->remaining <= 0) c->End();
            return panel;
        },
        canvas);
    return true;
}

}  // namespace

void AdsManager::Awake() {
    if (!ClaimInstance(Instance, this)) return;  // the first manager of the run stays
    primary_ = true;
    // Looks up Instance at the time of the call instead of capturing this manager, so a late
    // result after its destruction is ignored.
    Ads::onFinished = [](const std::string& placement, Ads::ShowResult result) {
        if (Instance) Instance->HandleShowResult(placement, result);
    };
    Ads::presenter = PresentVideo;
    // Called once both hooks are in place, so nothing that starts here can miss them.
    Ads::Initialize();
}

void AdsManager::OnDestroy() {
    // A duplicate manager being removed must not clear the hooks that the first one still uses.
    if (Instance != this) return;
    ReleaseInstance(Instance, this);
    Ads::onFinished = nullptr;
    Ads::presenter = nullptr;
}

AdsManager::~AdsManager() { ReleaseInstance(Instance, this); }

bool AdsManager::isRewardedVideoReady() { return Ads::IsReady(rewardedVideoPlacement); }

void AdsManager::ShowRewardedAds() {
    // Sets no purpose itself; with no flag pending, a finished video takes the None branch and
    // pays VIDEO_COINS_REWARD.
    if (isRewardedVideoReady()) Ads::Show(rewardedVideoPlacement);
}

void AdsManager::ClearPurposes() {
    if (auto* gc = GameController::Instance)
        gc->adForDailyBonus = gc->freeAd = gc->bspinThroughAd = gc->rewardAdThroughStore = false;
}

AdsManager::Purpose AdsManager::PendingPurpose() {
    auto* gc = GameController::Instance;
    if (!gc) return Purpose::None;
    // The order decides if several flags are set; Request sets one at most.
    if (gc->adForDailyBonus) return Purpose::DailyBonus;
    if (gc->freeAd) return Purpose::FreeCredits;
    if (gc->bspinThroughAd) return Purpose::WheelSpin;
    if (gc->rewardAdThroughStore) return Purpose::StoreCredits;
    return Purpose::None;
}

void AdsManager::Request(Purpose purpose) {
    // Drops a purpose left from an earlier request, which this video would otherwise pay for.
    ClearPurposes();
    auto* gc = GameController::Instance;
    if (!isRewardedVideoReady()) {
        Log::Info("No rewarded video is ready");
        // Listeners get an answer even when no video starts, so a screen waiting for the result is
        // not left hanging.
        videoEnded(purpose, false);
        return;
    }
    if (gc) {
        // Set before Show, because the result handler depends on them however soon it is called.
        gc->adForDailyBonus = purpose == Purpose::DailyBonus;
        gc->freeAd = purpose == Purpose::FreeCredits;
        gc->bspinThroughAd = purpose == Purpose::WheelSpin;
        gc->rewardAdThroughStore = purpose == Purpose::StoreCredits;
    }
    Ads::Show(rewardedVideoPlacement);
}

namespace {
/// Credits through the menu's count-up when the menu is showing, straight to the store otherwise.
void Credit(double amount) {
    if (auto* menu = MainMenu::Current())
        menu->UpdateCoin(amount);
    else if (auto* gc = GameController::Instance)
        gc->UpdateCoin(amount);
}
/// One more finished video of an offer; the offer rests for a day once its uses are spent.
void CountOfferUse(bool store) {
    auto* gc = GameController::Instance;
    if (!gc) return;
    const int limit = store ? RemoteConfigData::noOfTimeCanSeeStoreAd : RemoteConfigData::noOfTimeCanSeeFreeAd;
    int n = (store ? gc->GetNoOfTimeStoreAdViewed() : gc->GetNoOfTimeFreeAdViewed()) + 1;
    // With a limit of 3, the third video makes n = 3: the count returns to 0 and the rest period
    // starts. The stored count therefore stays below a positive limit.
    if (n >= limit) {
        n = 0;
        if (store)
            gc->SetTimeAfterVideoSAdVisible();
        else
            gc->SetTimeAfterHomeVideoSAdVisible();
    }
    if (store)
        gc->SetNoOfTimeStoreAdViwed(n);
    else
        gc->SetNoOfTimeFreeAdViwed(n);
}
}  // namespace

void AdsManager::HandleShowResult(const std::string& placementId, Ads::ShowResult result) {
    // Read first, as both paths below clear the flags it comes from.
    const Purpose purpose = PendingPurpose();
    if (result == Ads::ShowResult::Failed) Log::Warning("The ad did not finish due to an error");
    // A skipped or failed video, or one of another placement, pays nothing but still ends the
    // request.
    if (result != Ads::ShowResult::Finished || placementId != rewardedVideoPlacement) {
        ClearPurposes();
        videoEnded(purpose, false);
        return;
    }
    ++rewardedAdsCounter;
    auto* gc = GameController::Instance;
    // Cleared before paying, so a new request started by a payout keeps its own flag.
    ClearPurposes();
    switch (purpose) {
        case Purpose::DailyBonus: {
            // The day may have been claimed meanwhile; an announcement pays once.
            if (DailyLoginReward::UnclaimedDay() == 0) break;
            const int amount = gc ? gc->DailyBonusAmount : 0;
            // The day is marked before the credits go out, so a second result finds no unclaimed
            // day.
            DailyLoginReward::MarkClaimed();
            // The video doubles the bonus: an amount of 50 pays 100, while the pop-up receives the
            // plain 50.
            Credit(2.0 * amount);
            if (auto* menu = MainMenu::Current()) menu->ShowDailyBonusRewardCollectPopup(amount);
            Log::Info("Give Reward");
            break;
        }
        case Purpose::FreeCredits: {
            const int amount = gc ? gc->freeCoinAmount : 0;
            GameController::CURRENT_VIDEO_COINS_REWARD = amount;
            CountOfferUse(false);
            if (auto* menu = MainMenu::Current()) menu->ShowReawrdPopup();
            Credit(amount);
            Log::Info("Give Reward");
            break;
        }
        case Purpose::WheelSpin:
            // The count is raised before the wheel is started, and also when the scene has no
            // wheel.
            if (gc) gc->IncrementAdCountForSpin();
            if (auto* wheel = GameObject::FindObjectOfType<FortuneWheelManager>()) wheel->OnClickSpinButton();
            break;
        case Purpose::StoreCredits:
            GameController::CURRENT_VIDEO_COINS_REWARD = GameController::VIDEO_COINS_REWARD;
            CountOfferUse(true);
            if (auto* menu = MainMenu::Current()) menu->ShowReawrdPopup();
            Credit(GameController::VIDEO_COINS_REWARD);
            break;
        case Purpose::None:
            if (gc) gc->UpdateCoin(GameController::VIDEO_COINS_REWARD);
            Log::Info("Give Reward");
            break;
    }
    // Raised after the payout with the flags already cleared. A daily bonus claimed meanwhile also
    // ends here with true, since the video itself was finished.
    videoEnded(purpose, true);
}

void AdsManager::Inspect(nlohmann::json& out) const {
    out["rewardedAdsCounter"] = rewardedAdsCounter;
    out["isRewardedVideoReady"] = isRewardedVideoReady();
    out["isShowing"] = Ads::IsShowing();
}
