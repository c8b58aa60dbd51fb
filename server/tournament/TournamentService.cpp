#include "server/tournament/TournamentService.h"

#include <algorithm>
#include <chrono>
#include <unordered_set>

#include "server/Log.h"
#include "server/tournament/Rules.h"

namespace keno::tournament {
namespace {

// Thrown inside a store transaction to leave it without writing anything; the outcome is
// carried out of the transaction by the caller's own variables.
struct Abort {};

Refusal NotFound() { return {"Tournament not found", 404}; }

std::optional<Refusal> RunningRefusal(const store::TournamentRow& t, int64_t now) {
    if (t.closed || now >= t.endTime) return Refusal{"This tournament has ended", 409};
    if (now < t.startTime) return Refusal{"This tournament has not started yet", 409};
    return std::nullopt;
}

store::EntryKey KeyOf(const store::EntryRow& e) { return {e.id, e.win, e.reachedSeq, e.seq}; }

bool SameKeys(const std::vector<store::EntryKey>& a, const std::vector<store::EntryKey>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const store::EntryKey& x, const store::EntryKey& y) {
        return x.entryId == y.entryId && x.win == y.win && x.reachedSeq == y.reachedSeq && x.seq == y.seq;
    });
}

bool SameShownFields(const store::PlayerRow& a, const store::PlayerRow& b) {
    return a.name == b.name && a.platform == b.platform && a.xplevel == b.xplevel && a.vip == b.vip;
}

}  // namespace

TournamentService::TournamentService(store::Store& store, ServiceSettings settings)
    : store_(store), settings_(std::move(settings)) {
    // Instances sharing the store tell each other of changes their rows do not show: a player
    // renamed, a tournament created (for the closer).
    watch_ = store_.Watch(
        [this](const std::string& topic, const std::string& key) {
            if (topic == "player") PlayerShown(std::stoll(key));
            if (topic == "tournament") Nudge();
        },
        [this] {
            std::lock_guard lock(cacheMutex_);
            ++playerGen_;
            boardTops_.clear();
        });
}

TournamentService::~TournamentService() {
    watch_.reset();
    StopCloser();
}

