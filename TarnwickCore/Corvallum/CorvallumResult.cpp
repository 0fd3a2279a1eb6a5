#include "TarnwickCore/Corvallum/CorvallumResult.h"

#include <algorithm>
#include <unordered_map>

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

std::vector<CorvallumCandidate> CorvallumResult::onePerSourceRange(std::vector<CorvallumCandidate> candidates) {
    // Keyed by the ranges in place: a whole-page fence brings tens of thousands of candidates.
    struct Hash {
        size_t operator()(const CorvallumSourceRange* range) const noexcept {
            return std::hash<CorvallumSourceRange>()(*range);
        }
    };
    struct Equal {
        bool operator()(const CorvallumSourceRange* a, const CorvallumSourceRange* b) const { return *a == *b; }
    };
    std::unordered_map<const CorvallumSourceRange*, size_t, Hash, Equal> kept;
    for (size_t i = 0; i < candidates.size(); ++i) {
        if (!candidates[i].sourceRange) continue;
        auto [it, first] = kept.try_emplace(&*candidates[i].sourceRange, i);
        if (!first && rank(candidates[i].confidence) > rank(candidates[it->second].confidence)) it->second = i;
    }
    // Chosen before anything moves: the keys point into the candidates.
    std::vector<bool> keep(candidates.size(), false);
    for (size_t i = 0; i < candidates.size(); ++i) keep[i] = !candidates[i].sourceRange;
    for (const auto& [range, index] : kept) keep[index] = true;
    std::vector<CorvallumCandidate> out;
    out.reserve(candidates.size());
    for (size_t i = 0; i < candidates.size(); ++i)
        if (keep[i]) out.push_back(std::move(candidates[i]));
    return out;
}

} // namespace tarnwick
