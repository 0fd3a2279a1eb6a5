/*
 * A full-width strip with a centred grip; its drag gesture turns vertical pointer movement,
 * measured in window coordinates, into a new rail height sent through onHeightChanged. The height
 * the drag starts from is taken at the first change and kept until the drag ends.
 */
#include "TarnwickApp/Views/Corvallum/CandidateRailResizeHandle.h"

#include "TarnwickApp/Kit/PreviewPaneStyle.h"
#include "TarnwickApp/Kit/Tooltip.h"

#include <gdkmm/cursor.h>
#include <gtkmm/root.h>

#include <algorithm>
#include <cmath>

namespace tarnwick {

CandidateRailResizeHandle::CandidateRailResizeHandle() : Gtk::Box(Gtk::Orientation::HORIZONTAL, 0) {
    ensurePreviewPaneStyle();
    add_css_class("tarnwick-resize-handle");
    set_size_request(-1, 10);
    set_hexpand(true);
    setTooltip(*this, "Resize Corvallum candidate pane");
    set_cursor(Gdk::Cursor::create("ns-resize"));
    grip_.add_css_class("tarnwick-resize-grip");
    grip_.set_size_request(42, 4);
    grip_.set_halign(Gtk::Align::CENTER);
    grip_.set_valign(Gtk::Align::CENTER);
    grip_.set_hexpand(true);
    append(grip_);

    drag_ = Gtk::GestureDrag::create();
    // Recorded in window coordinates, since the handle itself moves as the rail grows.
    drag_->signal_drag_begin().connect([this](double, double y) { dragStartRootY_ = rootY(y); });
    drag_->signal_drag_update().connect([this](double offsetX, double offsetY) {
        double startX = 0, startY = 0;
        drag_->get_start_point(startX, startY);
        // A drag that has not moved yet is no drag: one pixel is the least movement.
        const double translation = rootY(startY + offsetY) - dragStartRootY_;
        // Until the first change there is no start height, and movement under one pixel is
        // ignored; once dragging, every update passes through.
        if (!isDragging() && std::abs(translation) < 1) return;
        dragChanged(translation);
    });
    drag_->signal_drag_end().connect([this](double, double) { dragEnded(); });
    add_controller(drag_);
}

// A start of 220 dragged up 50 (translation -50) gives 270; dragged up 300 it would be 520,
// clamped to 420.
double CandidateRailResizeHandle::heightForDrag(double startHeight, double translationY) {
    // Whole pixels: the pointer's position comes back through float coordinate transforms.
    return std::round(std::min(std::max(startHeight - translationY, minimumHeight), maximumHeight));
}

double CandidateRailResizeHandle::rootY(double widgetY) {
    auto* root = dynamic_cast<Gtk::Widget*>(get_root());
    // A handle with no root, or coordinates that cannot be translated, falls back to its own
    // coordinates.
    if (!root) return widgetY;
    double x = 0, y = 0;
    if (!translate_coordinates(*root, 0, widgetY, x, y)) return widgetY;
    return y;
}

void CandidateRailResizeHandle::dragChanged(double translationY) {
    // The height is read once per drag; with no height getter the start is 220.
    const double start = dragStartHeight_ ? *dragStartHeight_ : (height ? height() : 220);
    dragStartHeight_ = start;
    // Below the rail the translation is negated, so dragging down grows the rail.
    if (onHeightChanged) onHeightChanged(heightForDrag(start, belowRail_ ? -translationY : translationY));
}

void CandidateRailResizeHandle::dragEnded() { dragStartHeight_.reset(); }

} // namespace tarnwick
