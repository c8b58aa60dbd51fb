/*
 * Runs the home screen: the credits label, bonuses and notices, the free-spin countdown with its
 * sliding wheel panel, the video offer and the buttons that lead to other scenes. Start sets the
 * panels up and pays bonuses that are due, then Update and two repeating timers keep the label,
 * the countdown and the offer current. Balance, stamps and flags live in the GameController; the
 * menu holds only display state, such as the count-ups that let the label trail the real balance.
 * Flags set there by one button steer what the next Start opens. Scene references are mostly
 * optional, and a missing one drops just its own piece of the screen.
 */
#include "MainMenu.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "bonus/FortuneWheelManager.h"
#include "engine/Application.h"
#include "engine/Clock.h"
#include "engine/Engine.h"
#include "engine/Input.h"
#include "engine/Log.h"
#include "engine/Numbers.h"
#include "engine/Random.h"
#include "engine/Time.h"
#include "player/Addresses.h"
#include "player/GameController.h"
#include "player/RemoteConfigData.h"
#include "player/Stats.h"
#include "progression/AchievementController.h"
#include "progression/AdsManager.h"
#include "progression/DailyLoginReward.h"
#include "scenes/Scenes.h"
#include "sdk/Ads.h"
#include "services/CoroutineUtility.h"
#include "sdk/GameServices.h"
#include "services/SoundManager.h"
#include "shell/PopUp.h"
#include "shell/Store.h"
#include "tournament/LoadTournaments.h"

namespace {

constexpr double kGainDelay = 1.1;       // a gain waits this long before the label moves
constexpr double kCountUpSeconds = 0.5;  // then the label runs to the new balance in this time
constexpr double kRewardPopupSeconds = 3.0;
constexpr float kSlideSeconds = 0.3f;
// Wait between asking for a video and looking again whether the next one can be offered.
constexpr double kVideoCheckDelay = 1.2;

void Click() {
    if (SoundManager::Instance) SoundManager::Instance->PlayClickSound();
}
void WinSound() {
    if (SoundManager::Instance) SoundManager::Instance->PlayGameWinSound();
}
// Null when the root, the path or the Text component is missing. Callers test the result, so a
// template without one of the labels still works and merely shows less.
Text* LabelIn(GameObject* root, const std::string& path) {
    if (!root) return nullptr;
    GameObject* o = root->Find(path);
    return o ? o->GetComponent<Text>() : nullptr;
}
// Pads but never cuts: 5 gives "05" and 125 gives "125", which the countdown needs for waits of
// 100 minutes and more.
std::string TwoDigits(long long v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02lld", v);
    return buf;
}

}  // namespace

// The scene is searched on each call and no pointer is kept, so callers must be ready for null
// while no menu is loaded.
MainMenu* MainMenu::Current() { return GameObject::FindObjectOfType<MainMenu>(); }

namespace {
// Width over height from 1.2 to 1.5, both ends included: 1024x768 (1.33) is a tablet, 1920x1080
// (1.78) is not. A height of zero gives ratio 0 and so counts as a phone.
bool TabletScreen() {
    const double ratio = Screen::height > 0 ? static_cast<double>(Screen::width) / Screen::height : 0;
    return ratio >= 1.2 && ratio <= 1.5;
}
}  // namespace

// Remembers the shape this menu was built for; Update compares the live screen with it.
void MainMenu::Awake() { tablet_ = TabletScreen(); }

void MainMenu::OnEnable() {
    // Exactly one main menu listens for the daily reward while it is shown.
    dailySub_ = DailyLoginReward::giveReward.Subscribe(
        [this](int dayCount, int amount) { ShowDailyRewardPopUp(dayCount, amount); });
    creditsSub_ = GameController::creditsChanged.Subscribe([this] { ShowCredits(); });
}

void MainMenu::OnDisable() {
    // OnEnable makes these two again. The sign-in subscription is made in Start, so it is kept
    // here and released only in OnDestroy.
    dailySub_.Reset();
    creditsSub_.Reset();
}

void MainMenu::OnDestroy() {
    loginSub_.Reset();
    dailySub_.Reset();
    creditsSub_.Reset();
}

