/*
 * Holds one player's achievement statuses in a single Shared object that outlives the scene
 * controllers, and moves them from reached to claimed. Load binds that object to the signed-in
 * player, shows what the local mirror offers, then asks the cloud; OnCloudRead merges the reply
 * and applies the reaches that had to wait. Reach records a new achievement, saves it and queues
 * its index, and Update starts the coroutine that empties the queue on a screen able to show it. A
 * claim saves the new status before it pays. UseCurrentPlayer has to run before the statuses are
 * read for a decision, because it discards those of a previous player.
 */
#include "AchievementController.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <nlohmann/json.hpp>

#include "hosted/Backend.h"
#include "engine/Log.h"
#include "engine/Numbers.h"
#include "engine/Prefs.h"
#include "player/GameController.h"
#include "services/SoundManager.h"
#include "shell/MainMenu.h"
#include "shell/PopUp.h"
#include "ui/Ui.h"

AchievementController* AchievementController::Instance = nullptr;

namespace {

constexpr int kCount = AchievementController::kCount;
constexpr int kFirstBallMatch = 0;  // index of exactly 4 hits; 10 hits is index 6
// The three bases split the indices into 0-6, 7-9 and 10-14. Stored texts are purely positional,
// so moving a base or reordering the titles would give players' saved statuses to other
// achievements.
constexpr int kFirstDoubleNothing = 7;
constexpr int kFirstGamesPlayed = 10;
constexpr std::array<int, 3> kDoubleNothingWins{1, 10, 100};
// Must stay ascending: IndexForGamesPlayed scans from the back and takes the first threshold that
// is met. Entry k belongs to index 10 + k.
constexpr std::array<int, 5> kGamesPlayed{10, 100, 1000, 10000, 100000};
// The local mirror of the statuses and the player they belong to.
constexpr const char* kLocalKey = "AchievementsStatus";
// Saved beside the mirror so that one player's statuses are not adopted by the next player on the
// same device.
constexpr const char* kLocalOwnerKey = "AchievementsPlayer";

/// Titles for items the scene did not list (a shorter list never makes a row read past its end).
const std::array<const char*, kCount> kDefaultTitles{"Match 4 Balls",
                                                     "Match 5 Balls",
                                                     "Match 6 Balls",
                                                     "Match 7 Balls",
                                                     "Match 8 Balls",
                                                     "Match 9 Balls",
                                                     "Match 10 Balls",
                                                     "Win Double Or Nothing",
                                                     "Win Double Or Nothing 10 Times",
                                                     "Win Double Or Nothing 100 Times",
                                                     "Play 10 Games",
                                                     "Play 100 Games",
                                                     "Play 1,000 Games",
                                                     "Play 10,000 Games",
                                                     "Play 100,000 Games"};

/// The player's statuses for the whole run, shared by the controllers of all scenes.
struct Shared {
    // Tells "not bound to anyone yet" apart from an empty owner, which is a valid binding for a
    // signed-out player.
    bool ownerSet = false;
    std::string owner;  // the player id ("" while nobody is signed in)
    // Kept as an address to compare, not to use: another database object or preference file means
    // the statuses must be loaded afresh.
    const void* database = nullptr;
    std::string prefsFile;
    // False until the local mirror, a signed-out start or a cloud reply has supplied the statuses;
    // the zeros below mean nothing before that.
    bool known = false;
    // Holds kCount entries at all times, since ParseStatuses and the merge both produce that
    // length; the code indexes it without further checks.
    std::vector<int> statuses = std::vector<int>(kCount, 0);
    std::vector<int> waiting;  // reached while the statuses were unknown
    std::deque<int> popups;    // reached, pop-up not shown yet
};
// Resetting assigns a new value to this same object, so references taken from S() earlier stay
// valid across a reset.
Shared& S() {
    static Shared s;
    return s;
}

// Callers check for an empty owner first, as the path would otherwise lack its player part. Owner
// "abc" gives "users/abc/Achievements".
std::string CloudPath(const std::string& owner) { return "users/" + owner + "/" + AchievementController::kCloudKey; }

void Publish() {
    if (auto* c = AchievementController::Instance) {
        c->achievementsStatusList = S().statuses;
        c->CheckForIndication();
    }
}

/// Keeps the statuses locally and in the player's cloud record (not awaited).
void Save() {
    // The owner is written together with the text, so the mirror and its player stay paired.
    // Publishing comes last and refreshes the controller's copy and badge.
    Shared& s = S();
    const std::string text = AchievementController::StatusText(s.statuses);
    PlayerPrefs::SetString(kLocalKey, text);
    PlayerPrefs::SetString(kLocalOwnerKey, s.owner);
    PlayerPrefs::Save();
    if (!s.owner.empty()) Backend::Database().SetValue(CloudPath(s.owner), text);
    Publish();
}

/// The step from not reached to reached, with its pop-up queued; false for any other status.
bool ReachKnown(int index) {
    // The caller guarantees a valid index and known statuses, and must save afterwards, because
    // this changes memory only. A status of 2 is refused too, so a claimed reward cannot fall back
    // to claimable.
    Shared& s = S();
    if (s.statuses[index] != 0) return false;
    s.statuses[index] = 1;
    s.popups.push_back(index);
    return true;
}

/// Reaches that the game's counters show but the statuses lack (a write that never arrived):
/// the double-or-nothing ones come only at an exact count, so they would never come again.
bool ReconcileCounters() {
    // Uses "at least" where IndexForDoubleNothingWins uses "exactly": 12 wins reach both index 7
    // and index 8 if they are still at 0. Needs known statuses, otherwise achievements already
    // claimed in the cloud would look new.
    auto* gc = GameController::Instance;
    if (!gc) return false;
    bool changed = false;
    const int wins = gc->GetDoubleNothingWnCount();
    for (size_t k = 0; k < kDoubleNothingWins.size(); ++k)
        if (wins >= kDoubleNothingWins[k]) changed |= ReachKnown(kFirstDoubleNothing + static_cast<int>(k));
    return changed;
}

// Indices that the loaded statuses already show as reached are dropped by ReachKnown without a
// second pop-up.
void ApplyWaiting() {
    Shared& s = S();
    std::vector<int> waiting;
    waiting.swap(s.waiting);
    for (int index : waiting) ReachKnown(index);
}

/// Makes the shared statuses those of the signed-in player on this store.
void UseCurrentPlayer() {
    // Cheap when nothing changed, so it can run before every reach. Any difference in player,
    // database or preference file drops the old statuses together with their waiting reaches and
    // pop-ups.
    Shared& s = S();
    const std::string id = Backend::Auth().CurrentUserId();
    const void* db = &Backend::Database();
    const std::string prefsFile = PlayerPrefs::FilePath().string();
    if (s.ownerSet && s.owner == id && s.database == db && s.prefsFile == prefsFile) return;
    // Comes before the assignments below, because the reset replaces the whole object, owner
    // included.
    AchievementController::ResetForNewPlayer();
    s.ownerSet = true;
    s.owner = id;
    s.database = db;
    s.prefsFile = prefsFile;
    // A signed-in player whose mirror is absent or belongs to someone else stays unknown until the
    // cloud answers.
    if (PlayerPrefs::HasKey(kLocalKey) && PlayerPrefs::GetString(kLocalOwnerKey, "") == id) {
        s.statuses = AchievementController::ParseStatuses(PlayerPrefs::GetString(kLocalKey, ""));
        s.known = true;
    } else if (id.empty()) {
        s.known = true;  // nobody signed in: the statuses live on this device only
    }
}

void OnCloudRead(const std::string& owner, const DbRead& r) {
    Shared& s = S();
    // The reply can arrive after a sign-out or a change of player; merging it then would mix two
    // players' achievements.
    if (!s.ownerSet || s.owner != owner) return;  // another player by now
    // A failed read leaves everything as it was: a local mirror stays in use, and waiting reaches
    // keep waiting for a later Load.
    if (!r.ok) {
        Log::Error("Achievements could not be read: " + r.error);
        return;
    }
    std::vector<int> cloud(kCount, 0);
    // Stays true when the record is missing, null or not a text, so such a record is written anew.
    bool rewrite = true;
    if (r.value && r.value->is_string()) {
        const std::string text = r.value->get<std::string>();
        cloud = AchievementController::ParseStatuses(text);
        rewrite = AchievementController::StatusText(cloud) != text;  // short or unreadable: repaired
    } else if (r.value && !r.value->is_null()) {
        Log::Warning("Stored achievements are not a text; they are written again");
    }
    // Merges position by position with the higher value: cloud 0,1,2 and local 1,0,2 give 1,1,2.
    // Unknown local statuses are left out.
    std::vector<int> merged = cloud;
    if (s.known)
        for (int i = 0; i < kCount; ++i) merged[i] = std::max(merged[i], s.statuses[i]);
    // The local side held something higher, so the cloud copy is behind and needs the merged text.
    rewrite |= merged != cloud;
    // Remembered before the flag is set: the first successful load must save even if the cloud
    // needs no change, so that the local mirror is created for this player.
    const bool wasKnown = s.known;
    s.statuses = merged;
    s.known = true;
    // Has to follow the assignment of the merged statuses, which would otherwise overwrite the
    // newly reached ones while their pop-ups stayed queued.
    ApplyWaiting();
    const bool reconciled = ReconcileCounters();
    // The last comparison catches waiting reaches that ApplyWaiting turned into new statuses.
    if (rewrite || reconciled || !wasKnown || s.statuses != merged) {
        Save();
    } else {
        Publish();
    }
}

// Accepts a text on the named object itself or on one of its children, as with a button and its
// label. A missing object or label is skipped, so a prefab may omit parts.
void SetLabel(GameObject* o, const char* path, const std::string& text) {
    if (!o) return;
    GameObject* c = o->Find(path);
    if (!c) return;
    if (auto* t = c->GetComponent<Text>())
        t->text = text;
    else if (auto* t2 = c->GetComponentInChildren<Text>(true))
        t2->text = text;
}

void Click() {
    if (SoundManager::Instance) SoundManager::Instance->PlayClickSound();
}

}  // namespace

