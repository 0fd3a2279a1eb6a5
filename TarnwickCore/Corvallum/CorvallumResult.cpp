#include "TarnwickCore/Corvallum/CorvallumResult.h"

#include <algorithm>

namespace tarnwick {

CorvallumResult::CorvallumResult(CorvallumSelection selection, std::vector<CorvallumCandidate> candidates)
    : selection(std::move(selection)), candidates(sorted(std::move(candidates))) {}

int CorvallumResult::visualPriority(const CorvallumCandidate& candidate) {
    const CorvallumDOMRecord& dom = *candidate.dom;
    if (dom.pseudoElement) {
        bool hasText = dom.renderedTextSnippet && !dom.renderedTextSnippet->empty();
        if (hasText || dom.contentSourceAttribute) return 4;
        if (!dom.hasPaintedSurface) return 3;
        return candidate.overlapFraction >= 0.15 ? 3 : 1;
    }
    if (dom.isPointerHitTarget) return 2;
    if (dom.isVisuallySuppressed()) return 0;
    return 2;
}

std::vector<CorvallumCandidate> CorvallumResult::sorted(std::vector<CorvallumCandidate> candidates) {
    // The positions are ordered, then each candidate is moved to its place.
    struct Key {
        int priority;
        int rank;
        double overlap;
        double area;
        size_t position;
    };
    std::vector<Key> keys;
    keys.reserve(candidates.size());
    for (size_t i = 0; i < candidates.size(); ++i) {
        const auto& c = candidates[i];
        keys.push_back({visualPriority(c), rank(c.confidence), c.overlapFraction, c.dom->rect.area(), i});
    }
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        if (a.priority != b.priority) return a.priority > b.priority;
        if (a.rank != b.rank) return a.rank > b.rank;
        // Fractions are clamped and never NaN, so these comparisons order strictly.
        if (a.overlap != b.overlap) return a.overlap > b.overlap;
        return a.area < b.area;
    });
    // Put in place by following each cycle of the order: a second list of tens of thousands of
    // candidates costs more to make than to fill.
    std::vector<bool> placed(keys.size());
    for (size_t start = 0; start < keys.size(); ++start) {
        if (placed[start]) continue;
        CorvallumCandidate held = std::move(candidates[start]);
        size_t at = start;
        for (;;) {
            placed[at] = true;
            size_t from = keys[at].position;
            if (from == start) break;
            candidates[at] = std::move(candidates[from]);
            at = from;
        }
        candidates[at] = std::move(held);
    }
    return candidates;
}

} // namespace tarnwick
