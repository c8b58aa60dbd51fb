/*
 * Runs the win pop-up from its delayed opening to its removal. StartWinEffect prepares it and
 * schedules the rays, the amount and the touch area; it then closes by timer, by tap or through
 * the bonus button. These three compete through ClaimClose, so the win is handed on at most once
 * and auto play is not continued twice. ClosePopUp shrinks the pop-up, and DisableObject destroys
 * it and may start the review request, which runs on the controller.
 */
#include "WinEffects.h"

#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>

#include "GamePlay.h"
#include "TournamentGameSeam.h"
#include "player/GameController.h"
#include "progression/AchievementController.h"
#include "services/CoroutineUtility.h"
#include "sdk/Review.h"
#include "services/SoundManager.h"
#include "ui/Ui.h"

namespace {
// Depth first: a child's whole subtree is searched before its next sibling, and the starting
// object itself is not tested.
GameObject* FindDeep(GameObject* o, const std::string& name) {
    if (!o) return nullptr;
    for (auto& ch : o->children()) {
        if (ch->IsDestroyed()) continue;
        if (ch->name == name) return ch.get();
        if (GameObject* f = FindDeep(ch.get(), name)) return f;
    }
    return nullptr;
}
bool TournamentRunning() { return GameController::Instance && GameController::Instance->isTournamentRunning; }
}  // namespace

GameObject* WinEffects::AmountLabel() const { return FindDeep(gameObject, "Amount"); }

void WinEffects::StartWinEffect(double amount, bool bAuto) {
    if (GameObject* label = AmountLabel()) {
        if (auto* t = label->GetComponent<Text>()) t->color.a = 0;
        label->SetActive(false);
    }
    Invoke("EnableTouch", 1.0, [this] { EnableTouch(); });
    rayTransform = FindDeep(gameObject, "Rays");
    bgTransform = FindDeep(gameObject, "bg");
    winAmount = amount;
    bAt = bAuto;
    Invoke("ToggleRotating", 0.5, [this] { ToggleRotating(); });
    Invoke("ShowAmount", 0.5, [this] { ShowAmount(); });
}

// The handle is kept so that a tap or the bonus button can stop the timed close.
void WinEffects::Start() { hidePopup = StartCoroutine(HidePopUpAutomatic()); }

void WinEffects::Update() {
    if (!bRotate) return;
    // The steps are per frame, not per second; the two layers turn in opposite directions, the
    // rays ten times as fast.
    if (rayTransform) rayTransform->transform.rotation += 1.0f;
    if (bgTransform) bgTransform->transform.rotation -= 0.1f;
}

void WinEffects::ToggleRotating() { bRotate = !bRotate; }

void WinEffects::ShowAmount() {
    GameObject* label = AmountLabel();
    if (!label) return;
    label->SetActive(true);
    if (auto* t = label->GetComponent<Text>()) {
        t->text = GameController::GetGormattedAmount(winAmount);
        t->color.a = 1;  // it was made transparent while hidden
    }
    label->transform.localScale = {2, 2};
    if (auto* cu = vrb::Utils::CoroutineUtility::Find())
        cu->ScaleTo(label, 0.3f, 1);
    else
        label->transform.localScale = {1, 1};
}

void WinEffects::EnableTouch() {
    if (auto* img = gameObject->GetComponent<Image>()) img->raycastTarget = true;
    enable = true;
}

Routine WinEffects::HidePopUpAutomatic() {
    co_await WaitForSeconds{4};
    if (!ClaimClose()) co_return;
    CloseAction();
    ClosePopUp();
}

bool WinEffects::ClaimClose() {
    // The first caller wins. Without this, a tap just as the four seconds end could run
    // CloseAction twice and count the win twice.
    if (closing_) return false;
    closing_ = true;
    return true;
}

void WinEffects::OnPointerClick() {
    if (!enable) return;
    if (!ClaimClose()) return;
    StopCoroutine(hidePopup);
    enable = false;
    CloseAction();
    ClosePopUp();
}

void WinEffects::CloseAction() {
    // Fractions are cut off, not rounded: 1250.75 is passed on as 1250.
    const double W = std::trunc(winAmount);
    if (TournamentRunning()) {
        ITournamentGame* tg = TournamentGameSeam::current;
        if (!tg) return;
        tg->UpdateWin(W);
        if (bAt) {
            tg->ResetGame();
            tg->CheckStartGame();
        }
        return;
    }
    if (bAt) {
        // PlayAutomodeGame passes the win on itself, so UpdateWin must not also be called here.
        PlayAutomodeGame();
        return;
    }
    GamePlay* gp = GamePlay::Current();
    if (!gp) return;
    gp->UpdateWin(W);
    CheckAchievements(gp);
}

