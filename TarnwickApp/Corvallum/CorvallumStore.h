#pragma once
#include "TarnwickApp/Support/BackgroundTask.h"
#include "TarnwickApp/Support/StoreProperty.h"
#include "TarnwickCore/Corvallum/CorvallumDOMRecord.h"
#include "TarnwickCore/Corvallum/CorvallumPreviewDirective.h"
#include "TarnwickCore/Corvallum/CorvallumRect.h"
#include "TarnwickCore/Corvallum/CorvallumResult.h"
#include "TarnwickCore/Corvallum/CorvallumSourceMapper.h"
#include "TarnwickCore/Text/SharedText.h"
#include "TarnwickCore/Text/UUID.h"

#include <glib.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// The window's Corvallum state: whether the mode is on, the last fence's result, the one-shot
// request to fence the visible area, and what the preview hides or outlines; and the mapping
// of a fence's records onto the page's text, which runs on a worker. Main thread only; setters
// notify only on a real change, the three directive operations always change their field. The
// page being edited (its path and text, and whether the preview shows a dev server's page
// instead) it asks of its host, the workspace.
class CorvallumStore {
public:
    struct Host {
        // The selected document's relative path; absent when none is selected.
        std::function<std::optional<std::u16string>()> selectedDocumentPath;
        // The selected document's current, unsaved text.
        std::function<const SharedText&()> editorText;
        // The preview shows the dev server's page, whose elements have no source here.
        std::function<bool()> previewShowsDevServer;
    };

    // Without a host no document is ever selected, and records are dropped.
    explicit CorvallumStore(Host host = {});
    ~CorvallumStore();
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

    // Maps the records of a fence onto the selected document's editor text. `pageID` is the
    // document the preview showed when the fence was drawn: records that arrive after the
    // selection moved on are dropped instead of being mapped onto another page's text.
    // The mapping runs on a worker (a whole-page fence brings tens of thousands of records);
    // its result lands only while it is still current: the same page and editor text, no newer
    // fence, and no scroll, reset or mode change that cleared the result meanwhile.
    void mapRecords(const std::vector<CorvallumDOMRecord>& records, const CorvallumRect& fence,
                    const std::u16string& pageID);
    // The same, taking the records over instead of copying them on the main thread.
    void mapRecords(std::vector<CorvallumDOMRecord>&& records, const CorvallumRect& fence, const std::u16string& pageID);
    // Whether the records of a fence are being mapped (a stale mapping counts until it ends).
    bool isMappingRecords() const { return mappingsRunning_ > 0; }

private:
    bool isSelected(const std::u16string& pageID) const;


    StoreProperty<bool> modeEnabled_{false};
    StoreProperty<std::optional<CorvallumResult>> result_;
    StoreProperty<std::optional<UUID>> visibleAreaToken_;
    StoreProperty<CorvallumPreviewDirective> previewDirective_;
    std::uint64_t resultAssignments_ = 0;

    Host host_;
    CorvallumSourceMapper sourceMapper_;
    TaskSlot mappingTask_;
    int mappingsRunning_ = 0;
    GMainContext* mainContext_;
    // Results of worker threads check it before touching the store.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace tarnwick
