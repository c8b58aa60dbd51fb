/*
 * Runs a side panel of switches and shortcuts: it slides in, starts to catch touches after a
 * delay, slides out and then deactivates its own object. A switch handler plays the click, changes
 * the value held by the SoundManager or GameController, and redraws the switch from the value read
 * back, so the image follows the owner's state and not the tap. Turning the win pop-up or the mini
 * game off goes through a question first, whose Yes handler makes the change. Opening and closing
 * share slide_, so that a new slide can stop the one before it.
 */
#include "Settings.h"

#include <nlohmann/json.hpp>

#include "PopUp.h"
#include "engine/Application.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Prefs.h"
#include "engine/Time.h"
#include "game/GamePlay.h"
#include "player/Addresses.h"
#include "player/GameController.h"
#include "player/Stats.h"
#include "services/SoundManager.h"

namespace {
void Click() {
    if (SoundManager::Instance) SoundManager::Instance->PlayClickSound();
}
void Hide(GameObject* popup) {
    if (popup) popup->SetActive(false);
}
Image* Background(GameObject* panel) { return panel ? panel->GetComponent<Image>() : nullptr; }
}  // namespace

// ---- lifecycle -------------------------------------------------------------------------

void Settings::Start() {
    // Drawn once: afterwards each switch is redrawn by its own handler, the only way it changes.
    DrawSound();
    DrawMusic();
    DrawVibration();
    DrawAmbient();
    DrawWinPop();
    DrawAccountButtons();
    // In a tournament the mini-game switch keeps the image it came with, since it is not drawn
    // here.
    if (!InTournament()) DrawMiniGame();
}

bool Settings::InTournament() const {
    return GameController::Instance && GameController::Instance->isTournamentRunning;
}

void Settings::OpenSettingPanel() {
    if (!sidePopUp) return;
    if (auto* anim = sidePopUp->GetComponent<Animator>()) anim->SetTrigger("enter");
    // Slide starts from wherever the panel is, so it is put at the hidden place first; reopening
    // halfway through a close then slides the full way again.
    sidePopUp->transform.localPosition = hiddenPosition;
    // Two slides running at once would both write localPosition in each frame. slide_ is not
    // cleared when a slide ends, so this may also name one that has finished.
    if (slide_) StopCoroutine(slide_);
    slide_ = StartCoroutine(Slide(shownPosition, 0.3f));
}

void Settings::StartEnableTouch() {
    // The name is the key by which CloseSettings cancels this call, so the two strings must stay
    // the same.
    Invoke("EnableTouch", 2.0, [this] { EnableTouch(); });
}

void Settings::EnableTouch() {
    if (auto* bg = Background(gameObject)) bg->raycastTarget = true;
}

void Settings::CloseSettings() {
    Hide(showWinOnAutoPop);
    Click();
    // Without this, a close within the 2.0 delay would be followed by EnableTouch switching
    // raycastTarget back on.
    CancelInvoke("EnableTouch");
    if (auto* bg = Background(gameObject)) bg->raycastTarget = false;
    if (sidePopUp) {
        if (auto* anim = sidePopUp->GetComponent<Animator>()) anim->SetTrigger("exit");
        if (slide_) StopCoroutine(slide_);
        slide_ = StartCoroutine(Slide(hiddenPosition, 0.3f));
    }
    // The delay outlasts the 0.3 slide, so the panel is not switched off while it is still moving.
    Invoke("DisableObject", 0.7, [this] { DisableObject(); });
}

void Settings::DisableObject() { gameObject->SetActive(false); }

// Moves sidePopUp in a straight line, one step a frame. Going from x = -600 to 0 in 0.3 s, the
// frame at elapsed = 0.1 has t = 1/3 and draws x = -400. Both callers check sidePopUp first, as it
// is used here without a test. With seconds at 0 the loop is skipped, so there is no division by
// zero and the panel jumps to its target.
Routine Settings::Slide(Vec2 to, float seconds) {
    GameObject* panel = sidePopUp;
    const Vec2 from = panel->transform.localPosition;
    float elapsed = 0;
    while (elapsed < seconds) {
        const float t = elapsed / seconds;
        panel->transform.localPosition = {from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t};
        co_await NextFrame{};
        elapsed += Time::deltaTime;
    }
    // The loop ends once elapsed reaches seconds, so the last position it drew has t below 1; this
    // lands the panel exactly on the target.
    panel->transform.localPosition = to;
}

// ---- drawing ---------------------------------------------------------------------------

void Settings::DrawSwitch(GameObject* sw, bool on) {
    if (!sw) return;
    GameObject* state = sw->Child("State");
    // A switch without a "State" child or without an Image on it is left alone.
    if (auto* img = state ? state->GetComponent<Image>() : nullptr) img->sprite = soundSprite[on ? 1 : 0];
}

