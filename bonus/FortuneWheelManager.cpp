/*
 * Runs the fortune wheel, from its remote reward and weight lists to the payment. Awake loads the
 * sectors, TurnWheel picks the winning sector by weight before anything moves, and Update only
 * animates towards the angle of that sector. When the time is up, the sector's callback or
 * RewardCoins takes over, and RewardRoutine closes the pop-up and brings the buttons back. paid_
 * limits a spin to one payment, while _isStarted and rewarding_ mark the turning and the
 * celebration.
 */
#include "FortuneWheelManager.h"

#include <climits>
#include <cmath>
#include <nlohmann/json.hpp>

#include "engine/Log.h"
#include "engine/Numbers.h"
#include "engine/Random.h"
#include "engine/Time.h"
#include "player/GameController.h"
#include "player/RemoteConfigData.h"
#include "progression/AdsManager.h"
#include "services/CoroutineUtility.h"
#include "services/SoundManager.h"
#include "shell/MainMenu.h"

namespace {
void Click() {
    if (SoundManager::Instance) SoundManager::Instance->PlayClickSound();
}
void Show(Button* b, bool on) {
    // The state is compared first because RefreshButtons runs on every idle frame, and an
    // unchanged object should not be activated again.
    if (b && b->gameObject->activeSelf() != on) b->gameObject->SetActive(on);
}
void Show(Text* t, bool on) {
    if (t && t->gameObject->activeSelf() != on) t->gameObject->SetActive(on);
}
bool VideoSpinOffered() {
    auto* gc = GameController::Instance;
    return AdsManager::isRewardedVideoReady() && gc && gc->GetAdCountForSpin() < FortuneWheelManager::kMaxVideoSpins;
}
}  // namespace

// ---- rules ---------------------------------------------------------------------------------

std::optional<std::vector<int>> FortuneWheelManager::ParseList(const std::string& text, size_t n) {
    // One bad entry rejects the whole list, so a caller gets either exactly n values or nothing.
    // With n = 3, "10, 20" is refused for its length and "10, -5, 20" for the negative value.
    std::vector<int> out;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        std::string piece = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        while (!piece.empty() && piece.front() == ' ') piece.erase(piece.begin());
        while (!piece.empty() && piece.back() == ' ') piece.pop_back();
        const auto v = Numbers::ParseInt(piece);
        if (!v || *v < 0 || *v > INT_MAX) return std::nullopt;
        out.push_back(static_cast<int>(*v));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (out.size() != n) return std::nullopt;
    return out;
}

// Walks the running sum of the weights until it reaches r, which is expected in 1..total. With
// weights 10, 0, 30, r = 10 gives sector 0 and r = 11 gives sector 2; the sector of weight 0
// cannot be hit because it does not raise the sum. An r above the total falls back to sector 0.
int FortuneWheelManager::PickSector(const std::vector<int>& weights, int r) {
    long long sum = 0;
    for (size_t j = 0; j < weights.size(); ++j) {
        sum += weights[j];
        if (sum >= r) return static_cast<int>(j);
    }
    return 0;
}

std::vector<int> FortuneWheelManager::SectorAngles(int n) {
    std::vector<int> angles;
    if (n <= 0) return angles;
    // Sector i ends up at (i + 1) steps, so 8 sectors give 45, 90, up to 360. The step is a whole
    // number of degrees: 7 sectors use 51 and end at 357.
    for (int k = 1; k <= n; ++k) angles.push_back((360 / n) * k);
    return angles;
}

// Rises from 0 to 1 with no speed at either end, so the wheel starts and stops smoothly; halfway
// through the time it is also halfway along the path.
float FortuneWheelManager::Ease(float a) { return a * a * a * (a * (6 * a - 15) + 10); }

// ---- the panel -----------------------------------------------------------------------------

void FortuneWheelManager::Awake() { LoadSectors(); }

MainMenu* FortuneWheelManager::Menu() const { return mainMenu ? mainMenu : MainMenu::Current(); }

void FortuneWheelManager::LoadSectors() {
    const size_t n = Sectors.size();
    if (n == 0) return;
    auto rewards = ParseList(RemoteConfigData::rewardsForSpin, n);
    if (!rewards) {
        Log::Warning("The wheel's remote rewards \"" + RemoteConfigData::rewardsForSpin +
                     "\" do not fit the wheel; using the built-in rewards");
        rewards = ParseList(kDefaultRewards, n);
    }
    // Judged apart from the rewards, so one remote list can be used while the other falls back.
    auto weights = ParseList(RemoteConfigData::probabilityOfSpinReward, n);
    long long total = 0;
    if (weights)
        for (int w : *weights) total += w;
    // All weights at zero would leave nothing to pick. The upper limit leaves room for the total +
    // 1 that TurnWheel passes as the end of the random range.
    if (!weights || total <= 0 || total > INT_MAX - 1) {
        Log::Warning("The wheel's remote weights \"" + RemoteConfigData::probabilityOfSpinReward +
                     "\" do not fit the wheel; using the built-in weights");
        weights = ParseList(kDefaultWeights, n);
    }
    // A wheel of another size than the built-in lists has no defaults to fall back on: every
    // sector then keeps its own scene values.
    winAmount.clear();
    for (size_t i = 0; i < n; ++i) {
        if (rewards) Sectors[i].RewardValue = Numbers::ToText(static_cast<int64_t>((*rewards)[i]));
        if (weights) Sectors[i].Probability = (*weights)[i];
        // Filled in sector order, since the payment looks the amount up by sector index. A reward
        // that is not a whole number counts as 0 and pays nothing.
        winAmount.push_back(static_cast<int>(Numbers::ParseInt(Sectors[i].RewardValue).value_or(0)));
    }
}

