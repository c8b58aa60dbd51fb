/*
 * Opens and closes pop-ups by scaling a child body while the root object is switched on or off.
 * Open starts the growth and the touch delay; closing runs a coroutine that shrinks the body and
 * then deactivates the root, which is kept for another opening. The daily bonus buttons pass the
 * pop-up itself to a hook, so the amount and day must be stored before a claim.
 */
#include "PopUp.h"

#include <nlohmann/json.hpp>

#include "engine/Application.h"
#include "engine/Time.h"
#include "services/CoroutineUtility.h"
#include "services/SoundManager.h"
#include "ui/Ui.h"

void PopUp::Inspect(nlohmann::json& out) const {
    out["isStore"] = isStore;
    out["dailyLoginRewardAmount"] = dailyLoginRewardAmount;
    out["dailyBonusDayIndex"] = dailyBonusDayIndex;
}

GameObject* PopUp::Body() const { return gameObject->Child("Image"); }

void PopUp::StartEnableTouch() {
    Invoke("EnableTouch", 1.0, [this] { EnableTouch(); });
}

void PopUp::EnableTouch() {
    // This is the image on the root, not the "Image" child that is scaled.
    if (auto* img = gameObject->GetComponent<Image>()) img->raycastTarget = true;
}

void PopUp::ClosePopUp() {
    if (SoundManager::Instance) SoundManager::Instance->PlayClickSound();
    DisableObject();
}

// Closes without the click sound. An inactive pop-up is left alone.
void PopUp::DisableObject() {
    if (!gameObject->activeInHierarchy()) return;
    StartCoroutine(DecreseSizePopUp());
}

Routine PopUp::DecreseSizePopUp() {
    GameObject* body = Body();
    if (!body) {
        gameObject->SetActive(false);
        co_return;
    }
    const float start = body->transform.localScale.x;
    float elapsed = 0;
    while (elapsed < 0.25f) {
        // Linear from the current scale, so closing a half-opened body does not jump: from 0.9,
        // after 0.125 s, it is 0.45.
        const float v = start + (0 - start) * (elapsed / 0.25f);
        body->transform.localScale = {v, v};
        elapsed += Time::deltaTime;
        co_await NextFrame{};
    }
    // The loop ends before it writes the final value, so zero is set here.
    body->transform.localScale = {0, 0};
    gameObject->SetActive(false);
}

void PopUp::QuitGame() { Application::Quit(); }

void PopUp::Open(GameObject* popup, float maxScale) {
    if (!popup) return;
    popup->SetActive(true);
    popup->transform.localScale = {1, 1};
    auto* pop = popup->GetComponent<PopUp>();
    GameObject* body = pop ? pop->Body() : popup->Child("Image");
    if (body) {
        body->transform.localScale = {0.1f, 0.1f};
        // Without the coroutine helper the body takes its final size at once instead of staying at
        // 0.1.
        if (auto* cu = vrb::Utils::CoroutineUtility::Find())
            cu->PopUpOpenEffect(body, maxScale);
        else
            body->transform.localScale = {maxScale, maxScale};
    }
    if (pop) pop->StartEnableTouch();
}

void PopUp::SetDailyRewardAmount(int amount, int dayIndex) {
    dailyLoginRewardAmount = amount;
    dailyBonusDayIndex = dayIndex;
}
void PopUp::ClaimDailyBonus() {
    if (onClaimDailyBonus) onClaimDailyBonus(*this, false);
}
void PopUp::ClaimDailyBonusDouble() {
    if (onClaimDailyBonus) onClaimDailyBonus(*this, true);
}
