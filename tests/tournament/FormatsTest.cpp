// The tournament texts that need no engine: places, initials and countdowns.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "tournament/TournamentFormats.h"

using namespace TournamentFormats;

// The last digit picks the ending, except that 11, 12 and 13 as the last two digits take "th": 111
// gives 111th, but 101 gives 101st.
TEST(TournamentFormats, PlacesAreEnglishOrdinals) {
    const std::pair<int, const char*> cases[] = {
        {1, "1st"},   {2, "2nd"},   {3, "3rd"},   {4, "4th"},     {11, "11th"},   {12, "12th"},   {13, "13th"},
        {21, "21st"}, {22, "22nd"}, {23, "23rd"}, {101, "101st"}, {111, "111th"}, {112, "112th"}, {1002, "1002nd"}};
    for (auto [place, text] : cases) EXPECT_EQ(Ordinal(place), text) << place;
}

// An ASCII letter is raised to upper case. A sequence cut short or a continuation byte at the
// start gives "?", and an empty name stays empty.
TEST(TournamentFormats, AnInitialIsTheFirstWholeCodePoint) {
    const std::pair<std::string, std::string> cases[] = {
        {"ann", "A"},
        {"Bo", "B"},
        {"", ""},
        {"9lives", "9"},
        {"\xC3\xA9lodie", "\xC3\xA9"},                   // é, two bytes
        {"\xE6\x9D\x8E\xE9\x9B\xB7", "\xE6\x9D\x8E"},    // a CJK name, three bytes
        {"\xF0\x9F\x98\x80 smile", "\xF0\x9F\x98\x80"},  // an emoji, four bytes
        {"\xC3", "?"},
        {"\x80oops", "?"},
        {"\xE6\x9D", "?"},
    };
    for (const auto& [name, initial] : cases) EXPECT_EQ(Initial(name), initial) << name;
}

TEST(TournamentFormats, CountdownsDropSecondsAndServiceTimesAreUtcInEveryZone) {
    EXPECT_EQ(Countdown(0), "0days 00hrs 00mins");
    EXPECT_EQ(Countdown(59), "0days 00hrs 00mins");
    EXPECT_EQ(Countdown(2 * 86400 + 5 * 3600 + 7 * 60 + 30), "2days 05hrs 07mins");

    // The zone belongs to the whole process, so it is put back below. The value is copied because
    // setenv may invalidate the pointer from getenv.
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    ::setenv("TZ", "America/New_York", 1);
    ::tzset();
    auto end = ParseUtc("2026-12-24 18:00:00");
    ASSERT_TRUE(end);
    // This is 18:00 in UTC. New York is five hours behind in December, so LocalEnd shows 13:00; a
    // parse in local time would be 18000 seconds off.
    EXPECT_EQ(std::chrono::system_clock::to_time_t(*end), 1798135200);
    EXPECT_EQ(LocalEnd(*end), "ends 24 Dec 13:00");
    EXPECT_EQ(ParseUtc("2026-12-24T18:00:00"), end);
    if (old)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
    for (const char* bad : {"", "2026-12-24", "2026-13-01 00:00:00", "2026-12-24 18:00:00Z", "soon"})
        EXPECT_FALSE(ParseUtc(bad)) << bad;
}
