/*
 * Holds one waiting name in two preferences, the text and the user id it belongs to; Get and Clear
 * compare that id with the current one before they act. Keep overwrites whatever was waiting,
 * whoever it belonged to.
 */
#include "PendingName.h"

#include "GameController.h"
#include "engine/Log.h"
#include "engine/Prefs.h"
#include "hosted/Backend.h"

namespace PendingName {

namespace {
// Whose name it is: another player signing in on this device must not take it.
constexpr const char* kOwner = "PendingPlayerNameOf";
}

void Keep(const std::string& name) {
    PlayerPrefs::SetString(KEY, name);
    PlayerPrefs::SetString(kOwner, Backend::Auth().CurrentUserId());
    PlayerPrefs::Save();
}

void Clear() {
    if (!PlayerPrefs::HasKey(KEY) || PlayerPrefs::GetString(kOwner, "") != Backend::Auth().CurrentUserId()) return;
    PlayerPrefs::DeleteKey(KEY);
    PlayerPrefs::DeleteKey(kOwner);
    PlayerPrefs::Save();
}

std::string Get() {
    if (PlayerPrefs::GetString(kOwner, "") != Backend::Auth().CurrentUserId()) return "";
    return PlayerPrefs::GetString(KEY, "");
}

void ApplyBeforeRegistration() {
    const std::string name = Get();
    GameController* gc = GameController::Instance;
    if (name.empty() || !gc) return;
    Log::Info("Sending the name changed while the service was not reachable");
    // An equal name needs no second write. Either way the waiting entry stays in the preferences
    // until Clear removes it or Keep replaces it.
    if (gc->PlayerName != name) {
        gc->PlayerName = name;
        gc->SetPlayername();
    }
}

}  // namespace PendingName