void MainMenu::Start() {
    auto* gc = GameController::Instance;
    // 1. Panels that open on demand start hidden.
    if (tournamentPanel) tournamentPanel->SetActive(false);
    if (spinBg) spinBg->SetActive(false);
    // 2. A later game-services sign-in reports the leaderboards.
    loginSub_ = GameServices::SignInSucceeded().Subscribe([this] { OnUserLoginSucceeded(); });
    // 3. The free-credits video button.
    if (videoAdBtn) videoadBtnStartPos = videoAdBtn->transform.localPosition;
    // Works only after the controller exists, because the offer depends on its stored stamp and
    // view count; without one the check leaves the button as it is.
    CheckForVedioAd();
    // Videos load while the menu is open (and again after each one): the offer appears as soon
    // as one is there.
    InvokeRepeating("CheckVideoOffer", 1.0, 1.0, [this] { CheckForVedioAd(); });
    // 4. The credits.
    ShowCredits();
    // 5. The wheel panel's resting place and the free-spin countdown.
    if (spinPanel) spinPanelStartPos = spinPanel->transform.localPosition;
    // Comes before the controller check on purpose of order: without a controller the countdown
    // treats the stamp as empty and shows READY, while the steps below cannot run at all.
    ShowTime();
    if (!gc) return;
    // 6. The login bonus of a new social-network player.
    if (gc->isfirstTimeSocialUserIn) {
        // Cleared before the payment, so that the next time this scene loads the bonus is not paid
        // again.
        gc->isfirstTimeSocialUserIn = false;
        const double reward = RemoteConfigData::firstTimeSocialUserReward;
        UpdateCoin(reward);
        ShowRewardCollectPopup(static_cast<float>(reward), "Login Bonus");
    }
    // 7. The weekly bonus.
    CheckForWeeklyBonus();
    // 8. A player who still carries a generated name is invited to choose one.
    const bool changeName = gc->isFirstTimeToChangeName;
    LoadIcon();
    // (The invitation needs the profile screen; without one there is nothing to invite to.)
    if (changeName && profilePanel) OpenProfile();
    // 9. Back from a tournament game (or the lobby left for a game): the lobby again.
    if (gc->isShowTournamentpanelinHome) OpenTournamentLobby();
    // 10. The level.
    LoadXp();
}

void MainMenu::Update() {
    // A window resized across the phone and tablet shapes gets the layout that fits it. The
    // credits are never in flight here, so building the menu again loses nothing.
    if (TabletScreen() != tablet_ && !relayout_) {
        // The scene change may not take hold within this frame; the flag keeps a later Update from
        // asking for it a second time.
        relayout_ = true;
        Engine::LoadScene("MainMenu");
        return;
    }
    if (Input::GetKeyDown(KeyCode::Escape)) OpenExitPopUP();
    if (!countUps_.empty()) {
        const double now = Time::time;
        for (auto& c : countUps_) {
            // A count-up sounds once, in the first frame at or after its start. Entries that have
            // not begun are passed over and looked at again next frame.
            if (c.sounded || now < c.startAt) continue;
            c.sounded = true;
            if (SoundManager::Instance) SoundManager::Instance->PlayCoinCollectSound();
        }
        // Finished entries go after the sound loop, so one whose whole half second fell into a
        // single long frame has still been heard. They go before ShowCredits, so the last refresh
        // finds an empty list and writes the exact balance.
        std::erase_if(countUps_, [now](const CountUp& c) { return now >= c.startAt + kCountUpSeconds; });
        ShowCredits();
    }
}

// ---- credits -------------------------------------------------------------------------------

void MainMenu::UpdateCoin(double amt) {
    auto* gc = GameController::Instance;
    // A NaN or infinite amount would spoil the balance for good, and zero would only play a coin
    // sound for nothing.
    if (!gc || !std::isfinite(amt) || amt == 0) return;
    // The amount is the player's from now on; the label alone catches up. The coin sound
    // plays when the label starts moving.
    countUps_.push_back({amt, Time::time + (amt > 0 ? kGainDelay : 0.0), false});
    // The count-up is queued before the balance changes. If that change raises creditsChanged,
    // ShowCredits already finds the owed amount; in the other order the label would jump to the
    // new balance and then fall back. With 1000 credits and a gain of 500 the balance is 1500 at
    // once, while the label stays at 1000 for 1.1 seconds. A loss starts moving without the wait.
    gc->UpdateCoin(amt);
    ShowCredits();
}

