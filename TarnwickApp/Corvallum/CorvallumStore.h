#pragma once
#include "TarnwickCore/Corvallum/CorvallumPreviewDirective.h"
#include "TarnwickApp/Support/StoreProperty.h"
#include "TarnwickCore/Corvallum/CorvallumRect.h"
#include "TarnwickCore/Corvallum/CorvallumResult.h"
#include "TarnwickCore/Text/UUID.h"

#include <cstdint>
#include <optional>

namespace tarnwick {

// The window's Corvallum state: whether the mode is on, the last fence's result, the one-shot
// request to fence the visible area, and what the preview hides or outlines. Plain state on
// the main thread; setters notify only on a real change, the three operations always change
// their field.
class CorvallumStore {
public:
    CorvallumStore() = default;
    CorvallumStore(const CorvallumStore&) = delete;
    CorvallumStore& operator=(const CorvallumStore&) = delete;

    bool modeEnabled() const { return modeEnabled_.get(); }
    const std::optional<CorvallumResult>& result() const { return result_.get(); }
    const std::optional<UUID>& visibleAreaToken() const { return visibleAreaToken_.get(); }
    const CorvallumPreviewDirective& previewDirective() const { return previewDirective_.get(); }

    // Every assignment, even of an equal value, counts: a fence's result still being mapped
    // lands only while the count is the one it started with, so a scroll, a reset or turning
    // the mode off in the meantime drops it.
    void setResult(std::optional<CorvallumResult> value) {
        ++resultAssignments_;
        result_.set(std::move(value));
    }
    std::uint64_t resultAssignments() const { return resultAssignments_; }
    void setVisibleAreaToken(std::optional<UUID> value) { visibleAreaToken_.set(std::move(value)); }
    void setPreviewDirective(CorvallumPreviewDirective value) { previewDirective_.set(std::move(value)); }

    sigc::signal<void()>& signal_modeEnabled_changed() { return modeEnabled_.signal_changed(); }
    sigc::signal<void()>& signal_result_changed() { return result_.signal_changed(); }
    sigc::signal<void()>& signal_visibleAreaToken_changed() { return visibleAreaToken_.signal_changed(); }
    sigc::signal<void()>& signal_previewDirective_changed() { return previewDirective_.signal_changed(); }

    // Flips the mode; turning it off drops the result and any pending fence, not the directive.
    void toggleMode();
    // Shows a hidden candidate again (matched by id), or hides it at the end of the list.
    void toggleCandidateHidden(const CorvallumCandidate& candidate);
    // Outlines the candidate, or stops outlining it when it (by id) is already outlined.
    void highlightCandidate(const CorvallumCandidate& candidate);

    // What loading a site, switching documents, creating a page and a Git restore do: no
    // result, no pending fence, an empty directive. The mode and the token stay.
    void resetForNewPage();

private:
    StoreProperty<bool> modeEnabled_{false};
    StoreProperty<std::optional<CorvallumResult>> result_;
    StoreProperty<std::optional<UUID>> visibleAreaToken_;
    StoreProperty<CorvallumPreviewDirective> previewDirective_;
    std::uint64_t resultAssignments_ = 0;
};

} // namespace tarnwick
