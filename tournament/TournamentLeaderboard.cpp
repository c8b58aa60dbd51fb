/*
 * Fills the leaderboard pop-up in two stages. ShowLeaderBoardData writes the title and blank
 * captions at once, then starts LoadingPlayers, a coroutine that waits for the web service and
 * fills in the summary and the rows. Awake has to run before that, because the request uses the
 * base address it copies. Labels and holders may be null, since the helpers skip them, and what
 * each row shows is also gathered as JSON for Inspect.
 */
#include "tournament/TournamentLeaderboard.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "engine/Log.h"
#include "engine/Numbers.h"
#include "player/GameController.h"
#include "player/RemoteConfigData.h"
#include "player/UserData.h"
#include "services/SoundManager.h"
#include "tournament/TournamentFormats.h"
#include "web/WebService.h"

namespace {
// A Text on the found object itself wins over one on its children; a null object or an unknown
// path gives null, which SetText accepts.
Text* LabelAt(GameObject* o, const char* path) {
    GameObject* c = o ? o->Find(path) : nullptr;
    if (!c) return nullptr;
    if (auto* t = c->GetComponent<Text>()) return t;
    return c->GetComponentInChildren<Text>(true);
}
void SetActive(GameObject* o, bool on) {
    if (o) o->SetActive(on);
}
void SetText(Text* t, const std::string& s) {
    if (t) t->text = s;
}
/// Sizes a list's content for its rows, which start at the top of the list's view.
void SizeList(GameObject* content, float height) {
    if (!content) return;
    // Positions are centres, so the content's top edge is lined up with the view's. With a view of
    // 600 and a content of 900, y is -300 + 450 = 150, and the top edge is 150 - 450 = -300, the
    // same as the view's.
    content->transform.size.y = height;
    if (GameObject* view = content->parent())
        content->transform.localPosition.y = -view->transform.size.y / 2 + height / 2;
}
}  // namespace

void TournamentLeaderboard::Awake() {
    baseUrl_ = RemoteConfigData::baseApiUrl;
    TOURNAMNETLEARBOARD_URL = baseUrl_ + WebService::TOURNAMENT_LEADERBOARD;
}

void TournamentLeaderboard::ShowLeaderBoardData(const std::string& tid, const std::string& tname, float, float, float,
                                                int wc, int, double) {
    SetText(title, tname + " Leaderboard");
    SetText(poolText, "Prize Pool: ");
    SetText(entrantsText, "Entrants: ");
    SetText(firstPrize, "");
    SetText(secondPrize, "");
    SetText(thirdPrize, "");
    // Holders are only hidden here, not shown again; a count other than 1 or 2 leaves both as they
    // are.
    if (wc == 1) {
        SetActive(secondHolder, false);
        SetActive(thirdHolder, false);
    } else if (wc == 2) {
        SetActive(thirdHolder, false);
    }
    StartCoroutine(LoadingPlayers(tid));
}

Routine TournamentLeaderboard::LoadingPlayers(std::string tid) {
    SetActive(loading, true);
    const std::string playerId = UserData::Instance ? UserData::Instance->user_Id : "";
    auto pending = WebService(baseUrl_).TournamentLeaderboard(playerId, tid);
    co_await pending;
    // The reply is a reference into `pending`, which stays alive in the coroutine's frame until
    // the rows are built.
    const LeaderboardReply& r = pending.Value();
    SetActive(loading, false);
    if (!r.Readable()) co_return;
    if (r.status == ReplyStatus::Refused) {
        if (showError) showError(r.response);
        co_return;
    }
    // The summary, as far as it reads; a value that does not read stops here.
    if (!r.tournament_details) co_return;
    const TournamentDetails& d = *r.tournament_details;
    if (!d.pool) co_return;
    SetText(poolText, "Prize Pool: " + GameController::FormatN0(*d.pool));
    if (!d.joinedPlayers) co_return;
    SetText(entrantsText, "Entrants: " + GameController::FormatN0(*d.joinedPlayers));
    // The three prizes appear together or not at all: if one is missing, all stay blank and no
    // rows are built.
    if (!d.firstPrice || !d.secondPrice || !d.thirdPrice) co_return;
    SetText(firstPrize, GameController::FormatN0(*d.firstPrice));
    SetText(secondPrize, GameController::FormatN0(*d.secondPrice));
    SetText(thirdPrize, GameController::FormatN0(*d.thirdPrice));
    // A prize of zero hides its holder even when the winner count passed earlier did not.
    if (*d.secondPrice == 0) SetActive(secondHolder, false);
    if (*d.thirdPrice == 0) SetActive(thirdHolder, false);
    if (!r.leaderboard) co_return;

    const auto& rows = *r.leaderboard;
    // With the default row height of 180, ten rows give a content height of 1800.
    SizeList(dataParent, rowHeight * static_cast<float>(rows.size()));
    const std::string ownName = GameController::Instance ? GameController::Instance->PlayerName : "";
    for (const Leaderboard& e : rows) {
        if (!player || !dataParent) break;
        GameObject* row = GameObject::Instantiate(player, dataParent);
        if (!row) continue;
        ++rows_;
        row->name = "Player " + Numbers::ToText(int64_t{rows_});
        // Without the empty test, a record that lacks a player would match a user who has no id
        // yet.
        const bool own = !playerId.empty() && e.player == playerId;
        shown_.push_back({{"rank", e.rank}, {"player", e.player}, {"name", e.name}, {"win", e.win}, {"own", own}});
        // The player's own row takes the name held locally, while its initial below still comes
        // from the service's name.
        SetText(LabelAt(row, "Name"), own ? ownName + " (YOU)" : e.name);
        SetActive(row->Child("Highlight"), own);
        SetText(LabelAt(row, "Rank"), Numbers::ToText(int64_t{e.rank}));
        SetText(LabelAt(row, "Win"), GameController::FormatN0(e.win));
        SetText(LabelAt(row, "Icon/Initial"), TournamentFormats::Initial(e.name));
        SetText(LabelAt(row, "Level"), "Level: " + Numbers::ToText(e.xplevel));
        SetActive(row->Child("Badge"), e.vip == 1);
        if (GameObject* p = row->Child("Platform"))
            if (auto* img = p->GetComponent<Image>()) img->sprite = e.userplateform == 1 ? iosSprite : androidSprite;
    }
}

void TournamentLeaderboard::OnClickClose() {
    if (SoundManager::Instance) SoundManager::Instance->PlayClickSound();
    GameObject::Destroy(gameObject);
}

void TournamentLeaderboard::Inspect(nlohmann::json& out) const {
    out["TOURNAMNETLEARBOARD_URL"] = TOURNAMNETLEARBOARD_URL;
    out["rows"] = shown_;
    out["loading"] = loading && loading->activeSelf();
}
