#pragma once
#include "TarnwickApp/Views/Preview/CorvallumOverlayView.h"

#include <gtkmm/overlay.h>

namespace tarnwick {

// Holds the preview's web view with the Corvallum drag overlay laid exactly over it, so a point
// in the overlay has the same coordinates in the web view. The overlay starts hidden.
class CorvallumPreviewContainerView : public Gtk::Overlay {
public:
    // `webView` is kept as the container's child for the container's whole life.
    explicit CorvallumPreviewContainerView(Gtk::Widget& webView);

    Gtk::Widget& webView() { return webView_; }
    CorvallumOverlayView& overlay() { return overlay_; }

private:
    Gtk::Widget& webView_;
    CorvallumOverlayView overlay_;
};

} // namespace tarnwick
