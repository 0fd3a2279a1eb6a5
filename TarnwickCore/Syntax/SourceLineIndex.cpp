/*
 * Builds the line-start table in one pass over the text and answers line lookups by binary search
 * over it.
 */
#include "TarnwickCore/Syntax/SourceLineIndex.h"

#include <algorithm>

namespace tarnwick {

SourceLineIndex::SourceLineIndex(std::u16string_view text) {
    utf16Length = static_cast<std::ptrdiff_t>(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n') lineStarts.push_back(static_cast<std::ptrdiff_t>(i + 1));
    }
}

size_t SourceLineIndex::lineIndex(std::ptrdiff_t offset) const {
    // With starts {0, 4}, offset 4 finds the end position, index 2, so the result is 1.
    auto firstAfter = std::upper_bound(lineStarts.begin(), lineStarts.end(), offset);
    if (firstAfter == lineStarts.begin()) return 0;
    return static_cast<size_t>(firstAfter - lineStarts.begin()) - 1;
}

} // namespace tarnwick
