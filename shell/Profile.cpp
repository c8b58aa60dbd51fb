/*
 * Fills the profile panel from the game controller and carries a name change from the text field
 * to storage. Saving checks the name locally, then the waiting interval, and then asks the web
 * service; the reply decides whether the name is kept, kept for a later resend, or handed back for
 * editing. While the request runs, saving_ blocks further edits and saves. The reply may arrive
 * after the panel is gone, so keeping the name does not depend on the panel.
 */
#include "Profile.h"

#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>

#include "MainMenu.h"
#include "NameFilter.h"
#include "engine/Clock.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "player/GameController.h"
#include "player/PendingName.h"
#include "player/RemoteConfigData.h"
#include "player/Stats.h"
#include "player/UserData.h"
#include "services/SoundManager.h"

namespace {
// One day in seconds: 24 * 60 * 60.
constexpr double kDefaultInterval = 86400;

void Click() {
    if (SoundManager::Instance) SoundManager::Instance->PlayClickSound();
}

/// The first character of the name, a Latin small letter in capitals.
std::string AvatarLetter(const std::string& name) {
    if (name.empty()) return "";
    // Takes the whole first UTF-8 character, as cutting after one byte would split it. For "élan"
    // that is two bytes, which the capital step below leaves as they are.
    size_t n = 1;
    while (n < name.size() && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) ++n;
    std::string letter = name.substr(0, n);
    if (letter.size() == 1 && letter[0] >= 'a' && letter[0] <= 'z') letter[0] = static_cast<char>(letter[0] - 32);
    return letter;
}

/// The text of the reply's "response" as the player should read it.
std::string Reason(const WebReply& r) {
    // A lookup in JSON that is not an object yields end(), so it can come before the type test.
    // Without a text entry the raw response is used.
    if (const auto it = r.json.find("response"); r.json.is_object() && it != r.json.end() && it->is_string())
        return it->get<std::string>();
    return r.response;
}
}  // namespace

// ---- the interval ----------------------------------------------------------------------

double Profile::NameChangeInterval() {
    // NaN or positive infinity would make the comparison in CanChangeName fail forever, so such
    // values give the default. Zero or a negative value passes through and means no waiting.
    const double v = RemoteConfigData::secondsTonameChange;
    return std::isfinite(v) ? v : kDefaultInterval;
}

// Without a game controller the answer is no, since there is no stamp to consult.
bool Profile::CanChangeName() {
    GameController* gc = GameController::Instance;
    if (!gc) return false;
    const std::string stamp = gc->GetTimeOfNameChange();  // empty when absent or unreadable
    if (stamp.empty()) return true;
    const auto changed = DateTime::Parse(stamp);
    // Both sides as stamps read back, so whole seconds, as the stamp itself holds.
    const auto now = DateTime::Parse(DateTime::ToText(Clock::Now()));
    if (!changed || !now) return true;
    const double elapsed = std::chrono::duration<double>(*now - *changed).count();
    // A stamp in the future (the clock was set back) would otherwise lock the name for as long.
    if (elapsed < 0) return true;
    // The limit itself counts as passed: with an interval of 86400, a change is refused after
    // 86399 seconds and allowed after 86400.
    return elapsed >= NameChangeInterval();
}

// ---- lifecycle -------------------------------------------------------------------------

void Profile::Awake() {
    // A list that is already filled takes the place of the built-in words; it is not merged with
    // them.
    if (badWordsList.empty()) badWordsList = NameFilter::BuiltInWords();
    if (nameText) {
        nameText->interactable = false;
        textSub_ = nameText->onValueChanged.Subscribe([this](const std::string&) { onTextValueChanged(); });
    }
}

// Without a controller the player counts as signed in, the name is empty and the level shows as 1.
void Profile::Start() {
    GameController* gc = GameController::Instance;
    const bool guest = gc && gc->isGuest;
    if (loginObj) loginObj->SetActive(guest);
    if (logoutObj) logoutObj->SetActive(!guest);
    if (nameText) nameText->interactable = false;
    if (currentPlatFormInAvtar) currentPlatFormInAvtar->gameObject->SetActive(true);
    const std::string name = gc ? gc->PlayerName : "";
    if (iconText) iconText->text = AvatarLetter(name);
    if (currentLevelText) currentLevelText->text = "Level" + std::to_string(gc ? gc->GetCurrentXpLevel() : 1);
    // The platform picture comes from the main menu when there is one; otherwise the panel keeps
    // its own sprite.
    if (MainMenu* menu = MainMenu::Current()) androidPlatformSprite = menu->androidPlatformSprite;
    if (currentPlatFormInAvtar) currentPlatFormInAvtar->sprite = androidPlatformSprite;
    if (nameText) nameText->text = name;
    if (iconText) iconText->text = AvatarLetter(name);
    if (userId) userId->text = "User Id: " + (UserData::Instance ? UserData::Instance->user_Id : std::string());
    if (errorText) errorText->gameObject->SetActive(false);
}

void Profile::Update() {
    if (!edit) return;
    if (saving_) {
        edit->interactable = false;
        return;
    }
    // Without a stamp the button keeps the state it was made with (usable).
    GameController* gc = GameController::Instance;
    // Evaluated on each update, so the button becomes usable while the panel is open once the
    // interval runs out.
    if (gc && !gc->GetTimeOfNameChange().empty()) edit->interactable = CanChangeName();
}

// ---- editing and saving ----------------------------------------------------------------

