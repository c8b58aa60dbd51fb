// The store conformance suite: the same expectations of the transaction interface on SQLite and
// on PostgreSQL.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "TestUtil.h"
#include "server/store/Migrations.h"
#include "server/store/SqlDb.h"
#include "server/store/Store.h"

namespace keno::test {
namespace {

class StoreTest : public testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        dir_ = TempDir();
        if (GetParam() == Backend::Postgres) {
            options_.url = FreshPgUrl();
            if (options_.url.empty()) GTEST_SKIP() << "KENO_TEST_PG is not set";
        } else {
            options_.url = dir_ + "/store.db";
        }
        store_ = store::OpenStore(options_);
    }
    void TearDown() override {
        store_.reset();
        std::filesystem::remove_all(dir_);
    }

    int64_t Player(const std::string& uid) {
        int64_t id = 0;
        store_->Write([&](store::Tx& tx) {
            store::PlayerRow p;
            p.uid = uid;
            p.name = uid;
            id = tx.InsertPlayer(p);
        });
        return id;
    }

    std::string dir_;
    store::StoreOptions options_;
    std::unique_ptr<store::Store> store_;
};

TEST_P(StoreTest, MigrationsApplyOnceAndReopeningKeepsData) {
    const int latest = store::Migrations().back().version;
    EXPECT_EQ(store_->SchemaVersion(), latest);
    Player("kept");
    store_.reset();
    store_ = store::OpenStore(options_);
    EXPECT_EQ(store_->SchemaVersion(), latest);
    store_->Read([](store::Tx& tx) { EXPECT_TRUE(tx.FindPlayer("kept").has_value()); });
}

TEST_P(StoreTest, AThrowingTransactionLeavesNothingBehind) {
    EXPECT_THROW(store_->Write([](store::Tx& tx) {
        store::PlayerRow p;
        p.uid = "half";
        tx.InsertPlayer(p);
        tx.SetMeta("k", "v");
        throw std::runtime_error("fail after writing");
    }),
                 std::runtime_error);
    store_->Read([](store::Tx& tx) {
        EXPECT_FALSE(tx.FindPlayer("half").has_value());
        EXPECT_FALSE(tx.GetMeta("k").has_value());
    });
    // A broken statement is a StoreError and also rolls back.
    EXPECT_THROW(store_->Write([](store::Tx& tx) {
        store::PlayerRow p;
        p.uid = "dup";
        tx.InsertPlayer(p);
        tx.InsertPlayer(p);
    }),
                 store::StoreError);
    store_->Read([](store::Tx& tx) { EXPECT_FALSE(tx.FindPlayer("dup").has_value()); });
}

// Statements whose replies nobody reads may be sent later, with the next statement or the
// commit: their failures still fail the whole transaction, and the connection stays usable.
TEST_P(StoreTest, AStatementSentWithoutWaitingStillFailsItsTransaction) {
    Player("a");
    Player("b");
    static const char* setUid = "UPDATE players SET uid = $2 WHERE uid = $1";  // to b's: refused
    static const char* setName = "UPDATE players SET name = $2 WHERE uid = $1";
    static const char* setCredit = "UPDATE players SET credit = $2 WHERE uid = $1";
    static const char* nameOf = "SELECT name FROM players WHERE uid = $1";
    auto name = [&] {
        std::string out;
        store_->Read([&](store::Tx& tx) { out = tx.Sql().Query(nameOf, {std::string("a")}).Text(0, 0); });
        return out;
    };
    // Failing at the commit, with a good statement sent the same way after it.
    EXPECT_THROW(store_->Write([&](store::Tx& tx) {
        tx.Sql().Send(setUid, {std::string("a"), std::string("b")});
        tx.Sql().Send(setName, {std::string("a"), std::string("first")});  // skipped after that
    }),
                 store::StoreError);
    EXPECT_EQ(name(), "a");
    // Failing at the next statement that needs its reply.
    EXPECT_THROW(store_->Write([&](store::Tx& tx) {
        tx.Sql().Send(setUid, {std::string("a"), std::string("b")});
        tx.Sql().Query(nameOf, {std::string("a")});
    }),
                 store::StoreError);
    // Never sent at all: the transaction gave up before anything needed a reply.
    static const char* setFcm = "UPDATE players SET fcm = $2 WHERE uid = $1";
    EXPECT_THROW(store_->Write([&](store::Tx& tx) {
        tx.Sql().Send(setFcm, {std::string("a"), std::string("x")});
        throw std::runtime_error("gave up");
    }),
                 std::runtime_error);
    EXPECT_EQ(name(), "a");
    // The same statements work afterwards, however far their preparation got before.
    store_->Write([&](store::Tx& tx) {
        tx.Sql().Send(setFcm, {std::string("a"), std::string("token")});
        tx.Sql().Send(setCredit, {std::string("a"), 12.5});
        tx.Sql().Send(setName, {std::string("a"), std::string("second")});
    });
    EXPECT_EQ(name(), "second");
    store_->Read([&](store::Tx& tx) {
        auto p = tx.FindPlayer("a");
        ASSERT_TRUE(p.has_value());
        EXPECT_EQ(p->fcm, "token");
        EXPECT_EQ(p->credit, 12.5);
    });
}

