// The game screen's displays and side pop-ups: credits with their count, the win display,
// level-up, the speed and auto tutorial, the video offer, the credits and exit pop-ups, and the
// ways to settings, leaderboards and tournaments.
#include "GamePlay.h"

#include "engine/Engine.h"
#include "engine/Numbers.h"
#include "engine/Time.h"
#include "player/GameController.h"
#include "progression/XpLevelManager.h"
#include "sdk/Ads.h"
#include "services/CoroutineUtility.h"
#include "sdk/GameServices.h"
#include "services/SoundManager.h"
#include "shell/PopUp.h"
#include "shell/Settings.h"
#include "shell/Store.h"

namespace {
// Gives null when the object, its "Amount" child or that child's text is missing, so callers need
// a single test before writing.
Text* AmountLabel(GameObject* o) {
    if (!o) return nullptr;
    if (GameObject* a = o->Find("Amount"))
        if (auto* t = a->GetComponent<Text>()) return t;
    return nullptr;
}
// Takes a path below the object, such as "Image/Level". A missing object, child or label gives
// null, and callers then skip that one text.
Text* LabelAt(GameObject* o, const char* path) {
    GameObject* c = o ? o->Find(path) : nullptr;
    return c ? c->GetComponent<Text>() : nullptr;
}
// Shrinks the body to a tenth and leaves the growing to the shared pop-up effect. Without the
// utility nothing would enlarge it again, so the full scale is set at once.
void OpenBody(GameObject* popup) {
    if (GameObject* body = popup->Child("Image")) {
        body->transform.localScale = {0.1f, 0.1f};
        if (auto* cu = vrb::Utils::CoroutineUtility::Find())
            cu->PopUpOpenEffect(body, 1);
        else
            body->transform.localScale = {1, 1};
    }
}
constexpr double kLowCredits = 1000;  // below this the free-credits button replaces home
}  // namespace

// ---- credits ---------------------------------------------------------------------------

void GamePlay::UpdateCash() {
    auto* gc = GameController::Instance;
    if (!gc) return;
    // The count starts from the figure on the label, which can still be that of an earlier
    // balance. Beginning with the true credits means that a screen without the label counts from
    // the balance to itself.
    double from = gc->coins;
    if (auto* t = AmountLabel(cash ? cash->gameObject : nullptr)) GameController::ParseN0(t->text, from);
    // Only displays the balance, so callers must change the coins first. An inactive screen starts
    // no count.
    if (gameObject->activeInHierarchy()) StartCoroutine(CountCash(from, gc->coins));
    // Leaves exactly one of the two buttons active: home at 1000 credits, the free-credits button
    // at 999. If either is missing, neither is touched.
    if (homeBtn && FreeBtn) {
        homeBtn->gameObject->SetActive(gc->coins >= kLowCredits);
        FreeBtn->gameObject->SetActive(gc->coins < kLowCredits);
    }
    // The max-bet control always offers what the credits now allow.
    CheckForMaxBet();
}

// Moves linearly over half a second, writing the label before each wait: from 1000 to 3000 it
// reads 2000 after 0.25 seconds.
Routine GamePlay::CountCash(double from, double to) {
    if (SoundManager::Instance && !leaving_) SoundManager::Instance->PlayCoinCollectSound();
    Text* label = AmountLabel(cash ? cash->gameObject : nullptr);
    double elapsed = 0;
    while (elapsed < 0.5) {
        if (label) label->text = GameController::FormatN0(from + (to - from) * (elapsed / 0.5));
        co_await NextFrame{};
        elapsed += Time::deltaTime;
    }
    // Each count ends on the true credits, so the last of several overlapping ones is right.
    if (label && GameController::Instance) label->text = GameController::FormatN0(GameController::Instance->coins);
}

// ---- win display -----------------------------------------------------------------------

void GamePlay::UpdateWin(double winAmount) {
    // A game that paid nothing opens no display, yet the lines after this block still run:
    // lastWinAmount has to drop to 0, because auto play's stop check reads it as the last game's
    // win.
    if (winAmount > 0) {
        if (win) win->SetActive(true);
        // Hidden by scale, not deactivated; HideWin gives the scale back.
        if (jackpot) jackpot->transform.localScale = {0, 0};
        Invoke("HideWin", 3.0, [this] { HideWin(); });
    }
    lastWinAmount = winAmount;
    if (auto* t = AmountLabel(win)) t->text = GameController::FormatN0(winAmount);
}

// Touches the displays only: lastWinAmount keeps its value for auto play after the win has gone
// from the screen.
void GamePlay::HideWin() {
    if (win) win->SetActive(false);
    if (jackpot) {
        jackpot->SetActive(true);
        jackpot->transform.localScale = {1, 1};
    }
}

// ---- level-up --------------------------------------------------------------------------