void MainMenu::ShowCredits() {
    auto* gc = GameController::Instance;
    if (!coinText || !gc) return;
    if (countUps_.empty()) {
        coinText->text = GameController::FormatN0(gc->coins);
        return;
    }
    // Each running count-up still owes the label the part of its amount not yet shown.
    double owed = 0;
    // Before its start a count-up has f = 0 and owes everything, at its end f = 1 and it owes
    // nothing. For a gain of 500 to a balance of 1500, 0.25 seconds after the start f is 0.5, 250
    // is owed and the label reads 1250. Losses owe a negative part, which holds the label above
    // the balance. Overlapping count-ups simply add up.
    for (const auto& c : countUps_) {
        const double f = std::clamp((Time::time - c.startAt) / kCountUpSeconds, 0.0, 1.0);
        owed += c.amount * (1.0 - f);
    }
    coinText->text = Numbers::ToText(std::round(gc->coins - owed));
}

// ---- pop-ups -------------------------------------------------------------------------------

GameObject* MainMenu::MakeFromTemplate(const Prefab& prefab) {
    // The new pop-up hangs under the canvas, and null means nothing was shown. Callers fill in the
    // labels after this returns and decide themselves whether it goes by timer.
    if (!prefab || !canvas) return nullptr;
    GameObject* popup = GameObject::Instantiate(prefab, canvas);
    if (!popup) return nullptr;
    popup->SetActive(true);
    popup->transform.localScale = {1, 1};
    // The body starts at a tenth of its size and the opening effect brings it up. Without the
    // coroutine utility nothing would enlarge it, so it is then set to full size directly.
    if (GameObject* body = popup->Child("Image")) {
        body->transform.localScale = {0.1f, 0.1f};
        if (auto* cu = vrb::Utils::CoroutineUtility::Find())
            cu->PopUpOpenEffect(body, 1.0f);
        else
            body->transform.localScale = {1, 1};
    }
    return popup;
}

void MainMenu::RemoveLater(GameObject* popup, double seconds) {
    if (!popup) return;
    // The player may close the pop-up before the time is up, so the timer holds a weak reference
    // and does nothing once the object is gone. The object's id gives each pop-up a timer name of
    // its own.
    WeakObject weak(popup);
    Invoke("RemovePopup" + std::to_string(popup->id), seconds, [weak] {
        if (GameObject* p = weak.get()) GameObject::Destroy(p);
    });
}

void MainMenu::ShowRewardCollectPopup(float reward, const std::string& rewardTypeText) {
    WinSound();
    // Notices shown together (the login and the weekly bonus) stand one below the other.
    int showing = 0;
    // Counted before the new notice is made, or it would count itself. The first notice is shifted
    // by 0; with a body 200 high, the second is shifted by 240 and a third by 480.
    if (canvas)
        for (auto& ch : canvas->children())
            if (ch->name == "RewardPopup" && !ch->IsDestroyed()) ++showing;
    GameObject* popup = MakeFromTemplate(rewardPopup);
    if (!popup) return;
    if (GameObject* body = popup->Child("Image"))
        body->transform.localPosition.y += static_cast<float>(showing) * (body->transform.size.y + 40);
    if (auto* t = LabelIn(popup, "Image/Title")) t->text = rewardTypeText;
    if (auto* t = LabelIn(popup, "Image/Amount")) t->text = "+" + GameController::FormatN0(reward) + " Credits";
    RemoveLater(popup, kRewardPopupSeconds);
}

