#include "TarnwickApp/Preview/WebPreviewView.h"

#include "TarnwickCore/Preview/SitePreviewSchemeHandler.h"
#include "TarnwickCore/Site/SiteMap.h"

#include <gtkmm/binlayout.h>
#include <webkit/webkit.h>

namespace tarnwick {

WebPreviewView::WebPreviewView() {
    set_layout_manager(Gtk::BinLayout::create());
    set_hexpand(true);
    set_vexpand(true);

    webView_ = WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new()));
    WebKitSettings* settings = webkit_web_view_get_settings(webView_);
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, TRUE);
    // The preview must show the files as they are now, and every page change must pass the
    // navigation policy: a page restored from the back-forward cache would skip both.
    webkit_settings_set_enable_page_cache(settings, FALSE);

    container_ = std::make_unique<CorvallumPreviewContainerView>(*Glib::wrap(GTK_WIDGET(webView_)));
    container_->set_parent(*this);
    coordinator_.bind(*container_, webView_);
}

WebPreviewView::~WebPreviewView() {
    container_->unparent();
    container_.reset();
    g_object_unref(webView_);
}

void WebPreviewView::update(const WebPreviewInputs& inputs) {
    coordinator_.schemeHandler()->update(inputs.siteMap);
    coordinator_.currentPageID = inputs.currentDocumentID;
    coordinator_.onNavigateToPage = inputs.onNavigateToPage;
    coordinator_.onPreviewScrolled = inputs.onPreviewScrolled;
    coordinator_.onCorvallumRecords = inputs.onCorvallumRecords;
    coordinator_.onPageInspectionSnapshot = inputs.onPageInspectionSnapshot;
    coordinator_.onPageInspectionError = inputs.onPageInspectionError;
    coordinator_.reloadIfNeeded(inputs.previewTarget, inputs.reloadToken,
                                inputs.siteMap ? inputs.siteMap->rootURL() : std::filesystem::path());

    CorvallumOverlayView& overlay = container_->overlay();
    overlay.set_visible(inputs.corvallumEnabled);
    // Turning the mode off drops a drag in progress.
    if (!inputs.corvallumEnabled) overlay.clearDrag();

    // A request made before this preview existed was meant for the page shown then.
    if (!updated_) coordinator_.skipVisibleAreaToken(inputs.corvallumVisibleAreaToken);
    updated_ = true;
    coordinator_.handleVisibleAreaTokenIfChanged(inputs.corvallumVisibleAreaToken, inputs.corvallumEnabled);
    coordinator_.handlePreviewDirectiveIfChanged(inputs.corvallumPreviewDirective);
    coordinator_.handlePageInspectionTokenIfChanged(inputs.pageInspectionRequestToken);
}

} // namespace tarnwick
