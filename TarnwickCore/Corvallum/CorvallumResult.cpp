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
    std::stable_sort(candidates.begin(), candidates.end(), [](const CorvallumCandidate& a, const CorvallumCandidate& b) {
        int pa = visualPriority(a), pb = visualPriority(b);
        if (pa != pb) return pa > pb;
        int ra = rank(a.confidence), rb = rank(b.confidence);
        if (ra != rb) return ra > rb;
        // Fractions are clamped and never NaN, so these comparisons order strictly.
        if (a.overlapFraction != b.overlapFraction) return a.overlapFraction > b.overlapFraction;
        return a.dom.rect.area() < b.dom.rect.area();
    });
    return candidates;
}

} // namespace tarnwick