void MainMenu::ShowReawrdPopup() {
    // Gets no removal timer, unlike the reward notices, and neither does the error pop-up below:
    // both stay until something else closes them.
    GameObject* popup = MakeFromTemplate(videoRewardPopup);
    if (!popup) return;
    if (auto* t = LabelIn(popup, "Image/winAmount"))
        t->text = std::to_string(GameController::CURRENT_VIDEO_COINS_REWARD) + " Credits";
}

void MainMenu::ShowErrorPopupThroughJson(const std::string& message) {
    GameObject* popup = MakeFromTemplate(errorPopup);
    if (!popup) return;
    if (auto* t = LabelIn(popup, "Image/Message")) t->text = message;
}

void MainMenu::OpenStore() {
    Click();
    PopUp::Open(store, 0.9f);
    // The store's video button is brought up to date on each opening, since a video may have
    // become available or been used since the last one.
    if (store)
        if (auto* offer = store->GetComponent<::Store>()) offer->CheckForVideoAdBtn();
}

void MainMenu::OpenExitPopUP() { PopUp::Open(exitPopUp, 1.0f); }

void MainMenu::ShowComingSoon(const std::string& title) {
    // One scene object serves all titles, so both texts are rewritten on each call before it
    // opens.
    if (!comingSoonPopUp) return;
    if (auto* t = LabelIn(comingSoonPopUp, "Image/Title")) t->text = title;
    if (auto* t = LabelIn(comingSoonPopUp, "Image/Message"))
        t->text = title + " will open here in a coming version of the game.";
    PopUp::Open(comingSoonPopUp, 1.0f);
    Log::Info("Coming soon: " + title);
}

void MainMenu::ShowDailyRewardPopUp(int dayCount, int amount) {
    WinSound();
    Log::Info("ShowDailyPopUp");
    if (!dailyBonusPopUp) return;
    PopUp::Open(dailyBonusPopUp, 1.0f);
    auto* gc = GameController::Instance;
    // The weekly bonus line: days left until the next one, or hidden before the first.
    if (Text* line = LabelIn(dailyBonusPopUp, "Image/WeeklyCountdown")) {
        // With no controller the text is empty, does not parse, and the line is hidden just as for
        // a player who has no weekly stamp yet.
        const std::string last = gc ? gc->lastWeeklyRewardCollectedTime : "";
        const auto when = DateTime::Parse(last);
        line->gameObject->SetActive(when.has_value());
        if (when) {
            const auto next = DateTime::AddMinutes(*when, 7 * 24 * 60);
            // Whole days only, cut toward zero: a stamp 4.5 days old leaves 2.5 days and reads 2,
            // and the last 24 hours read 0.
            const double days = std::chrono::duration<double>(next - Clock::Now()).count() / 86400.0;
            line->text = "1 Million VIP Bonus Countdown: " + std::to_string(static_cast<long long>(std::trunc(days))) +
                         " Days remain.";
        }
    }
    if (GameObject* marker = dailyBonusPopUp->Find("Image/WeeklyMarker")) marker->SetActive(true);
    if (GameObject* grid = dailyBonusPopUp->Find("Image/Days")) {
        // Tiles are numbered from 1 by their order in the grid, so the order in the scene must be
        // the order of the days. Only the tile whose number equals dayCount reacts to touch and
        // carries the Today mark.
        int number = 0;
        for (auto& tile : grid->children()) {
            ++number;
            const bool today = number == dayCount;
            for (const char* b : {"Background", "Amount"})
                if (GameObject* o = tile->Child(b))
                    if (auto* btn = o->GetComponent<Button>()) btn->interactable = today;
            // `amount` is the reward of day one and grows linearly: with 1000, tile 3 shows the
            // text for 3000.
            if (auto* t = LabelIn(tile.get(), "Amount/Text"))
                t->text = GameController::CurrencyConvertion_2(static_cast<double>(amount) * number);
            if (GameObject* mark = tile->Child("Today")) mark->SetActive(today);
        }
    }
    // A day is claimed once: a pop-up opened again from the button shows the ladder only.
    const bool claimable = DailyLoginReward::IsClaimable(dayCount);
    // Both ways of collecting are switched together, so an already claimed day cannot be collected
    // through either button.
    for (const char* b : {"Image/Collect", "Image/CollectDouble"})
        if (GameObject* o = dailyBonusPopUp->Find(b))
            if (auto* btn = o->GetComponent<Button>()) btn->interactable = claimable;
    if (Text* status = LabelIn(dailyBonusPopUp, "Image/Status"))
        status->text = claimable ? "Day " + std::to_string(dayCount) + ": collect " +
                                       GameController::FormatN0(2.0 * amount * dayCount) + " credits"
                                 : "Collected. Come back tomorrow!";
    // The pop-up component gets the single amount, while the status line above names twice that:
    // with 1000 on day 3 it receives 3000 and the line says 6000. The matching notice shows the
    // two halves separately.
    if (auto* pop = dailyBonusPopUp->GetComponent<PopUp>()) {
        pop->SetDailyRewardAmount(amount * dayCount, dayCount);
        pop->StartEnableTouch();
    }
}

