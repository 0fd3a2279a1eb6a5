/*
 * Lays out a warning symbol and its message in one row, hidden from construction until setMessage
 * gets a message; an empty optional clears the text and hides the row again.
 */
#include "TarnwickApp/Kit/WarningLine.h"

#include "TarnwickApp/Kit/SymbolIcons.h"

namespace tarnwick {

WarningLine::WarningLine() : Gtk::Box(Gtk::Orientation::HORIZONTAL, 6) {
    icon_.set_from_icon_name(SymbolIcons::iconName("exclamationmark.triangle"));
    add_css_class("caption");
    add_css_class("tarnwick-warning");
    append(icon_);
    append(label_);
    set_visible(false);
}

void WarningLine::setMessage(const std::optional<std::string>& message) {
    label_.set_text(message.value_or(""));
    set_visible(message.has_value());
}

} // namespace tarnwick
