/*
 * Builds the preview column once and maps each set of container inputs onto its widgets. update()
 * stores the inputs and syncs the Corvallum toggle without echoing the change back. It shows the
 * empty-page card when asked and passes the preview values on to the web preview.
 */
#include "TarnwickApp/Shell/PreviewPane.h"

#include "TarnwickApp/Shell/SymbolIcons.h"
#include "TarnwickApp/Shell/WorkspacePlaceholderView.h"

#include <gtkmm/image.h>

namespace tarnwick {

PreviewPane::PreviewPane() : Gtk::Box(Gtk::Orientation::VERTICAL, 0) {
    add_css_class("tarnwick-preview-pane");
    auto* title = makeSymbolLabel("WebKit Preview", "safari");
    title->add_css_class("heading");
    title->set_hexpand(true);
    header_.append(*title);
    corvallum_.set_child(*makeSymbolLabel("Corvallum", "viewfinder"));
    corvallum_.set_tooltip_text("Drag a rectangle over the preview to map it back to source");
    // Only a user click reaches the callback. update() raises updating_ around its own set_active,
    // which also emits toggled, so the store is not told to flip the state it has just reported.
    corvallum_.signal_toggled().connect([this] {
        if (!updating_ && inputs_.onToggleCorvallum) inputs_.onToggleCorvallum();
    });
    header_.append(corvallum_);
    header_.set_margin_start(12);
    header_.set_margin_end(12);
    header_.set_margin_top(8);
    header_.set_margin_bottom(8);
    append(header_);

    preview_.set_hexpand(true);
    preview_.set_vexpand(true);
    area_.set_child(preview_);

    auto* safari = Gtk::make_managed<Gtk::Image>();
    safari->set_from_icon_name(SymbolIcons::iconName("safari"));
    safari->set_pixel_size(32);
    safari->add_css_class("tarnwick-brand");
    auto* headline = Gtk::make_managed<Gtk::Label>("Waiting for markup");
    headline->add_css_class("heading");
    auto* caption = Gtk::make_managed<Gtk::Label>("Add HTML on the left to bring this page to life in WebKit.");
    caption->add_css_class("caption");
    caption->add_css_class("dim-label");
    caption->set_wrap(true);
    caption->set_justify(Gtk::Justification::CENTER);
    emptyState_.append(*safari);
    emptyState_.append(*headline);
    emptyState_.append(*caption);
    emptyState_.add_css_class("card");
    emptyState_.add_css_class("tarnwick-empty-card");
    emptyState_.set_halign(Gtk::Align::CENTER);
    emptyState_.set_valign(Gtk::Align::CENTER);
    // Clicks, scrolling and drags reach the preview under the card.
    emptyState_.set_can_target(false);
    emptyState_.set_visible(false);
    area_.add_overlay(emptyState_);
    area_.set_vexpand(true);
    append(area_);
}

void PreviewPane::update(Inputs inputs) {
    // The inputs are stored first, so later clicks on the toggle call this update's callback.
    inputs_ = std::move(inputs);
    updating_ = true;
    corvallum_.set_active(inputs_.corvallumEnabled);
    updating_ = false;
    emptyState_.set_visible(inputs_.isPageEmpty);
    // The document's relative path becomes the preview's current document ID; it is nullopt when
    // no document is selected.
    preview_.update({
        .previewTarget = inputs_.previewTarget,
        .siteMap = inputs_.siteMap,
        .currentDocumentID = inputs_.document ? std::optional(inputs_.document->relativePath()) : std::nullopt,
        .reloadToken = inputs_.reloadToken,
        .onNavigateToPage = inputs_.onNavigateToPage,
        .corvallumEnabled = inputs_.corvallumEnabled,
    });
}

} // namespace tarnwick