// With no SoundManager the switch is drawn as off; the other Draw methods treat a missing owner
// the same way.
void Settings::DrawSound() { DrawSwitch(soundObj, SoundManager::Instance && SoundManager::Instance->soundOn); }
void Settings::DrawMusic() { DrawSwitch(musicObj, SoundManager::Instance && SoundManager::Instance->musicOn); }
void Settings::DrawVibration() {
    const bool on = SoundManager::Instance && SoundManager::Instance->vibrationOn;
    Log::Info(on ? "Vibraiton On" : "Vibraiton Off");
    DrawSwitch(vibrationObj, on);
}
void Settings::DrawAmbient() {
    // The ambient setting is a number, not a flag: 0 is off and anything else is drawn as on.
    DrawSwitch(ambientObj, SoundManager::Instance && SoundManager::Instance->GetAmbient() != 0);
}
void Settings::DrawWinPop() {
    DrawSwitch(winPopObject, GameController::Instance && GameController::Instance->GetIsShowingWinPopuOnAuto());
}
void Settings::DrawMiniGame() {
    DrawSwitch(miniGameObj, GameController::Instance && GameController::Instance->CanMiniGamePlay());
}
void Settings::DrawAccountButtons() {
    // Exactly one of the two buttons is active. Without a GameController guest is false, which
    // shows the logout button.
    const bool guest = GameController::Instance && GameController::Instance->isGuest;
    if (loginObj) loginObj->SetActive(guest);
    if (logoutObj) logoutObj->SetActive(!guest);
}

// ---- switches --------------------------------------------------------------------------

void Settings::ToggleSound() {
    Click();
    if (auto* sm = SoundManager::Instance) {
        // The same name reads without an argument and sets with one, so this stores the opposite
        // of the current value.
        sm->IsSoundOn(!sm->IsSoundOn());
        PlayerPrefs::Save();  // a choice the player made is kept even if the game ends next
    }
    DrawSound();
}

void Settings::ToggleMusic() {
    Click();
    if (auto* sm = SoundManager::Instance) {
        sm->IsMusicOn(!sm->IsMusicOn());
        PlayerPrefs::Save();
    }
    DrawMusic();
}

void Settings::ToggleVibraion() {
    Click();
    if (auto* sm = SoundManager::Instance) {
        sm->IsVibrationOn(!sm->IsVibrationOn());
        PlayerPrefs::Save();
    }
    DrawVibration();
}

void Settings::ToggleAmbient() {
    Click();
    auto* sm = SoundManager::Instance;
    if (!sm) return;
    // Any value other than 0 goes to 0, and 0 goes to 1.
    sm->SetAmbientOnOff(sm->GetAmbient() == 0 ? 1 : 0);
    DrawAmbient();
    // Setting music to its own value restarts it with the newly chosen track (when it is on).
    sm->IsMusicOn(sm->IsMusicOn());
}

// Switching on takes effect at once, while switching off only opens the question and leaves the
// value and the image as they are until Yes is pressed.
void Settings::ToggleWinPopOnAuto() {
    Click();
    GameController* gc = GameController::Instance;
    if (!gc) return;
    if (gc->GetIsShowingWinPopuOnAuto()) {
        OpenQuestion(showWinOnAutoPop);
        return;
    }
    gc->SetShowingWinPopupOnAuto();
    DrawWinPop();
}

void Settings::OnClickYesToDisableWinPop() {
    Click();
    Hide(showWinOnAutoPop);
    // The setter takes no value and is used both to switch on and to switch off, so it is called
    // only while the setting is still on; a second Yes would otherwise turn it back on.
    if (GameController* gc = GameController::Instance; gc && gc->GetIsShowingWinPopuOnAuto())
        gc->SetShowingWinPopupOnAuto();
    DrawWinPop();
}

void Settings::OnClickNoToDisableWinPop() {
    Click();
    Hide(showWinOnAutoPop);
}

// Three cases: when the mini game is on, the disable question opens; when it is off and the win
// pop-up is on, it is switched on at once; when both are off, the enable question opens, because
// Yes there changes both settings.
void Settings::ToggleMiniGame() {
    Click();
    GameController* gc = GameController::Instance;
    if (!gc) return;
    if (gc->CanMiniGamePlay()) {
        OpenQuestion(disableMiniGame);
    } else if (gc->GetIsShowingWinPopuOnAuto()) {
        gc->SetMiniGame();
        DrawMiniGame();
    } else {
        OpenQuestion(enableMiniGame);
    }
    RefreshPaytable();
}

void Settings::OnClickEnableMiniGameYes() {
    Click();
    Hide(enableMiniGame);
    // The bonus games come only together with the win pop-up during auto play; the question
    // is asked while both are off, so both end up on.
    if (GameController* gc = GameController::Instance) {
        // Both setters flip, so each is called only while its value is off. If the win pop-up had
        // come on in the meantime, an unchecked call would switch it off.
        if (!gc->CanMiniGamePlay()) gc->SetMiniGame();
        if (!gc->GetIsShowingWinPopuOnAuto()) gc->SetShowingWinPopupOnAuto();
    }
    DrawMiniGame();
    DrawWinPop();
}

