#pragma once
#include <gtkmm/drawingarea.h>
#include <gtkmm/eventcontrollerscroll.h>
#include <gtkmm/gesturedrag.h>

#include <functional>
#include <optional>

namespace tarnwick {

// The transparent layer over the preview's web view on which the user drags a fence. It is
// hidden while the Corvallum mode is off, so the web view then gets every event. Coordinates are
// the overlay's own: origin at the top-left corner, y growing downwards, like the page's CSS.
class CorvallumOverlayView : public Gtk::DrawingArea {
public:
    struct Point {
        double x = 0;
        double y = 0;
        friend bool operator==(const Point&, const Point&) = default;
    };
    struct Rect {
        double x = 0;
        double y = 0;
        double width = 0;
        double height = 0;
        friend bool operator==(const Rect&, const Rect&) = default;
    };

    // Smallest side of a reported fence; a click or a tiny drag reports nothing.
    static constexpr double minimumSide = 4;

    CorvallumOverlayView();

    // Receives each accepted rectangle (both sides at least `minimumSide`), synchronously on
    // mouse up. Set by the preview.
    std::function<void(const Rect&)> onDragCompleted;
    // A fence is a drag; the wheel still scrolls the page under the overlay. Receives each
    // scroll over the overlay: the distance in pixels and where the pointer was.
    std::function<void(double dx, double dy, Point at)> onScroll;
    // Pixels one step of a mouse wheel moves: as far as the web view moves the page itself for
    // one step (measured here: 79 px).
    static constexpr double wheelStepPixels = 80;

    const std::optional<Point>& dragStart() const { return dragStart_; }
    const std::optional<Point>& dragCurrent() const { return dragCurrent_; }
    // Forgets a drag in progress and removes its drawn rectangle.
    void clearDrag();

    // The pointer steps the drag gesture feeds in; public so a test can drive them directly.
    void mouseDown(Point point);
    void mouseDragged(Point point);
    void mouseUp();

    // The rectangle spanned by two points, origin at the smaller x and y.
    static Rect rectangle(Point a, Point b);

private:
    void draw(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height);

    Glib::RefPtr<Gtk::GestureDrag> drag_;
    Glib::RefPtr<Gtk::EventControllerScroll> scroll_;
    Point pointer_;
    Point gestureOrigin_;
    std::optional<Point> dragStart_;
    std::optional<Point> dragCurrent_;
};

} // namespace tarnwick