// ---- rules ---------------------------------------------------------------------------------

int AchievementController::IndexForDoubleNothingWins(int count) {
    // Matches the exact count so that the result marks the moment of the step: 10 wins give 8,
    // while 11 give -1.
    for (size_t k = 0; k < kDoubleNothingWins.size(); ++k)
        if (count == kDoubleNothingWins[k]) return kFirstDoubleNothing + static_cast<int>(k);
    return -1;
}

int AchievementController::IndexForGamesPlayed(int games) {
    // Goes from the largest threshold down, so the highest band wins: 250 games fail 1000 and
    // above, meet 100 at k = 1 and give 11.
    for (int k = static_cast<int>(kGamesPlayed.size()) - 1; k >= 0; --k)
        if (games >= kGamesPlayed[k]) return kFirstGamesPlayed + k;
    return -1;
}

std::vector<int> AchievementController::ParseStatuses(const std::string& text) {
    // The result has kCount entries whatever the input: "1,x,2" becomes 1,0,2 followed by twelve
    // zeros, and pieces past the fifteenth are ignored.
    std::vector<int> out(kCount, 0);
    size_t start = 0;
    // The start may equal the text's length after a trailing comma; substr allows that position
    // and yields an empty piece.
    for (int i = 0; i < kCount && start <= text.size(); ++i) {
        const size_t comma = text.find(',', start);
        const std::string piece = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (auto v = Numbers::ParseInt(piece); v && *v >= 0 && *v <= 2) out[i] = static_cast<int>(*v);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

// Writes no spaces or trailing comma, so {1,0,2} gives "1,0,2". OnCloudRead relies on this fixed
// form when it compares a stored text with its parsed and rewritten version.
std::string AchievementController::StatusText(const std::vector<int>& statuses) {
    std::string text;
    for (size_t i = 0; i < statuses.size(); ++i) {
        if (i) text += ',';
        text += std::to_string(statuses[i]);
    }
    return text;
}

bool AchievementController::StatusesKnown() { return S().known; }
std::vector<int> AchievementController::Statuses() { return S().statuses; }

void AchievementController::ResetForNewPlayer() {
    // Also clears the binding, so the next UseCurrentPlayer call loads again even for the same
    // player.
    S() = Shared{};
    if (Instance) Instance->achievementsStatusList = S().statuses;
}

std::string AchievementController::ProgressText(int index) {
    auto* gc = GameController::Instance;
    // Caps the count at its goal, so 14 wins against a goal of 10 read "10 / 10".
    auto ratio = [](int have, int need) {
        return GameController::FormatN0(std::min(have, need)) + " / " + GameController::FormatN0(need);
    };
    if (index >= kFirstDoubleNothing && index < kFirstGamesPlayed)
        return ratio(gc ? gc->GetDoubleNothingWnCount() : 0, kDoubleNothingWins[index - kFirstDoubleNothing]);
    if (index >= kFirstGamesPlayed && index < kCount)
        return ratio(gc ? gc->GetTotalGamesPlayed() : 0, kGamesPlayed[index - kFirstGamesPlayed]);
    if (index >= kFirstBallMatch && index < kFirstDoubleNothing)
        return S().known && S().statuses[index] != 0 ? "Reached" : "Not yet";
    return "";
}

// False does not mean that nothing happened: the reach may be waiting for the statuses, or be
// saved with its pop-up queued for another screen.
bool AchievementController::Reach(int index) {
    if (index < 0 || index >= kCount) return false;
    UseCurrentPlayer();
    Shared& s = S();
    // Deciding now could announce an achievement the player already has. The index is kept once,
    // however often it is reported, until OnCloudRead applies it.
    if (!s.known) {
        if (std::find(s.waiting.begin(), s.waiting.end(), index) == s.waiting.end()) s.waiting.push_back(index);
        return false;
    }
    if (!ReachKnown(index)) return false;
    Save();
    return Instance && Instance->CanShow();
}

// ---- the component ---------------------------------------------------------------------------

void AchievementController::Awake() {
    // A controller already marked as destroyed gives way to the new scene's one. OnDestroy
    // compares before clearing, so the old one cannot erase its successor.
    if (!Instance || Instance->gameObject->IsDestroyed()) Instance = this;
    // A shorter list from the scene is padded, so every index has a title and a reward.
    for (int i = static_cast<int>(items.size()); i < kCount; ++i) items.push_back({i, kDefaultTitles[i], 0, 0});
    // Titles and rewards are looked up by position, so the position overrides whatever index the
    // scene stored.
    for (int i = 0; i < kCount; ++i) items[i].index = i;
    if (indicator) indicator->SetActive(false);
}

void AchievementController::Start() { Load(); }

void AchievementController::OnDestroy() {
    if (Instance == this) Instance = nullptr;
}

void AchievementController::Load() {
    UseCurrentPlayer();
    Shared& s = S();
    // While the statuses are unknown this is left to OnCloudRead, which does it after merging.
    if (s.known && ReconcileCounters()) Save();
    achievementsStatusList = s.statuses;
    CheckForIndication();
    if (s.owner.empty()) return;
    const std::string owner = s.owner;
    // Captures the owner by value and not the controller, which may be gone when the reply comes;
    // the result reaches whichever controller is current through Publish.
    Backend::Database().Read(CloudPath(owner), [owner](DbRead r) { OnCloudRead(owner, r); });
}

bool AchievementController::CanShow() const {
    return canvas && achievementPopup && gameObject && gameObject->activeInHierarchy() && !gameObject->IsDestroyed();
}

void AchievementController::Update() {
    // The flag keeps a second coroutine from taking entries from the same queue, so pop-ups appear
    // one after another.
    if (!showing_ && S().known && !S().popups.empty() && CanShow()) StartCoroutine(ShowPopups());
}

Routine AchievementController::ShowPopups() {
    showing_ = true;
    // Each pop-up takes four seconds (1 + 2 + 1). Achievements reached meanwhile join the shared
    // queue and are shown by the same loop.
    while (!S().popups.empty()) {
        const int index = S().popups.front();
        S().popups.pop_front();
        GameObject* p = GameObject::Instantiate(achievementPopup, canvas);
        if (!p) continue;
        // The pop-up can be destroyed during the waits, so it is looked up again after them
        // instead of using the raw pointer.
        WeakObject popup(p);
        SetLabel(p, "Image/Title", items[index].name);
        auto* anim = p->GetComponent<Animator>();
        if (anim) anim->SetTrigger("In");
        co_await WaitForSeconds{1};
        if (SoundManager::Instance) SoundManager::Instance->PlayAchievememtPopupSound();
        co_await WaitForSeconds{2};
        if (GameObject* o = popup.get())
            if (auto* a = o->GetComponent<Animator>()) a->SetTrigger("Out");
        co_await WaitForSeconds{1};
        if (GameObject* o = popup.get()) GameObject::Destroy(o);
    }
    showing_ = false;
}

bool AchievementController::CheckForAchievementsToBallMatches(int ballmatchesCount) {
    // The upper bound matters as much as the lower: 11 hits would map to index 7, a
    // double-or-nothing achievement.
    if (ballmatchesCount < 4 || ballmatchesCount > 10) return false;
    return ShowAchievementPopup(kFirstBallMatch + ballmatchesCount - 4);
}

bool AchievementController::CheckForAchievemntsToNumberOfGamesPlayed(int gamesplayedcount) {
    // The same index comes back for the whole band, for example 10 for 10 to 99 games; ReachKnown
    // lets only the first one through.
    const int index = IndexForGamesPlayed(gamesplayedcount);
    return index >= 0 && ShowAchievementPopup(index);
}

bool AchievementController::ShowAchievementPopup(int index) { return Reach(index); }

void AchievementController::CheckForIndication() {
    if (!indicator) return;
    const Shared& s = S();
    indicator->SetActive(s.known && std::find(s.statuses.begin(), s.statuses.end(), 1) != s.statuses.end());
}

// ---- the list panel --------------------------------------------------------------------------

void AchievementController::OnClickAchivementBtn() {
    Click();
    if (!achievementPanel) return;
    PopUp::Open(achievementPanel, 1.0f);
    FillPanel();
}

void AchievementController::FillPanel() {
    if (!achievementbase || !achievementElement) return;
    for (auto& row : achievementbase->children()) GameObject::Destroy(row.get());
    const Shared& s = S();
    // Rewards waiting to be claimed come first, the later achievements above the earlier ones.
    std::vector<int> order;
    // With statuses 1 at indices 2 and 8 the order is 8, 2, 0, 1, 3 and so on. The two loops use
    // opposite conditions, so each index gets exactly one row.
    if (s.known)
        for (int i = kCount - 1; i >= 0; --i)
            if (s.statuses[i] == 1) order.push_back(i);
    for (int i = 0; i < kCount; ++i)
        if (!s.known || s.statuses[i] != 1) order.push_back(i);
    for (int i : order) {
        GameObject* row = GameObject::Instantiate(achievementElement, achievementbase);
        if (!row) continue;
        row->name = "Achievement " + std::to_string(i);
        SetLabel(row, "Title", items[i].name);
        SetLabel(row, "Reward", GameController::CurrencyConvertion_2(std::trunc(items[i].amt)) + " Credits");
        SetLabel(row, "Progress", ProgressText(i));
        // The value -1 stands for unknown: the row shows "..." and cannot be claimed.
        const int status = s.known ? s.statuses[i] : -1;
        SetLabel(row, "Button", status == 1 ? "CLAIM" : status == 2 ? "CLAIMED" : status == 0 ? "NA" : "...");
        if (GameObject* off = row->Find("Disabled")) off->SetActive(status != 1);
        if (GameObject* b = row->Find("Button"))
            if (auto* button = b->GetComponent<Button>()) {
                button->interactable = status == 1;
                if (status == 1) {
                    // The listener holds the row weakly, so a click arriving after the list was
                    // rebuilt does nothing.
                    WeakObject weak(row);
                    button->AddListener([this, i, weak] {
                        if (GameObject* r = weak.get()) OnClickToClaimAchievement(i, r);
                    });
                }
            }
    }
    if (auto* grid = achievementbase->GetComponent<GridLayout>()) grid->Layout();
}

void AchievementController::OnClickToClaimAchievement(int index, GameObject* go) {
    Click();
    Shared& s = S();
    // The status decides, not the button's look, so a repeated click on the same or an outdated
    // row pays nothing.
    if (index < 0 || index >= kCount || !s.known || s.statuses[index] != 1) return;  // claimed once
    // Marked and saved before the credits are paid, so anything the payment triggers already finds
    // the reward claimed.
    s.statuses[index] = 2;
    Save();
    const double amount = std::trunc(items[index].amt);
    // Exactly one route pays: going through both the menu and the game controller would credit the
    // reward twice.
    if (MainMenu* menu = MainMenu::Current()) {
        // The menu commits the credits at once and counts its label up to them.
        menu->UpdateCoin(amount);
        menu->ShowRewardCollectPopup(static_cast<float>(amount), items[index].name);
    } else if (auto* gc = GameController::Instance) {
        gc->UpdateCoin(amount);
    }
    // Updates the clicked row in place, which keeps the list's order until the panel is opened
    // again.
    if (go) {
        if (GameObject* b = go->Find("Button"))
            if (auto* button = b->GetComponent<Button>()) button->interactable = false;
        SetLabel(go, "Button", "CLAIMED");
        if (GameObject* off = go->Find("Disabled")) off->SetActive(true);
    }
    CheckForIndication();
}

void AchievementController::OnClickClose() {
    Click();
    if (!achievementPanel) return;
    if (auto* pop = achievementPanel->GetComponent<PopUp>())
        pop->ClosePopUp();
    else
        achievementPanel->SetActive(false);
}

void AchievementController::Inspect(nlohmann::json& out) const {
    out["achievementsStatusList"] = achievementsStatusList;
    out["known"] = S().known;
    out["waiting"] = S().waiting;
    out["popupsQueued"] = S().popups.size();
    out["showing"] = showing_;
    std::vector<std::string> names;
    for (const auto& it : items) names.push_back(it.name);
    out["items"] = names;
}
