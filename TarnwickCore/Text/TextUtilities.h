#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// Small Unicode-aware helpers over UTF-16 text.
struct TextUtilities {
    // NFC form, for comparing texts the way a reader sees them.
    static std::u16string nfc(std::u16string_view text);
    static bool canonicallyEquivalent(std::u16string_view a, std::u16string_view b);

    // User-perceived characters.
    static size_t graphemeCount(std::u16string_view text);

    // Unicode white space (and, for the second, line breaks) off both ends.
    static std::u16string_view trimmingWhitespace(std::u16string_view text);
    static std::u16string_view trimmingWhitespaceAndNewlines(std::u16string_view text);
    // The text for a one-line place: white space and line breaks off both ends, and every run
    // of them inside made one space.
    static std::u16string singleLine(std::u16string_view text);
    static bool isWhitespace(char32_t c);
    static bool isWhitespaceOrNewline(char32_t c);

    // Splits at every occurrence of `separator`; keeps empty pieces.
    static std::vector<std::u16string_view> split(std::u16string_view text, char16_t separator);
    static std::vector<std::u16string_view> split(std::u16string_view text, std::u16string_view separator);

    static std::u16string lowercased(std::u16string_view text);
    // Lowers `text` where it stands; ASCII text (nearly every tag name) skips the Unicode mapping.
    static void lowercase(std::u16string& text);
    static std::u16string uppercased(std::u16string_view text);

    static bool hasPrefix(std::u16string_view text, std::u16string_view prefix) {
        return text.substr(0, prefix.size()) == prefix;
    }
    static bool hasSuffix(std::u16string_view text, std::u16string_view suffix) {
        return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
    }
    // ASCII case-insensitive prefix test, for schemes and tag names.
    static bool hasPrefixIgnoringASCIICase(std::u16string_view text, std::u16string_view prefix);

    // The longest prefix of at most `maxUnits` code units that does not split a surrogate pair.
    static std::u16string_view prefixKeepingPairs(std::u16string_view text, size_t maxUnits);
};

} // namespace tarnwick
