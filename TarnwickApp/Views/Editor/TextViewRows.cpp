#include "TarnwickApp/Views/Editor/TextViewRows.h"

namespace tarnwick {

namespace {

// The first character of the line at `y` whose place satisfies `after` (false for every
// character before it, true from it on), or the line's end.
template <typename After>
Gtk::TextBuffer::iterator firstInLineAt(Gtk::TextView& view, int y, After after) {
    Gtk::TextBuffer::iterator line;
    int lineTop = 0;
    view.get_line_at_y(line, y, lineTop);
    auto end = line;
    if (!end.ends_line()) end.forward_to_line_end();
    int low = line.get_line_offset(), high = end.get_line_offset();
    while (low < high) {
        const int middle = low + (high - low) / 2;
        auto at = line;
        at.set_line_offset(middle);
        Gdk::Rectangle place;
        view.get_iter_location(at, place);
        if (after(place)) high = middle;
        else low = middle + 1;
    }
    auto found = line;
    found.set_line_offset(low);
    return found;
}

} // namespace

Gtk::TextBuffer::iterator TextViewRows::rowStartAt(Gtk::TextView& view, int y) {
    // The row holding `y` is the last one whose top is at or above it. Only the rows' tops are
    // compared: a row's height is rounded on its own, and its rounded top plus its rounded
    // height can miss the next row's rounded top by a pixel.
    auto next = firstInLineAt(view, y, [y](const Gdk::Rectangle& place) { return place.get_y() > y; });
    if (next.starts_line()) return next;
    auto last = next;
    last.backward_char();
    Gdk::Rectangle lastPlace;
    view.get_iter_location(last, lastPlace);
    const int top = lastPlace.get_y();
    return firstInLineAt(view, y, [top](const Gdk::Rectangle& place) { return place.get_y() >= top; });
}

Gtk::TextBuffer::iterator TextViewRows::rowEndAt(Gtk::TextView& view, int y) {
    return firstInLineAt(view, y, [y](const Gdk::Rectangle& place) { return place.get_y() > y; });
}

} // namespace tarnwick