// A transaction's last statement may carry its commit: the transaction's writes stand once it
// answers, a failing one undoes them all, and the connection goes on as before either way.
TEST_P(StoreTest, ATransactionEndedByItsLastStatementCommitsOrUndoesEverything) {
    Player("a");
    Player("b");
    static const char* setName = "UPDATE players SET name = $2 WHERE uid = $1 RETURNING name";
    static const char* setUid = "UPDATE players SET uid = $2 WHERE uid = $1 RETURNING uid";  // to b's: refused
    static const char* nameOf = "SELECT name FROM players WHERE uid = $1";
    auto name = [&] {
        std::string out;
        store_->Read([&](store::Tx& tx) { out = tx.Sql().Query(nameOf, {std::string("a")}).Text(0, 0); });
        return out;
    };
    for (int round = 0; round < 2; ++round) {  // the second time, the statements are prepared already
        const std::string first = "first" + std::to_string(round), second = "second" + std::to_string(round);
        std::string told;
        store_->Write([&](store::Tx& tx) {
            tx.Sql().Send(setName, {std::string("a"), first});
            told = tx.Sql().Finish(setName, {std::string("a"), second}).Text(0, 0);
        });
        EXPECT_EQ(told, second);
        EXPECT_EQ(name(), second);
        EXPECT_THROW(store_->Write([&](store::Tx& tx) {
            tx.Sql().Send(setName, {std::string("a"), "undone"});
            tx.Sql().Finish(setUid, {std::string("a"), std::string("b")});
        }),
                     store::StoreError);
        EXPECT_EQ(name(), second);
    }
}

