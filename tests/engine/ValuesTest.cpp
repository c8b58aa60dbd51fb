/*
 * Checks the engine's small value helpers: numbers to text and back, dates with their offsets, and
 * the seeded random source. The tests don't build on each other, but two of them touch
 * process-wide state, the time zone and the random seed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>

#include "engine/Clock.h"
#include "engine/Numbers.h"
#include "engine/Random.h"

TEST(Numbers, TextIsShortestAndReadsBackExactly) {
    struct Case {
        double v;
        const char* text;
    } cases[] = {{20000, "20000"}, {0.5, "0.5"}, {-1234.25, "-1234.25"}, {9007199254740992.0, "9007199254740992"},
                 {1e21, "1e+21"},  {0.1, "0.1"}};
    for (auto& c : cases) {
        EXPECT_EQ(Numbers::ToText(c.v), c.text);
        EXPECT_EQ(Numbers::ParseDouble(Numbers::ToText(c.v)), c.v);
    }
    // Large whole numbers up to 2^53 - 1, where a double still holds each whole number exactly;
    // 4503599627370497 is 2^52 + 1.
    for (double whole : {1.0, 123456789012345.0, 4503599627370497.0, 9007199254740991.0})
        EXPECT_EQ(Numbers::ParseDouble(Numbers::ToText(whole)), whole);
}

TEST(Numbers, StrictParsingRefusesJunk) {
    // Several of these, such as " 1", "inf" and "0x10", would be accepted by strtod.
    for (const char* bad : {"", " 1", "1 ", "1,5", "abc", "1e", "inf", "nan", "0x10", "--1", "1.2.3"})
        EXPECT_FALSE(Numbers::ParseDouble(bad).has_value()) << bad;
    EXPECT_EQ(Numbers::ParseDouble("+1.5E+03"), 1500.0);
    EXPECT_EQ(Numbers::ParseDouble("1.234568E+07"), 12345680.0);
    // Values out of range stop at the nearest limit and NaN becomes 0, where a plain cast would be
    // undefined.
    EXPECT_EQ(Numbers::ClampToInt64(1e30), INT64_MAX);
    EXPECT_EQ(Numbers::ClampToInt64(-1e30), INT64_MIN);
    EXPECT_EQ(Numbers::ClampToInt64(NAN), 0);
    EXPECT_EQ(Numbers::ClampToInt64(3e9), 3000000000LL);
}

TEST(DateTimeText, RoundTripsAndComparesAsInstants) {
    // ToText writes local time, so the zone is fixed: in December Berlin is one hour ahead of UTC.
    // The C library takes the change up with tzset.
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    auto t = Clock::TimePoint(std::chrono::seconds(1798014130));  // 2026-12-23T08:22:10Z
    EXPECT_EQ(DateTime::ToText(t), "2026-12-23T09:22:10+01:00");
    EXPECT_EQ(DateTime::Parse("2026-12-23T09:22:10+01:00"), t);
    EXPECT_EQ(DateTime::Parse("2026-12-23T08:22:10Z"), t);
    EXPECT_EQ(DateTime::Parse("2026-12-23T03:22:10-05:00"), t);
    // Among them month 13 and a time without an offset, which names no definite instant.
    for (const char* bad : {"", "12/23/2026 09:22:10", "2026-13-01T00:00:00Z", "2026-12-23T09:22:10", "garbage"})
        EXPECT_FALSE(DateTime::Parse(bad).has_value()) << bad;
    unsetenv("TZ");
    tzset();
}

TEST(RandomSource, SeededSequencesRepeatAndRangesAreUniform) {
    Random::Seed(42);
    int a[5];
    for (int& x : a) x = Random::Range(0, 80);
    Random::Seed(42);
    for (int x : a) EXPECT_EQ(Random::Range(0, 80), x);

    std::map<int, int> counts;
    // Range leaves out its upper end, so 3 to 9 are seven values with about 10,000 draws each; the
    // tolerance of 5% is 500.
    const int n = 70000;
    for (int i = 0; i < n; ++i) {
        int v = Random::Range(3, 10);
        ASSERT_GE(v, 3);
        ASSERT_LT(v, 10);
        counts[v]++;
    }
    EXPECT_EQ(counts.size(), 7u);
    for (auto& [v, c] : counts) EXPECT_NEAR(c, n / 7, n / 7 * 0.05) << v;
    // An empty range gives its lower bound.
    EXPECT_EQ(Random::Range(5, 5), 5);
}
