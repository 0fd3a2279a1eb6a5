/*
 * Wraps its label text, but answers width requests as if no height were given; height for a given
 * width stays with Gtk::Label.
 */
#include "TarnwickApp/Kit/WrappingLabel.h"

namespace tarnwick {

WrappingLabel::WrappingLabel() { set_wrap(true); }

void WrappingLabel::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                                  int& minimumBaseline, int& naturalBaseline) const {
    // Vertical asks keep their width, so wrapping still sets the height.
    if (orientation == Gtk::Orientation::HORIZONTAL) forSize = -1;
    Gtk::Label::measure_vfunc(orientation, forSize, minimum, natural, minimumBaseline, naturalBaseline);
}

} // namespace tarnwick
