#include "TarnwickCore/Site/PatternScan.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace tarnwick::PatternScan {

namespace {

bool isExtendOrFormat(char32_t c) {
    if (c < 0x300) return c == 0xAD;  // the soft hyphen is the only format character below U+0300
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_GRAPHEME_EXTEND) ||
           u_charType(static_cast<UChar32>(c)) == U_FORMAT_CHAR;
}

} // namespace

bool isWordCharacter(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (c == 0x200C || c == 0x200D) return true;
    auto ch = static_cast<UChar32>(c);
    if (u_hasBinaryProperty(ch, UCHAR_ALPHABETIC)) return true;
    switch (u_charType(ch)) {
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_COMBINING_SPACING_MARK:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_CONNECTOR_PUNCTUATION:
        return true;
    default:
        return false;
    }
}

bool isSpace(char32_t c) {
    if (c < 0x80) return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
    switch (u_charType(static_cast<UChar32>(c))) {
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
        return true;
    default:
        return false;
    }
}

bool isWordBoundary(std::u16string_view text, size_t position) {
    bool currentIsWord = false;
    if (position < text.size()) {
        UChar32 c;
        size_t i = position;
        U16_NEXT(text.data(), i, text.size(), c);
        if (isExtendOrFormat(static_cast<char32_t>(c))) return false;
        currentIsWord = isWordCharacter(static_cast<char32_t>(c));
    }
    bool previousIsWord = false;
    size_t i = position;
    while (i > 0) {
        UChar32 c;
        U16_PREV(text.data(), 0, i, c);
        if (!isExtendOrFormat(static_cast<char32_t>(c))) {
            previousIsWord = isWordCharacter(static_cast<char32_t>(c));
            break;
        }
    }
    return currentIsWord != previousIsWord;
}

size_t find(std::u16string_view text, char16_t c, size_t from) {
    const size_t n = text.size();
    size_t i = from;
#ifdef __SSE2__
    const __m128i wanted = _mm_set1_epi16(static_cast<short>(c));
    while (i + 8 <= n) {
        __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        int mask = _mm_movemask_epi8(_mm_cmpeq_epi16(chunk, wanted));
        if (mask) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask))) / 2;
        i += 8;
    }
#endif
    const uint64_t pattern = 0x0001000100010001ull * c;
    while (i + 4 <= n) {
        uint64_t chunk;
        std::memcpy(&chunk, text.data() + i, 8);
        uint64_t x = chunk ^ pattern;  // a lane of zero where the unit is `c`
        if ((x - 0x0001000100010001ull) & ~x & 0x8000800080008000ull) break;
        i += 4;
    }
    for (; i < n; ++i) {
        if (text[i] == c) return i;
    }
    return std::u16string_view::npos;
}

bool startsWithIgnoringASCIICase(std::u16string_view text, size_t position, std::string_view lowercaseWord) {
    if (position + lowercaseWord.size() > text.size()) return false;
    for (size_t k = 0; k < lowercaseWord.size(); ++k) {
        char16_t c = text[position + k];
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
        if (c != static_cast<char16_t>(lowercaseWord[k])) return false;
    }
    return true;
}

} // namespace tarnwick::PatternScan
