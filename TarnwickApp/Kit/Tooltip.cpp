#include "TarnwickApp/Kit/Tooltip.h"

namespace tarnwick {

void setTooltip(Gtk::Widget& widget, const Glib::ustring& text) {
    if (widget.get_has_tooltip() && widget.get_tooltip_text() == text) return;
    if (widget.get_mapped() || !widget.get_visible()) {
        widget.set_tooltip_text(text);
        return;
    }
    // GTK asks only about a visible widget.
    widget.set_visible(false);
    widget.set_tooltip_text(text);
    widget.set_visible(true);
}

} // namespace tarnwick