// A registration makes the player or changes only its name, push token, credit and update time,
// and tells the row as it was.
TEST_P(StoreTest, ARegistrationTellsThePlayerBeforeAndAfter) {
    store::RegisteredPlayer made, again;
    auto one = [](store::Tx& tx, const std::string& name, const std::string& fcm, double credit, int64_t now) {
        return tx.RegisterPlayers({{"r", name, fcm, credit}}, now).front();
    };
    store_->WriteOne([&](store::Tx& tx) { made = one(tx, "Ann", "tok1", 5000, 100); });
    EXPECT_FALSE(made.before.has_value());
    EXPECT_GT(made.after.id, 0);
    EXPECT_EQ(made.after.name, "Ann");
    EXPECT_EQ(made.after.xplevel, 1);
    EXPECT_EQ(made.after.createdAt, 100);
    store_->Write([&](store::Tx& tx) {
        auto p = tx.FindPlayer("r");
        ASSERT_TRUE(p.has_value());
        p->xplevel = 7;
        p->vip = 2;
        tx.UpdatePlayer(*p);
    });
    store_->WriteOne([&](store::Tx& tx) { again = one(tx, "Bea", "tok2", 750.5, 200); });
    ASSERT_TRUE(again.before.has_value());
    EXPECT_EQ(again.before->name, "Ann");
    EXPECT_EQ(again.before->fcm, "tok1");
    EXPECT_EQ(again.before->updatedAt, 100);
    EXPECT_EQ(again.after.id, made.after.id);
    EXPECT_EQ(again.after.name, "Bea");
    EXPECT_EQ(again.after.fcm, "tok2");
    EXPECT_EQ(again.after.credit, 750.5);
    EXPECT_EQ(again.after.xplevel, 7);
    EXPECT_EQ(again.after.vip, 2);
    EXPECT_EQ(again.after.createdAt, 100);
    EXPECT_EQ(again.after.updatedAt, 200);
    store_->Read([&](store::Tx& tx) {
        auto p = tx.FindPlayer("r");
        ASSERT_TRUE(p.has_value());
        EXPECT_EQ(p->name, "Bea");
        EXPECT_EQ(p->credit, 750.5);
    });

    // Several at once, in the order asked, with names that mean something in list syntax.
    const std::vector<store::Registration> regs = {
        {"z", "a\"b\\c,{d}", "t", 1}, {"r", "Cy", "tok3", 2}, {"q", "NULL", "", 3}};
    std::vector<store::RegisteredPlayer> group;
    store_->WriteOne([&](store::Tx& tx) { group = tx.RegisterPlayers(regs, 300); });
    ASSERT_EQ(group.size(), 3u);
    EXPECT_FALSE(group[0].before.has_value());
    ASSERT_TRUE(group[1].before.has_value());
    EXPECT_EQ(group[1].before->name, "Bea");
    EXPECT_FALSE(group[2].before.has_value());
    for (size_t i = 0; i < regs.size(); ++i) {
        EXPECT_EQ(group[i].after.uid, regs[i].uid);
        EXPECT_EQ(group[i].after.credit, regs[i].credit);
    }
    store_->Read([&](store::Tx& tx) {
        EXPECT_EQ(tx.FindPlayer("z")->name, "a\"b\\c,{d}");
        EXPECT_EQ(tx.FindPlayer("q")->name, "NULL");
        EXPECT_EQ(tx.FindPlayer("r")->name, "Cy");
    });
}

// A read that may run its first statement outside a transaction: when it makes a second one, both
// still see the same moment, even with a change committed between them; a failing statement is
// the read's failure and leaves the connection usable.
TEST_P(StoreTest, AGlanceThatReadsTwiceSeesOneMoment) {
    Player("a");
    static const char* nameOf = "SELECT name FROM players WHERE uid = $1";
    static const char* setName = "UPDATE players SET name = $2 WHERE uid = $1";
    int runs = 0;
    std::string first, second;
    store_->Glance([&](store::Tx& tx) {
        ++runs;
        first = tx.Sql().Query(nameOf, {std::string("a")}).Text(0, 0);
        store_->Write([&](store::Tx& w) {
            w.Sql().Query(setName, {std::string("a"), "changed" + std::to_string(runs)});
        });
        second = tx.Sql().Query(nameOf, {std::string("a")}).Text(0, 0);
    });
    EXPECT_GE(runs, 1);
    EXPECT_EQ(first, second);

    static const char* broken = "SELECT name FROM no_such_table";
    EXPECT_THROW(store_->Glance([&](store::Tx& tx) { tx.Sql().Query(broken, {}); }), store::StoreError);
    std::string now;
    store_->Glance([&](store::Tx& tx) { now = tx.Sql().Query(nameOf, {std::string("a")}).Text(0, 0); });
    EXPECT_EQ(now, "changed" + std::to_string(runs));
}

