#pragma once
#include "TarnwickApp/Document/PageDocument.h"
#include "TarnwickApp/Document/SelectedPageAccess.h"
#include "TarnwickApp/Support/BackgroundTask.h"
#include "TarnwickApp/Support/OwnWrites.h"
#include "TarnwickCore/Text/SharedText.h"

#include <glib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tarnwick {

// The selected page's saving: a save on a worker after each pause in typing, and a save at once
// before the page is left. Each write goes through the application's one ordered file writer,
// checked against what the window last read or wrote there, so a file another program changed
// is never written over. A background save that lands after the page's text moved on (a newer
// edit, another page) still records what the file holds. Lives on the main thread; the
// selection, the documents and the disk conflict are its host's, the workspace's.
class PageAutosave {
public:
    struct Host {
        SelectedPageAccess page;
        std::function<void(std::optional<std::u16string>)> setErrorMessage;
        // A write was refused because another program changed or removed the file.
        std::function<void(PageDocument& page, FileConflict conflict)> setConflict;
        // The window's sentence for the selected page's conflict.
        std::function<std::u16string()> conflictMessage;
        std::function<void()> notifySessionsChanged;
        // The selected page's text landed on disk: the preview, inspection, error line and Git
        // follow it.
        std::function<void()> showPageLandedOnDisk;
        // A page's text landed on disk after the page was left: its title and links in the site
        // follow the text written.
        std::function<void(const std::u16string& pageID, SharedText text)> rereadPage;
        // The window's writes: its folder watch passes over them.
        OwnWrites::Writer writer = 0;
    };

    // From the last keystroke to the save.
    static constexpr std::chrono::milliseconds delay{650};

    explicit PageAutosave(Host host);
    ~PageAutosave();
    PageAutosave(const PageAutosave&) = delete;
    PageAutosave& operator=(const PageAutosave&) = delete;

    // Saves the selected page `delay` from now, unless scheduled again or cancelled before.
    void schedule();
    void cancel() { task_.cancel(); }
    bool isPending() const { return task_.isActive(); }
    // The page's text moved on (an edit, a discard, a reload): a save of the text before that is
    // still on its way lands as one the page moved on from.
    void textMovedOn() { ++generation_; }
    std::int64_t generation() const { return generation_; }
    // A background save whose write has not come back yet. With none and none pending, no save
    // that was dropped can land any more.
    bool isBeingWritten() const { return writesUnderWay_ > 0; }

    // Saves the selected page at once; true when nothing needed writing or the write landed.
    // A write refused or failed puts its reason into the error line.
    bool saveNow();

private:
    void saveInBackgroundIfNeeded(std::int64_t generation);
    // A background save that lands after the page's text moved on records what the file holds.
    void landedAfterThePageMovedOn(const std::u16string& relativePath, const std::shared_ptr<FileDiskRecord>& record,
                                   bool failed);

    Host host_;
    TaskSlot task_;
    std::int64_t generation_ = 0;
    int writesUnderWay_ = 0;
    GMainContext* mainContext_;
    // Results of worker threads check it before touching the store.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace tarnwick
