#pragma once
#include "TarnwickApp/Git/FileGitSnapshot.h"
#include "TarnwickApp/Kit/SheetScaffold.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/grid.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinner.h>
#include <gtkmm/window.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

class WorkspaceStore;

// The modal sheet the status strip opens: the selected file's Git state, the repository's other
// changes and the file's recent history, with "Track Current File in Git" and a confirmed
// "Restore Current File from Git". It shows the store's `selectedPageGitSnapshot` and changes
// nothing itself: both actions are store operations, run with git off the main thread. A long
// list of other changes is built a slice at a time, so the window keeps drawing while it grows.
class GitDetailsSheet : public Gtk::Window {
public:
    // The word and colour class of a file state ("Clean" in green, ...).
    struct StatusLook {
        const char* word;
        const char* cssClass;
    };
    static StatusLook statusLook(FileGitSnapshot::FileState::Kind kind);
    static bool canTrack(const FileGitSnapshot& snapshot);
    static bool canRestoreFromGit(const FileGitSnapshot& snapshot);

    GitDetailsSheet(Gtk::Window& parent, WorkspaceStore& store);
    ~GitDetailsSheet() override;

    // Re-reads the store's snapshot and operation state.
    void refresh();

    // The restore confirmation, for the button and for tests.
    void confirmRestore();
    bool isConfirmingRestore() const { return isConfirmingRestore_; }
    Gtk::MessageDialog* restoreConfirmation() { return confirmation_.get(); }

    // What the sheet shows, for tests and screenshots.
    std::string headerPath() const { return scaffold_.subtitle().get_text().raw(); }
    std::string workspacePath() const { return workspacePath_.get_text().raw(); }
    std::string gitPath() const { return gitPath_.get_text().raw(); }
    std::string statusWord() const { return status_.get_text().raw(); }
    std::string statusColorClass() const { return statusClass_; }
    std::optional<std::string> statusEntry() const;
    // The rows of "Other Repository Changes" built so far, and whether they are complete.
    std::vector<std::string> otherEntryRows() const;
    bool otherEntriesComplete() const;
    bool showsNoOtherChanges() const { return noOtherChanges_.get_visible(); }
    // The rows of "Recent History" as hash and subject.
    std::vector<std::pair<std::string, std::string>> historyRows() const;
    bool showsNoHistory() const { return noHistory_.get_visible(); }
    std::optional<std::string> errorText() const;
    bool showsProgress() const { return spinner_.get_visible(); }
    Gtk::Label& statusLabel() { return status_; }
    Gtk::Button& trackButton() { return track_; }
    Gtk::Button& restoreButton() { return restore_; }
    Gtk::Button& closeButton() { return close_; }
    Gtk::ScrolledWindow& scroller() { return scroller_; }

private:
    class RowColumn;

    void showHistory(const std::vector<GitHistoryEntry>& history);
    void track();
    void restore();
    void finishAction(bool succeeded);

    WorkspaceStore& store_;
    // Outcomes of git work that end after the sheet is gone find it false.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::vector<sigc::connection> connections_;
    bool isConfirmingRestore_ = false;
    std::unique_ptr<Gtk::MessageDialog> confirmation_;
    std::optional<std::u16string> actionError_;
    std::string statusClass_;
    std::vector<GitHistoryEntry> shownHistory_;

    SheetScaffold scaffold_;
    Gtk::ScrolledWindow scroller_;
    Gtk::Box body_{Gtk::Orientation::VERTICAL, 18};

    Gtk::Box currentSection_{Gtk::Orientation::VERTICAL, 10};
    Gtk::Grid fields_;
    Gtk::Label workspacePath_;
    Gtk::Label gitPath_;
    Gtk::Label status_;
    Gtk::Label statusEntry_;
    Gtk::Button track_;
    Gtk::Button restore_;

    Gtk::Box otherSection_{Gtk::Orientation::VERTICAL, 8};
    Gtk::Label noOtherChanges_{"No other changed paths."};
    std::unique_ptr<RowColumn> otherRows_;

    Gtk::Box historySection_{Gtk::Orientation::VERTICAL, 8};
    Gtk::Label noHistory_{"No commits found for this file."};
    Gtk::Box historyRows_{Gtk::Orientation::VERTICAL, 8};

    Gtk::Spinner spinner_;
    Gtk::Button close_{"Close"};
};

} // namespace tarnwick
