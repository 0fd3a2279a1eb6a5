#include "TarnwickApp/Views/Editor/SyntaxColorRuns.h"

#include <algorithm>

namespace tarnwick {

std::vector<SyntaxColorRuns::Run> SyntaxColorRuns::flatten(const std::vector<HTMLSyntaxSpan>& spans,
                                                           int64_t textLength) {
    std::vector<Run> runs;
    if (textLength <= 0 || spans.empty()) return runs;

    // Fast road: the scanner's spans are already disjoint and ascending.
    bool disjoint = true;
    int64_t lastEnd = 0;
    for (const auto& span : spans) {
        int64_t start = static_cast<int64_t>(span.range.location);
        int64_t end = start + static_cast<int64_t>(span.range.length);
        if (end > textLength || span.range.length == 0) continue;
        if (start < lastEnd) { disjoint = false; break; }
        lastEnd = end;
    }
    if (disjoint) {
        for (const auto& span : spans) {
            int64_t start = static_cast<int64_t>(span.range.location);
            int64_t end = start + static_cast<int64_t>(span.range.length);
            if (end > textLength || span.range.length == 0) continue;
            if (!runs.empty() && runs.back().end == start && runs.back().kind == span.kind) runs.back().end = end;
            else runs.push_back({start, end, span.kind});
        }
        return runs;
    }

    // Overlapping spans: paint one kind per code unit, later spans over earlier ones.
    constexpr uint8_t none = 0xFF;
    std::vector<uint8_t> paint(static_cast<size_t>(textLength), none);
    for (const auto& span : spans) {
        size_t start = span.range.location;
        size_t end = start + span.range.length;
        if (end > static_cast<size_t>(textLength)) continue;
        std::fill(paint.begin() + static_cast<std::ptrdiff_t>(start), paint.begin() + static_cast<std::ptrdiff_t>(end),
                  static_cast<uint8_t>(span.kind));
    }
    for (size_t i = 0; i < paint.size();) {
        if (paint[i] == none) { ++i; continue; }
        size_t j = i + 1;
        while (j < paint.size() && paint[j] == paint[i]) ++j;
        runs.push_back({static_cast<int64_t>(i), static_cast<int64_t>(j), static_cast<HTMLSyntaxKind>(paint[i])});
        i = j;
    }
    return runs;
}

std::pair<size_t, size_t> SyntaxColorRuns::overlapping(const std::vector<Run>& runs, int64_t start, int64_t end) {
    auto first = std::partition_point(runs.begin(), runs.end(), [&](const Run& run) { return run.end <= start; });
    auto last = std::partition_point(first, runs.end(), [&](const Run& run) { return run.start < end; });
    return {static_cast<size_t>(first - runs.begin()), static_cast<size_t>(last - runs.begin())};
}

} // namespace tarnwick
