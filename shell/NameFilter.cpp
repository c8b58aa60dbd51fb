/*
 * Judges a typed player name by decoding its UTF-8 into code points, trimming the ends, and
 * testing control characters, length and listed words in that order, so the first failed rule
 * gives the verdict. The word search runs on a folded copy of the name, and list entries go
 * through the same folding before they are compared. The lists of words, built in and folded, are
 * each built once on first use and then shared. Message turns a verdict into the player's text.
 */
#include "NameFilter.h"

#include <optional>
#include <utility>

namespace NameFilter {

// The list is compiled in from assets/words/offensive.txt (see game/CMakeLists.txt).
extern const std::string_view kWordListText;

namespace {

/// The code points of UTF-8 text, or nothing when it is not well-formed (overlong forms,
/// surrogates and values past U+10FFFF are refused).
std::optional<std::u32string> Decode(std::string_view s) {
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t n;
        char32_t cp;
        if (c < 0x80) {
            n = 1, cp = c;
        } else if (c >= 0xC2 && c <= 0xDF) {
            // 0xC0 and 0xC1 are not accepted as lead bytes, since they could only begin overlong
            // forms of ASCII. The mask keeps the payload bits of the lead byte.
            n = 2, cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 3, cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 4, cp = c & 0x07;
        } else {
            return std::nullopt;
        }
        // A sequence cut off by the end of the text is refused here, before the loop below would
        // read past it.
        if (i + n > s.size()) return std::nullopt;
        for (size_t k = 1; k < n; ++k) {
            const auto t = static_cast<unsigned char>(s[i + k]);
            if ((t & 0xC0) != 0x80) return std::nullopt;
            // Each continuation byte adds six bits. For C3 A9 the lead leaves 0x03, and (0x03 <<
            // 6) | 0x29 gives 0xE9, the letter é.
            cp = (cp << 6) | (t & 0x3F);
        }
        // The lead byte alone cannot rule these out: E0 80 80 has a valid shape but decodes to 0,
        // and F4 90 80 80 decodes to 0x110000.
        if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
            return std::nullopt;
        out.push_back(cp);
        i += n;
    }
    return out;
}

// Tab and line breaks are not counted as spaces. They fall under IsControl, so a name ending in a
// tab is refused rather than trimmed.
bool IsSpace(char32_t c) {
    return c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

/// Control characters, and the invisible ones that change how a name reads without showing
/// (zero-width characters, direction overrides, the byte-order mark, the soft hyphen).
bool IsControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xAD || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

// Latin-1 letters U+00C0..U+00FF as plain letters ("" for the two signs among them).
const char* const kLatin1[64] = {
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i",  "i",   // C0
    "d", "n", "o", "o", "o", "o", "o",  "",  "o", "u", "u", "u", "u", "y", "th", "ss",  // D0
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i",  "i",   // E0
    "d", "n", "o", "o", "o", "o", "o",  "",  "o", "u", "u", "u", "u", "y", "th", "y",   // F0
};
// Latin Extended-A, U+0100..U+017F.
constexpr std::string_view kLatinExtA =
    "aaaaaaccccccccddddeeeeeeeeeegggggggghhhhiiiiiiiiiiiijjkkkllllllllllnnnnnnnnnoooooooorrrrrrssssssssttttttuuuuuuuu"
    "uuuuwwyyyzzzzzzs";

/// Cyrillic and Greek letters that look like a Latin one, by the letter they look like.
const std::pair<char, std::u32string_view> kLookAlikes[] = {
    {'a', U"\u0410\u0430\u0391\u03B1"},
    {'b', U"\u0412\u0432\u0392\u03B2"},
    {'c', U"\u0421\u0441\u03F2"},
    {'d', U"\u0501"},
    {'e', U"\u0415\u0435\u0401\u0451\u0395\u03B5"},
    {'h', U"\u041D\u043D\u0397"},
    {'i', U"\u0406\u0456\u0407\u0457\u0399\u03B9"},
    {'j', U"\u0408\u0458"},
    {'k', U"\u041A\u043A\u039A\u03BA"},
    {'m', U"\u041C\u043C\u039C"},
    {'n', U"\u039D"},
    {'o', U"\u041E\u043E\u039F\u03BF"},
    {'p', U"\u0420\u0440\u03A1\u03C1"},
    {'q', U"\u051B"},
    {'s', U"\u0405\u0455"},
    {'t', U"\u0422\u0442\u03A4\u03C4"},
    {'u', U"\u03C5"},
    {'v', U"\u0474\u0475\u03BD"},
    {'w', U"\u051D"},
    {'x', U"\u0425\u0445\u03A7\u03C7"},
    {'y', U"\u0423\u0443\u04AE\u04AF\u03A5"},
    {'z', U"\u0396"},
};

// Returns 0 when no row holds the character, which FoldInto reads as "leave it out".
char LookAlike(char32_t c) {
    for (const auto& [latin, letters] : kLookAlikes)
        if (letters.find(c) != std::u32string_view::npos) return latin;
    return 0;
}

// Appends zero, one or two characters: ß becomes "ss", while a space adds nothing. A separate
// combining accent is dropped too, so e followed by U+0301 folds to the same "e" as the single
// character é.
void FoldInto(char32_t c, std::string& out) {
    if (c >= 'A' && c <= 'Z') {
        out += static_cast<char>(c - 'A' + 'a');
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
        out += static_cast<char>(c);
    } else if (c >= 0xFF10 && c <= 0xFF19) {  // full-width digits and letters
        out += static_cast<char>('0' + (c - 0xFF10));
    } else if (c >= 0xFF21 && c <= 0xFF3A) {
        out += static_cast<char>('a' + (c - 0xFF21));
    } else if (c >= 0xFF41 && c <= 0xFF5A) {
        out += static_cast<char>('a' + (c - 0xFF41));
    } else if (c >= 0xC0 && c <= 0xFF) {
        // The range test keeps the index within 0 to 63. For é, 0xE9 - 0xC0 is 41, which holds
        // "e".
        out += kLatin1[c - 0xC0];
    } else if (c >= 0x100 && c <= 0x17F) {
        out += kLatinExtA[c - 0x100];
    } else if (char l = LookAlike(c)) {
        out += l;
    }
    // Anything else (spaces, signs, combining accents, other scripts) is left out.
}

// Accepts both line endings, skips blank lines and keeps a last line that has no line break:
// "one\r\n\ntwo" gives "one" and "two".
std::vector<std::string> ParseList(std::string_view text) {
    std::vector<std::string> words;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty()) words.emplace_back(line);
        start = end + 1;
    }
    return words;
}

}  // namespace