int64_t TournamentService::Now() const {
    if (settings_.clock) return settings_.clock();
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

store::PlayerRow TournamentService::Register(const std::string& uid, const std::string& name, const std::string& fcm,
                                             double credit) {
    store::Registration in{uid, name, fcm, credit};
    store::PlayerRow out;
    bool shown = false;
    if (!store_.Remote()) {
        auto attempt = [&] {
            store_.Write([&](store::Tx& tx) {
                store::RegisteredPlayer r = std::move(tx.RegisterPlayers({in}, Now()).front());
                shown = r.before && AnnouncePlayer(tx, *r.before, r.after);
                out = std::move(r.after);
            });
        };
        try {
            attempt();
        } catch (const store::StoreError&) {
            // Where a registration reads before it writes, two first registrations of one id can
            // race to insert; the loser finds the row now.
            attempt();
        }
    } else {
        // Each registration is a commit of its own, and a durable commit waits for its flush to
        // disk: registrations arriving together are written in one statement and committed once.
        RegisterJob job{std::move(in), {}, false, nullptr};
        registrations_.Join(job, job.in.uid,
                            [this](const std::vector<RegisterJob*>& group) { RunRegisterGroup(group); });
        if (job.error) std::rethrow_exception(job.error);
        out = std::move(job.out);
        shown = job.shown;
    }
    RememberId(out.uid, out.id);
    if (shown) PlayerShown(out.id);
    return out;
}

void TournamentService::RunRegisterGroup(const std::vector<RegisterJob*>& group) {
    auto write = [&](const std::vector<RegisterJob*>& jobs) {
        std::vector<store::Registration> regs;
        regs.reserve(jobs.size());
        for (const auto& j : jobs) regs.push_back(j->in);
        store_.WriteOne([&](store::Tx& tx) {
            std::vector<store::RegisteredPlayer> done = tx.RegisterPlayers(regs, Now());
            for (size_t i = 0; i < jobs.size(); ++i) {
                jobs[i]->shown = done[i].before && AnnouncePlayer(tx, *done[i].before, done[i].after);
                jobs[i]->out = std::move(done[i].after);
            }
        });
    };
    try {
        write(group);
        return;
    } catch (...) {
        if (group.size() == 1) {
            group.front()->error = std::current_exception();
            return;
        }
    }
    // One registration the store refuses must not fail the others: each is written alone.
    for (const auto& j : group) {
        try {
            write({j});
        } catch (...) {
            j->error = std::current_exception();
        }
    }
}

std::optional<store::PlayerRow> TournamentService::UpdateUser(const std::string& uid, const std::string& name,
                                                              const std::string& fcm) {
    std::optional<store::PlayerRow> out;
    bool shown = false;
    store_.Write([&](store::Tx& tx) {
        auto p = tx.FindPlayer(uid);
        if (!p) return;
        const store::PlayerRow before = *p;
        p->name = name;
        p->fcm = fcm;
        p->updatedAt = Now();
        tx.UpdatePlayer(*p);
        shown = AnnouncePlayer(tx, before, *p);
        out = p;
    });
    if (shown) PlayerShown(out->id);
    return out;
}

bool TournamentService::AnnouncePlayer(store::Tx& tx, const store::PlayerRow& before, const store::PlayerRow& after) {
    if (SameShownFields(before, after)) return false;
    store_.Publish(tx, "player", std::to_string(after.id));
    return true;
}

void TournamentService::PlayerShown(int64_t playerId) {
    std::lock_guard lock(cacheMutex_);
    // A board being built from rows read before the change must not be kept (see Leaderboard).
    ++playerGen_;
    std::erase_if(boardTops_, [&](const auto& b) { return b.second->players.count(playerId) != 0; });
}

std::optional<store::PlayerRow> TournamentService::FindPlayer(const std::string& uid) {
    std::optional<store::PlayerRow> out;
    store_.Glance([&](store::Tx& tx) { out = tx.FindPlayer(uid); });
    if (out) RememberId(uid, out->id);
    return out;
}

void TournamentService::RememberId(const std::string& uid, int64_t id) {
    IdShard& shard = idShards_[std::hash<std::string>{}(uid) % kIdShards];
    std::lock_guard lock(shard.mutex);
    if (shard.ids.size() >= kIdsPerShard) shard.ids.clear();  // bounded; misses just read the store
    shard.ids[uid] = id;
}

std::optional<int64_t> TournamentService::PlayerId(const std::string& uid) {
    {
        IdShard& shard = idShards_[std::hash<std::string>{}(uid) % kIdShards];
        std::lock_guard lock(shard.mutex);
        auto it = shard.ids.find(uid);
        if (it != shard.ids.end()) return it->second;
    }
    auto p = FindPlayer(uid);
    if (!p) return std::nullopt;
    return p->id;
}

std::optional<Lobby> TournamentService::GetTournaments(const std::string& uid, int platform, int xplevel, int vip) {
    LobbyJob job{uid, {}, {}};
    if (store_.Remote()) {
        // Each lobby is a round trip to the database: the lobbies asked for together are read
        // in one.
        lobbies_.Join(job, uid, [this](const std::vector<LobbyJob*>& group) { ReadLobbies(group); });
    } else {
        ReadLobbies({&job});
    }
    Lobby& lobby = job.lobby;
    std::optional<store::PlayerRow>& player = job.player;
    if (!player) return std::nullopt;
    RememberId(uid, player->id);
    if (player->platform != platform || player->xplevel != xplevel || player->vip != vip) {
        // The leaderboard shows the level, badge and platform the game last told us.
        bool changed = false;
        store::PlayerRow after;
        store_.Write([&](store::Tx& tx) {
            auto p = tx.FindPlayer(uid);
            if (!p) return;
            const store::PlayerRow before = *p;
            p->platform = platform;
            p->xplevel = xplevel;
            p->vip = vip;
            p->updatedAt = Now();
            tx.UpdatePlayer(*p);
            changed = AnnouncePlayer(tx, before, *p);
            after = *p;
        });
        if (changed) PlayerShown(after.id);
    }
    // The player's entries as they always came: the latest ending first.
    std::reverse(lobby.progress.begin(), lobby.progress.end());
    return lobby;
}

void TournamentService::ReadLobbies(const std::vector<LobbyJob*>& group) {
    std::vector<std::string> uids;
    uids.reserve(group.size());
    for (const LobbyJob* j : group) uids.push_back(j->uid);
    store_.Glance([&](store::Tx& tx) {
        // One statement tells who the players are, which tournaments run, whether their rows
        // changed, and the players' own entries; only changed rows are read again.
        std::vector<std::optional<store::PlayerLobby>> found = tx.LobbiesOf(Now(), uids);
        for (size_t i = 0; i < group.size(); ++i) {
            LobbyJob& job = *group[i];
            job.lobby = Lobby{};
            job.player.reset();
            if (!found[i]) continue;
            job.player = std::move(found[i]->player);
            for (const store::RunningEntry& r : found[i]->running) {
                auto t = LobbyRow(tx, r.tournamentId, r.changeSeq);
                if (!t) continue;
                job.lobby.tournaments.push_back(t);
                if (!r.entry) continue;
                Progress p;
                p.entry = *r.entry;
                p.rank = ranks_.Rank(tx, t->row.id, t->row.changeSeq, r.entry->id);
                p.remainingChance = RemainingChance(t->row, *r.entry);
                job.lobby.progress.push_back(p);
            }
        }
    });
}

std::shared_ptr<const LobbyTournament> TournamentService::LobbyRow(store::Tx& tx, int64_t id, int64_t changeSeq) {
    {
        std::lock_guard lock(cacheMutex_);
        auto it = lobbyRows_.find(id);
        if (it != lobbyRows_.end() && it->second->row.changeSeq == changeSeq) return it->second;
    }
    // Every change of a tournament row (entry counters, end time, closing) moves its sequence on.
    auto t = tx.FindTournament(id);
    if (!t) return nullptr;
    auto row = std::make_shared<const LobbyTournament>(*t);
    std::lock_guard lock(cacheMutex_);
    if (lobbyRows_.size() >= kCachedTournaments) lobbyRows_.clear();  // bounded; a miss reads the row again
    auto& slot = lobbyRows_[id];
    if (!slot || slot->row.changeSeq < changeSeq) slot = row;
    return row;
}

std::vector<HistoryItem> TournamentService::History(const store::PlayerRow& player) {
    std::vector<HistoryItem> out;
    store_.Glance([&](store::Tx& tx) {
        out.clear();
        for (store::PlayerStay& s : tx.PlayerStays(player.id, true))
            out.push_back({std::move(s.entry), std::move(s.tournament)});
    });
    return out;
}

EnterResult TournamentService::Enter(const store::PlayerRow& player, int64_t tournamentId) {
    EnterResult result;
    // Refusals that change nothing are decided from committed rows first, without the
    // tournament row's lock, which every entry and report of the tournament queues for. Each was
    // true when read, so answering it is answering a moment earlier; whatever would change a row
    // goes through the locked path below, which decides everything again. One statement reads
    // the tournament and the entry together, outside any transaction.
    store_.Glance([&](store::Tx& tx) {
        result.refused.reset();
        auto found = tx.TournamentWithEntry(tournamentId, player.id);
        if (!found) {
            result.refused = NotFound();
            return;
        }
        const store::TournamentRow& t = found->tournament;
        if ((result.refused = RunningRefusal(t, Now()))) return;
        const std::optional<store::EntryRow>& e = found->entry;
        if (e && e->turn < t.turns) result.refused = Refusal{"You have already entered this tournament", 409};
    });
    if (result.refused) return result;
    std::optional<store::EntryKey> changed;
    try {
        store_.Write([&](store::Tx& tx) {
            int64_t now = Now();
            auto t = tx.LockTournament(tournamentId);
            if (!t) {
                result.refused = NotFound();
                throw Abort{};
            }
            if ((result.refused = RunningRefusal(*t, now))) throw Abort{};
            int64_t seq = t->changeSeq;
            auto e = tx.FindEntry(t->id, player.id);
            if (!e) {
                if (t->maxPlayers > 0 && t->joined >= t->maxPlayers) {
                    result.refused = Refusal{"This tournament is full", 409};
                    throw Abort{};
                }
                store::EntryRow n;
                n.tournamentId = t->id;
                n.playerId = player.id;
                n.reachedSeq = n.seq = seq;
                n.lastUpdated = now;
                n.id = tx.InsertEntry(n);
                tx.UpdateTournamentCounters(t->id, t->joined + 1, t->fees + t->buyIn);
                changed = KeyOf(n);
            } else {
                if (e->turn < t->turns) {
                    result.refused = Refusal{"You have already entered this tournament", 409};
                    throw Abort{};
                }
                int rank = ranks_.Rank(tx, t->id, seq - 1, e->id);
                if (rank >= 1 && rank <= t->winCount) {
                    result.refused = Refusal{"Your rank is already in the prize places", 409};
                    throw Abort{};
                }
                if (RemainingChance(*t, *e) < 1) {
                    result.refused = Refusal{"No re-entries left in this tournament", 409};
                    throw Abort{};
                }
                // A re-entry is a fresh stay: its turns and win start again from zero.
                e->playCount += 1;
                e->turn = 0;
                e->win = 0;
                e->reachedSeq = e->seq = seq;
                e->lastUpdated = now;
                tx.UpdateEntry(*e);
                tx.UpdateTournamentCounters(t->id, t->joined, t->fees + t->buyIn);
                changed = KeyOf(*e);
            }
            result.turnLeft = t->turns;
        });
    } catch (const Abort&) {
        return result;
    } catch (const store::StoreError&) {
        // The rank index may have read rows of a batch that then failed to commit.
        ranks_.Drop(tournamentId);
        throw;
    }
    if (changed) ranks_.Committed(tournamentId, *changed);
    return result;
}

int TournamentService::RankFor(int64_t tournamentId, int64_t seq, int64_t entryId) {
    if (auto r = ranks_.TryRank(tournamentId, seq, entryId)) return *r;
    int rank = 0;
    store_.Glance([&](store::Tx& tx) { rank = ranks_.Rank(tx, tournamentId, seq, entryId); });
    return rank;
}

// Every report of a tournament has to take the tournament row's lock to get its change
// sequence, and holds it until its commit; one report at a time, that handoff is the limit
// (with SQLite's one writer, the statements of each report one after another are).
// So the reports of one tournament queue here and are written in groups: a leader runs what is
// queued in one transaction (entries locked in one statement, all accepted results written in
// one statement under consecutive sequences) and commits once; only then is anybody of the
// group answered. On a database server two groups run at once, so that one reads its entries and
// draws while the other holds the tournament row (see GroupsInFlight); their players are
// distinct, and a player's later report waits for the group of the earlier one, so reports of
// one player are written in the order they came.
ResultReply TournamentService::SetResult(const store::PlayerRow& player, int64_t tournamentId, double win, int turn) {
    // Shared with the leader that writes it, which wakes it after letting go of the queue's
    // lock: the job must outlive that wake even when its own thread has already returned.
    auto job = std::make_shared<ReportJob>();
    job->playerId = player.id;
    job->win = win;
    job->turn = turn;
    std::unique_lock lock(reportMutex_);
    // Node-based map: the reference stays valid while this job is queued or leads, since the
    // queue is erased only when it has neither jobs nor leaders.
    ReportQueue& queue = reportQueues_[tournamentId];
    queue.jobs.push_back(job);
    PromoteLeaders(queue);
    lock.unlock();
    // Woken without the lock: a group's members wake at once rather than one after another.
    job->state.wait(ReportJob::kWaiting, std::memory_order_acquire);
    std::vector<std::shared_ptr<ReportJob>> group;
    if (job->state.load(std::memory_order_acquire) == ReportJob::kLeading) {
        lock.lock();
        // This job leads: it is the first queued report of its player and that player has no
        // report in flight (PromoteLeaders chose it so), so it is always in its own group.
        constexpr size_t kMaxGroup = 256;
        group.push_back(job);
        std::unordered_set<int64_t> seen{job->playerId};
        for (auto it = queue.jobs.begin(); it != queue.jobs.end();) {
            const std::shared_ptr<ReportJob>& j = *it;
            if (j == job) {
                it = queue.jobs.erase(it);
                continue;
            }
            // A player seen once keeps its later reports for a later group; another leader's
            // job stays for that leader's group.
            bool first = seen.insert(j->playerId).second;
            if (first && group.size() < kMaxGroup && j->state.load(std::memory_order_relaxed) == ReportJob::kWaiting &&
                !queue.busyPlayers.count(j->playerId)) {
                group.push_back(j);
                it = queue.jobs.erase(it);
            } else {
                ++it;
            }
        }
        for (auto& j : group) queue.busyPlayers.insert(j->playerId);
        lock.unlock();
        std::vector<store::EntryKey> accepted = RunReportGroup(tournamentId, group);
        lock.lock();
        for (auto& j : group) queue.busyPlayers.erase(j->playerId);
        --queue.leaders;
        PromoteLeaders(queue);
        // A queue is left behind only by its last leader: with jobs still in it, a leader has
        // been called (or leads) for them and looks here again when it is done.
        if (queue.jobs.empty() && queue.leaders == 0) reportQueues_.erase(tournamentId);
        lock.unlock();
        // The next group is on its way before the rank index takes this one's results: the
        // index orders what it is told by sequence, and a group that reads ranks before it has
        // them reads what it lacks from the store. On SQLite's one writer this handoff is dead
        // time for every report (27 of a group's 510 microseconds).
        ranks_.Committed(tournamentId, accepted);
        // The group's other reports are woken once the next leaders are on their way and the
        // index has their results.
        for (auto& j : group) {
            if (j == job) continue;
            j->state.store(ReportJob::kDone, std::memory_order_release);
            j->state.notify_one();
        }
    }
    if (job->error) std::rethrow_exception(job->error);
    if (job->accepted) job->reply.rank = RankFor(tournamentId, job->accepted->seq, job->accepted->entryId);
    return job->reply;
}

// Called with reportMutex_ held: gives the lead to waiting reports, in queue order, while
// fewer than GroupsInFlight() groups run. Only the first queued report of a player with nothing
// in flight can lead, so a leader is always in its own group. Two groups overlap only where one
// can read while the other writes, on a database server; SQLite's one writer runs them one after
// the other, and one at a time makes each bigger. Several instances share the row's lock: one.
int TournamentService::GroupsInFlight() const {
    if (!store_.Remote() || (watch_ && watch_->Instances() > 1)) return 1;
    return kGroupsInFlight;
}

void TournamentService::PromoteLeaders(ReportQueue& queue) {
    const int most = GroupsInFlight();
    if (queue.leaders >= most) return;
    std::unordered_set<int64_t> seen;
    for (const auto& j : queue.jobs) {
        bool first = seen.insert(j->playerId).second;
        if (j->state.load(std::memory_order_relaxed) != ReportJob::kWaiting || !first ||
            queue.busyPlayers.count(j->playerId))
            continue;
        j->state.store(ReportJob::kLeading, std::memory_order_release);
        ++queue.leaders;
        j->state.notify_one();
        if (queue.leaders >= most) return;
    }
}

std::vector<store::EntryKey> TournamentService::RunReportGroup(int64_t tournamentId,
                                                               const std::vector<std::shared_ptr<ReportJob>>& group) {
    std::vector<store::EntryKey> accepted;
    try {
        store_.Write([&](store::Tx& tx) {
            // A retried transaction (deadlock) decides every report again from scratch.
            accepted.clear();
            for (const auto& j : group) {
                j->reply = ResultReply{};
                j->accepted.reset();
            }
            int64_t now = Now();
            auto t = tx.FindTournament(tournamentId);
            if (!t) {
                for (const auto& j : group) j->reply.refused = NotFound();
                return;
            }
            std::vector<int64_t> playerIds;
            for (const auto& j : group) playerIds.push_back(j->playerId);
            std::unordered_map<int64_t, store::EntryRow> entries;
            for (store::EntryRow& e : tx.LockEntries(t->id, playerIds)) entries.emplace(e.playerId, e);
            auto running = RunningRefusal(*t, now);
            std::vector<ReportJob*> writers;
            std::vector<store::EntryRow> rows;
            std::vector<bool> winChanged;
            // The bound checks first; the reports they accept then have their fair draws read in
            // one go, so the group pays one more round trip rather than one per report.
            std::vector<ReportJob*> checked;
            std::vector<store::EntryRow*> checkedEntries;
            std::vector<FairStay> stays;
            for (const auto& j : group) {
                auto found = entries.find(j->playerId);
                store::EntryRow* e = found == entries.end() ? nullptr : &found->second;
                // A reply that changes nothing still tells the current rank; an accepted report
                // asks the index only after its commit.
                auto unchanged = [&] {
                    if (e) j->reply.rank = t->closed ? e->finalRank : ranks_.Rank(tx, t->id, t->changeSeq, e->id);
                };
                if (running) {
                    j->reply.refused = running;
                    unchanged();
                    continue;
                }
                if (!e) {
                    j->reply.refused = Refusal{"You have not entered this tournament", 409};
                    continue;
                }
                ResultCheck check = CheckResult(*t, *e, j->turn, j->win);
                if (check == ResultCheck::Repeat) {
                    unchanged();
                    continue;
                }  // already recorded
                if (check != ResultCheck::Accept) {
                    j->reply.refused = Refusal{ResultRefusalText(check), 409};
                    unchanged();
                    continue;
                }
                checked.push_back(j.get());
                checkedEntries.push_back(e);
                stays.push_back(FairStay{e->playerId, e->playCount, j->turn});
            }
            std::vector<std::pair<int, double>> fair;
            if (settings_.fairTurns && !stays.empty()) fair = settings_.fairTurns(tx, t->id, stays);
            for (size_t i = 0; i < checked.size(); ++i) {
                ReportJob* j = checked[i];
                store::EntryRow* e = checkedEntries[i];
                if (i < fair.size()) {
                    ResultCheck check = CheckFairResult(*t, j->turn, j->win, fair[i].first, fair[i].second);
                    if (check != ResultCheck::Accept) {
                        j->reply.refused = Refusal{ResultRefusalText(check), 409};
                        j->reply.rank = t->closed ? e->finalRank : ranks_.Rank(tx, t->id, t->changeSeq, e->id);
                        continue;
                    }
                }
                store::EntryRow row = *e;
                winChanged.push_back(j->win != row.win);
                row.turn = j->turn;
                row.win = j->win;
                row.lastUpdated = now;
                rows.push_back(row);
                writers.push_back(j);
            }
            if (rows.empty()) return;
            auto first = tx.RecordResults(t->id, rows, winChanged, now);
            if (!first) {
                for (ReportJob* j : writers) j->reply.refused = Refusal{"This tournament has ended", 409};
                return;
            }
            for (size_t i = 0; i < rows.size(); ++i) {
                store::EntryRow& row = rows[i];
                row.seq = *first + static_cast<int64_t>(i);
                if (winChanged[i]) row.reachedSeq = row.seq;
                writers[i]->accepted = KeyOf(row);
                accepted.push_back(KeyOf(row));
            }
        });
    } catch (const store::StoreError&) {
        // The rank index may have read rows of a batch that then failed to commit.
        ranks_.Drop(tournamentId);
        for (const auto& j : group) j->error = std::current_exception();
        return {};
    } catch (...) {
        for (const auto& j : group) j->error = std::current_exception();
        return {};
    }
    return accepted;  // in sequence order, so the index can take them as they come
}

LeaderboardReply TournamentService::Leaderboard(const std::string& uid, int64_t tournamentId) {
    BoardJob job{uid, tournamentId, {}};
    if (store_.Remote()) {
        // Each leaderboard is a round trip to the database: those asked for together are read
        // in one.
        boards_.Join(job, uid, [this](const std::vector<BoardJob*>& group) { ReadBoards(group); });
    } else {
        ReadBoards({&job});
    }
    return std::move(job.reply);
}

void TournamentService::ReadBoards(const std::vector<BoardJob*>& group) {
    std::vector<std::pair<std::string, int64_t>> asks;
    asks.reserve(group.size());
    for (const BoardJob* j : group) asks.emplace_back(j->uid, j->tournamentId);
    store_.Glance([&](store::Tx& tx) {
        uint64_t gen = 0;
        {
            std::lock_guard lock(cacheMutex_);
            gen = playerGen_;  // taken before this transaction reads any player
        }
        // The callers, their tournaments and their own entries in one statement.
        std::vector<std::optional<store::PlayerBoard>> found = tx.BoardsOf(asks);
        for (size_t i = 0; i < group.size(); ++i) group[i]->reply = BoardReply(tx, found[i], gen);
    });
}

LeaderboardReply TournamentService::BoardReply(store::Tx& tx, const std::optional<store::PlayerBoard>& found,
                                               uint64_t gen) {
    LeaderboardReply reply;
    if (!found) {
        reply.refused = Refusal{"Unknown player, please sign in again", 403};
        return reply;
    }
    const store::PlayerRow& player = found->player;
    RememberId(player.uid, player.id);
    const std::optional<store::TournamentRow>& t = found->tournament;
    if (!t) {
        reply.refused = NotFound();
        return reply;
    }
    reply.tournament = *t;
    reply.prizes = Prizes(*t);
    reply.pool = Pool(*t);
    // The store's change sequence (read just now) brings the rank index up to date; the
    // top it shows then tells whether the rows kept from an earlier reply still stand.
    std::vector<store::EntryKey> keys;
    if (!t->closed) keys = ranks_.Top(tx, t->id, t->changeSeq, static_cast<size_t>(settings_.leaderboardSize));
    auto top = CachedTop(*t, keys);
    if (!top) {
        top = BuildTop(tx, *t);
        std::lock_guard lock(cacheMutex_);
        // Not kept when a player may have changed since these rows were read.
        if (gen == playerGen_) {
            if (boardTops_.size() >= kCachedTournaments) boardTops_.clear();  // bounded
            auto& slot = boardTops_[t->id];
            if (!slot || slot->seq <= top->seq) slot = top;
        }
    }
    reply.top = top;
    if (top->players.count(player.id)) {
        for (size_t i = 0; i < top->rows.size(); ++i)
            if (top->rows[i].row.entry.playerId == player.id) reply.ownIndex = static_cast<int>(i);
        return reply;
    }
    // The caller's own row below the top comes from the store, as it is now.
    const std::optional<store::EntryRow>& e = found->entry;
    if (!e) return reply;
    LeaderboardRow own;
    own.own = true;
    own.rank = t->closed ? e->finalRank : ranks_.Rank(tx, t->id, t->changeSeq, e->id);
    own.row.entry = *e;
    own.row.uid = player.uid;
    own.row.name = player.name;
    own.row.platform = player.platform;
    own.row.xplevel = player.xplevel;
    own.row.vip = player.vip;
    reply.own = std::move(own);
    return reply;
}

std::shared_ptr<const BoardTop> TournamentService::CachedTop(const store::TournamentRow& t,
                                                             const std::vector<store::EntryKey>& keys) {
    std::lock_guard lock(cacheMutex_);
    auto it = boardTops_.find(t.id);
    if (it == boardTops_.end()) return nullptr;
    const BoardTop& top = *it->second;
    const store::TournamentRow& was = top.tournament;
    if (was.closed != t.closed || was.title != t.title || was.startTime != t.startTime || was.endTime != t.endTime ||
        was.image != t.image)
        return nullptr;
    // A closed board changes no more; an open one stands while its top entries do.
    if (t.closed ? top.seq != t.changeSeq : !SameKeys(top.keys, keys)) return nullptr;
    return it->second;
}

std::shared_ptr<const BoardTop> TournamentService::BuildTop(store::Tx& tx, const store::TournamentRow& t) {
    auto top = std::make_shared<BoardTop>();
    top->seq = t.changeSeq;
    top->tournament = t;
    auto rows = tx.TopEntries(t.id, settings_.leaderboardSize);
    top->rows.reserve(rows.size());
    top->keys.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        LeaderboardRow row;
        row.rank = t.closed ? rows[i].entry.finalRank : static_cast<int>(i + 1);
        top->keys.push_back(KeyOf(rows[i].entry));
        top->players.insert(rows[i].entry.playerId);
        row.row = std::move(rows[i]);
        top->rows.push_back(std::move(row));
    }
    return top;
}

