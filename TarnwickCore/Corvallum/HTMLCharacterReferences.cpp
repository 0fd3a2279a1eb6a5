#include "TarnwickCore/Corvallum/HTMLCharacterReferences.h"

#include <algorithm>
#include <cstring>

namespace tarnwick::HTMLCharacterReferences {

namespace {

void append(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
    } else {
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
}

// What a numeric reference shows: browsers read 0x80 to 0x9F as windows-1252, and show the
// replacement character for zero, surrogates and numbers past Unicode.
char32_t numericCharacter(char32_t n) {
    static constexpr char32_t windows1252[32] = {
        0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
    if (n == 0 || n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return 0xFFFD;
    if (n >= 0x80 && n <= 0x9F) return windows1252[n - 0x80];
    return n;
}

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool isHexDigit(char16_t c) { return isDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }
bool isAlphanumeric(char16_t c) { return isDigit(c) || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// A numeric reference at `at` (just after "&#"): the units it takes, 0 when it is none.
size_t readNumeric(std::u16string_view text, size_t at, std::u16string& out) {
    bool hex = at < text.size() && (text[at] == u'x' || text[at] == u'X');
    size_t i = at + (hex ? 1 : 0);
    size_t digits = i;
    char32_t n = 0;
    while (i < text.size() && (hex ? isHexDigit(text[i]) : isDigit(text[i]))) {
        char16_t c = text[i++];
        unsigned d = isDigit(c) ? c - u'0' : (c | 0x20) - u'a' + 10;
        if (n <= 0x10FFFF) n = n * (hex ? 16 : 10) + d; // past Unicode stays past it
    }
    if (i == digits) return 0;
    if (i < text.size() && text[i] == u';') ++i;
    append(out, numericCharacter(n));
    return i - at;
}

// The longest named reference at `at` (just after "&"): the units its name takes, 0 when none.
// In an attribute value a legacy name without ";" followed by "=" or a letter or digit is no
// reference: browsers leave "?a=1&copy=3" as written.
size_t readNamed(std::u16string_view text, size_t at, bool inAttribute, std::u16string& out) {
    static size_t count = 0;
    static const NamedReference* table = namedReferences(count);
    char name[33];
    size_t length = 0;
    while (length < 32 && at + length < text.size()) {
        char16_t c = text[at + length];
        if (!isAlphanumeric(c) && c != u';') break;
        name[length++] = static_cast<char>(c);
        if (c == u';') break;
    }
    for (; length >= 2; --length) {
        std::string_view wanted(name, length);
        const NamedReference* found = std::lower_bound(
            table, table + count, wanted, [](const NamedReference& r, std::string_view w) { return std::string_view(r.name) < w; });
        if (found != table + count && std::string_view(found->name) == wanted) {
            size_t next = at + length;
            if (inAttribute && wanted.back() != ';' && next < text.size() && (text[next] == u'=' || isAlphanumeric(text[next])))
                return 0;
            append(out, found->first);
            if (found->second) append(out, found->second);
            return length;
        }
    }
    return 0;
}

std::u16string decodedIn(std::u16string_view text, bool inAttribute) {
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        size_t amp = text.find(u'&', i);
        if (amp == std::u16string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, amp - i));
        size_t taken = amp + 1 < text.size() && text[amp + 1] == u'#' ? readNumeric(text, amp + 2, out)
                                                                         : readNamed(text, amp + 1, inAttribute, out);
        if (taken == 0) {
            out.push_back(u'&');
            i = amp + 1;
        } else {
            i = amp + 1 + (text[amp + 1] == u'#' ? 1 : 0) + taken;
        }
    }
    return out;
}

} // namespace

std::u16string decoded(std::u16string_view text) { return decodedIn(text, false); }

std::u16string decodedAttribute(std::u16string_view text) { return decodedIn(text, true); }

} // namespace tarnwick::HTMLCharacterReferences
