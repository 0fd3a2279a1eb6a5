/*
 * Builds a candidate from its parts, moving the strings, record and range in, and clamps the
 * overlap share so that every candidate made here holds one within 0...1.
 */
#include "TarnwickCore/Corvallum/CorvallumCandidate.h"

#include <cmath>

namespace tarnwick {

namespace {
// Out-of-range values go to the nearer end: 1.3 becomes 1, -0.2 becomes 0, and infinities follow
// their sign.
double clampedFraction(double value) {
    // std::min and std::max pass a NaN straight through, so it is caught first.
    if (std::isnan(value)) return 1;
    if (value > 1) return 1;
    if (value < 0) return 0;
    return value;
}
} // namespace

CorvallumCandidate::CorvallumCandidate(UUID id, CorvallumCandidateKind kind, std::u16string label,
                                       CorvallumConfidence confidence, CorvallumSharedRecord dom,
                                       std::optional<CorvallumSourceRange> sourceRange, double overlapFraction,
                                       std::u16string reason)
    : id(id), kind(kind), label(std::move(label)), confidence(confidence), dom(std::move(dom)),
      sourceRange(std::move(sourceRange)), overlapFraction(clampedFraction(overlapFraction)),
      reason(std::move(reason)) {}

} // namespace tarnwick