std::vector<HistoryItem> TournamentService::TakeRewards(const store::PlayerRow& player) {
    std::vector<HistoryItem> out;
    store_.Write([&](store::Tx& tx) {
        for (const store::EntryRow& e : tx.TakeRewards(player.id)) {
            auto t = tx.FindTournament(e.tournamentId);
            if (t) out.push_back({e, *t});
        }
    });
    std::sort(out.begin(), out.end(), [](const HistoryItem& a, const HistoryItem& b) {
        if (a.tournament.endTime != b.tournament.endTime) return a.tournament.endTime < b.tournament.endTime;
        return a.entry.id < b.entry.id;
    });
    return out;
}

int64_t TournamentService::Create(const store::TournamentRow& t) {
    int64_t id = 0;
    store_.Write([&](store::Tx& tx) {
        id = tx.InsertTournament(t);
        store_.Publish(tx, "tournament", std::to_string(id));  // the closers of other instances
    });
    Nudge();
    return id;
}

std::vector<store::TournamentRow> TournamentService::List() {
    std::vector<store::TournamentRow> out;
    store_.Read([&](store::Tx& tx) { out = tx.AllTournaments(); });
    return out;
}

bool TournamentService::CloseOne(int64_t tournamentId) {
    bool closed = false;
    store_.Write([&](store::Tx& tx) {
        int64_t now = Now();
        auto t = tx.LockTournament(tournamentId);
        if (!t || t->closed || now < t->endTime) return;
        auto prizes = Prizes(*t);
        tx.CloseTournament(t->id, now, prizes.data(), t->winCount);
        closed = true;
    });
    if (closed) {
        ranks_.Drop(tournamentId);
        LogInfo("tournament " + std::to_string(tournamentId) + " closed");
    }
    return closed;
}