// The reward labels are refreshed even during a spin; the particles and buttons are left alone
// until it is over.
void FortuneWheelManager::CheckForFreeSpin() {
    for (auto& s : Sectors)
        if (s.ValueTextObject) {
            const auto v = Numbers::ParseDouble(s.RewardValue);
            s.ValueTextObject->text = GameController::FormatN0(v.value_or(0));
        }
    if (Busy()) return;  // the spin's own end chooses the buttons
    if (winParticle) winParticle->Stop();
    RefreshButtons();
}

void FortuneWheelManager::StartSpinGame() {
    CheckForFreeSpin();
    if (coinLbl && GameController::Instance) coinLbl->text = GameController::FormatN0(GameController::Instance->coins);
}

// Shows one of three things: the free turn first, then the video turn, and the countdown when
// neither is on offer.
void FortuneWheelManager::RefreshButtons() {
    MainMenu* menu = Menu();
    const bool free = menu && menu->bReadyTospin;
    Show(FreeTurnButton, free);
    const bool video = !free && VideoSpinOffered();
    Show(adTurnButton, video);
    // TurnWheel shows this button disabled during a spin, so making it visible is not enough to
    // bring it back.
    if (adTurnButton) adTurnButton->interactable = video;
    Show(FreeSpinTime, !free && !video);
    if (closeBtn) closeBtn->interactable = true;
}

void FortuneWheelManager::Update() {
    if (!_isStarted) {
        // A video may finish loading while the panel is open.
        if (!rewarding_ && gameObject->activeInHierarchy()) RefreshButtons();
        return;
    }
    _currentLerpRotationTime += Time::deltaTime;
    if (_currentLerpRotationTime > kSpinSeconds) {
        // The last frame usually overshoots the duration, so the time is held at the end and the
        // wheel is placed on its exact final angle below.
        _currentLerpRotationTime = kSpinSeconds;
        // Cleared before the reward runs, so that OnDisable no longer treats the spin as
        // unfinished.
        _isStarted = false;
        // Drops the full turns, so 1845 becomes 45 and the next spin starts from where the wheel
        // now rests.
        _startAngle = std::fmod(_finalAngle, 360.0f);
        if (Circle) Circle->transform.rotation = -_startAngle;
        const int picked = finalSector;
        // A sector with its own callback replaces the coin reward here; the others are paid from
        // winAmount.
        if (picked >= 0 && picked < static_cast<int>(Sectors.size()) && Sectors[picked].RewardCallback)
            Sectors[picked].RewardCallback();
        else
            RewardCoins(picked);
        return;
    }
    const float eased = Ease(_currentLerpRotationTime / kSpinSeconds);
    // The wheel turns anticlockwise; the transform's rotation is clockwise.
    if (Circle) Circle->transform.rotation = -(_startAngle + (_finalAngle - _startAngle) * eased);
}

void FortuneWheelManager::OnClickSpinButton() {
    Click();
    TurnWheel(false);
}

// Only asks for the video; the wheel is not turned here. The offer is checked again because it may
// have ended since the button was shown.
void FortuneWheelManager::OnClickSpinWithAd() {
    Click();
    if (Busy() || !VideoSpinOffered()) return;
    AdsManager::Request(AdsManager::Purpose::WheelSpin);
}

void FortuneWheelManager::OnClickSpinWithCost(int cost) {
    auto* gc = GameController::Instance;
    MainMenu* menu = Menu();
    // Checked before the charge, because TurnWheel refuses a busy wheel and the coins would
    // already be gone.
    if (Busy() || !gc) return;
    if (gc->coins >= cost) {
        Click();
        if (menu)
            menu->UpdateCoin(-cost);
        else
            gc->UpdateCoin(-cost);
        TurnWheel(false);
    } else if (menu) {
        menu->OpenStore();
    }
}

