/*
 * Compares UTF-16 texts in code-point order and orders page paths by their NFC forms, skipping
 * normalization when both are ASCII.
 */
#include "TarnwickCore/Site/SitePathOrder.h"

#include "TarnwickCore/Text/TextUtilities.h"

#include <algorithm>

namespace tarnwick {

namespace {

// Code-point order on UTF-16: moving surrogates above U+E000..U+FFFF makes code units compare
// as their code points do.
inline unsigned fixup(char16_t c) {
    // Example: high surrogate 0xD83D becomes 0xF83D, above U+FFFF's 0xF7FF, so a character above
    // U+FFFF sorts after U+FFFF, as its code point does.
    if (c >= 0xD800 && c <= 0xDFFF) return c + 0x2000u;
    if (c >= 0xE000) return c - 0x800u;
    return c;
}

int compareUnits(std::u16string_view a, std::u16string_view b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return fixup(a[i]) < fixup(b[i]) ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

bool isASCII(std::u16string_view s) {
    return std::all_of(s.begin(), s.end(), [](char16_t c) { return c < 0x80; });
}

} // namespace

int SitePathOrder::compareCodePoints(std::u16string_view a, std::u16string_view b) { return compareUnits(a, b); }

bool SitePathOrder::less(std::u16string_view a, std::u16string_view b) {
    // ASCII text is already its own NFC form.
    if (isASCII(a) && isASCII(b)) return compareUnits(a, b) < 0;
    return compareUnits(TextUtilities::nfc(a), TextUtilities::nfc(b)) < 0;
}

} // namespace tarnwick
