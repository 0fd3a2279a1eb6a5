#pragma once
#include "TarnwickCore/Syntax/HTMLFoldRegion.h"
#include "TarnwickCore/Syntax/HTMLSyntaxSpan.h"

#include <string_view>
#include <vector>

namespace tarnwick {

class SyntaxParseMemory;

// The built-in single-pass HTML scanner: highlight spans and fold regions of any text, broken
// or partial HTML included. It builds no tree and never fails. Stateless; any thread.
struct HTMLSyntaxAnalyzer {
    // Spans in scan order: disjoint and ascending, except that the spans of a tag cut off by
    // the end of the text may be followed by entity spans inside it.
    std::vector<HTMLSyntaxSpan> spans(std::u16string_view text) const;
    // Regions by start line, the longer first on the same line.
    std::vector<HTMLFoldRegion> foldRegions(std::u16string_view text) const;
    // The same for the text `memory` holds (its caller holds its lock and has brought it up to
    // date): the scan resumes from where the last one stood before the edit, and stops where
    // it meets that scan again after it. The result is the one a whole scan gives.
    std::vector<HTMLFoldRegion> foldRegions(SyntaxParseMemory& memory) const;
};

} // namespace tarnwick
