#pragma once
#include "TarnwickApp/Git/GitStatusSnapshot.h"
#include "TarnwickApp/Kit/WarningLine.h"
#include "TarnwickApp/Views/Git/GitDetailsSheet.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include <memory>
#include <string>
#include <vector>

namespace tarnwick {

class WorkspaceStore;

// Adds the colours the strip and the Git details sheet draw with to the application's style sheet.
void installGitStyleSheet();

// The bar under the editor and preview: the site's repository status as a button (icon, title
// and detail in the state's colour) that refreshes the selected file's Git snapshot and opens
// the Git details sheet, and on the right the window's error line.
class StatusStripView : public Gtk::Box {
public:
    // The symbol and colour class of a repository state.
    struct StatusLook {
        const char* symbol;
        const char* cssClass;
    };
    static StatusLook statusLook(GitStatusSnapshot::State state);
    // The detail as the strip shows it: at most two lines, the second one ending in "…" when
    // more were cut.
    static std::string detailText(const std::string& detail);

    explicit StatusStripView(WorkspaceStore& store);
    ~StatusStripView() override;

    // Re-reads the store.
    void refresh();

    // The Git button's action: a fresh snapshot of the selected file, then the sheet.
    void showGitDetails();
    bool isShowingGitDetails() const { return isShowingGitDetails_; }
    // Presents or closes the sheet; a sheet closed in any way sets it back to false.
    void setIsShowingGitDetails(bool showing);
    GitDetailsSheet* gitDetailsSheet() { return sheet_.get(); }

    // What the strip shows, for tests and screenshots.
    Gtk::Button& gitButton() { return git_; }
    std::string gitTitle() const { return title_.get_text().raw(); }
    std::string gitDetail() const { return detail_.get_text().raw(); }
    std::string gitIconName() const { return icon_.get_icon_name(); }
    std::string gitColorClass() const { return statusClass_; }
    bool showsError() const { return errorLine_.showsMessage(); }
    std::string errorText() const { return errorLine_.text().raw(); }

private:
    WorkspaceStore& store_;
    std::vector<sigc::connection> connections_;
    sigc::connection dropSheet_;
    bool isShowingGitDetails_ = false;
    std::unique_ptr<GitDetailsSheet> sheet_;
    std::string statusClass_;

    Gtk::Button git_;
    Gtk::Box gitRow_{Gtk::Orientation::HORIZONTAL, 14};
    Gtk::Box statusLabel_{Gtk::Orientation::HORIZONTAL, 6};
    Gtk::Image icon_;
    Gtk::Label title_;
    Gtk::Label detail_;
    WarningLine errorLine_;
};

} // namespace tarnwick
