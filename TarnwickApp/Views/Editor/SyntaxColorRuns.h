#pragma once
#include "TarnwickCore/Syntax/HTMLSyntaxSpan.h"

#include <cstdint>
#include <vector>

namespace tarnwick {

// The colouring of a whole text as disjoint, ascending runs. Spans may overlap and are applied
// in order, the later colour winning; flattening them once (off the main thread) lets the editor
// colour any window of the text by a binary search instead of walking every span.
struct SyntaxColorRuns {
    struct Run {
        int64_t start = 0;
        int64_t end = 0;
        HTMLSyntaxKind kind = HTMLSyntaxKind::declaration;
        friend bool operator==(const Run&, const Run&) = default;
    };

    // Spans that pass the text's end are skipped.
    static std::vector<Run> flatten(const std::vector<HTMLSyntaxSpan>& spans, int64_t textLength);
    // The same into `runs`, whatever it held: its room is kept, so the runs of one key go where
    // an earlier key's were instead of into a fresh buffer of several megabytes.
    static void flatten(const std::vector<HTMLSyntaxSpan>& spans, int64_t textLength, std::vector<Run>& runs);
    // The runs that overlap [start, end), in order.
    static std::pair<size_t, size_t> overlapping(const std::vector<Run>& runs, int64_t start, int64_t end);
};

} // namespace tarnwick
