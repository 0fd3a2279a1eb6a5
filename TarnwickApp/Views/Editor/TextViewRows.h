#pragma once
#include <gtkmm/textview.h>

namespace tarnwick {

// Where a text view's display rows begin and end, found from the text to a point only: the row at
// a height is the one whose characters the view places there, found by halving the line's
// characters with get_iter_location.
//
// The view's own lookup from a point (get_iter_at_location) is never used. It measures the whole
// paragraph on each call (12 to 30 ms in a minified page's line of 20,000 characters, and the
// gutter and the highlighting ask on every frame and key), and it is not safe between a change and
// the view's next layout: it finds the line by the heights the lines had before, and on a line
// that has hidden text since (a fold just made) it turns the line's whole length into an index
// among its shown characters, which GTK answers by ending the program ("Byte index ... is off the
// end of the line"). The lookup from the text only reads where a character is drawn.
struct TextViewRows {
    // The first character of the row at buffer height `y`: the last row whose top, as the view
    // places its characters, is at or above `y`. Where a row's height is not a whole number of
    // pixels, the view's lookup from a point may give the row above at a row's top pixel.
    static Gtk::TextBuffer::iterator rowStartAt(Gtk::TextView& view, int y);
    // Just past the last character of the row at buffer height `y`: the start of the next row, or
    // the end of the line.
    static Gtk::TextBuffer::iterator rowEndAt(Gtk::TextView& view, int y);
};

} // namespace tarnwick
