#pragma once
// Hand-written matchers for the scan's fixed patterns. They give exactly what ICU's regex engine
// gives for those patterns (same word characters, white space and word boundaries), at a
// fraction of its cost on every page of a site. They work on UTF-16 text and on valid UTF-8
// bytes alike, so a page need not be converted as a whole.
#include <cstddef>
#include <string>
#include <string_view>

#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace tarnwick::PatternScan {

// ICU's \w: alphabetic, marks, decimal digits, connector punctuation, ZWNJ, ZWJ.
bool isWordCharacter(char32_t c);
// ICU's \s: the White_Space property (tab to carriage return, U+0085, the Z categories).
bool isSpace(char32_t c);
// Characters ICU's \b looks through: grapheme extenders and format characters.
bool isExtendOrFormat(char32_t c);
// Strict UTF-8 (the well-formed sequences of the Unicode standard's table 3-7).
bool isValidUTF8(std::string_view bytes);

// The first `c` at or after `from`, or npos.
size_t find(std::u16string_view text, char16_t c, size_t from);
inline size_t find(std::string_view text, char c, size_t from) { return text.find(c, from); }
// The first "<a" or "<A" at or after `from`, or npos: where an anchor element may start.
size_t findAnchorOpen(std::u16string_view text, size_t from);
size_t findAnchorOpen(std::string_view text, size_t from);

// The code point starting at `i` (advancing `i`), and the one ending at `i` (moving `i` back).
inline char32_t next(std::u16string_view text, size_t& i) {
    UChar32 c;
    U16_NEXT(text.data(), i, text.size(), c);
    return static_cast<char32_t>(c);
}
inline char32_t previous(std::u16string_view text, size_t& i) {
    UChar32 c;
    U16_PREV(text.data(), 0, i, c);
    return static_cast<char32_t>(c);
}
// Bounds-checked even on valid input: a malformed sequence reads as U+FFFD.
inline char32_t next(std::string_view text, size_t& i) {
    UChar32 c;
    U8_NEXT_OR_FFFD(reinterpret_cast<const uint8_t*>(text.data()), i, text.size(), c);
    return static_cast<char32_t>(c);
}
inline char32_t previous(std::string_view text, size_t& i) {
    UChar32 c;
    auto index = static_cast<int32_t>(i);  // ICU counts in 32 bits; pages are far smaller
    U8_PREV_OR_FFFD(reinterpret_cast<const uint8_t*>(text.data()), 0, index, c);
    i = static_cast<size_t>(index);
    return static_cast<char32_t>(c);
}

// ICU's \b at `position`: never before a combining or format character; otherwise where a
// word character meets a non-word one, combining and format characters before it skipped.
template <typename Char>
bool isWordBoundary(std::basic_string_view<Char> text, size_t position) {
    bool currentIsWord = false;
    if (position < text.size()) {
        size_t i = position;
        char32_t c = next(text, i);
        if (isExtendOrFormat(c)) return false;
        currentIsWord = isWordCharacter(c);
    }
    bool previousIsWord = false;
    for (size_t i = position; i > 0;) {
        char32_t c = previous(text, i);
        if (!isExtendOrFormat(c)) {
            previousIsWord = isWordCharacter(c);
            break;
        }
    }
    return currentIsWord != previousIsWord;
}

// `text` at `position` starts with the ASCII `lowercaseWord`, letters in any case.
template <typename Char>
bool startsWithIgnoringASCIICase(std::basic_string_view<Char> text, size_t position, std::string_view lowercaseWord) {
    if (position + lowercaseWord.size() > text.size()) return false;
    for (size_t k = 0; k < lowercaseWord.size(); ++k) {
        auto c = static_cast<char32_t>(static_cast<std::make_unsigned_t<Char>>(text[position + k]));
        if (c >= 'A' && c <= 'Z') c += 32;
        if (c != static_cast<char32_t>(lowercaseWord[k])) return false;
    }
    return true;
}

// \s* from `i`: moves `i` past white space.
template <typename Char>
void skipSpaces(std::basic_string_view<Char> text, size_t& i) {
    while (i < text.size()) {
        size_t after = i;
        if (!isSpace(next(text, after))) return;
        i = after;
    }
}

} // namespace tarnwick::PatternScan