void MainMenu::ShowDailyBonusRewardCollectPopup(int reward) {
    WinSound();
    GameObject* popup = MakeFromTemplate(dailybonusRewardPopup);
    if (!popup) return;
    // The same figure appears twice, as credits and as bonus, so the player's total is 2 * reward.
    // This only displays; the balance is not touched here.
    if (auto* t = LabelIn(popup, "Image/Amount")) t->text = "+" + std::to_string(reward) + " Credits";
    if (auto* t = LabelIn(popup, "Image/Bonus")) t->text = "+" + std::to_string(reward) + " Bonus Credits";
    RemoveLater(popup, kRewardPopupSeconds);
}

void MainMenu::OnClickDailyBonus() {
    Click();
    if (dailyBonusPopUp) dailyBonusPopUp->transform.localScale = {1, 1};
    // Nothing is opened here directly. The pop-up appears when DailyLoginReward raises giveReward,
    // to which OnEnable has subscribed.
    if (dailyLoginReward) dailyLoginReward->CheckForDailyReawrd();
}

void MainMenu::CheckForWeeklyBonus() {
    // The background and badge are set before the controller check, so they appear whether or not
    // a bonus is due.
    if (backgroundObject && !backgroundSprite.empty()) backgroundObject->sprite = backgroundSprite;
    if (weeklyBadge) weeklyBadge->SetActive(true);
    auto* gc = GameController::Instance;
    if (!gc) return;
    const std::string last = gc->GetWeeklyRewardCollectedTime();
    // No stamp means the bonus was never collected, so it is due right away. Otherwise 604800
    // seconds must have passed: 604799 is still too early.
    bool due = last.empty();
    if (!due) {
        const auto when = DateTime::Parse(last);
        // An unreadable stamp counts as never collected; a stamp in the future (a clock moved
        // back) waits until seven days after it.
        due = !when || std::chrono::duration_cast<std::chrono::seconds>(Clock::Now() - *when).count() >= 7 * 86400;
    }
    if (!due) return;
    const double amount = RemoteConfigData::weeklyBonusAmount;
    ShowRewardCollectPopup(static_cast<float>(amount), weeklyBonusTitle);
    // The new stamp is written before the credits are added, so that a further check finds the
    // bonus collected.
    gc->SetWeeklyRewardCollectedTime();
    UpdateCoin(amount);
}

// ---- free spin and the wheel panel -----------------------------------------------------

void MainMenu::ShowTime() {
    auto* gc = GameController::Instance;
    // Stops a countdown left from an earlier call; otherwise calling this again could leave two
    // timers ticking.
    CancelInvoke("ShowTimer");
    const std::string stamp = gc ? gc->GetTimeOfLastSpin() : "";
    if (stamp.empty()) {
        bReadyTospin = true;
        if (SpinTimeText) SpinTimeText->text = "READY";
        if (wheel) wheel->CheckForFreeSpin();
        if (gc) gc->ResetAdCountForSpin();
        return;
    }
    // Run once at once, so the label does not wait a second for its first text. It also sets
    // bReadyTospin, which decides whether a repeating timer is needed at all.
    ShowTimer();
    if (!bReadyTospin) InvokeRepeating("ShowTimer", 1.0, 1.0, [this] { ShowTimer(); });
}

