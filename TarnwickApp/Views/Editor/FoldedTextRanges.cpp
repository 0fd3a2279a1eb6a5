/*
 * Splits a folded region's hidden range around the indent of its closing tag's line.
 */
#include "TarnwickApp/Views/Editor/FoldedTextRanges.h"

namespace tarnwick {

std::array<TextRange, 2> foldedTextRanges(const HTMLFoldRegion& region, const SharedText& text, size_t closingLineStart) {
    const size_t start = region.hiddenRange.location, end = region.hiddenRange.end();
    // Outside (start, end], or past the text: one stretch, the whole range, and an empty second.
    if (closingLineStart <= start || closingLineStart > end || end > text.size()) return {region.hiddenRange, TextRange{}};
    size_t blanksEnd = closingLineStart;
    while (blanksEnd < end && (text[blanksEnd] == u' ' || text[blanksEnd] == u'\t')) ++blanksEnd;
    return {TextRange{start, closingLineStart - start}, TextRange{blanksEnd, end - blanksEnd}};
}

} // namespace tarnwick
