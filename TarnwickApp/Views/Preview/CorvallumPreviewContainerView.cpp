#include "TarnwickApp/Views/Preview/CorvallumPreviewContainerView.h"

namespace tarnwick {

CorvallumPreviewContainerView::CorvallumPreviewContainerView(Gtk::Widget& webView) : webView_(webView) {
    webView_.set_hexpand(true);
    webView_.set_vexpand(true);
    set_child(webView_);
    add_overlay(overlay_);
    // Both fill the container: an overlay child is sized to the main child's allocation.
    overlay_.set_halign(Gtk::Align::FILL);
    overlay_.set_valign(Gtk::Align::FILL);
    overlay_.set_visible(false);
}

} // namespace tarnwick
