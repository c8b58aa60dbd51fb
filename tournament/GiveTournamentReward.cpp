/*
 * Fetches a player's unclaimed tournament results, keeps them as a JSON list in PlayerPrefs and
 * opens a pop-up per result. GiveReawrd first shows what the list already holds for the current
 * player, then asks the service and stores new results before ShowOne displays them. The stored
 * list is the state that outlives the scene, while shown_ holds the keys whose pop-up is open in
 * this component. The two button handlers drop the key from both, and OnClickCollect also pays the
 * prize. Awake has to run before Start, because it sets the base address of the request.
 */
#include "tournament/GiveTournamentReward.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "engine/Log.h"
#include "engine/Prefs.h"
#include "player/GameController.h"
#include "player/RemoteConfigData.h"
#include "player/UserData.h"
#include "services/CoroutineUtility.h"
#include "services/SoundManager.h"
#include "tournament/TournamentFormats.h"
#include "web/WebService.h"

namespace {
// The path may name the Text object itself or a parent of one. A missing object gives null, and
// SetText then writes nothing.
Text* LabelAt(GameObject* o, const char* path) {
    GameObject* c = o ? o->Find(path) : nullptr;
    if (!c) return nullptr;
    if (auto* t = c->GetComponent<Text>()) return t;
    return c->GetComponentInChildren<Text>(true);
}
void SetText(GameObject* o, const char* path, const std::string& s) {
    if (Text* t = LabelAt(o, path)) t->text = s;
}
}  // namespace

// ---- the kept results ----------------------------------------------------------------------------

std::vector<GiveTournamentReward::Pending> GiveTournamentReward::LoadPending() {
    // A store without the key reads as "[]" and gives an empty list without a warning. Parsing
    // runs with exceptions off, so broken text comes back as a discarded value, which fails the
    // is_array() test.
    std::vector<Pending> out;
    const auto json = nlohmann::json::parse(PlayerPrefs::GetString(PENDING_KEY, "[]"), nullptr, false);
    if (!json.is_array()) {
        Log::Warning("The kept tournament results could not be read");
        return out;
    }
    for (const auto& e : json) {
        if (!e.is_object()) continue;
        Pending p;
        p.key = e.value("key", "");
        p.player = e.value("player", "");
        p.title = e.value("title", "");
        p.rank = e.value("rank", 0);
        p.reward = e.value("reward", 0.0f);
        p.counted = e.value("counted", false);
        // The key is what Remove and shown_ match on, so an entry without one is dropped here.
        if (!p.key.empty() && std::isfinite(p.reward)) out.push_back(p);
    }
    return out;
}

// Replaces the whole stored list, so a caller must start from a fresh LoadPending() or it would
// wipe results that were added since, including those of other players.
void GiveTournamentReward::StorePending(const std::vector<Pending>& list) {
    auto json = nlohmann::json::array();
    for (const Pending& p : list)
        json.push_back({{"key", p.key},
                        {"player", p.player},
                        {"title", p.title},
                        {"rank", p.rank},
                        {"reward", p.reward},
                        {"counted", p.counted}});
    PlayerPrefs::SetString(PENDING_KEY, json.dump());
}

// Does not save by itself, so the caller can put the removal and the payment into one save. An
// unknown key leaves the list as it was.
void GiveTournamentReward::Remove(const std::string& key) {
    auto list = LoadPending();
    list.erase(std::remove_if(list.begin(), list.end(), [&](const Pending& p) { return p.key == key; }), list.end());
    StorePending(list);
}

// ---- the component -------------------------------------------------------------------------------

void GiveTournamentReward::Awake() {
    baseUrl_ = RemoteConfigData::baseApiUrl;
    PLAYERREWARD_URL = baseUrl_ + WebService::USER_REWARD;
}

void GiveTournamentReward::Start() { StartCoroutine(GiveReawrd()); }

// May run while pop-ups are open: keys in shown_ are skipped, and results already stored are not
// treated as new.
void GiveTournamentReward::CheckForReawrd() { StartCoroutine(GiveReawrd()); }

Routine GiveTournamentReward::GiveReawrd() {
    // Results a former visit received but the player has not taken yet come first.
    const std::string id = UserData::Instance ? UserData::Instance->user_Id : "";
    // The loop walks its own copy of the list, so ShowOne can rewrite the stored one meanwhile.
    // Results of another player stay stored and are not shown.
    for (const Pending& p : LoadPending())
        if (p.player == id && !shown_.count(p.key)) ShowOne(p);
    // Without a registered player there is nobody to ask for (the service would refuse an
    // empty id with an error pop-up over the menu).
    if (id.empty()) co_return;

    auto pending = WebService(baseUrl_).UserReward(id);
    co_await pending;
    const RewardReply& r = pending.Value();
    if (!r.Readable()) co_return;
    // A refusal is the one failure the player is told about; the other failed replies end the
    // routine quietly and leave the stored results alone.
    if (r.status == ReplyStatus::Refused) {
        if (showError) showError(r.response);
        co_return;
    }
    if (r.status != ReplyStatus::Success) co_return;
    // Kept before anything is shown: from here on a crash loses nothing.
    auto list = LoadPending();
    // The list was read again after the wait, because the player may have claimed something in the
    // meantime. fresh collects what that list lacks, so older results do not get a second pop-up.
    std::vector<Pending> fresh;
    for (const TournamentReward& rec : r.unclaimed_rewards) {
        Pending p;
        // For example r_id "12" and tournament "7" give "12/7"; the slash keeps that apart from
        // "1" and "27".
        p.key = rec.r_id + "/" + rec.tournament;
        p.player = id;
        p.title = rec.title;
        p.rank = rec.rank;
        // The JSON library writes NaN and infinity as null, so a prize that is not finite becomes
        // 0 before it is stored.
        p.reward = std::isfinite(rec.reward) ? rec.reward : 0;
        // list grows inside this loop, so a result repeated within one reply is caught as well.
        const bool known = std::any_of(list.begin(), list.end(), [&](const Pending& q) { return q.key == p.key; });
        if (known) continue;
        list.push_back(p);
        fresh.push_back(p);
    }
    if (!fresh.empty()) {
        StorePending(list);
        PlayerPrefs::Save();
    }
    for (const Pending& p : fresh) ShowOne(p);
}

