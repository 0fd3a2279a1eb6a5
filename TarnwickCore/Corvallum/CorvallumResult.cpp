#include "TarnwickCore/Corvallum/CorvallumResult.h"

#include <algorithm>

namespace tarnwick {

CorvallumResult::CorvallumResult(CorvallumSelection selection, std::vector<CorvallumCandidate> candidates)
    : selection(std::move(selection)), candidates(sorted(std::move(candidates))) {}

int CorvallumResult::visualPriority(const CorvallumCandidate& candidate) {
    const CorvallumDOMRecord& dom = candidate.dom;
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
    // Candidates carry whole records, so positions are ordered and each candidate moved once.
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
        keys.push_back({visualPriority(c), rank(c.confidence), c.overlapFraction, c.dom.rect.area(), i});
    }
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        if (a.priority != b.priority) return a.priority > b.priority;
        if (a.rank != b.rank) return a.rank > b.rank;
        // Fractions are clamped and never NaN, so these comparisons order strictly.
        if (a.overlap != b.overlap) return a.overlap > b.overlap;
        return a.area < b.area;
    });
    std::vector<CorvallumCandidate> out;
    out.reserve(candidates.size());
    for (const Key& k : keys) out.push_back(std::move(candidates[k.position]));
    return out;
}

} // namespace tarnwick
