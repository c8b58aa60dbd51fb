/*
 * Runs the tournament lobby: it fetches the tournaments and the player's history, builds their
 * rows, and leads from a row into the tournament scene or a leaderboard. TournamentLobby::Open
 * shows the panel and starts LoadingTournaments, and MakeRow picks the button's action from the
 * player's progress. A new entry passes through OnClickTournament, the AreYouSure dialog and
 * EnterTournamentToBuy, while a started one goes straight to the scene. Details of the chosen
 * tournament are handed over through the TournamentController singleton, so they must be set
 * before the scene loads. TournamentTimer counts a row down and removes it at its end time.
 */
#include "tournament/LoadTournaments.h"

#include <nlohmann/json.hpp>

#include "engine/Clock.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Numbers.h"
#include "engine/Time.h"
#include "player/GameController.h"
#include "player/RemoteConfigData.h"
#include "player/UserData.h"
#include "scenes/Scenes.h"
#include "services/CoroutineUtility.h"
#include "services/SoundManager.h"
#include "shell/PopUp.h"
#include "tournament/TournamentController.h"
#include "tournament/TournamentFormats.h"
#include "tournament/TournamentIcons.h"
#include "tournament/TournamentLeaderboard.h"
#include "web/WebService.h"

namespace {
// Accepts a path to a Text or to a parent of one, such as a button; when nothing is found, SetText
// skips the write.
Text* LabelAt(GameObject* o, const char* path) {
    GameObject* c = o ? o->Find(path) : nullptr;
    if (!c) return nullptr;
    if (auto* t = c->GetComponent<Text>()) return t;
    return c->GetComponentInChildren<Text>(true);
}
void SetText(GameObject* row, const char* path, const std::string& s) {
    if (Text* t = LabelAt(row, path)) t->text = s;
}
void SetActive(GameObject* o, bool on) {
    if (o) o->SetActive(on);
}
// Starts the opening effect at a tenth of the size. Without the utility that runs the effect, the
// object must be set to full size here or it would stay tiny.
void Grow(GameObject* o) {
    if (!o) return;
    o->transform.localScale = {0.1f, 0.1f};
    if (auto* cu = vrb::Utils::CoroutineUtility::Find())
        cu->PopUpOpenEffect(o, 1);
    else
        o->transform.localScale = {1, 1};
}
constexpr double kReportWaitSeconds = 10;
std::string PlayerId() { return UserData::Instance ? UserData::Instance->user_Id : ""; }
std::string Int(int64_t v) { return Numbers::ToText(v); }
std::string Compact(double v) { return GameController::CurrencyConvertion_2(v); }
/// Sizes a list's content for its rows, which start at the top of the list's view.
void SizeList(GameObject* content, float height) {
    if (!content) return;
    // With a view 800 high and rows adding up to 1000, y becomes -400 + 500 = 100, which is the
    // position ListPager::TopY() treats as offset 0. A reload therefore also scrolls back to the
    // top.
    content->transform.size.y = height;
    if (GameObject* view = content->parent())
        content->transform.localPosition.y = -view->transform.size.y / 2 + height / 2;
}
}  // namespace

// ---- row countdown ---------------------------------------------------------------------------

void TournamentTimer::StartTimer() {
    // endTime must be set before this call, since both the end label and the countdown read it.
    // The direct CheckTime() fills the countdown at once instead of a second later.
    if (endsAt)
        if (auto end = TournamentFormats::ParseUtc(endTime)) endsAt->text = TournamentFormats::LocalEnd(*end);
    CheckTime();
    InvokeRepeating("CheckTime", 1.0, 1.0, [this] { CheckTime(); });
}

void TournamentTimer::CheckTime() {
    // The service writes its end times in UTC; both sides of the difference are instants, so
    // the countdown is right in every time zone.
    auto end = TournamentFormats::ParseUtc(endTime);
    // An end time that cannot be parsed leaves the row in place with its countdown text untouched.
    if (!end) return;
    // Cut to whole seconds to match the countdown: at 11:59:30.7 with an end of 12:00:00, left is
    // 30.
    const auto now = std::chrono::time_point_cast<std::chrono::seconds>(Clock::Now());
    if (now < *end) {
        const auto left = std::chrono::duration_cast<std::chrono::seconds>(*end - now).count();
        if (tournamentTime) tournamentTime->text = TournamentFormats::Countdown(left);
        return;
    }
    // The timer sits on the row, so this removes the whole row and not just its clock. The list
    // keeps its height until the next load.
    CancelInvoke("CheckTime");
    GameObject::Destroy(gameObject);
}

