#pragma once
#include "TarnwickApp/Workspace/WorkspaceFolderPicker.h"

#include <gtkmm/dialog.h>
#include <gtkmm/filechoosernative.h>
#include <gtkmm/window.h>

namespace tarnwick {

// The store's folder choosers as GTK's native file choosers, modal to the window.
class GtkFolderPicker : public WorkspaceFolderPicker {
public:
    explicit GtkFolderPicker(Gtk::Window& parent) : parent_(parent) {}

    void chooseExistingFolder(const WorkspaceFolderRequest& request, Completion done) override;
    void chooseNewFolder(const WorkspaceFolderRequest& request, Completion done) override;

    // The chooser on screen, if any (for tests, which answer it themselves).
    Glib::RefPtr<Gtk::FileChooserNative> activeChooser() const { return chooser_; }

private:
    void run(Gtk::FileChooser::Action action, const WorkspaceFolderRequest& request, Completion done);

    Gtk::Window& parent_;
    Glib::RefPtr<Gtk::FileChooserNative> chooser_;
};

} // namespace tarnwick