void WinEffects::CheckAchievements(GamePlay* gp) {
    if (auto* ach = GameObject::FindObjectOfType<AchievementController>()) {
        ach->CheckForAchievementsToBallMatches(gp->totalHit);
        if (GameController::Instance)
            ach->CheckForAchievemntsToNumberOfGamesPlayed(GameController::Instance->GetTotalGamesPlayed());
    }
}

void WinEffects::PlayAutomodeGame() {
    GamePlay* gp = GamePlay::Current();
    if (!gp) return;
    gp->UpdateWin(std::trunc(winAmount));
    gp->PlayAutoModeGame();
}

void WinEffects::OnClickDoubleNothing() {
    // This path skips CloseAction, so the win is not passed to UpdateWin here and the next auto
    // game is not started; the bonus game takes over. The button does not look at enable and so
    // works in the first second too.
    if (!ClaimClose()) return;
    StopCoroutine(hidePopup);
    enable = false;
    if (GamePlay* gp = GamePlay::Current()) {
        // The game's own achievements are checked as on any other close (auto play checks
        // them itself when the bonus game hands back).
        if (!bAt && !TournamentRunning()) CheckAchievements(gp);
        gp->ShowDoubleNothingGame();
    }
    ClosePopUp();
}

void WinEffects::ClosePopUp() {
    // A flag apart from closing_ is needed because the callers have already claimed the close;
    // testing closing_ would return here at once and leave the pop-up open.
    if (popUpClosing_) return;
    popUpClosing_ = true;
    closing_ = true;
    // A close within the first half second (the bonus button) must not let the pending steps
    // start the rays or bring the amount back while the pop-up shrinks.
    CancelInvoke("ToggleRotating");
    CancelInvoke("ShowAmount");
    CancelInvoke("EnableTouch");
    bRotate = false;
    if (SoundManager::Instance) SoundManager::Instance->PlayClickSound();
    if (GameObject* label = AmountLabel()) label->SetActive(false);
    if (GameObject* body = gameObject->Child("Image")) {
        if (auto* cu = vrb::Utils::CoroutineUtility::Find()) cu->ClosePopUpEffect(body, 0.3f);
    }
    // Slightly longer than the 0.3 second shrink, so the object is not destroyed during it.
    Invoke("DisableObject", 0.35, [this] { DisableObject(); });
}

void WinEffects::DisableObject() {
    GameObject::Destroy(gameObject);
    auto* gc = GameController::Instance;
    if (!gc || gc->RateUsShown) return;
    gc->RateUsShown = true;
    // Started on the controller because this pop-up is being destroyed; RateUsShown is set first,
    // so further pop-ups do not ask again.
    gc->StartCoroutine(rateAndroidAppNative());
}

namespace {
// The review request's progress, shared with the service's completions; those may arrive
// after the routine has gone (the scene or the whole run ended), so they hold it too.
struct ReviewProgress {
    bool requested = false, ok = false, launched = false;
    Review::ReviewInfo info;
};
void AskForReviewFlow(const std::shared_ptr<ReviewProgress>& p) {
    Review::RequestReviewFlow([p](bool ok, Review::ReviewInfo info) {
        p->ok = ok;
        p->info = info;
        // Set last, so that the waiting routine finds ok and info already filled in.
        p->requested = true;
    });
}
void LaunchReviewFlow(const std::shared_ptr<ReviewProgress>& p) {
    Review::LaunchReviewFlow(p->info, [p](bool) { p->launched = true; });
}
}  // namespace

Routine WinEffects::rateAndroidAppNative() {
    auto progress = std::make_shared<ReviewProgress>();
    ReviewProgress* p = progress.get();  // kept alive by `progress` for the whole routine
    AskForReviewFlow(progress);
    co_await WaitUntil{[p] { return p->requested; }};
    if (!p->ok) co_return;  // the platform said no: nothing to show
    LaunchReviewFlow(progress);
    // Ends once the service calls back; the outcome it reports is ignored.
    co_await WaitUntil{[p] { return p->launched; }};
}

void WinEffects::Inspect(nlohmann::json& out) const {
    out["winAmount"] = winAmount;
    out["bAt"] = bAt;
    out["enable"] = enable;
    out["bRotate"] = bRotate;
    out["closing"] = closing_;
}
