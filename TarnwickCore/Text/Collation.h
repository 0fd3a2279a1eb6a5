#pragma once
#include <string_view>

namespace tarnwick {

// The platform's "localized standard compare": numeric ordering ("page2" < "page10"),
// case-insensitive, in the user's locale.
struct Collation {
    // Negative, zero or positive, as strcmp.
    static int localizedStandardCompare(std::u16string_view a, std::u16string_view b);
    static bool localizedStandardLess(std::u16string_view a, std::u16string_view b) {
        return localizedStandardCompare(a, b) < 0;
    }
    // Case- and diacritic-insensitive containment in the user's locale.
    static bool localizedStandardContains(std::u16string_view haystack, std::u16string_view needle);
};

} // namespace tarnwick
