#pragma once
#include "TarnwickCore/Corvallum/CorvallumCandidate.h"

#include <optional>
#include <vector>

namespace tarnwick {

// Which candidates the preview hides (in the order they were hidden) and which one it
// outlines. Carries whole candidates: the effect script finds each element by its record.
struct CorvallumPreviewDirective {
    std::vector<CorvallumCandidate> hiddenCandidates;
    std::optional<CorvallumCandidate> highlightedCandidate;

    static const CorvallumPreviewDirective& empty() {
        static const CorvallumPreviewDirective value;
        return value;
    }

    friend bool operator==(const CorvallumPreviewDirective&, const CorvallumPreviewDirective&) = default;
};

} // namespace tarnwick