// ---- the lobby ---------------------------------------------------------------------------------

void LoadTournaments::Awake() {
    // Read once, so a base address that changes later does not reach this lobby.
    baseUrl_ = RemoteConfigData::baseApiUrl;
    ALL_TOURNAMNET = baseUrl_ + WebService::GET_TOURNAMENTS;
    ALL_HISTORY = baseUrl_ + WebService::USER_TOURNAMENT_HISTORY;
    ENTER_TOURNAMENT = baseUrl_ + WebService::ENTER_TOURNAMENT;
}

void LoadTournaments::Click() {
    if (SoundManager::Instance) SoundManager::Instance->PlayClickSound();
}

void LoadTournaments::ShowError(const std::string& text) {
    if (showError) showError(text);
}

void LoadTournaments::ClearRows(GameObject* parent) {
    if (!parent) return;
    for (auto& row : parent->children()) GameObject::Destroy(row.get());
}

void LoadTournaments::ShowTournaments() {
    gameObject->SetActive(true);
    SetActive(tournamentPanel, true);
    SetActive(historyPanel, false);
    // An earlier load may still be waiting for its reply. Left running, it would add its rows to
    // those of the new load.
    StopCoroutine(listRoutine_);
    listRoutine_ = StartCoroutine(LoadingTournaments());
    Grow(tournamentPanel);
}

void LoadTournaments::ShowTournamentRule() {
    auto* gc = GameController::Instance;
    // A value of 0 means the rules have not been closed yet. The check for the pop-up comes before
    // anything is hidden, because the pop-up's close handler is what brings the header and the
    // list back.
    if (!gc || gc->IsFirstTimeTournamentOpen() != 0 || !firstTimePopUp) return;
    SetActive(tournamentPanel ? tournamentPanel->Child("Header") : nullptr, false);
    PopUp::Open(firstTimePopUp, 1.0f);
    SetActive(tournamentParent ? tournamentParent->parent() : nullptr, false);
}

void LoadTournaments::OnClickCloseFirstTimePopup() {
    Click();
    SetActive(firstTimePopUp, false);
    SetActive(tournamentParent ? tournamentParent->parent() : nullptr, true);
    SetActive(tournamentPanel ? tournamentPanel->Child("Header") : nullptr, true);
    // Marked read only now: a game that ends while the rules are open shows them again.
    if (auto* gc = GameController::Instance) gc->SetFirstTimeTournamentOpen();
}

void LoadTournaments::ShowHistory() {
    Click();
    SetActive(tournamentPanel, false);
    SetActive(historyPanel, true);
    // Stops an unfinished history load for the same reason as in ShowTournaments: two of them
    // would fill the list twice.
    StopCoroutine(historyRoutine_);
    historyRoutine_ = StartCoroutine(LoadingHistory());
    Grow(historyPanel);
}

void LoadTournaments::OnClickClose() {
    Click();
    // Takes back the flag that TournamentLobby::Open sets.
    if (auto* gc = GameController::Instance) gc->isShowTournamentpanelinHome = false;
    gameObject->SetActive(false);
}

