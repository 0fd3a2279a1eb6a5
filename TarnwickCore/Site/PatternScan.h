#pragma once
// Hand-written matchers for the scan's fixed patterns. They give exactly what ICU's regex engine
// gives for those patterns (same word characters, white space and word boundaries), at a
// fraction of its cost on every page of a site.
#include <cstddef>
#include <string_view>

namespace tarnwick::PatternScan {

// ICU's \w: alphabetic, marks, decimal digits, connector punctuation, ZWNJ, ZWJ.
bool isWordCharacter(char32_t c);
// ICU's \s: tab, line feed, form feed, carriage return and the Z categories.
bool isSpace(char32_t c);
// ICU's \b at `position`: never before a combining or format character; otherwise where a
// word character meets a non-word one, combining and format characters before it skipped.
bool isWordBoundary(std::u16string_view text, size_t position);
// The first `c` at or after `from`, or npos; four code units at a time.
size_t find(std::u16string_view text, char16_t c, size_t from);
// `text` at `position` starts with the ASCII `lowercaseWord`, letters in any case.
bool startsWithIgnoringASCIICase(std::u16string_view text, size_t position, std::string_view lowercaseWord);

} // namespace tarnwick::PatternScan