void MainMenu::ShowTimer() {
    auto* gc = GameController::Instance;
    const auto when = DateTime::Parse(gc ? gc->GetTimeOfLastSpin() : "");
    const auto now = std::chrono::floor<std::chrono::seconds>(Clock::Now());
    // Despite its getter's name, the stamp is used as the moment the next free spin falls due, so
    // the difference shrinks to zero. A missing or unreadable stamp gives 0 and makes the spin
    // ready.
    const long long s = when ? std::chrono::duration_cast<std::chrono::seconds>(*when - now).count() : 0;
    if (s > 0) {
        bReadyTospin = false;
        // Minutes are not folded into hours: 125 seconds read 02:05 and 3725 seconds read 62:05.
        const std::string mr = TwoDigits(s / 60) + ":" + TwoDigits(s % 60);
        if (SpinTimeText) SpinTimeText->text = "Free " + mr;
        if (wheel && wheel->FreeSpinTime) wheel->FreeSpinTime->text = "Free Spin in " + mr;
        return;
    }
    // The countdown ends itself here, and this branch then runs once per wait. ShowTime has to be
    // called to start a new one.
    CancelInvoke("ShowTimer");
    bReadyTospin = true;
    if (SpinTimeText) SpinTimeText->text = "READY";
    if (wheel) wheel->CheckForFreeSpin();
    if (gc) gc->ResetAdCountForSpin();
}

void MainMenu::OnClickSpin() {
    Click();
    if (spinBg) spinBg->SetActive(true);
    if (bReadyTospin && GameController::Instance) GameController::Instance->SetTimeOfLastSpin();
    if (spinPanel) {
        spinPanel->SetActive(true);
        // A slide still under way is stopped first, because two of them would write the same
        // position in turn. Opening always begins at the resting place.
        if (slide_) StopCoroutine(slide_);
        slide_ = StartCoroutine(MoveSpinPanelToPos(spinPanelStartPos, {0, 0}));
    }
    if (wheel) wheel->CheckForFreeSpin();
}

void MainMenu::HideSpinPanel() {
    if (spinBg) spinBg->SetActive(false);
    if (!spinPanel) return;
    if (slide_) StopCoroutine(slide_);
    // Starts from where the panel is now, so closing it halfway through opening causes no jump.
    // The panel stays active and is merely parked at its resting place.
    slide_ = StartCoroutine(MoveSpinPanelToPos(spinPanel->transform.localPosition, spinPanelStartPos));
}

// Moves in a straight line at constant speed. The panel must not be null, which both callers check
// before starting it.
Routine MainMenu::MoveSpinPanelToPos(Vec2 from, Vec2 to) {
    GameObject* panel = spinPanel;
    float elapsed = 0;
    while (elapsed < kSlideSeconds) {
        const float f = elapsed / kSlideSeconds;
        panel->transform.localPosition = {from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f};
        elapsed += Time::deltaTime;
        co_await NextFrame{};
    }
    // The loop ends with f still below 1, so the exact target is set here. Otherwise the panel
    // would stop short by up to a frame's travel.
    panel->transform.localPosition = to;
}

// ---- avatar and level ----------------------------------------------------------------------

void MainMenu::LoadIcon() {
    if (avatarBadge) avatarBadge->SetActive(true);
    auto* gc = GameController::Instance;
    if (iconText) {
        const std::string name = gc ? gc->PlayerName : "";
        std::string letter;
        if (!name.empty()) {
            // The first character, which may take several bytes in UTF-8.
            size_t n = 1;
            const auto lead = static_cast<unsigned char>(name[0]);
            // The lead byte tells the length of a UTF-8 character. For a name starting with "é"
            // (bytes C3 A9) it is C3, so n is 2; cutting after one byte would leave invalid text.
            if (lead >= 0xF0)
                n = 4;
            else if (lead >= 0xE0)
                n = 3;
            else if (lead >= 0xC0)
                n = 2;
            // substr stops at the end of a name cut short in mid-character. Only the plain letters
            // a to z are raised, since subtracting 32 means nothing for longer characters.
            letter = name.substr(0, n);
            if (letter.size() == 1 && letter[0] >= 'a' && letter[0] <= 'z')
                letter[0] = static_cast<char>(letter[0] - 32);
        }
        iconText->text = letter;
    }
    if (currentPlatFormInAvtar) currentPlatFormInAvtar->sprite = androidPlatformSprite;
    // The name beside the avatar follows a change made in the profile.
    if (GameObject* label = canvas ? canvas->Child("PlayerName") : nullptr)
        if (auto* t = label->GetComponent<Text>(); t && gc) t->text = gc->PlayerName;
}

