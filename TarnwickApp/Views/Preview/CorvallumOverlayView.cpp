#include "TarnwickApp/Views/Preview/CorvallumOverlayView.h"

#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/stylecontext.h>

#include <algorithm>
#include <cmath>

namespace tarnwick {

CorvallumOverlayView::CorvallumOverlayView() {
    set_hexpand(true);
    set_vexpand(true);
    set_draw_func(sigc::mem_fun(*this, &CorvallumOverlayView::draw));

    drag_ = Gtk::GestureDrag::create();
    drag_->set_button(GDK_BUTTON_PRIMARY);
    drag_->signal_drag_begin().connect([this](double x, double y) {
        gestureOrigin_ = {x, y};
        mouseDown({x, y});
    });
    // The gesture reports offsets from where it began.
    drag_->signal_drag_update().connect([this](double dx, double dy) { mouseDragged({gestureOrigin_.x + dx, gestureOrigin_.y + dy}); });
    drag_->signal_drag_end().connect([this](double, double) { mouseUp(); });
    add_controller(drag_);

    // The overlay takes the pointer from the web view, so its wheel and touchpad scrolling is
    // handed on to the page.
    scroll_ = Gtk::EventControllerScroll::create();
    scroll_->set_flags(Gtk::EventControllerScroll::Flags::BOTH_AXES);
    scroll_->signal_scroll().connect(
        [this](double dx, double dy) {
            const double step = scroll_->get_unit() == Gdk::ScrollUnit::WHEEL ? wheelStepPixels : 1;
            if (onScroll) onScroll(dx * step, dy * step, pointer_);
            return true;
        },
        false);
    add_controller(scroll_);
    auto motion = Gtk::EventControllerMotion::create();
    motion->signal_enter().connect([this](double x, double y) { pointer_ = {x, y}; });
    motion->signal_motion().connect([this](double x, double y) { pointer_ = {x, y}; });
    add_controller(motion);
}

CorvallumOverlayView::Rect CorvallumOverlayView::rectangle(Point a, Point b) {
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y)};
}

void CorvallumOverlayView::clearDrag() {
    dragStart_.reset();
    dragCurrent_.reset();
    queue_draw();
}

void CorvallumOverlayView::mouseDown(Point point) {
    dragStart_ = point;
    dragCurrent_ = point;
    queue_draw();
}

void CorvallumOverlayView::mouseDragged(Point point) {
    // A drag the preview cleared stays cleared until the next press.
    if (!dragStart_) return;
    dragCurrent_ = point;
    queue_draw();
}

void CorvallumOverlayView::mouseUp() {
    std::optional<Rect> rect;
    if (dragStart_ && dragCurrent_) rect = rectangle(*dragStart_, *dragCurrent_);
    // Cleared before the callback runs: it may update the preview, which may clear again.
    clearDrag();
    if (rect && rect->width >= minimumSide && rect->height >= minimumSide && onDragCompleted) onDragCompleted(*rect);
}

void CorvallumOverlayView::draw(const Cairo::RefPtr<Cairo::Context>& cr, int, int) {
    if (!dragStart_ || !dragCurrent_) return;
    Rect rect = rectangle(*dragStart_, *dragCurrent_);

    // The theme's accent colour, as the selection in lists uses it.
    Gdk::RGBA accent("#3584e4");
    Gdk::RGBA themed;
    if (get_style_context()->lookup_color("accent_bg_color", themed) ||
        get_style_context()->lookup_color("theme_selected_bg_color", themed)) {
        accent = themed;
    }

    cr->save();
    cr->rectangle(rect.x, rect.y, rect.width, rect.height);
    cr->set_source_rgba(accent.get_red(), accent.get_green(), accent.get_blue(), 0.18);
    cr->fill_preserve();
    cr->set_source_rgba(accent.get_red(), accent.get_green(), accent.get_blue(), 0.85);
    cr->set_line_width(1.5);
    cr->stroke();
    cr->restore();
}

} // namespace tarnwick
