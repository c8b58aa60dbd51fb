// The profile: the name rules as a table (lengths in characters, control characters, the word
// list through case, spacing, accents and look-alike letters), the list's own form, the panel's
// contents, the interval between changes on the game's clock, and a save against a real
// keno-server on a loopback port: taken, refused (nothing changes) and failed for the network
// (kept, and sent with the registration at the next start).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>

#include "LoopbackServer.h"
#include "MenuFixture.h"
#include "engine/Log.h"
#include "hosted/Backend.h"
#include "player/PendingName.h"
#include "player/RemoteConfigData.h"
#include "player/UserData.h"
#include "server/KenoServer.h"
#include "server/store/Store.h"
#include "shell/NameFilter.h"
#include "shell/Profile.h"
#include "web/WebService.h"

namespace {

using NameFilter::Verdict;

// Checks a name change from the bare rules up to a complete save. NameFilter::Check is tried on
// its own, then the panel is driven over the main menu with typed text and taps while a server
// answers. A save passes the filter first and the web service next, and only then reaches
// PlayerName and the cloud database; a refusal at either step stops it there, while a lost
// connection lets it through and leaves a PendingName behind. The panel tests share one server, so
// each has its own player id, and UserData must be made with the wanted address before a save.
TEST(NameRules, LengthCharactersAndTheWordListDecide) {
    struct Case {
        const char* typed;
        Verdict verdict;
        const char* kept;  // the name kept (nullptr: as typed)
    };
    // Blanks at the ends are cut before the length is judged, so "  Al  " is typed as six
    // characters, counted as two and returned as "Al" even though it is refused. The limits are 3
    // and 20 characters: the row of twenty two-byte letters is 40 bytes long and passes. "Broken"
    // ends in the middle of a character and the row after it holds an overlong encoding, so both
    // fail as text. Mishit is refused for a word inside it while Cassandra passes, so a change to
    // the list or the matching has to satisfy both groups.
    const Case cases[] = {
        {"Lucky Lou", Verdict::Accepted, nullptr},
        {"   Lucky Lou \xC2\xA0", Verdict::Accepted, "Lucky Lou"},  // spaces, a no-break space too
        {"", Verdict::Empty, ""},
        {"    ", Verdict::Empty, ""},
        {"Al", Verdict::TooShort, nullptr},
        {"  Al  ", Verdict::TooShort, "Al"},
        {"Ali", Verdict::Accepted, nullptr},
        {"Abcdefghijklmnopqrst", Verdict::Accepted, nullptr},  // 20
        {"Abcdefghijklmnopqrstu", Verdict::TooLong, nullptr},  // 21
        // Characters, not bytes: 20 two-byte letters fit, three CJK characters are enough.
        {"\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89"
         "\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89",
         Verdict::Accepted, nullptr},
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", Verdict::Accepted, nullptr},
        {"Zo\xC3\xAB \xC3\x85ngstr\xC3\xB6m", Verdict::Accepted, nullptr},
        {"Bad\tName", Verdict::ControlCharacter, nullptr},
        {"Bad\nName", Verdict::ControlCharacter, nullptr},
        {"Name\x7F", Verdict::ControlCharacter, nullptr},
        {"Zero\xE2\x80\x8BWidth", Verdict::ControlCharacter, nullptr},   // U+200B
        {"Mirror\xE2\x80\xAEName", Verdict::ControlCharacter, nullptr},  // U+202E
        {"Broken\xC3", Verdict::NotText, nullptr},
        {"Over\xC0\xAFlong", Verdict::NotText, nullptr},
        // The words: in lower case, capitals or mixed, spread out, hidden in a longer word.
        {"shit happens", Verdict::Offensive, nullptr},
        {"SHIT", Verdict::Offensive, nullptr},
        {"ShIt", Verdict::Offensive, nullptr},
        {"s.h.i.t", Verdict::Offensive, nullptr},
        {"s h i t", Verdict::Offensive, nullptr},
        {"Mishit", Verdict::Offensive, nullptr},
        {"sh1t", Verdict::Offensive, nullptr},
        // Accented and look-alike letters are read as the letter they look like.
        {"sh\xC3\xAFt", Verdict::Offensive, nullptr},                                       // i with diaeresis
        {"shi\xCC\x88t", Verdict::Offensive, nullptr},                                      // i + combining diaeresis
        {"\xD1\x95hit", Verdict::Offensive, nullptr},                                       // Cyrillic dze
        {"\xEF\xBD\x93\xEF\xBD\x88\xEF\xBD\x89\xEF\xBD\x94", Verdict::Offensive, nullptr},  // full-width
        {"B\xCE\x99TCH", Verdict::Offensive, nullptr},                                      // Greek capital iota
        // Harmless names the list must leave alone.
        {"Cassandra", Verdict::Accepted, nullptr},
        {"The Therapist", Verdict::Accepted, nullptr},
        {"Grape Juice", Verdict::Accepted, nullptr},
        {"Raccoon", Verdict::Accepted, nullptr},
        {"Player1969", Verdict::Accepted, nullptr},
    };
    for (const Case& c : cases) {
        const NameFilter::Result r = NameFilter::Check(c.typed);
        EXPECT_EQ(static_cast<int>(r.verdict), static_cast<int>(c.verdict)) << "\"" << c.typed << "\"";
        // For these two verdicts the returned name is left unchecked.
        if (r.verdict != Verdict::NotText && r.verdict != Verdict::ControlCharacter) {
            EXPECT_EQ(r.name, c.kept ? c.kept : c.typed) << "\"" << c.typed << "\"";
        }
    }
}

TEST(NameRules, EntriesWithHyphensOrApostrophesMatchTooAndTheBuiltInListHasItsForm) {
    const std::vector<std::string> words{"butt-plug", "b'tch"};
    EXPECT_EQ(NameFilter::Check("Buttplug", words).verdict, Verdict::Offensive);
    // The result carries the entry as the list spells it, hyphen included, whatever the player
    // typed.
    EXPECT_EQ(NameFilter::Check("Butt Plug", words).word, "butt-plug");
    EXPECT_EQ(NameFilter::Check("B'tch", words).verdict, Verdict::Offensive);
    // Without its apostrophe the entry is "btch"; in Britches other letters stand between the b
    // and the tch.
    EXPECT_EQ(NameFilter::Check("Britches", words).verdict, Verdict::Accepted);

    const auto& list = NameFilter::BuiltInWords();
    ASSERT_GT(list.size(), 300u);
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
    // adjacent_find compares neighbours, so it proves there are no duplicates because the list is
    // sorted.
    EXPECT_EQ(std::adjacent_find(list.begin(), list.end()), list.end()) << "no entry twice";
    // The hyphen stands last in the class and so means itself; regex_match wants the whole entry
    // to fit, which bars capitals, spaces and accents.
    const std::regex form("[a-z0-9'-]{2,19}");
    for (const auto& w : list) EXPECT_TRUE(std::regex_match(w, form)) << w;
}

// ---- the panel ---------------------------------------------------------------------------

/// One keno-server for the suite, over a fresh SQLite file.
class NameServer {
public:
    // Started on first use and stopped when the process ends, so players registered by one test
    // are still there for the next.
    static NameServer& Get() {
        static NameServer s;
        return s;
    }
    std::string BaseUrl() const { return server_->BaseUrl(); }
    std::string NameOf(const std::string& uid) {
        std::string name = "<none>";
        server_->Store().Read([&](keno::store::Tx& tx) {
            if (auto p = tx.FindPlayer(uid)) name = p->name;
        });
        return name;
    }
    // The server is stopped first because its database is in the folder being removed.
    ~NameServer() {
        server_->Stop();
        std::filesystem::remove_all(dir_);
    }

private:
    NameServer() {
        // The process id keeps test programs running side by side apart. Ids are reused, so a
        // folder left by an earlier run is removed before the database is created.
        dir_ = std::filesystem::temp_directory_path() / ("keno-profile-server-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_ / "icons");
        keno::ServerConfig c;
        c.db = (dir_ / "keno.db").string();
        c.port = 0;
        c.iconsDir = (dir_ / "icons").string();
        c.accessLog = "";
        c.threads = 4;
        c.registerUnlinkedIds = true;  // the players here are the in-process stand-in backend's
        server_ = std::make_unique<keno::KenoServer>(c);
        server_->Start();
    }
    std::filesystem::path dir_;
    std::unique_ptr<keno::KenoServer> server_;
};

class ProfileTest : public MenuFixture {
protected:
    void SetUp() override {
        MenuFixture::SetUp();
        // The remote values are shared by the whole process and tests change them, so they are put
        // back here and in TearDown.
        RemoteConfigData::RestoreDefaults();
        // The test's name makes a separate player on the shared server. Cut to 40, the id keeps 32
        // characters of that name after the 8 of "profile-", so two tests must differ within their
        // first 32.
        uid_ = "profile-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
        uid_.resize(std::min<size_t>(uid_.size(), 40));
        Backend::LocalAuth()->userId = uid_;
    }
    void TearDown() override {
        RemoteConfigData::RestoreDefaults();
        MenuFixture::TearDown();
    }
    /// The user service, addressing the web service at `base` (as start-up makes it).
    static void MakeUserService(const std::string& base) {
        // The address has to be set before AddComponent, which makes the service with it;
        // restoring the defaults afterwards does not change the service already made.
        RemoteConfigData::baseApiUrl = base;
        Engine::SceneRoot()->AddChild("UserData")->AddComponent<UserData>();
        RemoteConfigData::RestoreDefaults();
    }
    /// The player known to the web service under `name`.
    void Register(const std::string& name) {
        const WebService web(NameServer::Get().BaseUrl());
        auto reply = web.RegisterUser(uid_, name, "", 20000);
        ASSERT_TRUE(StepUntil([&] { return reply.Ready(); }));
        ASSERT_EQ(reply.Value().status, ReplyStatus::Success);
    }
    /// The main menu with the profile opened over it, and its first frame run.
    void OpenProfile(const std::string& name, bool guest = true) {
        OpenMenu();
        // Set between the menu and the panel, because the panel shows the name and picks its
        // account button from these two.
        gc()->PlayerName = name;
        gc()->isGuest = guest;
        menu()->OpenProfile();
        Engine::Step(1.0 / 60);
        ASSERT_NE(Obj("Canvas/ProfilePanel"), nullptr);
    }
    Profile* profile() const { return Obj("Canvas/ProfilePanel")->GetComponent<Profile>(); }
    // For use while the panel is open; once a save has closed it there is no object to ask.
    nlohmann::json Fields() const {
        nlohmann::json out;
        profile()->Inspect(out);
        return out;
    }
    void TypeName(const std::string& text) {
        // The field becomes editable with Edit; later texts in the same session can go straight
        // into it.
        ASSERT_TRUE(Tap("Canvas/ProfilePanel/Image/Edit"));
        Obj("Canvas/ProfilePanel/Image/Name")->GetComponent<InputField>()->SetTextFromInput(text);
    }
    bool CloudNameWritten() const {
        // Looks at the log of writes instead of the stored value, so a name that was there already
        // does not count.
        const auto& w = Backend::LocalDatabase()->writes;
        return std::any_of(w.begin(), w.end(), [&](auto& x) { return x.path == "users/" + uid_ + "/name"; });
    }
    std::string uid_;
};

TEST_F(ProfileTest, ThePanelShowsTheAvatarLetterLevelAndIdAndTheRightAccountButton) {
    PlayerPrefs::SetInt("CurrentXpLevel", 7);
    MakeUserService(NameServer::Get().BaseUrl());
    UserData::Instance->user_Id = "ab12";
    OpenProfile("zed", false);
    EXPECT_EQ(TextAt("Canvas/ProfilePanel/Image/Avatar/Letter"), "Z");
    EXPECT_EQ(TextAt("Canvas/ProfilePanel/Image/Level"), "Level7") << "no space";
    EXPECT_EQ(TextAt("Canvas/ProfilePanel/Image/UserId"), "User Id: ab12");
    EXPECT_EQ(Fields()["name"], "zed");
    EXPECT_FALSE(Fields()["editable"]) << "not editable until the edit button";
    EXPECT_TRUE(Fields()["editUsable"]) << "a first change is possible";
    EXPECT_FALSE(Active("Canvas/ProfilePanel/Image/Login"));
    EXPECT_TRUE(Active("Canvas/ProfilePanel/Image/Logout"));
    EXPECT_EQ(Fields()["error"], "");
    Log::Clear();
    ASSERT_TRUE(Tap("Canvas/ProfilePanel/Image/Terms"));
    ASSERT_TRUE(Tap("Canvas/ProfilePanel/Image/Privacy"));
    EXPECT_TRUE(Log::Contains("Open URL: " + gc()->termsAndConditionUrl));
    EXPECT_TRUE(Log::Contains("Open URL: " + gc()->privacyPolicyUrl));
    ASSERT_TRUE(Tap("Canvas/ProfilePanel/Image/Stats"));
    EXPECT_NE(Obj("Canvas/StatsPanel"), nullptr) << "the main menu's statistics";
}

TEST_F(ProfileTest, TheIntervalIsMeasuredOnTheGamesClockAndABadStampNeverLocksTheName) {
    OpenMenu();
    const auto now = Clock::Now();
    struct Case {
        const char* what;
        std::optional<std::string> stamp;
        double interval;
        bool allowed;
    };
    // The limit itself is allowed: 86399 s is refused and 86400 s is not. A stamp that lies ahead
    // of the clock or cannot be read does not lock, or a wrong clock could hold the name for long.
    // In the last row the NaN interval must not read as zero: an hour after the change the name is
    // still locked.
    const Case cases[] = {
        {"never changed", std::nullopt, 86400, true},
        {"a second short of a day", DateTime::ToText(now - std::chrono::seconds(86399)), 86400, false},
        {"a day ago", DateTime::ToText(now - std::chrono::seconds(86400)), 86400, true},
        {"just now, interval 0", DateTime::ToText(now), 0, true},
        {"an hour ahead of the clock", DateTime::ToText(now + std::chrono::hours(1)), 86400, true},
        {"not a stamp", "yesterday", 86400, true},
        {"a remote interval that is not a number", DateTime::ToText(now - std::chrono::seconds(3600)), std::nan(""),
         false},
    };
    for (const Case& c : cases) {
        if (c.stamp)
            PlayerPrefs::SetString("NameChangeTime", *c.stamp);
        else
            PlayerPrefs::DeleteKey("NameChangeTime");
        RemoteConfigData::secondsTonameChange = c.interval;
        EXPECT_EQ(Profile::CanChangeName(), c.allowed) << c.what;
    }
}

TEST_F(ProfileTest, ASavedNameReachesStoreCloudServiceAndMenuAndLocksTheEditButtonForADay) {
    // The service refuses to rename a player it does not know, so the player is registered first.
    Register("Old Name");
    MakeUserService(NameServer::Get().BaseUrl());
    OpenProfile("Old Name");
    gc()->isFirstTimeToChangeName = true;
    TypeName("  Lucky Lou ");
    ASSERT_TRUE(Tap("Canvas/ProfilePanel/Image/Save"));
    // The service's reply may already have come within the tap's frame on a busy machine; while
    // it has not, the panel waits for it and the old name stays.
    if (Obj("Canvas/ProfilePanel")) {
        EXPECT_TRUE(Fields()["saving"]);
        EXPECT_EQ(gc()->PlayerName, "Old Name") << "kept only once the service has it";
    }
    // The panel closes itself once the save is through, which makes it the signal for the checks
    // that follow.
    ASSERT_TRUE(StepUntil([&] { return Obj("Canvas/ProfilePanel") == nullptr; }));
    EXPECT_EQ(gc()->PlayerName, "Lucky Lou");
    EXPECT_EQ(NameServer::Get().NameOf(uid_), "Lucky Lou");
    EXPECT_TRUE(CloudNameWritten());
    EXPECT_EQ(Backend::LocalDatabase()->Peek("users/" + uid_ + "/name"), nlohmann::json("Lucky Lou"));
    EXPECT_FALSE(gc()->GetTimeOfNameChange().empty());
    EXPECT_EQ(PendingName::Get(), "");
    EXPECT_FALSE(gc()->isFirstTimeToChangeName);
    EXPECT_EQ(TextAt("Canvas/Avatar/Letter"), "L");
    EXPECT_EQ(TextAt("Canvas/PlayerName"), "Lucky Lou");

    // Locked for a day on the game's clock, then usable again.
    menu()->OpenProfile();
    Engine::Step(1.0 / 60);
    EXPECT_FALSE(Fields()["editUsable"]);
    // 86395 s, five short of the day, and then the last five. The button is judged again in a
    // frame, hence the step after each move of the clock.
    Clock::Advance(86400 - 5);
    Engine::Step(1.0 / 60);
    EXPECT_FALSE(Fields()["editUsable"]);
    Clock::Advance(5);
    Engine::Step(1.0 / 60);
    EXPECT_TRUE(Fields()["editUsable"]);
}

TEST_F(ProfileTest, ANameTheRulesOrTheServiceRefuseChangesNothingAnywhereAndSaysWhy) {
    MakeUserService(NameServer::Get().BaseUrl());
    OpenProfile("Old Name");
    const size_t writes = Backend::LocalDatabase()->writes.size();

    TypeName("S.H.I.T");
    ASSERT_TRUE(Tap("Canvas/ProfilePanel/Image/Save"));
    // The message is there without a frame in between: the filter refuses before the service is
    // asked.
    EXPECT_EQ(Fields()["error"], "This name is not allowed, please choose another");
    EXPECT_EQ(Fields()["name"], "S.H.I.T") << "the input stays as typed";
    Obj("Canvas/ProfilePanel/Image/Name")->GetComponent<InputField>()->SetTextFromInput("S.H.I.");
    EXPECT_EQ(Fields()["error"], "") << "typing hides the message";
    Obj("Canvas/ProfilePanel/Image/Name")->GetComponent<InputField>()->SetTextFromInput("Al");
    ASSERT_TRUE(Tap("Canvas/ProfilePanel/Image/Save"));
    EXPECT_EQ(Fields()["error"], "A name has 3 to 20 characters");

    // This player was never registered: the service refuses the update.
    Obj("Canvas/ProfilePanel/Image/Name")->GetComponent<InputField>()->SetTextFromInput("Lucky Lou");
    ASSERT_TRUE(Tap("Canvas/ProfilePanel/Image/Save"));
    // The filter passes this name, so now a request is under way and its reply ends the saving
    // state. The panel's closing cannot be the signal, as it stays open after a refusal.
    ASSERT_TRUE(StepUntil([&] { return !Fields()["saving"].get<bool>(); }));
    EXPECT_EQ(Fields()["error"], "The name was not accepted: Unknown player, please sign in again");
    EXPECT_NE(Obj("Canvas/ProfilePanel"), nullptr) << "the panel stays open";
    EXPECT_EQ(gc()->PlayerName, "Old Name");
    EXPECT_EQ(Backend::LocalDatabase()->writes.size(), writes) << "nothing written to the cloud";
    EXPECT_EQ(gc()->GetTimeOfNameChange(), "") << "the change is still available";
    EXPECT_EQ(PendingName::Get(), "");
    // The refused update must not have created the player either.
    EXPECT_EQ(NameServer::Get().NameOf(uid_), "<none>");
}

TEST_F(ProfileTest, ANameTheNetworkLostIsKeptAndSentWithTheRegistrationAtTheNextStart) {
    // The server knows the player under the old name, but the service made below points at a port
    // where nothing answers, so the save ends in a connection failure and not in a refusal.
    Register("Old Name");
    ClosedPort closed;
    MakeUserService("http://127.0.0.1:" + std::to_string(closed.Port()) + "/keno2");
    OpenProfile("Old Name");
    TypeName("Lucky Lou");
    ASSERT_TRUE(Tap("Canvas/ProfilePanel/Image/Save"));
    ASSERT_TRUE(StepUntil([&] { return Obj("Canvas/ProfilePanel") == nullptr; }));
    EXPECT_EQ(gc()->PlayerName, "Lucky Lou") << "kept on the device";
    EXPECT_TRUE(CloudNameWritten());
    EXPECT_EQ(PendingName::Get(), "Lucky Lou");
    EXPECT_EQ(NameServer::Get().NameOf(uid_), "Old Name");

    // The next start: the cloud profile still held the old name, the registration sends the new.
    Engine::Reset();
    // The new service has the working address; the pending name has outlived the engine reset.
    MakeUserService(NameServer::Get().BaseUrl());
    OpenMenu();
    // Puts the old name back, as a loaded cloud profile would; the pending name has to win over
    // it.
    gc()->PlayerName = "Old Name";
    UserData::Instance->LoadUserData("");
    ASSERT_TRUE(StepUntil([&] { return NameServer::Get().NameOf(uid_) == "Lucky Lou"; }));
    // A second wait, because the server has the name before its reply reaches the client and
    // clears the pending one.
    ASSERT_TRUE(StepUntil([&] { return PendingName::Get().empty(); }));
    EXPECT_EQ(gc()->PlayerName, "Lucky Lou");
}

TEST_F(ProfileTest, ClosingANewGuestsProfileKeepsTheGeneratedNameAndStopsTheInvitation) {
    OpenMenu();
    gc()->PlayerName = "Brave Otter";
    gc()->isFirstTimeToChangeName = true;
    // The first menu served to reach gc(); the flag is looked at when the menu starts, so it is
    // loaded again.
    Load("MainMenu");
    Engine::Step(1.0 / 60);
    ASSERT_NE(Obj("Canvas/ProfilePanel"), nullptr) << "opened by itself for a new guest";
    ASSERT_TRUE(Tap("Canvas/ProfilePanel/Image/Cancel"));
    // Cancel takes the panel away at the end of the frame.
    Engine::FlushEndOfFrame();
    EXPECT_EQ(Obj("Canvas/ProfilePanel"), nullptr);
    EXPECT_EQ(gc()->PlayerName, "Brave Otter");
    EXPECT_FALSE(gc()->isFirstTimeToChangeName);
    Load("MainMenu");
    Engine::Step(1.0 / 60);
    EXPECT_EQ(Obj("Canvas/ProfilePanel"), nullptr) << "not again";
}

}  // namespace