TEST_P(StoreTest, EntriesRankCloseAndRewardOnce) {
    int64_t a = Player("a"), b = Player("b"), c = Player("c"), outsider = Player("d");
    int64_t tid = 0;
    store_->Write([&](store::Tx& tx) {
        store::TournamentRow t;
        t.title = "T";
        t.startTime = 100;
        t.endTime = 200;
        t.winCount = 2;
        tid = tx.InsertTournament(t);
        struct E {
            int64_t player;
            double win;
        } es[] = {{a, 50.5}, {b, 900}, {c, 50.5}};
        for (const auto& e : es) {
            auto locked = tx.LockTournament(tid);
            store::EntryRow row;
            row.tournamentId = tid;
            row.playerId = e.player;
            row.win = e.win;
            row.reachedSeq = row.seq = locked->changeSeq;
            tx.InsertEntry(row);
        }
    });
    // One entry per player and tournament: a second one is refused by the store itself.
    EXPECT_THROW(store_->Write([&](store::Tx& tx) {
        store::EntryRow again;
        again.tournamentId = tid;
        again.playerId = a;
        tx.InsertEntry(again);
    }),
                 store::StoreError);
    store_->Read([&](store::Tx& tx) {
        auto top = tx.TopEntries(tid, 10);
        ASSERT_EQ(top.size(), 3u);
        EXPECT_EQ(top[0].uid, "b");
        EXPECT_EQ(top[1].uid, "a");  // equal win, reached first
        EXPECT_EQ(top[2].uid, "c");
        EXPECT_EQ(top[1].entry.win, 50.5);
        EXPECT_EQ(tx.EntryKeysSince(tid, 1).size(), 2u);
        EXPECT_EQ(tx.DueTournaments(199).size(), 0u);
        EXPECT_EQ(tx.DueTournaments(200).size(), 1u);
        EXPECT_EQ(tx.NextEndTime(), std::optional<int64_t>(200));
        // The tournament with one player's entry, read in one statement.
        auto withEntry = tx.TournamentWithEntry(tid, b);
        ASSERT_TRUE(withEntry && withEntry->entry);
        EXPECT_EQ(withEntry->tournament.winCount, 2);
        EXPECT_EQ(withEntry->entry->playerId, b);
        EXPECT_EQ(withEntry->entry->win, 900);
        auto withoutEntry = tx.TournamentWithEntry(tid, outsider);
        ASSERT_TRUE(withoutEntry);
        EXPECT_EQ(withoutEntry->tournament.id, tid);
        EXPECT_FALSE(withoutEntry->entry);
        EXPECT_FALSE(tx.TournamentWithEntry(tid + 1000, b));
    });
    // A result recorded under the next change sequence shows in the feed after the last one.
    store_->Write([&](store::Tx& tx) {
        // A group's entries in one read: those of the asked players who entered this tournament.
        auto group = tx.LockEntries(tid, {outsider, c, a});
        ASSERT_EQ(group.size(), 2u);
        std::sort(group.begin(), group.end(), [](const auto& x, const auto& y) { return x.playerId < y.playerId; });
        EXPECT_EQ(group[0].playerId, a);
        EXPECT_EQ(group[0].win, 50.5);
        EXPECT_EQ(group[1].playerId, c);
        EXPECT_TRUE(tx.LockEntries(tid + 1000, {a}).empty());
        store::EntryRow e = group[0];
        e.turn = 1;
        e.win = 60;
        EXPECT_EQ(tx.RecordResults(tid, {e}, {true}, 150), std::optional<int64_t>(4));
    });
    store_->Read([&](store::Tx& tx) {
        auto feed = tx.EntryKeysSince(tid, 3);
        ASSERT_EQ(feed.size(), 1u);
        EXPECT_EQ(feed[0].win, 60);
        EXPECT_EQ(feed[0].reachedSeq, 4);
        EXPECT_EQ(tx.TopEntries(tid, 10)[1].uid, "a");
    });
    store_->Write([&](store::Tx& tx) {
        double prizes[3] = {700.25, 300, 0};
        tx.CloseTournament(tid, 201, prizes, 2);
    });
    store_->Write([&](store::Tx& tx) {
        auto got = tx.TakeRewards(a);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].finalRank, 2);
        EXPECT_EQ(got[0].prize, 300);
        EXPECT_TRUE(tx.TakeRewards(a).empty());
        auto first = tx.TakeRewards(b);
        ASSERT_EQ(first.size(), 1u);
        EXPECT_EQ(first[0].prize, 700.25);
        auto third = tx.TakeRewards(c);
        ASSERT_EQ(third.size(), 1u);
        EXPECT_EQ(third[0].finalRank, 3);
        EXPECT_EQ(third[0].prize, 0);
        EXPECT_TRUE(tx.FindTournament(tid)->closed);
        EXPECT_FALSE(tx.NextEndTime().has_value());
    });
}

