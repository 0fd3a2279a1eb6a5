#pragma once
#include "TarnwickApp/Kit/SheetScaffold.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>
#include <gtkmm/window.h>

#include <memory>
#include <vector>

namespace tarnwick {

class WorkspaceStore;

// The modal sheet in which the user names a live page to fetch into a playground snapshot. It
// shows the store's progress and error line, and closes itself when a fetch ends without an
// error (or on Cancel). While a fetch runs only Cancel closes it, and ends the fetch.
class FetchLiveSiteSheet : public Gtk::Window {
public:
    FetchLiveSiteSheet(Gtk::Window& parent, WorkspaceStore& store);
    ~FetchLiveSiteSheet() override;

    // The sheet's own action: hand the field's text, as typed, to the store.
    void fetch();

    Gtk::Entry& urlField() { return url_; }
    Gtk::Button& fetchButton() { return fetch_; }
    Gtk::Button& cancelButton() { return cancel_; }
    bool showsProgress() const { return progressRow_.get_visible(); }
    bool showsError() const { return scaffold_.errorLine().showsMessage(); }
    Glib::ustring errorText() const { return scaffold_.errorLine().text(); }

private:
    void refresh();

    WorkspaceStore& store_;
    std::vector<sigc::connection> connections_;
    // Completions of a fetch that outlive the sheet find it gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool wasLoading_ = false;
    SheetScaffold scaffold_;
    Gtk::Entry url_;
    Gtk::Label notice_{"The snapshot is a local playground copy. It does not publish changes back to the live website."};
    Gtk::Box progressRow_{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::Spinner spinner_;
    Gtk::Label progress_{"Fetching page and same-origin assets..."};
    Gtk::Button cancel_{"Cancel"};
    Gtk::Button fetch_;
};

} // namespace tarnwick