void Profile::OnClickEdit() {
    if (!nameText || saving_) return;
    nameText->interactable = true;
    nameText->isFocused = true;
}

void Profile::onTextValueChanged() {
    // An error goes away as soon as the text changes, but the "Saving..." notice shares this label
    // and must stay until the reply.
    if (errorText && !saving_) errorText->gameObject->SetActive(false);
}

bool Profile::isValidName(const std::string& name) const { return NameFilter::Check(name, badWordsList).Accepted(); }

void Profile::ShowError(const std::string& message) {
    if (!errorText) return;
    errorText->text = message;
    errorText->gameObject->SetActive(true);
}

// The order of the tests matters: a bad name is reported before the waiting time, and an unchanged
// name closes the panel without either a request or a new stamp.
void Profile::OnClickSave() {
    GameController* gc = GameController::Instance;
    if (saving_ || !gc || !nameText) return;
    const NameFilter::Result check = NameFilter::Check(nameText->text, badWordsList);
    pname = check.name;
    if (check.verdict == NameFilter::Verdict::Empty) return;  // nothing typed: nothing to say
    if (!check.Accepted()) {
        ShowError(NameFilter::Message(check.verdict));
        return;
    }
    // pname is already trimmed, so "Ann " typed over "Ann" counts as unchanged.
    if (pname == gc->PlayerName) {  // unchanged: the next change stays available
        OnClickClose();
        return;
    }
    if (!CanChangeName()) {
        ShowError("The name can be changed once a day");
        return;
    }
    // With no service object to ask, the name is kept at once and marked as still to be sent.
    if (!UserData::Instance) {
        KeepName(pname, false);
        OnClickClose();
        return;
    }
    // The service is asked first: a name it refuses is kept nowhere.
    saving_ = true;
    if (save) save->interactable = false;
    nameText->interactable = false;
    ShowError("Saving...");
    // The callback uses this weak reference to learn whether the panel still exists, and its own
    // copy of the name because pname belongs to the panel.
    WeakObject self(gameObject);
    const std::string name = pname;
    UserData::Instance->UpdateUserName(name).Then([this, self, name](const UserReply& r) {
        // There are three outcomes: Success and Incomplete count as taken, Refused keeps nothing,
        // and any other status keeps the name as pending.
        const bool taken = r.status == ReplyStatus::Success || r.status == ReplyStatus::Incomplete;
        const bool refused = r.status == ReplyStatus::Refused;
        // Runs before the test of self because KeepName is static: closing the panel during the
        // request must not lose a name the service has taken.
        if (!refused) KeepName(name, taken);
        if (!refused && !taken) Log::Warning("The new name is kept and sent again at the next start");
        if (!self) return;  // the panel went meanwhile
        saving_ = false;
        if (save) save->interactable = true;
        // The panel stays open with the field usable again. No stamp was written, so a refusal
        // does not start the waiting interval.
        if (refused) {
            nameText->interactable = true;
            ShowError("The name was not accepted: " + Reason(r));
            return;
        }
        OnClickClose();
    });
}

void Profile::KeepName(const std::string& name, bool serviceHasIt) {
    GameController* gc = GameController::Instance;
    if (!gc) return;
    // The interval starts here, also for a name the service has not confirmed yet.
    gc->SetTimeOfNameChange();
    // SetPlayername receives no name, so the field is assigned first; the menu's icon is reloaded
    // last, after the new name is in place.
    gc->PlayerName = name;
    gc->SetPlayername();
    // A confirmed name clears the pending one, so that an older unsent name is not sent later over
    // it.
    if (serviceHasIt)
        PendingName::Clear();
    else
        PendingName::Keep(name);
    if (MainMenu* menu = MainMenu::Current()) menu->LoadIcon();
}

// ---- buttons ---------------------------------------------------------------------------

void Profile::OnClickClose() {
    // The panel is removed in either case, and unsaved text goes with it. With an empty player
    // name there is no click sound and the first-time flag stays as it was.
    GameController* gc = GameController::Instance;
    if (gc && !gc->PlayerName.empty()) {
        gc->isFirstTimeToChangeName = false;
        Click();
    }
    GameObject::Destroy(gameObject);
}

void Profile::OnClickCancel() { OnClickClose(); }

void Profile::OnClickPrivacyPolicy() {
    Click();
    if (GameController::Instance) GameController::Instance->ShowPrivacyPolicy();
}

void Profile::OnClickTermsCondition() {
    Click();
    if (GameController::Instance) GameController::Instance->ShowTermsAndCondition();
}

void Profile::OnClickLogin() {
    Click();
    Engine::LoadScene("Splash");
}

void Profile::OnClickLogout() {
    if (GameController::Instance) GameController::Instance->SignOut();
}

// The main menu opens the statistics when it is present; the panel's own template serves only
// where there is no menu, placed under the same parent.
void Profile::OnClickStats() {
    Click();
    if (MainMenu* menu = MainMenu::Current()) {
        menu->OnClickStats();
        return;
    }
    Stats::Show(statsTemplate, gameObject->parent(), 0.9f);
}

void Profile::Inspect(nlohmann::json& out) const {
    out["pname"] = pname;
    out["saving"] = saving_;
    out["name"] = nameText ? nameText->text : "";
    out["editable"] = nameText && nameText->interactable;
    out["editUsable"] = edit && edit->interactable;
    // The label keeps its old text when hidden, so the text is reported only while it is showing.
    out["error"] = errorText && errorText->gameObject->activeSelf() ? errorText->text : "";
    out["badWords"] = badWordsList.size();
}