// Lobbies are read for a few players at once and for many: each player gets the tournaments
// running now, the soonest ending first, with that player's own entry where there is one.
TEST_P(StoreTest, LobbiesTellEachPlayerTheRunningTournamentsAndTheirOwnEntries) {
    std::vector<std::string> uids;
    std::vector<int64_t> ids;
    for (int i = 0; i < 12; ++i) {
        uids.push_back("p" + std::to_string(i));
        ids.push_back(Player(uids.back()));
    }
    int64_t late = 0, soon = 0;
    store_->Write([&](store::Tx& tx) {
        auto make = [&](int64_t start, int64_t end) {
            store::TournamentRow t;
            t.title = "T";
            t.startTime = start;
            t.endTime = end;
            return tx.InsertTournament(t);
        };
        late = make(100, 300);
        soon = make(100, 250);
        // Not yet begun, over, and closed early.
        const int64_t others[] = {make(500, 600), make(50, 150), make(100, 400)};
        for (int i = 0; i < 12; ++i) {
            for (int64_t t : {late, soon, others[0], others[1], others[2]}) {
                if ((t == late && i % 2) || (t == soon && i % 3)) continue;
                store::EntryRow e;
                e.tournamentId = t;
                e.playerId = ids[i];
                e.win = 10.0 * i + static_cast<double>(t);
                tx.InsertEntry(e);
            }
        }
        double prizes[3] = {0, 0, 0};
        tx.CloseTournament(others[2], 180, prizes, 3);
    });
    auto check = [&](const std::vector<std::string>& asked) {
        std::vector<std::optional<store::PlayerLobby>> got;
        store_->Glance([&](store::Tx& tx) { got = tx.LobbiesOf(200, asked); });
        ASSERT_EQ(got.size(), asked.size());
        for (size_t k = 0; k < asked.size(); ++k) {
            SCOPED_TRACE(asked[k]);
            if (asked[k][0] != 'p') {
                EXPECT_FALSE(got[k].has_value());
                continue;
            }
            const int i = std::stoi(asked[k].substr(1));
            ASSERT_TRUE(got[k].has_value());
            EXPECT_EQ(got[k]->player.uid, asked[k]);
            const std::vector<store::RunningEntry>& running = got[k]->running;
            ASSERT_EQ(running.size(), 2u);
            EXPECT_EQ(running[0].tournamentId, soon);
            EXPECT_EQ(running[1].tournamentId, late);
            EXPECT_EQ(running[0].entry.has_value(), i % 3 == 0);
            EXPECT_EQ(running[1].entry.has_value(), i % 2 == 0);
            for (const store::RunningEntry& r : running) {
                if (!r.entry) continue;
                EXPECT_EQ(r.entry->playerId, ids[i]);
                EXPECT_EQ(r.entry->win, 10.0 * i + static_cast<double>(r.tournamentId));
            }
        }
    };
    check({"p0", "p1", "nobody", "p3"});
    std::vector<std::string> all = uids;
    all.insert(all.begin() + 5, "nobody");
    check(all);
    check({"p6"});
}

