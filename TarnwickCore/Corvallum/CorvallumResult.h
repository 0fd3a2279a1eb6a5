#pragma once
#include "TarnwickCore/Site/HashCombine.h"
#include "TarnwickCore/Corvallum/CorvallumCandidate.h"
#include "TarnwickCore/Corvallum/CorvallumSelection.h"

#include <vector>

namespace tarnwick {

// The outcome of one fence: its selection and every candidate, in candidate order.
struct CorvallumResult {
    CorvallumSelection selection;
    std::vector<CorvallumCandidate> candidates;

    // Takes candidates in any order and keeps them as `sorted` returns them; nothing is
    // dropped, merged or capped.
    CorvallumResult(CorvallumSelection selection, std::vector<CorvallumCandidate> candidates);

    // Stable: visual priority, confidence rank and overlap fraction, each descending, then the
    // smaller record box; candidates no key separates keep their given order.
    static std::vector<CorvallumCandidate> sorted(std::vector<CorvallumCandidate> candidates);

    friend bool operator==(const CorvallumResult&, const CorvallumResult&) = default;

private:
    friend struct CorvallumResultTesting;
    // 0...4: generated text first, then other generated layers, then elements that can be
    // seen or hit, then painted generated layers that barely reach into the fence, then
    // elements that cannot be seen.
    static int visualPriority(const CorvallumCandidate& candidate);
};

} // namespace tarnwick

template <>
struct std::hash<tarnwick::CorvallumResult> {
    size_t operator()(const tarnwick::CorvallumResult& r) const noexcept {
        size_t seed = std::hash<tarnwick::CorvallumSelection>()(r.selection);
        for (const auto& candidate : r.candidates) tarnwick::hashCombineValue(seed, candidate);
        return seed;
    }
};
