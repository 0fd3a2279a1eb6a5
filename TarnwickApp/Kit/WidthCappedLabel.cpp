/*
 * Keeps the full and the compact text and works out the width in two steps. measure_vfunc asks for
 * a width from the full text, capped at the maximum and raised to the minimum and the reserve.
 * size_allocate_vfunc then picks the text to show from the width it was given, and setTexts and
 * setReserve queue a new layout so both steps run again.
 */
#include "TarnwickApp/Kit/WidthCappedLabel.h"

#include <algorithm>

namespace tarnwick {

WidthCappedLabel::WidthCappedLabel(int minimumWidth, int maximumWidth)
    : minimumWidth_(minimumWidth), maximumWidth_(maximumWidth) {
    set_single_line_mode(true);
    set_ellipsize(Pango::EllipsizeMode::MIDDLE);
}

void WidthCappedLabel::setTexts(const std::string& text, const std::string& compact) {
    full_ = text;
    compact_ = compact;
    if (get_text().raw() != text) set_text(text);
    queue_resize();
}

int WidthCappedLabel::textWidth(const std::string& text) const {
    auto layout = const_cast<WidthCappedLabel&>(*this).create_pango_layout(text);
    int width = 0, height = 0;
    layout->get_size(width, height);
    // Pango gives sizes in units of 1/PANGO_SCALE pixel, and this rounds up: with a scale of 1024,
    // a width of 10241 units is 11 pixels.
    return (width + PANGO_SCALE - 1) / PANGO_SCALE;
}

int WidthCappedLabel::compactWidth() const {
    return compact_.empty() ? 0 : std::min(textWidth(compact_), maximumWidth_);
}

bool WidthCappedLabel::setReserve(int reserve) {
    reserve = std::max(reserve, 0);
    if (reserve == reserve_) return false;
    reserve_ = reserve;
    queue_resize();
    return true;
}

void WidthCappedLabel::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                                     int& minimumBaseline, int& naturalBaseline) const {
    Gtk::Label::measure_vfunc(orientation, forSize, minimum, natural, minimumBaseline, naturalBaseline);
    if (orientation != Gtk::Orientation::HORIZONTAL) return;
    // Measured from the full text whichever form shows, so the choice of form never changes the
    // size asked for.
    if (!full_.empty()) natural = textWidth(full_);
    natural = std::min(natural, maximumWidth_);
    // Take a measured minimum of 20, minimumWidth_ 60, a natural width of 200 and a reserve of
    // 120. Then unreserved is 60, the minimum becomes 120 and reserveExcess_ is 60, and neither
    // minimum can pass the natural width.
    const int unreserved = std::min(std::max(minimum, minimumWidth_), natural);
    minimum = std::min(std::max(unreserved, reserve_), natural);
    reserveExcess_ = minimum - unreserved;
}

void WidthCappedLabel::size_allocate_vfunc(int width, int height, int baseline) {
    if (!full_.empty()) {
        const std::string& shown = compact_.empty() || width >= std::min(textWidth(full_), maximumWidth_) ? full_ : compact_;
        if (get_text().raw() != shown) set_text(shown);
    }
    Gtk::Label::size_allocate_vfunc(width, height, baseline);
}

} // namespace tarnwick