// Leaderboards are read for several players at once too, each with a tournament of its own.
TEST_P(StoreTest, BoardsTellEachPlayerTheirTournamentAndOwnEntry) {
    const int64_t in = Player("in"), out = Player("out");
    int64_t tid = 0;
    store_->Write([&](store::Tx& tx) {
        store::TournamentRow t;
        t.title = "T";
        t.startTime = 100;
        t.endTime = 200;
        tid = tx.InsertTournament(t);
        store::EntryRow e;
        e.tournamentId = tid;
        e.playerId = in;
        e.win = 42;
        tx.InsertEntry(e);
    });
    std::vector<std::optional<store::PlayerBoard>> got;
    store_->Glance([&](store::Tx& tx) {
        got = tx.BoardsOf({{"out", tid}, {"nobody", tid}, {"in", tid + 1000}, {"in2", tid}});
    });
    ASSERT_EQ(got.size(), 4u);
    ASSERT_TRUE(got[0]);
    EXPECT_EQ(got[0]->player.id, out);
    ASSERT_TRUE(got[0]->tournament);
    EXPECT_EQ(got[0]->tournament->id, tid);
    EXPECT_FALSE(got[0]->entry);
    EXPECT_FALSE(got[1]);
    ASSERT_TRUE(got[2]);
    EXPECT_EQ(got[2]->player.id, in);
    EXPECT_FALSE(got[2]->tournament);
    EXPECT_FALSE(got[3]);
    store_->Glance([&](store::Tx& tx) { got = tx.BoardsOf({{"in", tid}, {"out", tid}}); });
    ASSERT_TRUE(got[0] && got[0]->entry);
    EXPECT_EQ(got[0]->entry->playerId, in);
    EXPECT_EQ(got[0]->entry->win, 42);
    ASSERT_TRUE(got[1]);
    EXPECT_FALSE(got[1]->entry);
}

TEST_P(StoreTest, MetaValuesAreReplaced) {
    store_->Write([](store::Tx& tx) {
        tx.SetMeta("key", "one");
        tx.SetMeta("key", "two");
    });
    store_->Read([](store::Tx& tx) { EXPECT_EQ(tx.GetMeta("key"), std::optional<std::string>("two")); });
}

// Under a steady stream of commits the log is never all copied at once, so it never starts over
// on its own; past its limit the store starts it over, so that it stays small however long the
// load lasts, and nothing written meanwhile is lost.
TEST(SqliteStoreTest, TheLogStaysSmallUnderASteadyStreamOfCommits) {
    const std::string dir = TempDir();
    store::StoreOptions o;
    o.url = dir + "/store.db";
    o.sqliteLogRestartPages = 64;
    auto store = store::OpenStore(o);
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i)
        readers.emplace_back([&] {
            while (!stop) store->Read([](store::Tx& tx) { tx.GetMeta("k0"); });
        });
    constexpr int kKeys = 400;
    std::vector<std::string> last(kKeys);
    uintmax_t largest = 0;
    // Spread over a dozen checkpoint rounds or more: without the restart the log ends near 26 MB.
    constexpr int kCommits = 6000;
    for (int commits = 0; commits < kCommits; ++commits) {
        const int k = commits % kKeys;
        last[k] = std::to_string(commits) + std::string(200, static_cast<char>('a' + commits % 26));
        store->Write([&](store::Tx& tx) { tx.SetMeta("k" + std::to_string(k), last[k]); });
        std::error_code ec;
        const uintmax_t size = std::filesystem::file_size(o.url + "-wal", ec);
        if (!ec) largest = std::max(largest, size);
        std::this_thread::sleep_for(std::chrono::microseconds(250));
    }
    stop = true;
    for (auto& t : readers) t.join();
    store->Read([&](store::Tx& tx) {
        for (int k = 0; k < kKeys; ++k) EXPECT_EQ(tx.GetMeta("k" + std::to_string(k)), last[k]) << "k" << k;
    });
    store.reset();
    std::filesystem::remove_all(dir);
    EXPECT_LT(largest, uintmax_t{12} << 20);
}

INSTANTIATE_TEST_SUITE_P(Store, StoreTest, testing::Values(Backend::Sqlite, Backend::Postgres), BackendName);

}  // namespace
}  // namespace keno::test
