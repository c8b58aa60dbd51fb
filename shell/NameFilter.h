#pragma once
#include <string>
#include <string_view>
#include <vector>

/// The rules a display name chosen by the player must meet: 3 to 20 characters once the
/// surrounding spaces are trimmed, no control or invisible formatting characters, and none of
/// the built-in offensive words anywhere in it. Words are looked for in a folded form of the
/// name: letters in lower case, accented and look-alike letters (full-width, Cyrillic and Greek
/// ones that look Latin) as their plain Latin letter, and everything that is not a letter or
/// digit removed, so spacing, punctuation, capitals or borrowed letters do not hide a word.
namespace NameFilter {
inline constexpr size_t kMinLength = 3;
inline constexpr size_t kMaxLength = 20;

enum class Verdict { Accepted, Empty, TooShort, TooLong, ControlCharacter, NotText, Offensive };

struct Result {
    Verdict verdict = Verdict::Empty;
    std::string name;  ///< the name to keep: the typed text with its surrounding spaces trimmed
    std::string word;  ///< the listed word that was found (Offensive only)
    bool Accepted() const { return verdict == Verdict::Accepted; }
};

/// The built-in list of offensive words, in its file's order.
const std::vector<std::string>& BuiltInWords();

/// The text without the spaces (any Unicode space) at its ends.
std::string Trim(std::string_view text);
/// What the words are looked for in (see above); empty for text that is not UTF-8.
std::string Folded(std::string_view text);
/// The number of characters (code points) of UTF-8 text; npos when it is not UTF-8.
size_t Length(std::string_view text);

/// Checks a typed name against the rules and the word list.
Result Check(std::string_view typed, const std::vector<std::string>& words = BuiltInWords());
/// What the player is told about a refused name.
std::string Message(Verdict verdict);
}  // namespace NameFilter
