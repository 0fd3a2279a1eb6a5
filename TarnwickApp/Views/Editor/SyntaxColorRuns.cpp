#include "TarnwickApp/Views/Editor/SyntaxColorRuns.h"

#include <algorithm>
#include <queue>

namespace tarnwick {

std::vector<SyntaxColorRuns::Run> SyntaxColorRuns::flatten(const std::vector<HTMLSyntaxSpan>& spans,
                                                           int64_t textLength) {
    std::vector<Run> runs;
    flatten(spans, textLength, runs);
    return runs;
}

void SyntaxColorRuns::flatten(const std::vector<HTMLSyntaxSpan>& spans, int64_t textLength, std::vector<Run>& runs) {
    runs.clear();
    if (textLength <= 0 || spans.empty()) return;
    // At once (about one run per span): grown step by step, a large page's runs would be copied
    // and fresh pages faulted in at each doubling.
    runs.reserve(spans.size());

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
        return;
    }

    // Overlapping spans: the later span wins wherever spans overlap. A sweep from boundary to
    // boundary, with the spans open there kept latest on top, gives the runs; a buffer of one
    // kind per code unit would cost a page-sized allocation (and its page faults) per analysis.
    std::vector<uint32_t> order;
    order.reserve(spans.size());
    for (uint32_t index = 0; index < spans.size(); ++index) {
        const auto& range = spans[index].range;
        if (range.length == 0 || static_cast<int64_t>(range.location + range.length) > textLength) continue;
        order.push_back(index);
    }
    auto startOf = [&](uint32_t index) { return static_cast<int64_t>(spans[index].range.location); };
    auto endOf = [&](uint32_t index) { return startOf(index) + static_cast<int64_t>(spans[index].range.length); };
    // Mostly in order already (the analyzer sorts by start); stable, so equal starts keep theirs.
    if (!std::is_sorted(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return startOf(a) < startOf(b); }))
        std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return startOf(a) < startOf(b); });
    std::priority_queue<uint32_t> open;  // indices: the latest span on top; ended ones leave when on top
    size_t next = 0;
    int64_t at = 0;
    while (true) {
        while (next < order.size() && startOf(order[next]) <= at) open.push(order[next++]);
        while (!open.empty() && endOf(open.top()) <= at) open.pop();
        if (open.empty()) {
            if (next == order.size()) break;
            at = startOf(order[next]);
            continue;
        }
        const uint32_t top = open.top();
        int64_t stop = endOf(top);
        if (next < order.size()) stop = std::min(stop, startOf(order[next]));
        const HTMLSyntaxKind kind = spans[top].kind;
        if (!runs.empty() && runs.back().end == at && runs.back().kind == kind) runs.back().end = stop;
        else runs.push_back({at, stop, kind});
        at = stop;
    }
}

std::pair<size_t, size_t> SyntaxColorRuns::overlapping(const std::vector<Run>& runs, int64_t start, int64_t end) {
    auto first = std::partition_point(runs.begin(), runs.end(), [&](const Run& run) { return run.end <= start; });
    auto last = std::partition_point(first, runs.end(), [&](const Run& run) { return run.start < end; });
    return {static_cast<size_t>(first - runs.begin()), static_cast<size_t>(last - runs.begin())};
}

} // namespace tarnwick
