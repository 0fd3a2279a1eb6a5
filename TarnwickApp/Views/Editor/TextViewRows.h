#pragma once
#include <gtkmm/textview.h>

namespace tarnwick {

// Where a text view's display rows begin and end. The view's own lookup from a point to the text
// (get_iter_at_location) measures the whole paragraph on each call: 12 to 30 ms in a minified
// page's line of 20,000 characters, and the gutter and the highlighting ask on every frame and key.
// Its lookup from the text to a point (get_iter_location) takes a fraction of a millisecond, so
// on a long line the row is found by halving the line's characters with that one instead.
struct TextViewRows {
    // Lines up to this many characters are looked up the view's own way.
    static constexpr int directLookupCharacters = 2000;

    // The first character of the row at buffer height `y`: the last row whose top, as the view
    // places its characters, is at or above `y`. Where a row's height is not a whole number of
    // pixels, the view's lookup from a point may give the row above at a row's top pixel.
    static Gtk::TextBuffer::iterator rowStartAt(Gtk::TextView& view, int y);
    // Just past the last character of the row at buffer height `y`: the start of the next row, or
    // the end of the line.
    static Gtk::TextBuffer::iterator rowEndAt(Gtk::TextView& view, int y);
};

} // namespace tarnwick