Routine LoadTournaments::LoadingTournaments() {
    SetActive(tournamentPanel ? tournamentPanel->Find("NoTournaments") : nullptr, false);
    ClearRows(tournamentParent);
    SetActive(loadingPanel, true);
    // Results still on their way (or failed on it) go first, so the list shows the player's
    // true position in them.
    if (auto* tc = TournamentController::Instance) {
        tc->RetryPendingReports();
        // A service that never answers does not keep the lobby waiting for long.
        const double until = Time::time + kReportWaitSeconds;
        // Ends when the reports are done, the controller is gone or the time is up; started at
        // Time::time 42, it gives up at 52. The instance is looked up again on each check because
        // it may disappear during the wait.
        co_await WaitUntil{[until] {
            auto* c = TournamentController::Instance;
            return !c || !c->ReportInFlight() || Time::time >= until;
        }};
    }
    const int level = GameController::Instance ? GameController::Instance->GetCurrentXpLevel() : 1;
    auto pending = WebService(baseUrl_).GetTournaments(PlayerId(), level);
    co_await pending;
    const TournamentsReply& r = pending.Value();
    // Hidden before the reply is examined, so that none of the early returns below leaves the
    // loading panel on screen.
    SetActive(loadingPanel, false);
    if (!r.Readable()) co_return;
    if (r.status == ReplyStatus::Refused) {
        ShowError(r.response);
        co_return;
    }
    if (r.status != ReplyStatus::Success) co_return;
    Log::Info("LoadNew tournaments");
    if (r.tournament.empty()) {
        SetActive(tournamentPanel ? tournamentPanel->Find("NoTournaments") : nullptr, true);
        co_return;
    }
    SizeList(tournamentParent, rowHeight * static_cast<float>(r.tournament.size()));
    for (const Tournament& t : r.tournament) {
        bool matched = false;
        // Progress is matched by tournament id. A tournament without a match gets a row with a
        // null progress, which MakeRow treats as not entered. The pointer is used just during the
        // call, as MakeRow copies what its button needs.
        for (const TournamentProgress& p : r.progress) {
            if (p.tournament != t.r_id) continue;
            matched = true;
            MakeRow(t, &p);
        }
        if (!matched) MakeRow(t, nullptr);
    }
}

void LoadTournaments::FillCommon(GameObject* row, const Tournament& t) {
    SetText(row, "Name", t.title);
    SetText(row, "Rounds", Int(t.noOfTurns) + " Rounds");
    SetText(row, "Pool", Numbers::ToText(t.pool));
    SetText(row, "Prize1", Compact(t.firstPrice));
    SetText(row, "Prize2", Compact(t.secondPrice));
    SetText(row, "Prize3", Compact(t.thirdPrice));
    // A win_count of 1 leaves Prize1 alone and 2 hides Prize3; other values, 0 included, show all
    // three.
    SetActive(row->Child("Prize2"), t.win_count != 1);
    SetActive(row->Child("Prize3"), t.win_count != 1 && t.win_count != 2);
    // A maxplayers of 0 stands for no limit, so there is no remainder to compute.
    if (t.maxplayers == 0) {
        SetText(row, "Spots", "UNLIMITED");
        SetText(row, "Remain", "SPOTS");
    } else {
        SetText(row, "Spots", Int(t.maxplayers) + " SPOTS");
        // Widened before subtracting, so the difference is worked out in 64 bits: 100 places with
        // 37 joined shows "63 Remain".
        SetText(row, "Remain", Int(int64_t{t.maxplayers} - t.joinedPlayers) + " Remain");
    }
    if (GameObject* icon = row->Child("Icon")) TournamentIcons::Show(icon->GetComponent<Image>(), baseUrl_, t.image);
    row->name = Int(t.r_id);
    if (auto* timer = row->GetComponent<TournamentTimer>()) {
        // The end time goes in first because StartTimer() reads it immediately.
        timer->endTime = t.endTime;
        timer->StartTimer();
    }
}

