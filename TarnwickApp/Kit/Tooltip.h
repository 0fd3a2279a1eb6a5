#pragma once
#include <glibmm/ustring.h>
#include <gtkmm/widget.h>

namespace tarnwick {

// Gives a widget its help tag. GTK asks the X server where the pointer is whenever a visible
// widget's tag is set (up to three round trips each), to show a changed tag at once; a window
// being built sets dozens before its first frame, and no tag can show on a widget that is not
// on screen yet. Such a widget takes its tag without the question, and an unchanged tag is not
// set again.
void setTooltip(Gtk::Widget& widget, const Glib::ustring& text);

} // namespace tarnwick
