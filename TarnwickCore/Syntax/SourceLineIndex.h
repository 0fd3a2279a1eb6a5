#pragma once
#include <cstddef>
#include <string_view>
#include <vector>

namespace tarnwick {

// The line starts of a text. Only a line feed ends a line; a lone carriage return does not.
struct SourceLineIndex {
    // UTF-16 offset of each line's start, ascending; always begins with 0, then the offset
    // after every line feed (so a text ending in a line feed has an empty last line).
    std::vector<std::ptrdiff_t> lineStarts{0};
    std::ptrdiff_t utf16Length = 0;

    SourceLineIndex() = default;
    explicit SourceLineIndex(std::u16string_view text);

    // 0-based index of the line holding `offset`: an offset at a line start belongs to that
    // line, one at or past the last start to the last line, a negative one to line 0.
    size_t lineIndex(std::ptrdiff_t offset) const;
    size_t lineCount() const { return lineStarts.size(); }

    friend bool operator==(const SourceLineIndex&, const SourceLineIndex&) = default;
};

} // namespace tarnwick