void LoadTournaments::MakeRow(const Tournament& t, const TournamentProgress* p) {
    if (!tournaments || !tournamentParent) return;
    GameObject* row = GameObject::Instantiate(tournaments, tournamentParent);
    if (!row) return;
    Log::Info("LoadingTournaments :: " + t.title);
    FillCommon(row, t);
    GameObject* buttonObj = row->Child("Button");
    Button* button = buttonObj ? buttonObj->GetComponent<Button>() : nullptr;
    const std::string id = Int(t.r_id);
    const float bet = RemoteConfigData::defaultBetForTournament;
    const std::string fee = t.buyIn == 0 ? std::string("FREE") : Compact(static_cast<double>(t.buyIn));
    // Builds a click handler that owns copies of the tournament, id and bet. t refers into the
    // service's reply, which is gone when the loading coroutine ends, long before a press. A new
    // entry passes false and zeros; a continued one passes its turns and winnings so far.
    auto enter = [this, t, id, bet](bool played, int turnsPlayed, double win) {
        return [this, t, id, bet, played, turnsPlayed, win] {
            OnClickTournament(t.title, id, t.noOfTurns, turnsPlayed, bet, win, static_cast<float>(t.buyIn), played,
                              t.firstPrice, t.secondPrice, t.thirdPrice, t.win_count, t.joinedPlayers, t.pool);
        };
    };
    std::function<void()> action;
    // The order of these cases matters. With 5 rounds and turn 3 the row offers CONTINUE and "2
    // Turns Left"; turn 5 is no longer below the limit, so the entry counts as played out and the
    // later cases decide.
    if (p && p->turn >= 0 && p->turn < t.noOfTurns) {
        const int left = t.noOfTurns - p->turn;
        SetText(buttonObj, "Cost", "CONTINUE");
        SetText(buttonObj, "Entry", Int(left) + (left < 2 ? " Turn Left" : " Turns Left"));
        action = enter(true, p->turn, p->win);
    } else if (p && p->rank > t.win_count && p->remaining_chance >= 1) {
        // Played out below the winning ranks, but with a chance left: win_count 3, rank 5 and
        // remaining_chance 1 offer a new entry at the usual fee, with "RANK 5" beside it.
        SetText(buttonObj, "Cost", fee);
        SetText(buttonObj, "Entry", "RANK " + Int(p->rank));
        action = enter(false, 0, 0);
    } else if (p) {
        // A winning rank, or no chance left: the button shows the rank and opens the leaderboard
        // instead of an entry.
        SetText(buttonObj, "Cost", "RANK " + Int(p->rank));
        SetActive(buttonObj ? buttonObj->Child("Entry") : nullptr, false);
        action = [this, t, id] {
            OnClickHistoryTab(id, t.title, t.firstPrice, t.secondPrice, t.thirdPrice, t.win_count, t.joinedPlayers,
                              t.pool);
        };
    } else {
        SetText(buttonObj, "Cost", fee);
        SetText(buttonObj, "Entry", "ENTRY");
        action = enter(false, 0, 0);
    }
    if (button) button->AddListener(std::move(action));
}

// ---- entering ----------------------------------------------------------------------------------

void LoadTournaments::OnClickTournament(const std::string& tName, const std::string& id, int turns, int turnsPlayed,
                                        float betamt, double winamt, float buyInAmt, bool played, float a, float b,
                                        float c, int wincount, int turneys, double prizepool) {
    Log::Info("USERCREDIT" + Numbers::ToText(UserData::Instance ? UserData::Instance->user_Credit : 0.0f));
    // A press during a pending entry would overwrite the id and the controller's fields that the
    // accepted entry is about to use.
    if (entering_) return;  // an entry is on its way
    currentTournamentId = id;
    isTounamentPlayed = played;
    currentTournamentBuyIn = buyInAmt;
    auto* gc = GameController::Instance;
    // Captures by reference, so it may be called only inside this function. It fills the
    // controller with what the tournament scene needs.
    auto handOver = [&] {
        auto* tc = TournamentController::Instance;
        if (!tc) return;
        tc->tournamentId = id;
        tc->tournamentBetAmt = betamt;
        tc->tournamentTurns = turns;
        tc->tournamentTurnsPlayed = turnsPlayed;
        tc->tournamentWinAmt = winamt;
        tc->tournamentName = tName;
        tc->firstPrice = a;
        tc->secondPrice = b;
        tc->thirdPrice = c;
        tc->wincount = wincount;
        tc->totalTurneys = turneys;
        tc->prizePool = prizepool;
    };
    // An entry already under way needs neither the dialog nor a fee, so it goes straight to the
    // scene.
    if (played) {
        if (gc) gc->isTournamentRunning = true;
        Click();
        handOver();
        OpenTournamentGameplayScene();
        return;
    }
    // This checks the balance but takes nothing; the fee is deducted in EnterTournamentToBuy. Too
    // few coins, or no controller to ask, leads to the store instead.
    if (gc && gc->coins >= buyInAmt) {
        Click();
        if (AreYouSure) {
            PopUp::Open(AreYouSure, 1.0f);
            SetText(AreYouSure, "Image/Name", tName);
            SetText(AreYouSure, "Image/Balance", "Current Balance: " + GameController::FormatN0(gc->coins));
            SetText(AreYouSure, "Image/Yes", "Enter: " + GameController::FormatN0(buyInAmt));
        }
        // Handed over before the player confirms. Choosing No does not clear the values; the next
        // accepted press on a row replaces them.
        handOver();
        return;
    }
    if (openStore) openStore();
}

