#pragma once
#include <gtkmm/box.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include <optional>
#include <string>

namespace tarnwick {

// The window's error line as every view shows it: a warning symbol and the message, small, in
// the warning colour; hidden while there is no message. Each place decides how its text wraps
// or is cut.
class WarningLine : public Gtk::Box {
public:
    WarningLine();

    // Shows the message, or hides the line for none.
    void setMessage(const std::optional<std::string>& message);

    bool showsMessage() const { return get_visible(); }
    Glib::ustring text() const { return label_.get_text(); }
    Gtk::Label& label() { return label_; }
    Gtk::Image& icon() { return icon_; }

private:
    Gtk::Image icon_;
    Gtk::Label label_;
};

} // namespace tarnwick
