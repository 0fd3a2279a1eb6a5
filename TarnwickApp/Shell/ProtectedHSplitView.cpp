/*
 * Keeps a horizontal paned divider within limits that guarantee a minimum width to both the
 * leading and the trailing pane. ProtectedSplitLimits does the arithmetic on plain numbers. The
 * view applies the ideal position on its first allocation. On later allocations and limit changes
 * it corrects the divider when it is off by more than a pixel, and it clamps the divider after
 * every position change. adjusting_ marks the view's own set_position calls, so the change handler
 * does not re-enter.
 */
#include "TarnwickApp/Shell/ProtectedHSplitView.h"

#include <algorithm>
#include <cmath>

namespace tarnwick {

// Example with leading minimum 200, trailing minimum 300 and divider 1: width 800 gives 499, while
// width 400 gives 99, which is raised to 200. So when both panes cannot fit, the leading minimum
// wins.
double ProtectedSplitLimits::maximumDividerPosition(double width, double dividerThickness) const {
    return std::max(width - trailingMinimumWidth - dividerThickness, leadingMinimumWidth);
}

// The ideal width, never below the leading minimum and capped at the maximum. With the limits
// above and ideal 350, width 800 gives 350 and width 600 gives 299.
double ProtectedSplitLimits::preferredPosition(double width, double dividerThickness) const {
    return std::min(std::max(leadingMinimumWidth, leadingIdealWidth), maximumDividerPosition(width, dividerThickness));
}

double ProtectedSplitLimits::constrainedPosition(double proposed, double width, double dividerThickness) const {
    return std::min(std::max(proposed, leadingMinimumWidth), maximumDividerPosition(width, dividerThickness));
}

// A difference of one pixel or less counts as in place, which absorbs the rounding to an integer
// position.
std::optional<double> ProtectedSplitLimits::correctedPosition(double current, double width,
                                                              double dividerThickness) const {
    double target = constrainedPosition(current, width, dividerThickness);
    if (std::abs(current - target) > 1.0) return target;
    return std::nullopt;
}

ProtectedHSplitView::ProtectedHSplitView(double leadingMinimumWidth, double leadingIdealWidth,
                                         double trailingMinimumWidth)
    : Gtk::Paned(Gtk::Orientation::HORIZONTAL),
      limits_{leadingMinimumWidth, leadingIdealWidth, trailingMinimumWidth} {
    set_wide_handle(false);
    // A window resize goes to the trailing pane; both panes may be squeezed below their
    // natural size, since the limits here are what protects them.
    set_resize_start_child(false);
    set_resize_end_child(true);
    set_shrink_start_child(true);
    set_shrink_end_child(true);
    property_position().signal_changed().connect(sigc::mem_fun(*this, &ProtectedHSplitView::onPositionChanged));
}

void ProtectedHSplitView::setLeading(Gtk::Widget& child) { set_start_child(child); }
void ProtectedHSplitView::setTrailing(Gtk::Widget& child) { set_end_child(child); }

void ProtectedHSplitView::setLimits(const ProtectedSplitLimits& limits) {
    limits_ = limits;
    enforceCurrentPosition();
}

// Returns the handle's minimum width, or 1 when no handle child is found.
int ProtectedHSplitView::dividerThickness() const {
    // The handle is the child that is neither pane.
    for (auto* child = get_first_child(); child; child = child->get_next_sibling()) {
        if (child == get_start_child() || child == get_end_child()) continue;
        int minimum = 0, natural = 0, minBaseline = 0, natBaseline = 0;
        child->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, minBaseline, natBaseline);
        return minimum;
    }
    return 1;
}

// Does nothing before the first allocation or while a pane is missing, since the width and the
// panes the limits refer to are not there yet.
void ProtectedHSplitView::enforceCurrentPosition() {
    if (allocatedWidth_ <= 0 || !get_start_child() || !get_end_child()) return;
    auto corrected = limits_.correctedPosition(get_position(), allocatedWidth_, dividerThickness());
    if (corrected) {
        adjusting_ = true;
        set_position(static_cast<int>(std::lround(*corrected)));
        adjusting_ = false;
    }
}

// A position the limits reject is replaced at once, so a drag stops at the bound instead of
// passing it.
void ProtectedHSplitView::onPositionChanged() {
    // A divider drag (or any outside set_position) stops at the limits.
    if (adjusting_ || allocatedWidth_ <= 0) return;
    double constrained = limits_.constrainedPosition(get_position(), allocatedWidth_, dividerThickness());
    int target = static_cast<int>(std::lround(constrained));
    if (target != get_position()) {
        adjusting_ = true;
        set_position(target);
        adjusting_ = false;
    }
}

// The first allocation with both panes places the divider at the preferred position; later ones
// only pull it back inside the limits. The position is set before the base class lays out the
// children, so they receive the corrected widths.
void ProtectedHSplitView::size_allocate_vfunc(int width, int height, int baseline) {
    allocatedWidth_ = width;
    if (width > 0 && get_start_child() && get_end_child()) {
        adjusting_ = true;
        if (!didApplyPreferredPosition_) {
            didApplyPreferredPosition_ = true;
            set_position(static_cast<int>(std::lround(limits_.preferredPosition(width, dividerThickness()))));
        } else if (auto corrected = limits_.correctedPosition(get_position(), width, dividerThickness())) {
            set_position(static_cast<int>(std::lround(*corrected)));
        }
        adjusting_ = false;
    }
    Gtk::Paned::size_allocate_vfunc(width, height, baseline);
}

} // namespace tarnwick