// The argument is ignored. The outcome is fixed here, so the animation that follows has no
// influence on the reward.
void FortuneWheelManager::TurnWheel(bool) {
    if (Busy() || Sectors.empty()) return;
    Show(FreeSpinTime, false);
    Show(FreeTurnButton, false);
    Show(adTurnButton, false);
    if (closeBtn) closeBtn->interactable = false;
    if (VideoSpinOffered()) {
        Show(adTurnButton, true);
        adTurnButton->interactable = false;
    } else {
        Show(FreeSpinTime, true);
    }
    // A free spin is spent as it starts: the countdown to the next one shows meanwhile.
    if (MainMenu* menu = Menu()) menu->ShowTime();
    if (SoundManager::Instance) SoundManager::Instance->OnSpinWheelRotation();
    _currentLerpRotationTime = 0;
    const auto angles = SectorAngles(static_cast<int>(Sectors.size()));
    std::vector<int> weights;
    long long total = 0;
    for (auto& s : Sectors) {
        // A negative scene weight counts as 0, which keeps the running sum in PickSector from
        // falling.
        weights.push_back(std::max(0, s.Probability));
        total += weights.back();
    }
    // Sector 0 is the result when the weights give no usable total.
    int picked = 0;
    if (total > 0 && total < INT_MAX) picked = PickSector(weights, Random::Range(1, static_cast<int>(total) + 1));
    finalSector = picked;
    // 1800 adds five full turns without changing where the wheel stops: sector 0 of 8 aims at
    // 1845, which rests at 45.
    _finalAngle = static_cast<float>(angles[static_cast<size_t>(picked)] + 1800);
    _isStarted = true;
    // Allows one payment for the new spin; PayReward sets it again.
    paid_ = false;
}

// Pays without any display, so OnDisable can use it too. The flag is set even when the amount is 0
// or the index is out of range, which closes the spin either way.
void FortuneWheelManager::PayReward(int winIndex) {
    if (paid_) return;
    paid_ = true;
    const int amount = winIndex >= 0 && winIndex < static_cast<int>(winAmount.size()) ? winAmount[winIndex] : 0;
    if (amount <= 0) return;
    if (MainMenu* menu = Menu())
        menu->UpdateCoin(amount);
    else if (auto* gc = GameController::Instance)
        gc->UpdateCoin(amount);
}

void FortuneWheelManager::RewardCoins(int winIndex) {
    if (paid_) return;  // one reward per spin, whatever calls
    const int amount = winIndex >= 0 && winIndex < static_cast<int>(winAmount.size()) ? winAmount[winIndex] : 0;
    if (winParticle) winParticle->Play();
    if (SoundManager::Instance) SoundManager::Instance->PlayGameWinSound();
    // Credited as the wheel stops, so that leaving the screen during the pop-up keeps it.
    PayReward(winIndex);
    if (winPopUp) {
        winPopUp->SetActive(true);
        if (GameObject* a = winPopUp->Find("Image/Amount"))
            if (auto* t = a->GetComponent<Text>()) t->text = GameController::FormatN0(amount);
        if (GameObject* body = winPopUp->Child("Image")) {
            body->transform.localScale = {0.1f, 0.1f};
            // The body has just been shrunk to a tenth for the opening effect. Without the helper
            // that grows it, it must be set to full size directly or it would stay tiny.
            if (auto* cu = vrb::Utils::CoroutineUtility::Find())
                cu->PopUpOpenEffect(body, 1.0f);
            else
                body->transform.localScale = {1, 1};
        }
    }
    // Keeps Update from bringing the spin buttons back while the reward is on show.
    rewarding_ = true;
    StartCoroutine(RewardRoutine());
}

// Takes 5.9 seconds in all: 3.5 for the pop-up, 0.4 for its closing and 2 more before the buttons
// are chosen again. The close button already works for those last 2 seconds.
Routine FortuneWheelManager::RewardRoutine() {
    co_await WaitForSeconds{3.5};
    if (winPopUp)
        if (GameObject* body = winPopUp->Child("Image"))
            if (auto* cu = vrb::Utils::CoroutineUtility::Find()) cu->ClosePopUpEffect(body, 0.3f);
    // Slightly longer than the 0.3 second closing effect, so the pop-up is not hidden while it is
    // still shrinking.
    co_await WaitForSeconds{0.4};
    if (winPopUp) winPopUp->SetActive(false);
    if (closeBtn) closeBtn->interactable = true;
    if (MainMenu* menu = Menu()) {
        menu->bReadyTospin = false;
        menu->ShowTime();
    }
    co_await WaitForSeconds{2};
    rewarding_ = false;
    CheckForFreeSpin();
}

void FortuneWheelManager::OnDisable() {
    // Leaving the screen mid-spin still pays the sector the spin had picked.
    if (_isStarted) {
        // Once the wheel has stopped, this branch is skipped, as the reward was handled at the
        // stop. Mid-spin, the flag is dropped so that Update cannot finish the same spin later.
        _isStarted = false;
        PayReward(finalSector);
    }
    rewarding_ = false;
}

void FortuneWheelManager::OnClickClose() {
    Click();
    if (Busy()) return;
    if (MainMenu* menu = Menu()) menu->HideSpinPanel();
}

void FortuneWheelManager::Inspect(nlohmann::json& out) const {
    out["_isStarted"] = _isStarted;
    out["rewarding"] = rewarding_;
    out["finalSector"] = finalSector;
    out["_startAngle"] = _startAngle;
    out["_finalAngle"] = _finalAngle;
    out["_currentLerpRotationTime"] = _currentLerpRotationTime;
    out["winAmount"] = winAmount;
    auto weights = nlohmann::json::array();
    for (auto& s : Sectors) weights.push_back(s.Probability);
    out["weights"] = weights;
}
