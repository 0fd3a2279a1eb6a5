#pragma once
#include <string_view>

namespace tarnwick {

// The order of relative paths: by Unicode code point of the NFC form. Plain char16_t order
// differs from it above U+FFFF (surrogates sort before U+E000..U+FFFF), so it is not used.
struct SitePathOrder {
    // Plain code-point comparison of the texts as they are: negative, zero or positive.
    static int compareCodePoints(std::u16string_view a, std::u16string_view b);
    // Code-point order of the NFC forms: the order of a site's pages.
    static bool less(std::u16string_view a, std::u16string_view b);
};

} // namespace tarnwick
