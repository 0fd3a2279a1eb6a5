#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace tarnwick::HTMLCharacterReferences {

// The text as a browser shows it from content written in a page: every character reference
// (`&lt;`, `&#160;`, `&#x2014;`, named ones, and the legacy names browsers read without ";")
// becomes the characters it stands for. Text without "&" comes back unchanged.
std::u16string decoded(std::u16string_view text);
// The same for an attribute value, where a legacy name without ";" that "=" or a letter or digit
// follows stays as written.
std::u16string decodedAttribute(std::u16string_view text);

struct NamedReference {
    const char* name; // with its ";" when the reference needs one
    char32_t first;
    char32_t second;  // 0 when the name stands for one code point
};
const NamedReference* namedReferences(size_t& count);

} // namespace tarnwick::HTMLCharacterReferences
