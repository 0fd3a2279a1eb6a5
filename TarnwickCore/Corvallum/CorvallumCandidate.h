#pragma once
#include "TarnwickCore/Corvallum/CorvallumCandidateKind.h"
#include "TarnwickCore/Corvallum/CorvallumConfidence.h"
#include "TarnwickCore/Corvallum/CorvallumSharedRecord.h"
#include "TarnwickCore/Corvallum/CorvallumSourceRange.h"
#include "TarnwickCore/Text/UUID.h"

#include <optional>
#include <string>

namespace tarnwick {

// One proposed source location for one record. Identified by `id`: the store finds a
// candidate again by it after the rail re-renders.
struct CorvallumCandidate {
    UUID id;
    CorvallumCandidateKind kind = CorvallumCandidateKind::unknown;
    std::u16string label;
    CorvallumConfidence confidence = CorvallumConfidence::generatedOrExternal;
    CorvallumSharedRecord dom; // the record it was made for, shared with the others made for it
    std::optional<CorvallumSourceRange> sourceRange;
    double overlapFraction = 0; // share of the record's area inside the fence, 0...1
    std::u16string reason;

    // Stores `overlapFraction` clamped to 0...1; a value that is not a number becomes 1.
    CorvallumCandidate(UUID id, CorvallumCandidateKind kind, std::u16string label, CorvallumConfidence confidence,
                       CorvallumSharedRecord dom, std::optional<CorvallumSourceRange> sourceRange, double overlapFraction,
                       std::u16string reason);

    friend bool operator==(const CorvallumCandidate&, const CorvallumCandidate&) = default;
};

} // namespace tarnwick

template <>
struct std::hash<tarnwick::CorvallumCandidate> {
    size_t operator()(const tarnwick::CorvallumCandidate& c) const noexcept { return std::hash<tarnwick::UUID>()(c.id); }
};