// Parsing waits for the first call, and the reference stays valid afterwards, which the default
// argument of Check relies on.
const std::vector<std::string>& BuiltInWords() {
    static const std::vector<std::string> words = ParseList(kWordListText);
    return words;
}

// Text that does not decode comes back unchanged, so a caller cannot tell from the result that it
// was malformed. Text made only of spaces gives an empty string.
std::string Trim(std::string_view text) {
    auto cps = Decode(text);
    if (!cps) return std::string(text);
    size_t first = 0, last = cps->size();
    while (first < last && IsSpace((*cps)[first])) ++first;
    while (last > first && IsSpace((*cps)[last - 1])) --last;
    // Back to bytes: every code point of the decoded text had a well-formed encoding.
    size_t byteStart = 0, byteEnd = text.size(), index = 0;
    // Walks the bytes while index counts code points, to find where characters first and last
    // begin. The loop includes i == text.size() because last may be one past the final character.
    // For " Ann " first is 1 and last is 4, so bytes 1 to 3 are kept.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (index == first) byteStart = i;
        if (index == last) {
            byteEnd = i;
            break;
        }
        ++index;
    }
    return std::string(text.substr(byteStart, byteEnd - byteStart));
}

// The result can be longer or shorter than the name, and is also empty for valid text without a
// letter or digit that folds, such as "!!!".
std::string Folded(std::string_view text) {
    auto cps = Decode(text);
    if (!cps) return {};
    std::string out;
    for (char32_t c : *cps) FoldInto(c, out);
    return out;
}

size_t Length(std::string_view text) {
    auto cps = Decode(text);
    return cps ? cps->size() : std::string::npos;
}

Result Check(std::string_view typed, const std::vector<std::string>& words) {
    Result r;
    auto cps = Decode(typed);
    if (!cps) {
        r.verdict = Verdict::NotText;
        return r;
    }
    // Set before the remaining tests, so a refused result still carries the trimmed name, except
    // for NotText, where it stays empty.
    r.name = Trim(typed);
    for (char32_t c : *cps)
        if (IsControl(c)) {
            r.verdict = Verdict::ControlCharacter;
            return r;
        }
    const size_t length = Length(r.name);
    if (length == 0) {
        r.verdict = Verdict::Empty;
        return r;
    }
    // Both limits are inclusive and count code points, not bytes: "Zoé" takes four bytes but has
    // three characters and passes.
    if (length < kMinLength || length > kMaxLength) {
        r.verdict = length < kMinLength ? Verdict::TooShort : Verdict::TooLong;
        return r;
    }
    // Since separators vanish, a listed word can also match across two parts of a name: with "bad"
    // listed, "Rab Adam" folds to "rabadam" and is refused.
    const std::string folded = Folded(r.name);
    // Entries are folded like the name, so one written with a hyphen or apostrophe matches too;
    // the built-in list's folded form is made once.
    static const std::vector<std::string> builtInFolded = [] {
        std::vector<std::string> out;
        for (const std::string& entry : BuiltInWords()) out.push_back(Folded(entry));
        return out;
    }();
    // Compares contents, not addresses, so a caller's copy of the built-in list also uses the
    // ready folded forms. Equal lists have equal order, which lets index i serve both.
    const bool builtIn = words == BuiltInWords();
    std::string own;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& w = builtIn ? builtInFolded[i] : (own = Folded(words[i]));
        // An entry that folds to nothing is skipped, because an empty string is found in any name.
        if (!w.empty() && folded.find(w) != std::string::npos) {
            r.verdict = Verdict::Offensive;
            // Reports the entry as it is listed, not its folded form.
            r.word = words[i];
            return r;
        }
    }
    r.verdict = Verdict::Accepted;
    return r;
}

// The length text spells out the limits, so it has to change together with kMinLength and
// kMaxLength.
std::string Message(Verdict verdict) {
    switch (verdict) {
        case Verdict::Accepted:
            return "";
        case Verdict::Empty:
            return "Please enter a name";
        case Verdict::TooShort:
        case Verdict::TooLong:
            return "A name has 3 to 20 characters";
        case Verdict::ControlCharacter:
        case Verdict::NotText:
            return "This name has characters that cannot be used";
        case Verdict::Offensive:
            return "This name is not allowed, please choose another";
    }
    return "";
}

}  // namespace NameFilter
