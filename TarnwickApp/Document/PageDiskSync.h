#pragma once
#include "TarnwickApp/Document/PageDocument.h"
#include "TarnwickApp/Document/SelectedPageAccess.h"
#include "TarnwickApp/Support/BackgroundTask.h"
#include "TarnwickApp/Support/FileWatch.h"
#include "TarnwickApp/Support/FileWriteQueue.h"
#include "TarnwickCore/Site/EditableDocument.h"
#include "TarnwickCore/Text/SharedText.h"

#include <glib.h>
#include <sigc++/signal.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// The selected page's disk side: it watches the page's file while the page is shown, compares
// the file with what the window last read or wrote there (the page document's record, which
// every write of the page is checked against), and keeps the conflict when another program
// changed ("changed by another program") or removed ("gone") the file while the page held text
// of its own, with the user's two answers: Reload and Keep Mine. A page without text of its own
// follows its file's text. When the page's name no longer holds its file and another listed name
// does (another program moved it), the page follows it there, its text, edits, history and place
// in the editor kept (see PageFileSearch for what makes a file the page's). Lives on the main thread; the file is read on a worker, and a read lands
// only while it is still current. The selection, the editor and the saving are its host's, the
// workspace's.
class PageDiskSync {
public:
    struct Host {
        SelectedPageAccess page;
        std::function<const std::optional<std::u16string>&()> errorMessage;
        std::function<void(std::optional<std::u16string>)> setErrorMessage;
        // The pending autosave: given up while the page and its file disagree, scheduled again
        // once they agree.
        std::function<void()> cancelAutosave;
        std::function<void()> scheduleAutosave;
        // A save of a text given up, still on its way, reports back to no one.
        std::function<void()> dropSavesUnderWay;
        std::function<void()> notifySessionsChanged;
        std::function<void()> notifyHistoriesChanged;
        // The editor shows the page's new text.
        std::function<void(SharedText)> showText;
        std::function<void()> reloadPreview;
        std::function<void()> clearPageInspection;
        std::function<void()> refreshGitAfterSave;
        // The page's text is the file's: the preview, inspection, error line and Git follow it.
        std::function<void()> showPageLandedOnDisk;
        // The site's pages as last listed.
        std::function<std::shared_ptr<const std::vector<EditableDocument>>()> listedPages;
        // The selected page's document and selection move from one listed name to another;
        // returns the document there.
        std::function<PageDocument*(const std::u16string& from, const std::u16string& to)> moveSelectedPage;
        // The page followed to its new name: what is shown about the page's name follows it.
        std::function<void()> showFollowedPage;
    };

    // From a watched file's first event to its check: a checkout's burst of events is one check.
    static constexpr unsigned checkDelay = 50;

    explicit PageDiskSync(Host host);
    ~PageDiskSync();
    PageDiskSync(const PageDiskSync&) = delete;
    PageDiskSync& operator=(const PageDiskSync&) = delete;

    // Whether another program changed or removed the selected page's file while the page held
    // text of its own: nothing is written until the user reloads or keeps the page's text.
    FileConflict conflict() const;
    // The window's sentence for it: "“index.html” was changed by another program."; empty for none.
    std::u16string conflictMessage() const;
    // Fires when the selected page's conflict may have changed (another page selected included).
    sigc::signal<void()>& signal_conflict_changed() { return conflictChanged_; }
    void notifyConflictChanged() { conflictChanged_.emit(); }

    // Follows the page selected now: its file is watched, a check under way for the page before
    // is dropped.
    void watchSelectedPage();
    // Compares the selected page's file with what the window last read or wrote there (its stamp
    // at once; its text, on a worker, only when the stamp differs). A page without text of its
    // own takes the file's new text (the one before one undo away); one with text of its own, or
    // whose file is gone, gets conflict(). Runs by itself when the file changes.
    void check();
    // Whether the page's file can be read into it: another program changed it, and the page's
    // name still holds a regular file of its own (not a link put in its place).
    bool canReload() const;
    // Whether a check's read is still under way.
    bool isChecking() const { return checkTask_.isActive(); }
    void cancelCheck() { checkTask_.cancel(); }

    // A write of the page was refused for `conflict`, or the user's answer ended it (none).
    void setConflict(PageDocument& page, FileConflict conflict);

    // "Reload": the file's text becomes the page's; the page's own text stays one undo away.
    // Refused for a page whose name is now a link or no regular file.
    bool reload();
    // "Keep Mine": the page's text is written over whatever the file holds now; a page whose
    // folder is gone gets its folders made again.
    bool keepMine();

private:
    // What a check found on disk for a page: the file's stamp and text, or that it is gone.
    struct DiskRead {
        bool gone = false;
        bool refused = false;  // the page now leads out of the site
        std::optional<FileStamp> stamp;
        std::expected<std::u16string, std::u16string> text;
        // The listed name that holds the page's file now, when its own name no longer does.
        std::optional<std::u16string> movedTo;
    };
    void apply(PageDocument& page, DiskRead read);
    // The page follows its file to `to`, once the file is seen there still, and not back at its name.
    void follow(PageDocument& page, const std::u16string& to);

    Host host_;
    TaskSlot checkTask_;
    sigc::signal<void()> conflictChanged_;
    // The selected page's file watch, and the check its burst of events leads to.
    std::unique_ptr<FileWatch> watch_;
    sigc::connection pendingCheck_;
    // The list last searched for a page found gone: a check looks again only in a new list.
    std::weak_ptr<const std::vector<EditableDocument>> searchedForGonePage_;
    GMainContext* mainContext_;
    // Results of worker threads check it before touching the store.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace tarnwick