void MainMenu::LoadXp() {
    if (currentLevel && GameController::Instance)
        currentLevel->text = "Level " + std::to_string(GameController::Instance->GetCurrentXpLevel());
}

// ---- buttons -------------------------------------------------------------------------------

void MainMenu::OnClickPlay() {
    Click();
    if (auto* gc = GameController::Instance) {
        // Both flags are cleared, or the menu would open the tournament lobby by itself after this
        // ordinary game.
        gc->isShowTournamentpanelinHome = false;
        gc->isTournamentRunning = false;
    }
    const float ratio = Screen::height > 0 ? static_cast<float>(Screen::width) / static_cast<float>(Screen::height) : 0;
    Log::Info(Numbers::ToText(ratio));
    // The same bounds as TabletScreen: 1024x768 loads GamePlay_ipad, 1920x1080 loads GamePlay.
    Engine::LoadScene(ratio >= 1.2f && ratio <= 1.5f ? "GamePlay_ipad" : "GamePlay");
}

void MainMenu::OnClickTournament() {
    Click();
    // Start reads this flag, so the lobby opens again when the player comes back to the menu.
    if (auto* gc = GameController::Instance) gc->isShowTournamentpanelinHome = true;
    OpenTournamentLobby();
}

void MainMenu::OpenTournamentLobby() { TournamentLobby::Open(); }

void MainMenu::OnClickStats() { Stats::Show(statsPopup, canvas ? canvas : gameObject, 0.9f); }

void MainMenu::OpenLeaderboard() {
    Click();
    // A press before sign-in only starts the sign-in; the board itself takes another press
    // afterwards.
    if (GameServices::IsInitialized())
        GameServices::ShowLeaderboard();
    else
        GameServices::Initialize();  // a successful sign-in reports the leaderboards
}

void MainMenu::OpenProfile() {
    if (!profilePanel) return;
    GameObject* parent = canvas ? canvas : gameObject;
    // The open panel is found by name, so the template's instances must be called "ProfilePanel"
    // for this check to work.
    if (GameObject* open = parent->Child("ProfilePanel"); open && !open->IsDestroyed()) return;  // one at a time
    GameObject* panel = GameObject::Instantiate(profilePanel, parent);
    if (!panel) return;
    panel->SetActive(true);
    panel->transform.localScale = {1, 1};
    if (GameObject* body = panel->Child("Image")) {
        body->transform.localScale = {0.1f, 0.1f};
        if (auto* cu = vrb::Utils::CoroutineUtility::Find())
            cu->PopUpOpenEffect(body, 1.0f);
        else
            body->transform.localScale = {1, 1};
    }
}

void MainMenu::OpenAchievements() {
    // The list panel plays the click itself.
    if (auto* a = GameObject::FindObjectOfType<AchievementController>(); a && a->achievementPanel) {
        // Called only when its panel exists; without one the player gets the click and the
        // coming-soon notice instead.
        a->OnClickAchivementBtn();
        return;
    }
    Click();
    ShowComingSoon("Achievements");
}

void MainMenu::OnUserLoginSucceeded() {
    if (GameController::Instance) GameController::Instance->UpdateLeaderboards();
}

