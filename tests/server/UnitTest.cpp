// Parsing, names and settings: the pieces whose faults would let bad input through.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "server/Config.h"
#include "server/Log.h"
#include "TestUtil.h"
#include "server/http/ClientAddress.h"
#include "server/http/Form.h"
#include "server/store/ConnectionPool.h"
#include "server/tournament/Names.h"

namespace keno::test {
namespace {

// One dot or one comma may separate the fraction, and digits must stand on both sides of it.
// "250,75" is therefore 250.75, while "1,000,000" has two separators and is refused rather than
// read as a million. The second argument of ParseDecimal says whether a minus sign is allowed.
TEST(ServerUnit, DecimalsAreParsedStrictly) {
    struct Case {
        const char* text;
        std::optional<double> want;
    } cases[] = {
        {"1234567", 1234567},     {"1.234568E+07", 12345680}, {"1.5e3", 1500},
        {"250.75", 250.75},       {"250,75", 250.75},         {"0", 0},
        {"", std::nullopt},       {"-1", std::nullopt},       {"+1", std::nullopt},
        {"1.", std::nullopt},     {".5", std::nullopt},       {"1e", std::nullopt},
        {"1e1000", std::nullopt}, {"NaN", std::nullopt},      {"inf", std::nullopt},
        {"1 ", std::nullopt},     {"0x10", std::nullopt},     {"1,000,000", std::nullopt},
        {"1.2.3", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(http::ParseDecimal(c.text, false), c.want) << c.text;
    EXPECT_EQ(http::ParseDecimal("-2.5", true), -2.5);
    EXPECT_EQ(http::ParseInteger("42", 0, 100), 42);
    // Each text is wrong in form or outside 0 to 100: "101" is one above the top, and the twenty
    // nines do not fit in 64 bits, so overflow must end in a refusal and not in a wrapped number.
    for (const char* bad : {"", "-", "4 2", "101", "-1", "1.0", "99999999999999999999", "+3"})
        EXPECT_EQ(http::ParseInteger(bad, 0, 100), std::nullopt) << bad;
}

TEST(ServerUnit, TimesAreWrittenAndReadAsUtcText) {
    // The cases sit on calendar edges. 951782400 and 4107542400 are both 59 days after 1 January,
    // but 2000 is a leap year and 2100 is not, so one falls on 29 February and the other on 1
    // March. -1 checks rounding below zero, and the last case is the final second with a
    // four-digit year.
    struct Case {
        long long seconds;
        const char* text;
    } cases[] = {
        {0, "1970-01-01 00:00:00"},          {-1, "1969-12-31 23:59:59"},         {951782400, "2000-02-29 00:00:00"},
        {1798156799, "2026-12-24 23:59:59"}, {4107542400, "2100-03-01 00:00:00"}, {253402300799, "9999-12-31 23:59:59"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UtcText(c.seconds), c.text) << c.seconds;
        long long back = 0;
        EXPECT_TRUE(ParseUtcText(c.text, back) && back == c.seconds) << c.text;
    }
}

TEST(ServerUnit, NamesAreCleanedAndFileNamesStayInTheirFolder) {
    // The tab and the escape character go and the ends are trimmed, but the printable "[31m" that
    // followed the escape stays.
    EXPECT_EQ(tournament::CleanName("  Zoë\t\x1b[31m  ", 32), "Zoë[31m");
    EXPECT_EQ(tournament::CleanName("\xe2\x80\xa8line\xc0\xaf", 32), "line");  // separator, overlong '/'
    // The limit counts code points, not bytes: three of these letters take six bytes, and a cut by
    // bytes could split one.
    EXPECT_EQ(tournament::CleanName("ééééé", 3), "ééé");
    EXPECT_EQ(tournament::CodePoints("ééé"), 3u);
    for (const char* ok : {"cup.png", "a-b_c.1.jpg"}) EXPECT_TRUE(tournament::SafeFileName(ok)) << ok;
    for (const char* bad : {"", ".png", "../x.png", "a/b.png", "a\\b.png", "x y.png", "\xc3\xa9.png"})
        EXPECT_FALSE(tournament::SafeFileName(bad)) << bad;
}

TEST(ServerUnit, SettingsComeFromFileThenEnvironmentThenFlags) {
    std::string dir = TempDir();
    // Each setting shows one layer winning: port and threads stand only in the file, base-path
    // goes from /file to /env, and token goes from 11111 over 22222 to 33333. The file itself is
    // found through KENO_SERVER_CONFIG.
    std::ofstream(dir + "/keno.conf") << "# comment\nport = 9001\nbase-path = /file\ntoken = 11111\nthreads=16\n";
    std::map<std::string, std::string> env = {
        {"KENO_SERVER_CONFIG", dir + "/keno.conf"}, {"KENO_SERVER_BASE_PATH", "/env"}, {"KENO_SERVER_TOKEN", "22222"}};
    // The returned pointer belongs to a string in env, so env must stay unchanged while the
    // command line is parsed.
    auto getenv = [&](const char* k) -> const char* {
        auto it = env.find(k);
        return it == env.end() ? nullptr : it->second.c_str();
    };
    auto cl = ParseCommandLine({"serve", "--token", "33333", "--db=x.db"}, getenv);
    ASSERT_FALSE(cl.error) << *cl.error;
    EXPECT_EQ(cl.config.port, 9001);
    EXPECT_EQ(cl.config.threads, 16);
    EXPECT_EQ(cl.config.basePath, "/env");
    EXPECT_EQ(cl.config.token, "33333");
    EXPECT_EQ(cl.config.db, "x.db");
    EXPECT_EQ(cl.positional, std::vector<std::string>{"serve"});

    // With an environment that holds nothing, only the flag can cause the error: a port above
    // 65535, a mode with extra text, a base path without a leading slash, and a named file that
    // does not exist.
    for (std::vector<std::string> bad : {std::vector<std::string>{"--port", "70000"},
                                         {"--sqlite-synchronous", "OFF; DROP"},
                                         {"--base-path", "keno/"},
                                         {"--config", dir + "/missing.conf"}})
        EXPECT_TRUE(ParseCommandLine(bad, [](const char*) -> const char* { return nullptr; }).error) << bad[0];
    // Unknown flags are left to the command (tournament create takes its own).
    auto create = ParseCommandLine({"tournament", "create", "--title", "Cup"},
                                   [](const char*) -> const char* { return nullptr; });
    EXPECT_EQ(create.options["title"], "Cup");
    std::filesystem::remove_all(dir);
}

TEST(ServerUnit, ClientAddressesComeFromTrustedProxiesOnly) {
    auto trusted = http::AddressSet::Parse("10.0.0.0/8, 192.168.1.1 2001:db8::/32");
    ASSERT_TRUE(trusted);
    struct Case {
        const char* peer;
        const char* forwardedFor;
        const char* client;
    } cases[] = {
        {"203.0.113.5", "198.51.100.1", "203.0.113.5"},                   // untrusted peer: header ignored
        {"10.1.2.3", "", "10.1.2.3"},                                     // no header
        {"10.1.2.3", "198.51.100.1", "198.51.100.1"},                     // one hop
        {"10.1.2.3", "1.1.1.1, 198.51.100.1, 10.9.9.9", "198.51.100.1"},  // forged left part, trusted hop skipped
        {"::ffff:10.1.2.3", "198.51.100.1", "198.51.100.1"},              // mapped IPv4 peer
        {"2001:db8::7", " 2001:0DB8:0:0:0:0:0:1 ", "2001:db8::1"},        // canonical form
        {"10.1.2.3", "198.51.100.1:4431", "198.51.100.1"},                // with a port
        {"10.1.2.3", "[2001:db9::1]:80", "2001:db9::1"},
        {"10.1.2.3", "10.0.0.1, 192.168.1.1", "10.0.0.1"},  // all trusted: the leftmost
        {"10.1.2.3", "::ffff:198.51.100.9", "198.51.100.9"},
        {"10.1.2.3", "unknown", "10.1.2.3"},  // malformed: the peer
        {"10.1.2.3", "198.51.100.1,,198.51.100.2", "10.1.2.3"},
        {"10.1.2.3", "198.51.100.1, ", "10.1.2.3"},
        {"10.1.2.3", "1.2.3.4/8", "10.1.2.3"},
        {"10.1.2.3", "[1.2.3.4]", "10.1.2.3"},
        {"10.1.2.3", "1.2.3.4:99999x", "10.1.2.3"},
        {"11.0.0.1", "198.51.100.1", "11.0.0.1"},  // just outside the range
    };
    for (const Case& c : cases)
        EXPECT_EQ(http::ClientAddress(*trusted, c.peer, c.forwardedFor), c.client) << c.peer << " / " << c.forwardedFor;
    // An empty list parses to a set that holds nobody, so the peer's own address is used whatever
    // the header says.
    EXPECT_EQ(http::ClientAddress(*http::AddressSet::Parse(""), "10.1.2.3", "198.51.100.1"), "10.1.2.3");
    EXPECT_TRUE(http::AddressSet::Parse("0.0.0.0/0")->Contains("8.8.8.8"));
    EXPECT_FALSE(http::AddressSet::Parse("0.0.0.0/0")->Contains("2001:db8::1"));

    for (const char* bad :
         {"10.0.0.0/33", "::/129", "10.0.0.0/", "10.0.0.0/x", "host.example", "10.0.0.256", "1.2.3.4:80"}) {
        std::string error;
        EXPECT_FALSE(http::AddressSet::Parse(bad, &error)) << bad;
        // The message must quote the refused entry, so that whoever wrote a long list can find it.
        EXPECT_NE(error.find(bad), std::string::npos) << error;
    }
    auto none = [](const char*) -> const char* { return nullptr; };
    EXPECT_TRUE(ParseCommandLine({"--trusted-proxy", "10.0.0.0/40"}, none).error);
    EXPECT_EQ(ParseCommandLine({"--trusted-proxy", "127.0.0.1,::1"}, none).config.trustedProxies, "127.0.0.1,::1");
}

// Callers that find every connection lent wait in line: each connection given back goes to the
// one that has waited longest, not to whoever asks just then.
TEST(ServerUnit, ConnectionsGoToWaitingCallersInTheOrderTheyAsked) {
    int conn = 0;
    store::ConnectionPool<int> pool;
    pool.Add(&conn);
    // Taking the only connection forces each Lease below to wait.
    int* held = pool.Take();
    std::mutex orderMutex;
    std::vector<int> order;
    std::vector<std::thread> waiters;
    // The next thread starts only once the pool counts the previous one as waiting, which fixes
    // the order of the queue as 0, 1, 2.
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&, i] {
            store::ConnectionPool<int>::Lease lease(pool);
            // The lock is declared after the lease and so is released before it. The next caller
            // gets the connection only after this number is stored, which makes order the order of
            // lending.
            std::lock_guard lock(orderMutex);
            order.push_back(i);
        });
        while (pool.Waiting() < static_cast<size_t>(i + 1)) std::this_thread::yield();
    }
    // A caller arriving now gets in line behind them rather than taking the connection first.
    std::thread late([&] {
        store::ConnectionPool<int>::Lease lease(pool);
        std::lock_guard lock(orderMutex);
        order.push_back(3);
    });
    while (pool.Waiting() < 4) std::this_thread::yield();
    // This sets off the chain: the connection goes to caller 0, and the end of each lease passes
    // it on to the next.
    pool.Give(held);
    for (auto& t : waiters) t.join();
    late.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(pool.Take(), &conn);
}
}  // namespace
}  // namespace keno::test
