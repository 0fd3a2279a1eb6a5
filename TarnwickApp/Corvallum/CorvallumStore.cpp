/*
 * Implements the Corvallum store's toggles and resets, and the mapping of a fence's records onto
 * the editor text on a worker. Each toggle copies the current directive, edits the copy and
 * replaces it. mapRecords drops records for a page no longer selected, then maps on a worker. The
 * result lands on the main context taken at construction only if the ticket, assignment count,
 * selection and editor text are unchanged.
 */
#include "TarnwickApp/Corvallum/CorvallumStore.h"

#include "TarnwickCore/Corvallum/GeneratedFrontendCorvallumResult.h"
#include "TarnwickCore/Text/TextIdentity.h"

#include <algorithm>

namespace tarnwick {

// The thread-default context is referenced so worker completions run back on the constructing
// thread; the destructor releases it.
CorvallumStore::CorvallumStore(Host host) : host_(std::move(host)), mainContext_(g_main_context_ref_thread_default()) {}

CorvallumStore::~CorvallumStore() {
    // Resetting alive_ first means a worker finishing later no longer reaches this store.
    alive_.reset();
    mappingTask_.cancel();
    g_main_context_unref(mainContext_);
}

void CorvallumStore::toggleMode() {
    modeEnabled_.replace(!modeEnabled_.get());
    if (!modeEnabled_.get()) {
        // Going through setResult bumps the assignment count, so a mapping still running is
        // dropped when it arrives.
        setResult(std::nullopt);
    }
}

void CorvallumStore::toggleCandidateHidden(const CorvallumCandidate& candidate) {
    auto directive = previewDirective_.get();
    auto& hidden = directive.hiddenCandidates;
    // Matched by id alone, so an entry with the same id but other fields is still removed.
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

bool CorvallumStore::isSelected(const std::u16string& pageID) const {
    return host_.selectedDocumentPath && host_.selectedDocumentPath() == pageID;
}

void CorvallumStore::mapRecords(const std::vector<CorvallumDOMRecord>& records, const CorvallumRect& fence,
                                const std::u16string& pageID) {
    if (!isSelected(pageID)) return;
    // Checking first avoids copying records for a page that is no longer selected.
    mapRecords(std::vector<CorvallumDOMRecord>(records), fence, pageID);
}

void CorvallumStore::mapRecords(std::vector<CorvallumDOMRecord>&& records, const CorvallumRect& fence,
                                const std::u16string& pageID) {
    if (!isSelected(pageID)) return;
    CorvallumSelection selection{pageID, pageID, fence};
    bool generated = host_.previewShowsDevServer && host_.previewShowsDevServer();
    // Shared, not copied: the worker makes the one string the mapper reads.
    const SharedText text = host_.editorText();
    // A new ticket makes any earlier mapping non-current, so only the newest fence can land.
    auto ticket = mappingTask_.start();
    // Example: started at count 4, a scroll's setResult makes it 5, and the result is discarded.
    auto assignments = resultAssignments_;
    ++mappingsRunning_;
    BackgroundTask::runWhileAlive(
        mainContext_, alive_,
        // The candidates take the records over, shared, rather than each copying its record.
        [records = std::move(records), selection, generated, text, mapper = sourceMapper_]() mutable {
            return generated ? generatedFrontendCorvallumResult(records, selection)
                             : mapper.map(std::move(records), text.string(), selection.pageRelativePath, selection);
        },
        [this, ticket, assignments, text, pageID](CorvallumResult result) {
            // Decremented even for stale results, so isMappingRecords turns false once every
            // worker has ended.
            --mappingsRunning_;
            bool current = mappingTask_.isCurrent(ticket) && resultAssignments_ == assignments && isSelected(pageID) &&
                           host_.editorText() == text;
            mappingTask_.finish(ticket);
            if (!current) return;
            // Cleared first, so candidates hidden or outlined for the previous result don't carry
            // over.
            setPreviewDirective(CorvallumPreviewDirective::empty());
            setResult(std::move(result));
        });
}

} // namespace tarnwick