void Settings::OnClickEnableMiniGameCancel() {
    Click();
    Hide(enableMiniGame);
}

void Settings::OnClikDisableMiniGamePopYes() {
    Click();
    Hide(disableMiniGame);
    if (GameController* gc = GameController::Instance; gc && gc->CanMiniGamePlay()) gc->SetMiniGame();
    DrawMiniGame();
}

void Settings::OnClickDisableMiniGameCancel() {
    Click();
    Hide(disableMiniGame);
}

void Settings::OpenQuestion(GameObject* popup) {
    if (!popup) return;
    // Raised above its siblings before it opens, so that the panel does not cover it.
    popup->SetAsLastSibling();
    PopUp::Open(popup, 1.0f);
}

void Settings::RefreshPaytable() {
    if (InTournament()) return;
    // The call is static and needs no game screen; without one the selection counts as 0 cells.
    GamePlay::checkPayoutOnCellClicked(gamePlay ? gamePlay->userCellSelectionCount : 0);
}

// ---- shortcuts and links ---------------------------------------------------------------

void Settings::OnClickStats() {
    Click();
    Stats::Show(statsPop, gameObject, 0.9f);
}

void Settings::History() {
    Click();
    // The tournament screen is a game screen of its own: without a hook of its own its own
    // history (and tutorial) below are the tournament game's.
    if (InTournament() && tournamentHistory) {
        tournamentHistory();
        return;
    }
    if (!gamePlay) return;
    gamePlay->ShowHistoryPanel();
    // The history opens over this panel.
    if (gamePlay->historyPanel) gamePlay->historyPanel->SetAsLastSibling();
}

void Settings::OnClickHelp() {
    Click();
    // The hook counts only during a tournament. In a tournament without a hook, gamePlay shows its
    // own tutorial.
    if (InTournament() && tournamentHelp) {
        tournamentHelp();
        return;
    }
    if (gamePlay) gamePlay->ShowSpeedandAutoTutorial();
}

// CloseSettings plays the click, so none is played here.
void Settings::Menu() { CloseSettings(); }

void Settings::Home() {
    Click();
    Engine::LoadScene("MainMenu");
}

void Settings::ContactUs() {
    Click();
    EmailUs();
}

void Settings::RateUs() {
    Click();
    Application::OpenURL(Addresses::StorePage());
}

void Settings::MoreApps() {
    Click();
    Application::OpenURL(Addresses::MoreGamesPage());
}

void Settings::Share() { Click(); }

void Settings::OnClickLogin() {
    Click();
    Engine::LoadScene("Splash");
}

void Settings::OnClickLogout() {
    if (GameController::Instance) GameController::Instance->SignOut();
}

// ---- feedback mail ---------------------------------------------------------------------

std::string Settings::MyEscapeURL(const std::string& url) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // The bytes must be unsigned: a UTF-8 byte such as 0xC3 would be negative as a signed char,
    // and c >> 4 would index before the start of hex.
    for (unsigned char c : url) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_' || c == '.' || c == '*';
        if (plain) {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += "%20";  // the form style's "+", which mail programs would show as a plus
        } else {
            // One byte becomes three characters, high half first: '/' is 0x2F and gives "%2F", a
            // line break is 0x0A and gives "%0A".
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

// Only the subject and body are escaped, so address must already be fit for a link. Escaping the
// body as a whole also covers the model and os: a bare '&' in a model name would end the body and
// begin a new field.
std::string Settings::FeedbackMailLink(const std::string& address, const std::string& model, const std::string& os) {
    const std::string subject = MyEscapeURL("FEEDBACK/SUGGESTION");
    const std::string body =
        "Please Enter your message here\n\n\n\n________\n\nPlease Do Not Modify This\n\nModel: " + model +
        "\n\nOS: " + os + "\n\n________";
    return "mailto:" + address + "?subject=" + subject + "&body=" + MyEscapeURL(body);
}

void Settings::EmailUs() {
    Application::OpenURL(
        FeedbackMailLink(Addresses::SupportMail(), Application::DeviceModel(), Application::OperatingSystem()));
}

// Reads the images and not the owners' values, so it reports what the player sees. A switch that
// is missing, or has no "State" image, is reported as off.
void Settings::Inspect(nlohmann::json& out) const {
    auto state = [this](GameObject* sw) {
        GameObject* s = sw ? sw->Child("State") : nullptr;
        auto* img = s ? s->GetComponent<Image>() : nullptr;
        return img && img->sprite == soundSprite[1];
    };
    out["sound"] = state(soundObj);
    out["music"] = state(musicObj);
    out["vibration"] = state(vibrationObj);
    out["ambient"] = state(ambientObj);
    out["winPopOnAuto"] = state(winPopObject);
    out["miniGame"] = state(miniGameObj);
    auto* bg = Background(gameObject);
    out["catchesTouches"] = bg && bg->raycastTarget;
}