void LoadTournaments::OnClickAreYouSureYes() {
    Click();
    // Stays on while the entry is pending. A failed entry switches it off again, and a good one
    // leaves the scene.
    SetActive(layover, true);
    if (AreYouSure)
        if (auto* pop = AreYouSure->GetComponent<PopUp>()) pop->DisableObject();
    if (isTounamentPlayed) {
        OpenTournamentGameplayScene();
        return;
    }
    StartCoroutine(EnterTournamentToBuy(currentTournamentId, currentTournamentBuyIn));
}

void LoadTournaments::OnClickAreYouSureNo() {
    Click();
    if (AreYouSure)
        if (auto* pop = AreYouSure->GetComponent<PopUp>()) pop->DisableObject();
}

// Takes the id by value because the coroutine outlives the call that starts it, and a reference to
// currentTournamentId could change during the wait.
Routine LoadTournaments::EnterTournamentToBuy(std::string tid, float buyin) {
    entering_ = true;
    auto pending = WebService(baseUrl_).EnterTournament(PlayerId(), tid);
    co_await pending;
    const EnterReply& r = pending.Value();
    entering_ = false;
    SetActive(loadingPanel, false);
    // A Success without turn_left is treated as a failed entry, so no fee is taken and no scene
    // opens. Only a refusal shows a message.
    if (r.status != ReplyStatus::Success || !r.turn_left) {
        // Every way out but a good entry gives the lobby back to the player.
        SetActive(layover, false);
        if (r.status == ReplyStatus::Refused) ShowError(r.response);
        co_return;
    }
    auto* gc = GameController::Instance;
    if (gc) gc->isTournamentRunning = true;
    if (auto* tc = TournamentController::Instance) {
        // The service's turn count replaces the one handed over from the row, and the run starts
        // with nothing played or won.
        tc->tournamentTurns = *r.turn_left;
        tc->tournamentTurnsPlayed = 0;
        tc->tournamentWinAmt = 0;
    }
    // The fee only now that the service has accepted the entry.
    if (gc) gc->UpdateCoin(-static_cast<double>(buyin));
    OpenTournamentGameplayScene();
}

void LoadTournaments::OpenTournamentGameplayScene() {
    // The cast avoids integer division, so 1920 by 1080 gives about 1.78 and not 1; a height of 0
    // gives 0. The ratio is only logged.
    const double ratio = Screen::height > 0 ? static_cast<double>(Screen::width) / Screen::height : 0;
    Log::Info("Screen ratio " + Numbers::ToText(ratio));
    Engine::LoadScene(GameScene(true));
}

// ---- history and leaderboards -----------------------------------------------------------------

Routine LoadTournaments::LoadingHistory() {
    SetActive(historyPanel ? historyPanel->Find("NoHistory") : nullptr, false);
    ClearRows(historyParent);
    SetActive(loadingHistory, true);
    auto pending = WebService(baseUrl_).UserTournamentHistory(PlayerId());
    co_await pending;
    const HistoryReply& r = pending.Value();
    SetActive(loadingHistory, false);
    if (!r.Readable()) co_return;
    if (r.status == ReplyStatus::Refused) {
        ShowError(r.response);
        co_return;
    }
    if (r.status != ReplyStatus::Success) co_return;
    // An empty history still passes through here and shrinks the content to height 0, so no space
    // from an earlier load remains to page through.
    SizeList(historyParent, rowHeight * static_cast<float>(r.tournament_history.size()));
    if (r.tournament_history.empty()) SetActive(historyPanel ? historyPanel->Find("NoHistory") : nullptr, true);
    for (const TournamentHistory& h : r.tournament_history) MakeHistoryRow(h);
}

