#include "TarnwickApp/Corvallum/CorvallumStore.h"

#include <algorithm>

namespace tarnwick {

void CorvallumStore::toggleMode() {
    modeEnabled_.replace(!modeEnabled_.get());
    if (!modeEnabled_.get()) {
        setResult(std::nullopt);
    }
}

void CorvallumStore::toggleCandidateHidden(const CorvallumCandidate& candidate) {
    auto directive = previewDirective_.get();
    auto& hidden = directive.hiddenCandidates;
    auto found = std::ranges::find_if(hidden, [&](const auto& entry) { return entry.id == candidate.id; });
    if (found != hidden.end())
        hidden.erase(found);
    else
        hidden.push_back(candidate);
    previewDirective_.replace(std::move(directive));
}

void CorvallumStore::highlightCandidate(const CorvallumCandidate& candidate) {
    auto directive = previewDirective_.get();
    if (directive.highlightedCandidate && directive.highlightedCandidate->id == candidate.id)
        directive.highlightedCandidate.reset();
    else
        directive.highlightedCandidate = candidate;
    previewDirective_.replace(std::move(directive));
}

void CorvallumStore::resetForNewPage() {
    setResult(std::nullopt);
    setPreviewDirective(CorvallumPreviewDirective::empty());
}

} // namespace tarnwick