void MainMenu::CheckForVedioAd() {
    if (!videoAdBtn) return;
    auto* gc = GameController::Instance;
    if (!gc) return;
    const auto visibleFrom = DateTime::Parse(gc->GetTimeIsHomeVideoAdVisible());
    // All four conditions must hold: a video is loaded, the stamp can be read, its time has come,
    // and fewer offers than the configured limit were viewed. An unreadable stamp means no offer,
    // whereas for the weekly bonus it means due.
    const bool show = AdsManager::isRewardedVideoReady() && visibleFrom && *visibleFrom <= Clock::Now() &&
                      gc->GetNoOfTimeFreeAdViewed() < RemoteConfigData::noOfTimeCanSeeFreeAd;
    // This method only shows the button, never hides it; hiding belongs to the click. A visible
    // button is left alone, so the show animation is not triggered anew every second.
    if (!show || videoAdBtn->activeSelf()) return;
    if (auto* anim = videoAdBtn->GetComponent<Animator>()) anim->SetTrigger("SHOWADBTN");
    videoAdBtn->SetActive(true);
}

void MainMenu::OnClickVideoAdBtn() {
    Click();
    // Asked again because a button once shown stays visible even if the video has gone since.
    if (!AdsManager::isRewardedVideoReady()) return;
    if (videoAdBtn) {
        if (auto* anim = videoAdBtn->GetComponent<Animator>()) anim->SetTrigger("HIDEADBTN");
        // Hidden before the request, so that a second press cannot ask for another video
        // meanwhile.
        videoAdBtn->SetActive(false);
    }
    AdsManager::Request(AdsManager::Purpose::FreeCredits);
    Invoke("CheckForVedioAd", kVideoCheckDelay, [this] { CheckForVedioAd(); });
}

void MainMenu::OpenMoreGames() {
    Click();
    Application::OpenURL(Addresses::MoreGamesPage());
}

void MainMenu::OpenOtherGame(int index) {
    Click();
    // The index comes from outside and operator[] does not check it, so an unknown one ends here
    // after the click.
    if (index < 0 || index >= static_cast<int>(otherGameLinks.size())) return;
    Application::OpenURL(otherGameLinks[static_cast<size_t>(index)].url);
}

void MainMenu::PlayAsGuest() {
    Click();
    // Playing on as a guest: nothing may take this player for a social-network account.
    if (auto* gc = GameController::Instance) {
        gc->isGuest = true;
        // Start would otherwise pay this player the login bonus when the menu next loads.
        gc->isfirstTimeSocialUserIn = false;
    }
    Engine::LoadScene("GamePlay");
}

void MainMenu::LoadAnyTwoOtherGame() {
    if (!otherGameParentPanel || otherGames.size() < 2) return;
    for (GameObject* slot : {otherGamePos1, otherGamePos2}) {
        if (otherGames.empty()) break;
        const int i = Random::Range(0, static_cast<int>(otherGames.size()));
        GameObject* tile = GameObject::Instantiate(otherGames[static_cast<size_t>(i)], otherGameParentPanel);
        // Taking the pick out of the list keeps the two tiles different. The list shrinks for
        // good: of three entries one is left, and a second call then does nothing.
        otherGames.erase(otherGames.begin() + i);
        // Without a slot the tile still exists but keeps the position of its template.
        if (tile && slot) tile->transform.localPosition = slot->transform.localPosition;
    }
}

void MainMenu::Inspect(nlohmann::json& out) const {
    out["bReadyTospin"] = bReadyTospin;
    out["countingUp"] = CountingUp();
    out["tablet"] = tablet_;
    out["spinPanelStartPos"] = {spinPanelStartPos.x, spinPanelStartPos.y};
}

// ---- small components ----------------------------------------------------------------------

void OtherGames::Start() {
    // Starts invisible at scale 0 and grows to full size in a quarter of a second. The effect gets
    // a weak reference because the tile can be destroyed while it runs.
    gameObject->transform.localScale = {0, 0};
    StartCoroutine(vrb::Utils::LinearScale(WeakObject(gameObject), {1, 1}, 0.25f));
}

void OtherGames::OnClickGame() {
    Click();
    // A tile without a link still clicks but opens nothing.
    if (!storeLink.empty()) Application::OpenURL(storeLink);
}

void Error::OnClickOk() {
    Click();
    // Loading the scene anew runs the menu's whole start sequence again, not just a return to its
    // old state.
    Engine::LoadScene("MainMenu");
}
