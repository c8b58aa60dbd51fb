#include "server/tournament/Names.h"

#include <cstdint>

namespace keno::tournament {
namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when it is not one.
size_t SequenceLength(const std::string& s, size_t i, uint32_t& cp) {
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    size_t n;
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    if ((c & 0xE0) == 0xC0) {
        n = 2;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4;
        cp = c & 0x07;
    } else
        return 0;
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not valid text.
    static const uint32_t minFor[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < minFor[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

// Unicode's format characters (category Cf): invisible, yet they change how a name shows
// (zero-width joiners and spaces, bidirectional overrides, the byte-order mark, tags), so names
// that look alike could be told apart only by them.
bool FormatCharacter(uint32_t cp) {
    static const uint32_t ranges[][2] = {
        {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
        {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x202A, 0x202E},
        {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
        {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
        {0xE0020, 0xE007F},
    };
    for (const auto& r : ranges)
        if (cp >= r[0] && cp <= r[1]) return true;
    return false;
}

}  // namespace

std::string CleanName(const std::string& raw, size_t maxChars) {
    std::string out;
    size_t chars = 0;
    for (size_t i = 0; i < raw.size();) {
        uint32_t cp = 0;
        size_t n = SequenceLength(raw, i, cp);
        if (n == 0) {
            ++i;
            continue;
        }
        bool control = cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 ||
                       FormatCharacter(cp);
        if (!control) {
            if (chars == maxChars) break;
            out.append(raw, i, n);
            ++chars;
        }
        i += n;
    }
    size_t b = out.find_first_not_of(' ');
    if (b == std::string::npos) return "";
    size_t e = out.find_last_not_of(' ');
    return out.substr(b, e - b + 1);
}

size_t CodePoints(const std::string& s) {
    size_t n = 0;
    for (size_t i = 0; i < s.size();) {
        uint32_t cp;
        size_t len = SequenceLength(s, i, cp);
        i += len ? len : 1;
        ++n;
    }
    return n;
}

bool SafeFileName(const std::string& name) {
    if (name.empty() || name.size() > 128 || name[0] == '.') return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
                  c == '-';
        if (!ok) return false;
    }
    return true;
}

}  // namespace keno::tournament
