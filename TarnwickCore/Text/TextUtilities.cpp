/*
 * These are Unicode helpers over UTF-16 text, built on ICU's C API for normalization, grapheme
 * breaks, character classes and case mapping. canonicallyEquivalent finds the common prefix and
 * suffix with block memcmp, backs both off to normalization boundaries and hands only the middle
 * to nfc. One template serves both trimming helpers and decodes whole code points from each end.
 * Another serves the case helpers and retries ICU with the length it reports. When ICU fails, nfc
 * and the case helpers return their input unchanged.
 */
#include "TarnwickCore/Text/TextUtilities.h"

#include "TarnwickCore/Text/TextIdentity.h"

#include <algorithm>
#include <cstring>

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

namespace tarnwick {

// Already-NFC text costs one check and a copy. Other text gets a preflight call with no buffer to
// learn the length, then a second call that fills the buffer.
std::u16string TextUtilities::nfc(std::u16string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* n = unorm2_getNFCInstance(&status);
    if (U_FAILURE(status)) return std::u16string(text);
    if (unorm2_isNormalized(n, text.data(), static_cast<int32_t>(text.size()), &status) && U_SUCCESS(status)) {
        return std::u16string(text);
    }
    status = U_ZERO_ERROR;
    int32_t needed = unorm2_normalize(n, text.data(), static_cast<int32_t>(text.size()), nullptr, 0, &status);
    std::u16string out(static_cast<size_t>(needed), u'\0');
    // The preflight leaves a buffer-overflow status, so status is reset before the real call.
    status = U_ZERO_ERROR;
    unorm2_normalize(n, text.data(), static_cast<int32_t>(text.size()), out.data(), needed, &status);
    if (U_FAILURE(status)) return std::u16string(text);
    return out;
}

bool TextUtilities::canonicallyEquivalent(std::u16string_view a, std::u16string_view b) {
    if (identicalText(a, b)) return true;
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* n = unorm2_getNFCInstance(&status);
    if (U_FAILURE(status)) return nfc(a) == nfc(b);
    // Only the part between the common prefix and the common suffix needs normalizing (the
    // texts of one page before and after an edit share almost everything). Both are cut back to
    // points where normalization cannot reach across: a boundary before the next character.
    auto boundaryBefore = [n](std::u16string_view text, size_t i) {
        if (i == 0 || i >= text.size()) return true;
        if (U16_IS_TRAIL(text[i]) && U16_IS_LEAD(text[i - 1])) return false;  // inside a pair
        UChar32 c;
        U16_GET(text.data(), 0, i, text.size(), c);
        return static_cast<bool>(unorm2_hasBoundaryBefore(n, c));
    };
    // Whole blocks are compared with memcmp, which is many times faster than a loop over code
    // units on a 1 MB page.
    constexpr size_t block = 256;
    // Whole 256-unit blocks are compared first, then single units: with the first difference at
    // 600, two blocks match and the unit loop runs from 512 to 600.
    const size_t shorter = std::min(a.size(), b.size());
    size_t prefix = 0;
    while (prefix + block <= shorter && std::memcmp(a.data() + prefix, b.data() + prefix, block * sizeof(char16_t)) == 0)
        prefix += block;
    while (prefix < shorter && a[prefix] == b[prefix]) ++prefix;
    // The suffix may use only what the prefix leaves of the shorter text, so the two cannot
    // overlap.
    const size_t limit = shorter - prefix;
    size_t suffix = 0;
    while (suffix + block <= limit && std::memcmp(a.data() + a.size() - suffix - block, b.data() + b.size() - suffix - block,
                                                  block * sizeof(char16_t)) == 0)
        suffix += block;
    while (suffix < limit && a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix]) ++suffix;
    while (prefix > 0 && !(boundaryBefore(a, prefix) && boundaryBefore(b, prefix))) --prefix;
    while (suffix > 0 && !boundaryBefore(a, a.size() - suffix)) --suffix;
    return identicalText(nfc(a.substr(prefix, a.size() - suffix - prefix)), nfc(b.substr(prefix, b.size() - suffix - prefix)));
}

// Empty text returns 0 without opening an iterator. Each ubrk_next that is not UBRK_DONE closes
// one cluster, and if opening fails the code-unit count is returned.
size_t TextUtilities::graphemeCount(std::u16string_view text) {
    if (text.empty()) return 0;
    UErrorCode status = U_ZERO_ERROR;
    UBreakIterator* it = ubrk_open(UBRK_CHARACTER, "", text.data(), static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status)) return text.size();
    size_t count = 0;
    ubrk_first(it);
    while (ubrk_next(it) != UBRK_DONE) ++count;
    ubrk_close(it);
    return count;
}

