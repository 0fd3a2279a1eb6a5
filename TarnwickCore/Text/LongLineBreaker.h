#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace tarnwick {

// Lines as the text view counts them: ended by LF, CR (a CR LF pair ends one line), U+2028 or
// U+2029. A text view lays out each line whole, and its cost grows faster than the line's
// length, so a text with very long lines is shown with those lines cut into pieces.
struct LongLineBreaker {
    // The length, in UTF-16 code units, of the text's longest line.
    static size_t longestLine(std::u16string_view text);
    // The text with a line feed after every `limit` code units of each line longer than
    // `limit`, never between the two halves of a surrogate pair; shorter lines as they are.
    static std::u16string broken(std::u16string_view text, size_t limit);
    // Whether UTF-8 bytes may hold a line longer than `limit` UTF-16 code units, told from the
    // bytes alone, before any decoding: a line takes at least as many bytes as code units, so
    // false means no line is longer. Only LF is counted as a line end here, so a line ended
    // otherwise may answer true where decoding would show none.
    static bool mayHaveLineLongerThan(std::string_view utf8, size_t limit);
};

} // namespace tarnwick