void LoadTournaments::MakeHistoryRow(const TournamentHistory& h) {
    if (!tourHistory || !historyParent) return;
    GameObject* row = GameObject::Instantiate(tourHistory, historyParent);
    if (!row) return;
    SetText(row, "Rank", Int(h.rank));
    SetText(row, "Name", h.title);
    SetText(row, "Rounds", Int(h.noOfTurns) + " Rounds");
    SetText(row, "Pool", Numbers::ToText(h.pool));
    SetText(row, "Prize1", Compact(h.firstPrice));
    SetText(row, "Prize2", Compact(h.secondPrice));
    SetText(row, "Prize3", Compact(h.thirdPrice));
    SetActive(row->Child("Prize2"), h.win_count != 1);
    SetActive(row->Child("Prize3"), h.win_count != 1 && h.win_count != 2);
    SetText(row, "Win", GameController::FormatN0(h.winPrice));
    if (GameObject* icon = row->Child("Icon")) TournamentIcons::Show(icon->GetComponent<Image>(), baseUrl_, h.image);
    // The handler keeps its own copy of h, since the reply it comes from does not outlast the
    // loading coroutine.
    if (auto* b = row->GetComponent<Button>())
        b->AddListener([this, h] {
            OnClickHistoryTab(h.tournament, h.title, h.firstPrice, h.secondPrice, h.thirdPrice, h.win_count,
                              h.joinedPlayers, h.pool);
        });
}

// Shared by history rows and by lobby rows whose entry is played out. Each call creates a new
// pop-up from the prefab.
void LoadTournaments::OnClickHistoryTab(const std::string& t_id, const std::string& name, float a, float b, float c,
                                        int wincount, int turney, double pool) {
    Click();
    if (!leaderboardPrefab || !leaderboardParent) return;
    GameObject* popup = GameObject::Instantiate(leaderboardPrefab, leaderboardParent);
    if (!popup) return;
    popup->SetActive(true);
    if (auto* img = popup->GetComponent<Image>()) img->raycastTarget = true;
    if (GameObject* body = popup->Child("Image")) Grow(body);
    if (auto* board = popup->GetComponent<TournamentLeaderboard>()) {
        // Set before the board is asked for its data, so that it has somewhere to report an error.
        board->showError = showError;
        board->ShowLeaderBoardData(t_id, name, a, b, c, wincount, turney, pool);
    }
}

void LoadTournaments::Inspect(nlohmann::json& out) const {
    out["ALL_TOURNAMNET"] = ALL_TOURNAMNET;
    out["isTounamentPlayed"] = isTounamentPlayed;
    out["currentTournamentId"] = currentTournamentId;
    out["currentTournamentBuyIn"] = currentTournamentBuyIn;
    out["entering"] = entering_;
    int rows = 0;
    // children() can still contain rows already marked destroyed, so those are left out of the
    // count.
    if (tournamentParent)
        for (auto& r : tournamentParent->children())
            if (!r->IsDestroyed()) ++rows;
    out["rows"] = rows;
    int historyRows = 0;
    if (historyParent)
        for (auto& r : historyParent->children())
            if (!r->IsDestroyed()) ++historyRows;
    out["historyRows"] = historyRows;
}

// ---- entry point -------------------------------------------------------------------------------

namespace TournamentLobby {
void Open() {
    // The argument includes inactive objects in the search, which is needed because OnClickClose
    // deactivates the lobby's object.
    auto* lobby = GameObject::FindObjectOfType<LoadTournaments>(true);
    if (!lobby) return;
    if (auto* gc = GameController::Instance) gc->isShowTournamentpanelinHome = true;
    lobby->ShowTournaments();
    // Comes after ShowTournaments so that the rules open over an active panel and can hide its
    // header and list.
    lobby->ShowTournamentRule();
}
}  // namespace TournamentLobby