bool TextUtilities::isWhitespace(char32_t c) {
    // Horizontal white space: tab and the space separators.
    return c == u'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

bool TextUtilities::isWhitespaceOrNewline(char32_t c) {
    // This adds LF, VT, FF and CR (0A–0D), NEL (85), and the line and paragraph separators (2028,
    // 2029).
    return isWhitespace(c) || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

namespace {
// start moves past leading matches, then end moves back past trailing ones but never below start.
// U16_NEXT and U16_PREV decode whole pairs, so a pair is kept or dropped as one.
template <typename Pred>
std::u16string_view trimWith(std::u16string_view text, Pred pred) {
    size_t start = 0;
    while (start < text.size()) {
        UChar32 c;
        size_t i = start;
        U16_NEXT(text.data(), i, text.size(), c);
        if (!pred(static_cast<char32_t>(c))) break;
        start = i;
    }
    size_t end = text.size();
    while (end > start) {
        UChar32 c;
        size_t i = end;
        U16_PREV(text.data(), start, i, c);
        if (!pred(static_cast<char32_t>(c))) break;
        end = i;
    }
    return text.substr(start, end - start);
}
} // namespace

std::u16string_view TextUtilities::trimmingWhitespace(std::u16string_view text) {
    return trimWith(text, isWhitespace);
}

std::u16string_view TextUtilities::trimmingWhitespaceAndNewlines(std::u16string_view text) {
    return trimWith(text, isWhitespaceOrNewline);
}

// After trimming, each inner run of white space or line breaks becomes one space; inRun drops the
// later members of a run. "a \n\t b" gives "a b".
std::u16string TextUtilities::singleLine(std::u16string_view text) {
    text = trimmingWhitespaceAndNewlines(text);
    std::u16string result;
    result.reserve(text.size());
    bool inRun = false;
    for (size_t i = 0; i < text.size();) {
        const size_t start = i;
        UChar32 c;
        U16_NEXT(text.data(), i, text.size(), c);
        if (isWhitespaceOrNewline(static_cast<char32_t>(c))) {
            if (!inRun) result += u' ';
            inRun = true;
        } else {
            result.append(text.substr(start, i - start));
            inRun = false;
        }
    }
    return result;
}

std::vector<std::u16string_view> TextUtilities::split(std::u16string_view text, char16_t separator) {
    return split(text, std::u16string_view(&separator, 1));
}

// An empty separator returns the whole text as one piece. Empty pieces are kept: "a,,b" split at
// "," gives "a", "", "b".
std::vector<std::u16string_view> TextUtilities::split(std::u16string_view text, std::u16string_view separator) {
    std::vector<std::u16string_view> out;
    if (separator.empty()) {
        out.push_back(text);
        return out;
    }
    size_t start = 0;
    while (true) {
        size_t pos = text.find(separator, start);
        if (pos == std::u16string_view::npos) {
            out.push_back(text.substr(start));
            return out;
        }
        out.push_back(text.substr(start, pos - start));
        start = pos + separator.size();
    }
}

namespace {
// The first try uses a buffer the size of the input. When the mapping grows the text, ICU reports
// overflow with the length it needs, and the call is repeated at that size. The output is then cut
// to the reported length, which may be shorter than the input.
template <typename Fn>
std::u16string mapCase(std::u16string_view text, Fn fn) {
    if (text.empty()) return {};
    std::u16string out(text.size(), u'\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t needed = fn(out.data(), static_cast<int32_t>(out.size()), text.data(), static_cast<int32_t>(text.size()), "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.assign(static_cast<size_t>(needed), u'\0');
        status = U_ZERO_ERROR;
        needed = fn(out.data(), needed, text.data(), static_cast<int32_t>(text.size()), "", &status);
    }
    if (U_FAILURE(status)) return std::u16string(text);
    out.resize(static_cast<size_t>(needed));
    return out;
}
} // namespace

std::u16string TextUtilities::lowercased(std::u16string_view text) {
    std::u16string out(text);
    lowercase(out);
    return out;
}

// Any unit at 0x80 or above sends the whole text to the Unicode mapping. Pure ASCII with no
// capitals is left untouched, and otherwise A–Z become a–z by adding 32.
void TextUtilities::lowercase(std::u16string& text) {
    bool upper = false;
    for (char16_t c : text) {
        if (c >= 0x80) {
            text = mapCase(text, u_strToLower);
            return;
        }
        upper |= c >= u'A' && c <= u'Z';
    }
    if (!upper) return;
    for (char16_t& c : text)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
}
std::u16string TextUtilities::uppercased(std::u16string_view text) { return mapCase(text, u_strToUpper); }

// Only A–Z are folded, on both sides; any other difference, including non-ASCII case, counts as a
// mismatch.
bool TextUtilities::hasPrefixIgnoringASCIICase(std::u16string_view text, std::u16string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char16_t a = text[i], b = prefix[i];
        if (a >= u'A' && a <= u'Z') a = static_cast<char16_t>(a + 32);
        if (b >= u'A' && b <= u'Z') b = static_cast<char16_t>(b + 32);
        if (a != b) return false;
    }
    return true;
}

std::u16string_view TextUtilities::prefixKeepingPairs(std::u16string_view text, size_t maxUnits) {
    if (text.size() <= maxUnits) return text;
    // With maxUnits 3 and a pair at units 2 and 3, the cut becomes 2, so the prefix ends before
    // the pair.
    size_t cut = maxUnits;
    // Never end on a lead surrogate whose trail lies past the cut.
    if (cut > 0 && U16_IS_LEAD(text[cut - 1]) && U16_IS_TRAIL(text[cut])) --cut;
    return text.substr(0, cut);
}

} // namespace tarnwick
