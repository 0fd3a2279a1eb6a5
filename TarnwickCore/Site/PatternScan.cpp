/*
 * Implements the character classes, the UTF-8 check and the searches behind the scan's matchers.
 * The class tests settle ASCII with plain comparisons and consult ICU's property tables only above
 * it. The searches test sixteen bytes at once with SSE2 when it is compiled in, and the UTF-16
 * search also tests four units through a 64-bit word. Each then finishes one unit at a time, so it
 * returns the same first match as a plain loop would.
 */
#include "TarnwickCore/Site/PatternScan.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace tarnwick::PatternScan {

bool isExtendOrFormat(char32_t c) {
    if (c < 0x300) return c == 0xAD;  // the soft hyphen is the only format character below U+0300
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_GRAPHEME_EXTEND) ||
           u_charType(static_cast<UChar32>(c)) == U_FORMAT_CHAR;
}

bool isWordCharacter(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    // ZWNJ and ZWJ are format characters, neither alphabetic nor marks, so they are listed by
    // hand.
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
    // ICU's \s is the White_Space property: vertical tab and U+0085 included.
    if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

bool isValidUTF8(std::string_view bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t i = 0;
    auto continuation = [&](size_t at, unsigned char low = 0x80, unsigned char high = 0xBF) {
        return at < n && s[at] >= low && s[at] <= high;
    };
    while (i < n) {
#ifdef __SSE2__
        // Skips sixteen bytes at a time while no byte has its top bit set, since the movemask
        // gathers exactly those top bits.
        while (i + 16 <= n) {
            int mask = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)));
            if (mask) {
                i += static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));  // to the first non-ASCII byte
                break;
            }
            i += 16;
        }
#endif
        // The fast path may stop exactly at the end of the text.
        if (i >= n) break;
        const unsigned char b = s[i];
        if (b < 0x80) {
            ++i;
        } else if (b >= 0xC2 && b <= 0xDF) {
            if (!continuation(i + 1)) return false;
            i += 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            // After E0 the second byte must be at least A0, which rules out overlong forms. After
            // ED it must be at most 9F, which rules out surrogates.
            if (!continuation(i + 1, b == 0xE0 ? 0xA0 : 0x80, b == 0xED ? 0x9F : 0xBF) || !continuation(i + 2)) return false;
            i += 3;
        } else if (b >= 0xF0 && b <= 0xF4) {
            // After F0 the second byte starts at 90, which rules out overlong forms. After F4 it
            // stops at 8F, which keeps code points at or below U+10FFFF.
            if (!continuation(i + 1, b == 0xF0 ? 0x90 : 0x80, b == 0xF4 ? 0x8F : 0xBF) || !continuation(i + 2) ||
                !continuation(i + 3)) {
                return false;
            }
            i += 4;
        } else {
            // Stray continuation bytes and F5 through FF start no sequence.
            return false;
        }
    }
    return true;
}

size_t find(std::u16string_view text, char16_t c, size_t from) {
    const size_t n = text.size();
    size_t i = from;
#ifdef __SSE2__
    const __m128i wanted = _mm_set1_epi16(static_cast<short>(c));
    while (i + 8 <= n) {
        __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        int mask = _mm_movemask_epi8(_mm_cmpeq_epi16(chunk, wanted));
        // Each matching UTF-16 unit sets two mask bits, so halving the lowest bit's index gives
        // the unit's offset. A match in lane 3 sets bits 6 and 7, giving i + 3.
        if (mask) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask))) / 2;
        i += 8;
    }
#endif
    // Copies c into each of the four 16-bit lanes of the word.
    const uint64_t pattern = 0x0001000100010001ull * c;
    while (i + 4 <= n) {
        uint64_t chunk;
        std::memcpy(&chunk, text.data() + i, 8);
        uint64_t x = chunk ^ pattern;  // a lane of zero where the unit is `c`
        // This test is nonzero only when some lane is zero, but the lane it flags can be wrong.
        // Breaking here lets the unit loop below find the exact position.
        if ((x - 0x0001000100010001ull) & ~x & 0x8000800080008000ull) break;
        i += 4;
    }
    for (; i < n; ++i) {
        if (text[i] == c) return i;
    }
    return std::u16string_view::npos;
}

size_t findAnchorOpen(std::u16string_view text, size_t from) {
    for (size_t i = find(text, u'<', from); i != std::u16string_view::npos; i = find(text, u'<', i + 1)) {
        // OR-ing 0x20 maps only 'A' onto 'a', so one compare matches both cases. A '<' in the last
        // unit has no letter after it and is passed over.
        if (i + 1 < text.size() && (text[i + 1] | 0x20) == u'a') return i;
    }
    return std::u16string_view::npos;
}

size_t findAnchorOpen(std::string_view text, size_t from) {
    const char* s = text.data();
    const size_t n = text.size();
    size_t i = from;
#ifdef __SSE2__
    // A page has many tags but few anchors: test "<" and the letter after it sixteen at a time.
    const __m128i lessThan = _mm_set1_epi8('<');
    const __m128i letterA = _mm_set1_epi8('a');
    const __m128i caseBit = _mm_set1_epi8(0x20);
    // Seventeen bytes are needed because the second load starts one byte later.
    while (i + 17 <= n) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 1));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi8(x, lessThan), _mm_cmpeq_epi8(_mm_or_si128(next, caseBit), letterA))));
        // Bit k marks a '<' at i + k followed by 'a' or 'A', so the lowest set bit is the first
        // anchor start.
        if (mask) return i + static_cast<size_t>(__builtin_ctz(mask));
        i += 16;
    }
#endif
    // Stops one byte short of the end, since a '<' in the last byte cannot start "<a".
    for (; i + 1 < n; ++i) {
        if (s[i] == '<' && (s[i + 1] | 0x20) == 'a') return i;
    }
    return std::string_view::npos;
}

} // namespace tarnwick::PatternScan
