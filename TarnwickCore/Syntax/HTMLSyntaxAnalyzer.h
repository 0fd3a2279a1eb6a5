#pragma once
#include "TarnwickCore/Syntax/HTMLFoldRegion.h"
#include "TarnwickCore/Syntax/HTMLSyntaxSpan.h"

#include <string_view>
#include <vector>

namespace tarnwick {

// The built-in single-pass HTML scanner: highlight spans and fold regions of any text, broken
// or partial HTML included. It builds no tree and never fails. Stateless; any thread.
struct HTMLSyntaxAnalyzer {
    // Spans in scan order: disjoint and ascending, except that the spans of a tag cut off by
    // the end of the text may be followed by entity spans inside it.
    std::vector<HTMLSyntaxSpan> spans(std::u16string_view text) const;
    // Regions by start line, the longer first on the same line.
    std::vector<HTMLFoldRegion> foldRegions(std::u16string_view text) const;
};

} // namespace tarnwick
