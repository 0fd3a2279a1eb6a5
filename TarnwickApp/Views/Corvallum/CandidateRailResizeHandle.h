#pragma once
#include <gtkmm/box.h>
#include <gtkmm/gesturedrag.h>

#include <functional>
#include <optional>

namespace tarnwick {

// The strip above the candidate rail: dragging it up makes the rail taller, from the height it
// had when the drag began, within 120 to 420 pixels; below a rail that hangs from the top of
// the preview, dragging it down does. The height belongs to the preview pane; the handle reads
// it through `height` and writes it through `onHeightChanged`.
class CandidateRailResizeHandle : public Gtk::Box {
public:
    static constexpr double minimumHeight = 120;
    static constexpr double maximumHeight = 420;

    CandidateRailResizeHandle();

    // The new height for a drag that began at `startHeight` and has moved `translationY`
    // pixels (down is positive).
    static double heightForDrag(double startHeight, double translationY);

    std::function<double()> height;
    std::function<void(double)> onHeightChanged;

    // What a drag does, for the gesture and for tests: a change with the translation so far,
    // then the end.
    void dragChanged(double translationY);
    void dragEnded();
    bool isDragging() const { return dragStartHeight_.has_value(); }
    // Whether the handle lies below the rail, which then grows downwards.
    void setBelowRail(bool below) { belowRail_ = below; }
    bool isBelowRail() const { return belowRail_; }

private:
    double rootY(double widgetY);

    Gtk::Box grip_;
    Glib::RefPtr<Gtk::GestureDrag> drag_;
    std::optional<double> dragStartHeight_;
    bool belowRail_ = false;
    // Where the drag began, in the window's coordinates: the handle itself moves while the rail
    // grows, so the translation is measured against something that stays put.
    double dragStartRootY_ = 0;
};

} // namespace tarnwick
