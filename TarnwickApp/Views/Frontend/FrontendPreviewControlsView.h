#pragma once
#include "TarnwickApp/Kit/WidthCappedLabel.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/popover.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinner.h>
#include <gtkmm/textview.h>

#include <sigc++/connection.h>

namespace tarnwick {

class WorkspaceStore;

// The dev-server controls in the preview header: the frontend preview's status, coloured by
// state, and the one action that fits the state (start; restart and stop; install; a spinner
// while npm installs), with the preview log a click away; a warning symbol when a running
// server would outlive the application killed outright. Shows nothing without a frontend
// project. It reads the window's store and calls its frontend operations, nothing else.
class FrontendPreviewControlsView : public Gtk::Box {
public:
    explicit FrontendPreviewControlsView(WorkspaceStore& store);
    ~FrontendPreviewControlsView() override;

    // For tests: what shows.
    const WidthCappedLabel& statusLabel() const { return status_; }
    Gtk::Button& startButton() { return start_; }
    Gtk::Button& restartButton() { return restart_; }
    Gtk::Button& stopButton() { return stop_; }
    Gtk::Button& installButton() { return install_; }
    const Gtk::Spinner& spinner() const { return spinner_; }
    Gtk::MenuButton& logButton() { return logButton_; }
    const Gtk::TextView& logView() const { return logView_; }
    // The warning symbol shown beside a running server the guard does not cover; its tooltip
    // says why.
    const Gtk::Image& unguardedIcon() const { return unguarded_; }

    // With the dev server running, the header's symbols-only row at this minimum still fits the
    // narrowest preview column (398 px).
    static constexpr int statusMinimumWidth = 56;
    static constexpr int statusMaximumWidth = 220;

private:
    void refresh();
    void scheduleLogRefresh();
    void refreshLog();

    WorkspaceStore& store_;
    WidthCappedLabel status_{statusMinimumWidth, statusMaximumWidth};
    Gtk::Image unguarded_;
    Gtk::Button start_, restart_, stop_, install_;
    Gtk::Spinner spinner_;
    Gtk::MenuButton logButton_;
    Gtk::Popover logPopover_;
    Gtk::ScrolledWindow logScroller_;
    Gtk::TextView logView_;
    sigc::connection pendingLogRefresh_;
};

} // namespace tarnwick