// The key enters shown_ only after a pop-up exists. With no prefab or canvas the result stays
// stored and uncounted, ready for a later GiveReawrd.
void GiveTournamentReward::ShowOne(const Pending& p) {
    if (!collectReawrd || !canvas) return;
    GameObject* popup = GameObject::Instantiate(collectReawrd, canvas);
    if (!popup) return;
    shown_.insert(p.key);
    popup->SetActive(true);
    if (GameObject* body = popup->Child("Image")) {
        // The opening effect grows the body from a tenth of its size; without the utility that
        // runs it, the body is set to full size at once.
        body->transform.localScale = {0.1f, 0.1f};
        if (auto* cu = vrb::Utils::CoroutineUtility::Find())
            cu->PopUpOpenEffect(body, 1);
        else
            body->transform.localScale = {1, 1};
    }
    SetText(popup, "Image/Name", p.title);
    SetText(popup, "Image/Rank", TournamentFormats::Ordinal(p.rank) + " place");
    SetText(popup, "Image/Prize", GameController::FormatN0(p.reward) + " Credits");
    const bool prize = p.reward > 0;
    if (!p.counted) {
        // Counted once per result, in the same save that marks it counted.
        auto list = LoadPending();
        // p is a copy, so the mark has to go into the stored list, or the next showing would count
        // the result again. It is stored before the counter call so that a save made there
        // includes it.
        for (Pending& q : list)
            if (q.key == p.key) q.counted = true;
        StorePending(list);
        if (auto* gc = GameController::Instance) {
            prize ? gc->InCrementTournamnetWin() : gc->InCrementTournamentLoss();
        } else {
            PlayerPrefs::Save();
        }
    }
    if (prize && SoundManager::Instance) SoundManager::Instance->PlayGameWinSound();
    if (GameObject* coin = popup->Find("Image/Coin")) coin->SetActive(prize);
    SetText(popup, "Image/Button", prize ? "CLAIM" : "CLOSE");
    GameObject* buttonObj = popup->Find("Image/Button");
    Button* button = buttonObj ? buttonObj->GetComponent<Button>() : nullptr;
    if (!button) return;
    WeakObject weak(popup);
    // Key and amount are copied because p belongs to the caller's loop and is gone by the time the
    // button is pressed. The weak handle covers a pop-up destroyed before then.
    const std::string key = p.key;
    const float amount = p.reward;
    button->AddListener([this, weak, prize, amount, key] {
        GameObject* go = weak.get();
        if (!go) return;
        prize ? OnClickCollect(go, amount, key) : OnClickClose(go, key);
    });
}

void GiveTournamentReward::OnClickCollect(GameObject* go, float amt, const std::string& key) {
    if (SoundManager::Instance) SoundManager::Instance->PlayClickSound();
    // A second press before the pop-up has disappeared finds its key gone from shown_ and pays
    // nothing.
    if (!shown_.count(key)) return;  // taken already
    shown_.erase(key);
    // Credits are paid in whole units: 250.75 pays 250, and an amount below 1 becomes 0 and skips
    // the payment calls.
    const double whole = std::trunc(static_cast<double>(amt));
    Remove(key);
    // Paying saves the store: the prize enters the credits and leaves the kept list together.
    if (payCredits && whole != 0)
        payCredits(whole);
    else if (auto* gc = GameController::Instance; gc && whole != 0)
        gc->UpdateCoin(whole);
    // When no payment call ran, this save is what makes the removal last.
    PlayerPrefs::Save();
    GameObject::Destroy(go);
}

// Pays nothing, so it needs no guard against a second press: erasing and removing an absent key
// change nothing.
void GiveTournamentReward::OnClickClose(GameObject* go, const std::string& key) {
    if (SoundManager::Instance) SoundManager::Instance->PlayClickSound();
    shown_.erase(key);
    Remove(key);
    PlayerPrefs::Save();
    GameObject::Destroy(go);
}

void GiveTournamentReward::Inspect(nlohmann::json& out) const {
    out["PLAYERREWARD_URL"] = PLAYERREWARD_URL;
    out["shown"] = shown_.size();
    // Counts the stored results of every player on the device, so it can be higher than the number
    // of open pop-ups.
    out["pending"] = LoadPending().size();
}