void GamePlay::ShowLevelUpPopup(bool isGameRunning) {
    auto* gc = GameController::Instance;
    auto* xp = GameObject::FindObjectOfType<XpLevelManager>();
    // Without a level manager the reward is 0, and the rest still runs with that amount.
    const float reward = xp ? xp->currentWinAmount : 0;
    if (SoundManager::Instance) SoundManager::Instance->PlayGameWinSound();
    if (levelUpPopUp && canvas) {
        if (GameObject* p = GameObject::Instantiate(levelUpPopUp, canvas)) {
            OpenBody(p);
            if (auto* t = LabelAt(p, "Image/Level"); t && gc) t->text = std::to_string(gc->GetCurrentXpLevel());
            if (auto* t = LabelAt(p, "Image/Credits")) t->text = "+ " + Numbers::ToText(reward) + " Credits";
            // The pop-up may be gone before the five seconds are up, so the timer holds a weak
            // reference and destroys only what still exists.
            WeakObject weak(p);
            Invoke("DestroyLevelUpPopup", 5.0, [weak] {
                if (GameObject* o = weak.get()) GameObject::Destroy(o);
            });
        }
    }
    // Goes before UpdateCash, which reads the coins for the count, the home button and the max
    // bet. The reward does not depend on the pop-up having been made.
    if (gc) gc->UpdateCoin(reward);
    UpdateCash();
    // The bar follows the new level at once rather than at the next check.
    if (xp) xp->ShowProgress();
    // Holds the next game back for the five seconds the pop-up stays. If ballNumbers is still
    // filled and no game is running by then, ResetGame goes first so that the start check meets a
    // cleared board.
    if (isGameRunning) {
        Invoke("CheckStartGame", 5.0, [this] {
            if (!ballNumbers.empty() && state == GameState::WAITING_FOR_START) ResetGame();
            CheckStartGame();
        });
    }
}

// ---- tutorial --------------------------------------------------------------------------

void GamePlay::ShowSpeedandAutoTutorial() {
    if (!speedAndAutoTutorial || !canvas) return;
    GameObject* copy = GameObject::Instantiate(speedAndAutoTutorial, canvas);
    if (!copy) return;
    OpenBody(copy);
    if (GameObject* close = copy->Find("Image/Close"))
        if (auto* b = close->GetComponent<Button>()) {
            // The listener finds the copy through a weak reference, so a press after its
            // destruction does nothing.
            WeakObject weak(copy);
            b->AddListener([this, weak] {
                if (GameObject* o = weak.get()) OnClickSppedAutoClose(o);
            });
        }
}

// The tutorial is recorded as shown here, on closing, and not when it opens.
void GamePlay::OnClickSppedAutoClose(GameObject* go) {
    Click();
    if (GameController::Instance) GameController::Instance->SetSpeedTutoroalShowed();
    GameObject::Destroy(go);
}

// ---- the free-credits video offer ------------------------------------------------------

void GamePlay::ShowVideoAdsPopUp() {
    if (!videoAdsPopUp) return;
    PopUp::Open(videoAdsPopUp, 1.0f);
    if (auto* t = LabelAt(videoAdsPopUp, "Image/Message"))
        t->text = "Watch Ads to Get\nFree " + std::to_string(GameController::VIDEO_COINS_REWARD) + " credits";
}

void GamePlay::GetVideoCoins() {
    Click();
    // A video with no purpose set pays the standard video reward when it finishes.
    Ads::Show(::Store::kRewardedPlacement);
}

// ---- credits and exit pop-ups ----------------------------------------------------------

void GamePlay::OpenStore() {
    Click();
    PopUp::Open(Store, 0.9f);
    if (Store)
        if (auto* offer = Store->GetComponent<::Store>()) offer->CheckForVideoAdBtn();
}

void GamePlay::OpenExitPopUP() { PopUp::Open(exitPopUp, 1.0f); }

void GamePlay::GoToMainMenu() { Engine::LoadScene("MainMenu"); }

// ---- settings, leaderboards, tournaments -----------------------------------------------

void GamePlay::OpenSetting() {
    Click();
    if (!settingPanel) return;
    settingPanel->SetActive(true);
    settingPanel->SetAsLastSibling();
    if (auto* settings = settingPanel->GetComponent<Settings>()) {
        settings->OpenSettingPanel();
        settings->StartEnableTouch();
    }
}

// Before the services are initialized a press only starts the sign-in; showing the board takes a
// press made afterwards.
void GamePlay::OpenLeaderboard() {
    Click();
    if (GameServices::IsInitialized())
        GameServices::ShowLeaderboard();
    else
        GameServices::Initialize();  // a successful sign-in reports the leaderboards
}

void GamePlay::OnUserLoginSucceeded() {
    if (GameController::Instance) GameController::Instance->UpdateLeaderboards();
}

void GamePlay::OnClickTournamentBtn() {
    Click();
    // Set before the scene change, so the flag is already in place when the main menu loads.
    if (GameController::Instance) GameController::Instance->isShowTournamentpanelinHome = true;
    Engine::LoadScene("MainMenu");
}

// ---- hit counter ----------------------------------------------------------------------------

std::string GamePlay::HitCounterText(int hits, bool drawOver, bool won) {
    // Only exactly 1 takes the singular, so 0 reads "0 hits". The won flag counts only once the
    // draw is over; until then a running draw never says "No win".
    std::string text = std::to_string(hits) + (hits == 1 ? " hit" : " hits");
    if (drawOver && !won) text += "  \u00B7  No win";
    return text;
}

// Reads totalHit and lastDrawPaid_, so both must be up to date before a call with drawOver set.
void GamePlay::ShowHits(bool drawOver) {
    if (!hitCounter) return;
    hitCounter->text = HitCounterText(totalHit, drawOver, lastDrawPaid_);
}
