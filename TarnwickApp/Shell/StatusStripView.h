#pragma once
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <functional>
#include <optional>
#include <string>

namespace tarnwick {

// The line under the editor and preview: the repository status as a button that refreshes the
// selected file's Git state, and the window's error line.
class StatusStripView : public Gtk::Box {
public:
    StatusStripView();

    std::function<void()> onRefreshGit;

    void update(const std::string& gitTitle, const std::string& gitDetail, const std::optional<std::string>& errorMessage);

    Glib::ustring gitText() const { return git_.get_label(); }
    bool showsError() const { return error_.get_visible(); }
    Glib::ustring errorText() const { return error_.get_text(); }

private:
    Gtk::Button git_;
    Gtk::Label error_;
};

} // namespace tarnwick
