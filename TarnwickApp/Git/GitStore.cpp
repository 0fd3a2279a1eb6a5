/*
 * Keeps the window's Git status and the selected file's snapshot current by running git on worker
 * threads through two task slots. Each refresh takes a ticket, and a result is applied only while
 * its ticket is still current. After a save, the status waits out a pause, and a
 * StatusFromSnapshot record lets it reuse the site status that the file snapshot read. Whichever
 * of the timer and the snapshot callback comes second finishes that status. Add and restore run
 * either synchronously or on a worker, then share finishTracking and finishRestoring, which report
 * errors through the host and refresh afterwards.
 */
#include "TarnwickApp/Git/GitStore.h"

#include "TarnwickCore/Text/UTF8.h"

#include <glibmm/main.h>

namespace tarnwick {

// Takes a reference on the thread-default main context, which runInBackground hands to each worker
// for delivering results; the destructor releases it.
GitStore::GitStore(Host host) : host_(std::move(host)), mainContext_(g_main_context_ref_thread_default()) {}

GitStore::~GitStore() {
    // Released before the cancels, so worker results that check this flag find the store gone.
    alive_.reset();
    statusRefreshTask_.cancel();
    selectedFileSnapshotTask_.cancel();
    g_main_context_unref(mainContext_);
}

// --- Refreshing -------------------------------------------------------------------------------------

void GitStore::setStatusFromStore(GitStatusSnapshot snapshot) {
    // Cancelling stops a refresh in flight from later replacing this value, and clearing the
    // record stops a late file snapshot from doing so.
    statusRefreshTask_.cancel();
    statusFromSnapshot_.reset();
    status_.set(std::move(snapshot));
}

void GitStore::refreshStatus(std::optional<std::chrono::milliseconds> delay) {
    // A new refresh, delayed or not, supersedes any waiting hand-off; refreshAfterSave creates a
    // fresh record after this call.
    statusFromSnapshot_.reset();
    auto root = host_.root();
    if (!root) {
        setStatusFromStore(GitStatusSnapshot::noWorkspace());
        return;
    }
    // The new ticket makes every earlier status result and timer stale, since each of them checks
    // isCurrent against its own ticket.
    auto ticket = statusRefreshTask_.start();
    statusRefreshTicket_ = ticket;
    status_.set(GitStatusSnapshot::loading());
    // Without a delay git runs at once; with one, a one-shot timer (every branch returns false)
    // fires after that many milliseconds.
    if (!delay) return runStatus(ticket, *root);
    statusRefreshTask_.setTimer(Glib::signal_timeout().connect(
        [this, ticket, root = *root] {
            if (!statusRefreshTask_.isCurrent(ticket)) return false;
            // The snapshot's status can stand in for a git run only when the record belongs to
            // this very refresh.
            if (statusFromSnapshot_ && statusFromSnapshot_->statusTicket == ticket) {
                auto& pending = *statusFromSnapshot_;
                // The snapshot is still running, so the timer marks the pause over and leaves
                // takeStatusFromSnapshot to finish the refresh.
                if (!pending.arrived) {
                    pending.pauseOver = true;
                    return false;
                }
                auto status = std::move(pending.status);
                statusFromSnapshot_.reset();
                // A snapshot that came back without a site status falls through to a git run of
                // its own.
                if (status) {
                    statusRefreshTask_.finish(ticket);
                    status_.set(std::move(*status));
                    return false;
                }
            }
            runStatus(ticket, root);
            return false;
        },
        static_cast<unsigned>(delay->count())));
}

void GitStore::runStatus(Ticket ticket, std::filesystem::path root) {
    refreshInBackground([root] { return GitStatusService().snapshot(root); },
                        [this, ticket](GitStatusSnapshot snapshot) {
                            // A result for an older or cancelled ticket is dropped without
                            // touching the slot or the status.
                            if (!statusRefreshTask_.isCurrent(ticket)) return;
                            statusRefreshTask_.finish(ticket);
                            status_.set(std::move(snapshot));
                        });
}

void GitStore::takeStatusFromSnapshot(Ticket snapshotTicket, std::optional<GitStatusSnapshot> status) {
    // Snapshots that no refresh waits on are ignored, for example one whose record a newer save
    // replaced.
    if (!statusFromSnapshot_ || statusFromSnapshot_->snapshotTicket != snapshotTicket) return;
    auto& pending = *statusFromSnapshot_;
    const Ticket ticket = pending.statusTicket;
    // The status refresh this record fed was superseded or cancelled, so the record is simply
    // discarded.
    if (!statusRefreshTask_.isCurrent(ticket)) {
        statusFromSnapshot_.reset();
        return;
    }
    // The pause is not over yet, so the result is kept for the timer to use when it fires.
    if (!pending.pauseOver) {
        pending.arrived = true;
        pending.status = std::move(status);
        return;
    }
    auto root = std::move(pending.root);
    statusFromSnapshot_.reset();
    // The timer already fired and no status came with the snapshot, so git is asked now.
    if (!status) return runStatus(ticket, std::move(root));
    statusRefreshTask_.finish(ticket);
    status_.set(std::move(*status));
}

void GitStore::refresh() {
    refreshSelectedFileSnapshot();
    refreshStatus();
}

void GitStore::refreshAfterSave() {
    // Cleared first, so that cancelling the previous snapshot just below does not feed an old
    // record.
    statusFromSnapshot_.reset();
    refreshSelectedFileSnapshot();
    // Read between the two calls: true only when a file is selected and a snapshot read has just
    // begun.
    const bool snapshotRuns = selectedFileSnapshotTask_.isActive();
    refreshStatus(statusDelayAfterSave);
    // Pairs this status ticket with that snapshot's ticket. With two saves 100 ms apart, the
    // second save replaces both tickets and the record, so git's status runs once.
    if (snapshotRuns && statusRefreshTask_.isActive()) {
        StatusFromSnapshot pending;
        pending.statusTicket = statusRefreshTicket_;
        pending.snapshotTicket = selectedFileSnapshotTicket_;
        // The root is set here, because refreshStatus leaves its task active only when a root
        // exists.
        pending.root = *host_.root();
        statusFromSnapshot_ = std::move(pending);
    }
}

void GitStore::showNoWorkspace() {
    setStatusFromStore(GitStatusSnapshot::noWorkspace());
    forgetSelectedFileSnapshot();
}

void GitStore::forgetSelectedFileSnapshot() {
    cancelSelectedFileSnapshot();
    selectedFileSnapshot_.set(FileGitSnapshot::noSelection());
}

void GitStore::cancelSelectedFileSnapshot() {
    // A status waiting on this snapshot asks git itself.
    if (selectedFileSnapshotTask_.isActive()) takeStatusFromSnapshot(selectedFileSnapshotTicket_, std::nullopt);
    selectedFileSnapshotTask_.cancel();
    selectedFileSnapshotIsLoading_.set(false);
}

void GitStore::refreshSelectedFileSnapshot() {
    cancelSelectedFileSnapshot();
    auto root = host_.root();
    auto file = host_.selectedFile();
    // With no site or no file, no task starts, and the loading flag stays false from the cancel
    // above.
    if (!root || !file) {
        selectedFileSnapshot_.set(FileGitSnapshot::noSelection());
        return;
    }
    auto ticket = selectedFileSnapshotTask_.start();
    selectedFileSnapshotTicket_ = ticket;
    selectedFileSnapshotIsLoading_.set(true);
    struct Answer {
        FileGitSnapshot file;
        std::optional<GitStatusSnapshot> site;
    };
    refreshInBackground([root = *root, file = *file] {
                        Answer answer;
                        // One git call reads the file's state and, through the out-parameter, the
                        // site's status when it can tell.
                        answer.file = GitStatusService().fileSnapshot(root, file.url, u8(file.relativePath), &answer.site);
                        return answer;
                    },
                    [this, ticket, root = *root, file = *file](Answer answer) {
                        if (!selectedFileSnapshotTask_.isCurrent(ticket)) return;
                        selectedFileSnapshotTask_.finish(ticket);
                        selectedFileSnapshotIsLoading_.set(false);
                        // The site status is passed on only while the same site is open; otherwise
                        // the waiting status runs git.
                        takeStatusFromSnapshot(ticket, host_.root() == root ? std::move(answer.site) : std::nullopt);
                        FileGitSnapshot snapshot = std::move(answer.file);
                        // Another site or file is selected now: this snapshot is not its.
                        if (host_.root() != root || host_.selectedFile() != file) return;
                        selectedFileSnapshot_.set(std::move(snapshot));
                    });
}

// --- Adding and restoring the selected file -----------------------------------------------------------

bool GitStore::trackSelectedFile() {
    // Checked before saving, so that a missing selection reports this error.
    if (!host_.root() || !host_.selectedFile()) {
        host_.setErrorMessage(u"No file selected.");
        return false;
    }
    // The add runs on the main thread, after the save has written the text.
    if (!host_.saveSelectedFile()) return false;
    auto file = host_.selectedFile();
    return finishTracking(GitStatusService().addFileToTracking(*host_.root(), file->url));
}

bool GitStore::finishTracking(const GitFileTrackingResult& result) {
    if (!result) {
        const auto& message = result.error().message;
        // An empty git message is replaced by a generic text; the snapshot is reread while the
        // status stays as it was.
        host_.setErrorMessage(message.empty() ? u"Git could not add the selected file." : u16(message));
        refreshSelectedFileSnapshot();
        return false;
    }
    host_.setErrorMessage(std::nullopt);
    // Success clears the error line and refreshes both the snapshot and the status.
    refresh();
    return true;
}

std::shared_ptr<FileDiskRecord> GitStore::selectedFileDiskRecord() const {
    // When the host has no such function there is no record, and the restore writes unchecked.
    return host_.selectedFileDiskRecord ? host_.selectedFileDiskRecord() : nullptr;
}

bool GitStore::restoreSelectedFile() {
    auto root = host_.root();
    auto file = host_.selectedFile();
    if (!root || !file) {
        host_.setErrorMessage(u"No file selected.");
        return false;
    }
    // The restore replaces the file: unsaved edits are given up, not written first.
    host_.dropPendingSave();
    return finishRestoring(file->relativePath,
                           GitStatusService().restoreFileFromHEAD(*root, file->url, selectedFileDiskRecord()));
}

bool GitStore::finishRestoring(const std::u16string& relativePath, GitFileRestoreResult result,
                               std::optional<FileGitSnapshot> snapshotAfter) {
    if (!result) {
        const auto& message = result.error().message;
        host_.setErrorMessage(message.empty() ? u"Git could not restore the selected file." : u16(message));
        refreshSelectedFileSnapshot();
        return false;
    }
    host_.showRestoredText(relativePath, std::move(*result));
    host_.setErrorMessage(std::nullopt);
    auto selected = host_.selectedFile();
    // The snapshot read along with the restore is used only while that same file is still
    // selected. Otherwise, and for the synchronous restore, which passes none, both are refreshed.
    if (snapshotAfter && selected && selected->relativePath == relativePath) {
        // The file's new state arrives with its restored text, not a git round later.
        cancelSelectedFileSnapshot();
        selectedFileSnapshot_.set(std::move(*snapshotAfter));
        refreshStatus();
    } else {
        refresh();
    }
    return true;
}

void GitStore::trackSelectedFileInBackground(std::function<void(bool)> done) {
    auto report = [done](bool succeeded) {
        if (done) done(succeeded);
    };
    // Only one background add or restore runs at a time; a second request reports false at once
    // and leaves the error line alone.
    if (fileOperationIsRunning()) return report(false);
    if (!host_.root() || !host_.selectedFile()) {
        host_.setErrorMessage(u"No file selected.");
        return report(false);
    }
    if (!host_.saveSelectedFile()) return report(false);
    auto root = *host_.root();
    auto file = *host_.selectedFile();
    // Set before the worker starts and cleared first in the result callback, whatever the outcome.
    fileOperationIsRunning_.set(true);
    runInBackground([root, fileURL = file.url] { return GitStatusService().addFileToTracking(root, fileURL); },
                    [this, root, report](GitFileTrackingResult result) {
                        fileOperationIsRunning_.set(false);
                        // Another site is open now: its window has nothing to show of this one.
                        if (host_.root() != root) return report(false);
                        report(finishTracking(result));
                    });
}

void GitStore::restoreSelectedFileInBackground(std::function<void(bool)> done) {
    auto report = [done](bool succeeded) {
        if (done) done(succeeded);
    };
    if (fileOperationIsRunning()) return report(false);
    auto root = host_.root();
    auto file = host_.selectedFile();
    if (!root || !file) {
        host_.setErrorMessage(u"No file selected.");
        return report(false);
    }
    // The restore replaces the file: unsaved edits are given up, not written first.
    host_.dropPendingSave();
    fileOperationIsRunning_.set(true);
    // The record is taken on the main thread, before the worker runs.
    auto record = selectedFileDiskRecord();
    struct Restored {
        GitFileRestoreResult result;
        std::optional<FileGitSnapshot> snapshot;
    };
    runInBackground(
        [root = *root, file = *file, record] {
            Restored restored{GitStatusService().restoreFileFromHEAD(root, file.url, record), std::nullopt};
            // The snapshot is read only after a successful restore, in the same worker trip.
            if (restored.result) restored.snapshot = GitStatusService().fileSnapshot(root, file.url, u8(file.relativePath));
            return restored;
        },
        [this, root = *root, relativePath = file->relativePath, report](Restored restored) {
            fileOperationIsRunning_.set(false);
            // The flag is already cleared, even when another site is open and the result is
            // discarded.
            if (host_.root() != root) return report(false);
            report(finishRestoring(relativePath, std::move(restored.result), std::move(restored.snapshot)));
        });
}

} // namespace tarnwick
