/*
 * Walks the bot name table once, sorting entries into one-word and two-word names and comparing
 * both tallies with fixed totals at the end.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "player/Botnames.h"

namespace {

bool IsWord(std::string_view w) {
    if (w.empty() || !(w[0] >= 'A' && w[0] <= 'Z')) return false;
    for (char c : w)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    return true;
}

TEST(Botnames, ThreeHundredDistinctNamesOfOneOrTwoCapitalisedWords) {
    std::set<std::string_view> distinct;
    int oneWord = 0, twoWords = 0;
    for (std::string_view n : Botnames::bot_names) {
        EXPECT_TRUE(distinct.insert(n).second) << "repeated: " << n;
        EXPECT_GE(n.size(), 3u) << n;
        EXPECT_LE(n.size(), 19u) << n;
        // Only the first space splits the name. A second one lands in the remainder, where IsWord
        // rejects it, as it rejects the empty remainder left by a trailing space.
        const size_t space = n.find(' ');
        if (space == std::string_view::npos) {
            EXPECT_TRUE(IsWord(n)) << n;
            ++oneWord;
        } else {
            EXPECT_TRUE(IsWord(n.substr(0, space))) << n;
            EXPECT_TRUE(IsWord(n.substr(space + 1))) << n << " (exactly one space between two words)";
            ++twoWords;
        }
    }
    EXPECT_EQ(Botnames::bot_names.size(), 300u);
    EXPECT_EQ(oneWord, 160);
    EXPECT_EQ(twoWords, 140);
}

}  // namespace
