// Hostile form fields: refused with a clear text, and nothing changes in the store.

#include <fstream>

#include "TestUtil.h"

namespace keno::test {
namespace {

// Sends malformed form fields, oversized bodies and odd icon paths to a running server over HTTP,
// then checks the refusal. Where stored data could have changed, it is read back through the lobby
// or the leaderboard rather than from the database. The tests first set up valid players, so a
// refusal can be put down to the bad value. This helper checks for an object before looking up a
// key, because a reply may not be JSON at all.
bool Ok(const HttpResult& r) { return r.json.is_object() && r.json["response"] == "success"; }

using HostileInputTest = ServerTest;

TEST_P(HostileInputTest, BadResultFieldsAreRefusedWithoutEffect) {
    int64_t id = CreateTournament(Defaults());
    Register("p");
    ASSERT_TRUE(Ok(Enter("p", id)));
    // The baseline for the final check: the forms below carry another win, another turn or both,
    // so an accepted one would show up as a change from turn 1 and win 2000.
    ASSERT_TRUE(Ok(Report("p", id, "2000", 1)));
    std::string tid = std::to_string(id);
    // Each row spoils one field of an otherwise good form (the real id, 3000, 2), so no other
    // field can cause the refusal. 1e400 overflows a double, whereas 1.0E+300 fits in one and must
    // still be refused.
    struct Case {
        std::string tournament, win, turn;
    } cases[] = {
        {tid + " OR 1=1", "3000", "2"},
        {tid + "; DROP TABLE entries", "3000", "2"},
        {"0x1", "3000", "2"},
        {"-1", "3000", "2"},
        {"99999999999999999999", "3000", "2"},
        {tid, "1e400", "2"},
        {tid, "NaN", "2"},
        {tid, "inf", "2"},
        {tid, "-5", "2"},
        {tid, "12abc", "2"},
        {tid, " 3000", "2"},
        {tid, "3000", "2.5"},
        {tid, "3000", "-1"},
        {tid, "3000", "99999999999"},
        {tid, "1e", "2"},
        {tid, "", "2"},
        {tid, "3000", ""},
        {tid, "1.0E+300", "2"},
    };
    for (const auto& c : cases) {
        auto r = Api("set_result.php", {{"token", kToken},
                                        {"register_token", "p"},
                                        {"tournament", c.tournament},
                                        {"win", c.win},
                                        {"turn", c.turn}});
        EXPECT_FALSE(Ok(r)) << c.tournament << " " << c.win << " " << c.turn << ": " << r.body;
        EXPECT_TRUE(r.json["response"].is_string());
        // A refused report still carries an integer rank next to its text.
        EXPECT_TRUE(r.json["rank"].is_number_integer());
    }
    auto p = Lobby("p").json["progress"][0];
    EXPECT_EQ(p["turn"], 1);
    EXPECT_EQ(p["win"], 2000);
}

TEST_P(HostileInputTest, IdsNamesAndTokensCannotChangeWhatTheStoreDoes) {
    // A name is text: kept as given (without control characters), never part of a statement.
    const std::string sqlName = "Bob'); DROP TABLE players;--";
    auto r = Register("bob", sqlName);
    ASSERT_TRUE(Ok(r)) << r.body;
    int64_t id = CreateTournament(Defaults());
    ASSERT_TRUE(Ok(Enter("bob", id)));
    // No results are reported in this test, so the row numbers used here and below follow the
    // order of entry: bob 0, ctl 1, fmt 2.
    EXPECT_EQ(Board("bob", id).json["leaderboard"][0]["name"], sqlName);

    // The literal is split because a hex escape takes in every hex digit after it: "\x01B" would
    // be the single byte 0x1B. The control characters, the newline, U+0085 and the invalid byte
    // 0xFF go, and so does the space left at the end, which gives "ABCD".
    ASSERT_TRUE(Ok(Register("ctl",
                            "A\x01"
                            "B\x7f\nC\xc2\x85"
                            "D \xff")));
    EXPECT_EQ(Enter("ctl", id).json["response"], "success");
    EXPECT_EQ(Board("ctl", id).json["leaderboard"][1]["name"], "ABCD");
    // Format characters (zero-width space, right-to-left override, byte-order mark, soft hyphen)
    // go too, so no two names look alike while differing only in them.
    ASSERT_TRUE(Ok(Register("fmt",
                            "Z\xe2\x80\x8b"
                            "o\xe2\x80\xae"
                            "e\xef\xbb\xbf\xc2\xad")));
    EXPECT_EQ(Enter("fmt", id).json["response"], "success");
    EXPECT_EQ(Board("fmt", id).json["leaderboard"][2]["name"], "Zoe");

    // Rows whose fault lies in the name, credit or fcm share the uid "ok", so one lobby request
    // afterwards covers them all.
    struct Case {
        std::string uid, name, credit, fcm;
    } refused[] = {
        {"x' OR '1'='1", "N", "1", ""},
        {"a b", "N", "1", ""},
        {std::string(129, 'u'), "N", "1", ""},
        {"ok", std::string(33, 'n'), "1", ""},
        {"ok", "N", "1e999", ""},
        {"ok", "N", "-3", ""},
        {"ok", "N", "12,5,5", ""},
        {"ok", "N", "1", std::string(600, 'f')},
        {"ok", "N", "1", "tok en"},
    };
    for (const auto& c : refused) {
        auto res =
            Api("register_user.php",
                {{"register_token", c.uid}, {"token", kToken}, {"name", c.name}, {"fcm", c.fcm}, {"credit", c.credit}});
        EXPECT_FALSE(Ok(res)) << c.uid << ": " << res.body;
    }
    // None of the refused forms registered anybody.
    EXPECT_EQ(Lobby("ok").json["response"], "Unknown player, please sign in again");
    // The device's decimal comma is a valid credit.
    EXPECT_EQ(Register("comma", "C", 0).json["response"], "success");
    // Registering the same uid again updates the player, and the reply carries the new credit:
    // "1234,5" is read as 1234.5, while "12,5,5" above is refused.
    auto comma =
        Api("register_user.php",
            {{"register_token", "comma"}, {"token", kToken}, {"name", "C"}, {"fcm", ""}, {"credit", "1234,5"}});
    EXPECT_EQ(comma.json["user"][0]["credit"], 1234.5);
}

TEST_P(HostileInputTest, OversizedBodiesAndIconPathTricksAreRefused) {
    Register("p");
    auto big = PostRaw(port_, "/keno2/api/register_user.php",
                       "register_token=p&token=" + std::string(kToken) + "&name=" + std::string(20000, 'x'));
    // Status 413 shows that the body's size was the reason, not the length of the name.
    EXPECT_EQ(big.status, 413);
    EXPECT_EQ(big.json["response"], "Request too large");

    // Both files really exist and hold known words, so a path that got through would return
    // recognisable text.
    std::ofstream(dir_ + "/secret.png") << "outside";
    std::ofstream(config_.iconsDir + "/.hidden.png") << "hidden";
    for (std::string path : {"../secret.png", "..%2fsecret.png", "%2e%2e/secret.png", ".hidden.png", "sub/x.png",
                             "x.exe", "%00.png", "..\\secret.png"}) {
        auto r = Get(port_, "/keno2/images/tournament/" + path);
        EXPECT_EQ(r.status, 404) << path;
        // The body is checked as well as the status, since a 404 could still carry a file's
        // contents.
        EXPECT_EQ(r.body.find("outside"), std::string::npos) << path;
        EXPECT_EQ(r.body.find("hidden"), std::string::npos) << path;
    }
}

// Runs each test against both stores, as the rules must hold whichever one is in use.
INSTANTIATE_TEST_SUITE_P(Store, HostileInputTest, testing::Values(Backend::Sqlite, Backend::Postgres), BackendName);

}  // namespace
}  // namespace keno::test
