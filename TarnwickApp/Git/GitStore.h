#pragma once
#include "TarnwickApp/Support/FileDiskRecord.h"
#include "TarnwickApp/Git/FileGitSnapshot.h"
#include "TarnwickApp/Git/GitStatusService.h"
#include "TarnwickApp/Git/GitStatusSnapshot.h"
#include "TarnwickApp/Support/BackgroundTask.h"
#include "TarnwickApp/Support/ThreadPriority.h"
#include "TarnwickApp/Support/StoreProperty.h"

#include <glib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tarnwick {

// The window's Git state for its site: the repository status the status strip shows, the
// selected file's snapshot the Git details sheet shows, and the add and restore of that one
// file. Lives on the main thread; git always runs on a worker (the synchronous add and restore
// excepted), one slot per kind of task, and a result lands only while it is still current.
// What belongs to the page's editing (the open site, the selection, saving, the restored text,
// the window's error line) it asks of its host, the workspace.
class GitStore {
public:
    // A file of the site as git is asked about it.
    struct File {
        std::filesystem::path url;
        std::u16string relativePath;
        friend bool operator==(const File&, const File&) = default;
    };
    struct Host {
        std::function<std::optional<std::filesystem::path>()> root;
        std::function<std::optional<File>()> selectedFile;
        std::function<void(std::optional<std::u16string>)> setErrorMessage;
        // Writes the selected file's unsaved text before git adds it; false when that failed.
        std::function<bool()> saveSelectedFile;
        // Gives up a pending save of the selected file: a restore replaces the file.
        std::function<void()> dropPendingSave;
        // What the window last saw of the selected file: a restore is not written over another
        // program's change to it. None (or no function): the restore writes unchecked.
        std::function<std::shared_ptr<FileDiskRecord>()> selectedFileDiskRecord;
        // Makes the committed text the file's opened and current text.
        std::function<void(const std::u16string& relativePath, std::u16string text)> showRestoredText;
    };

    // The status follows a save after this pause, so a burst of saves asks git once.
    static constexpr std::chrono::milliseconds statusDelayAfterSave{150};

    explicit GitStore(Host host);
    ~GitStore();
    GitStore(const GitStore&) = delete;
    GitStore& operator=(const GitStore&) = delete;

    // --- Observed state ---------------------------------------------------------------------
    const GitStatusSnapshot& status() const { return status_.get(); }
    const FileGitSnapshot& selectedFileSnapshot() const { return selectedFileSnapshot_.get(); }
    // A fresh snapshot of the selected file is being read; the one held may be another file's.
    bool isSelectedFileSnapshotLoading() const { return selectedFileSnapshotIsLoading_.get(); }
    // An add or restore started in the background is running.
    bool fileOperationIsRunning() const { return fileOperationIsRunning_.get(); }
    bool isStatusRefreshRunning() const { return statusRefreshTask_.isActive(); }
    bool isSelectedFileSnapshotRunning() const { return selectedFileSnapshotTask_.isActive(); }

    sigc::signal<void()>& signal_status_changed() { return status_.signal_changed(); }
    sigc::signal<void()>& signal_selectedFileSnapshot_changed() { return selectedFileSnapshot_.signal_changed(); }
    sigc::signal<void()>& signal_isSelectedFileSnapshotLoading_changed() {
        return selectedFileSnapshotIsLoading_.signal_changed();
    }
    sigc::signal<void()>& signal_fileOperationIsRunning_changed() { return fileOperationIsRunning_.signal_changed(); }

    // --- Refreshing -------------------------------------------------------------------------
    // The toolbar's "Refresh Git Status": the selected file's snapshot, then the status.
    void refresh();
    void refreshSelectedFileSnapshot();
    // Shows `loading` and asks git for the status, after `delay` when one is given.
    void refreshStatus(std::optional<std::chrono::milliseconds> delay = std::nullopt);
    // After a save: both again, the status after a short pause.
    void refreshAfterSave();
    // No site is open: nothing to show, and no refresh still running may say otherwise.
    void showNoWorkspace();
    // The selection moved: the old file's snapshot is gone, a read of it still running dropped.
    void forgetSelectedFileSnapshot();

    // --- Adding and restoring the selected file ---------------------------------------------
    bool trackSelectedFile();
    bool restoreSelectedFile();
    // The same with git run on a worker, for the Git details sheet: the window never waits for
    // git, nor for a refresh that holds git's lock in a large repository. The outcome reaches
    // `done` on the main thread (false at once while another one runs). A result that arrives
    // after another site was opened changes nothing.
    void trackSelectedFileInBackground(std::function<void(bool)> done = {});
    void restoreSelectedFileInBackground(std::function<void(bool)> done = {});

private:
    std::shared_ptr<FileDiskRecord> selectedFileDiskRecord() const;
    using Ticket = TaskSlot::Ticket;

    // The steps of add and restore after git has answered, shared by both forms.
    bool finishTracking(const GitFileTrackingResult& result);
    bool finishRestoring(const std::u16string& relativePath, GitFileRestoreResult result,
                         std::optional<FileGitSnapshot> snapshotAfter = std::nullopt);
    void cancelSelectedFileSnapshot();
    // Asks git for the status of `root` on a worker, for the status task of `ticket`.
    void runStatus(Ticket ticket, std::filesystem::path root);
    // The site's status the snapshot of `snapshotTicket` came with (none: it could not tell,
    // or it was dropped), for the status that waits on it.
    void takeStatusFromSnapshot(Ticket snapshotTicket, std::optional<GitStatusSnapshot> status);
    // Sets the status directly, cancelling a refresh that would overwrite it.
    void setStatusFromStore(GitStatusSnapshot snapshot);

    // Runs `work` on a worker thread and `apply(result)` on the main thread while the store lives.
    template <typename Work, typename Apply>
    void runInBackground(Work work, Apply apply) {
        BackgroundTask::runWhileAlive(mainContext_, alive_, std::move(work), std::move(apply));
    }
    // The same for the refreshes that follow each save, while the user types: the window's
    // thread comes before their git processes.
    template <typename Work, typename Apply>
    void refreshInBackground(Work work, Apply apply) {
        runInBackground(
            [work = std::move(work)]() mutable {
                lowerChildProcessesOfThisThread();
                return work();
            },
            std::move(apply));
    }

    Host host_;
    StoreProperty<GitStatusSnapshot> status_{GitStatusSnapshot::noWorkspace()};
    StoreProperty<FileGitSnapshot> selectedFileSnapshot_{FileGitSnapshot::noSelection()};
    StoreProperty<bool> selectedFileSnapshotIsLoading_{false};
    StoreProperty<bool> fileOperationIsRunning_{false};
    TaskSlot statusRefreshTask_;
    TaskSlot selectedFileSnapshotTask_;
    Ticket statusRefreshTicket_ = 0, selectedFileSnapshotTicket_ = 0;
    // The status after a save is the one the selected file's snapshot of that save read: git's
    // status runs once per save, not once for the file and again for the site.
    struct StatusFromSnapshot {
        Ticket statusTicket = 0, snapshotTicket = 0;
        std::filesystem::path root;
        bool arrived = false;  // the snapshot came back, with `status` when it could tell
        std::optional<GitStatusSnapshot> status;
        bool pauseOver = false;  // the status is due and waits for the snapshot
    };
    std::optional<StatusFromSnapshot> statusFromSnapshot_;
    GMainContext* mainContext_;
    // Results of worker threads check it before touching the store.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace tarnwick
