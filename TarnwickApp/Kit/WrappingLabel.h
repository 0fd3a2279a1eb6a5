#pragma once
#include <gtkmm/label.h>

namespace tarnwick {

// A label that wraps its text to the width it is given. Asked how wide it must be for a given
// height, a wrapping Gtk::Label searches the widths between its narrowest and widest, laying its
// whole text out at each step, and the boxes around it ask that for every height they try: a
// few hundred characters cost tens of milliseconds of a window turn. This one answers every
// such ask with its width for no given height (as narrow as its longest word, as wide as its
// text on one line); its height for a given width still follows the wrapping.
class WrappingLabel : public Gtk::Label {
public:
    WrappingLabel();

protected:
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
};

} // namespace tarnwick