std::optional<std::string> TournamentService::CloseNow(int64_t tournamentId) {
    std::optional<std::string> error;
    store_.Write([&](store::Tx& tx) {
        int64_t now = Now();
        auto t = tx.LockTournament(tournamentId);
        if (!t) {
            error = "no such tournament";
            return;
        }
        if (t->closed) {
            error = "the tournament is already closed";
            return;
        }
        if (now <= t->startTime) {
            error = "the tournament has not started yet";
            return;
        }
        if (now < t->endTime) tx.SetEndTime(t->id, now);
        auto prizes = Prizes(*t);
        tx.CloseTournament(t->id, now, prizes.data(), t->winCount);
    });
    if (!error) ranks_.Drop(tournamentId);
    return error;
}

int TournamentService::CloseDue() {
    std::vector<int64_t> due;
    store_.Read([&](store::Tx& tx) { due = tx.DueTournaments(Now()); });
    int n = 0;
    for (int64_t id : due) n += CloseOne(id) ? 1 : 0;
    return n;
}

void TournamentService::StartCloser() {
    std::lock_guard lock(closerMutex_);
    if (closer_.joinable()) return;
    stop_ = false;
    closer_ = std::thread([this] {
        std::unique_lock lock(closerMutex_);
        while (!stop_) {
            lock.unlock();
            int64_t waitSeconds = settings_.closePollSeconds;
            try {
                CloseDue();
                std::optional<int64_t> next;
                store_.Read([&](store::Tx& tx) { next = tx.NextEndTime(); });
                if (next) waitSeconds = std::clamp<int64_t>(*next - Now(), 0, waitSeconds);
            } catch (const std::exception& e) {
                LogError(std::string("closing tournaments failed: ") + e.what());
            }
            lock.lock();
            // Wake a little after the end second has passed so the end time is truly behind us.
            closerCv_.wait_for(lock, std::chrono::milliseconds(waitSeconds * 1000 + 50),
                               [&] { return stop_ || nudged_; });
            nudged_ = false;
        }
    });
}

void TournamentService::StopCloser() {
    {
        std::lock_guard lock(closerMutex_);
        stop_ = true;
    }
    closerCv_.notify_all();
    if (closer_.joinable()) closer_.join();
}

void TournamentService::Nudge() {
    {
        std::lock_guard lock(closerMutex_);
        nudged_ = true;
    }
    closerCv_.notify_all();
}

}  // namespace keno::tournament
