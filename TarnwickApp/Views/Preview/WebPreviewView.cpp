#include "TarnwickApp/Views/Preview/WebPreviewView.h"

#include "TarnwickApp/Kit/EmptyState.h"
#include "TarnwickApp/Views/Preview/WebKitFeatureSwitch.h"
#include "TarnwickApp/Views/Preview/WebKitLibrary.h"
#include "TarnwickApp/Views/Preview/WebProcessEnvironment.h"
#include "TarnwickCore/Preview/SitePreviewSchemeHandler.h"
#include "TarnwickCore/Site/SiteMap.h"

#include <glibmm/main.h>
#include <gtkmm/binlayout.h>
#include <webkit/webkit.h>

#include <utility>

namespace tarnwick {

WebPreviewView::WebPreviewView() {
    set_layout_manager(Gtk::BinLayout::create());
    set_hexpand(true);
    set_vexpand(true);
    coordinator_.onLoadsNewTargetChanged = [this] {
        if (auto changed = onLoadsNewTargetChanged) changed();
    };
}

WebPreviewView::~WebPreviewView() {
    closeWebView();
    if (unavailable_) unavailable_->unparent();
}

void WebPreviewView::closeWebView() {
    closed_ = true;
    stopWaitingForFirstFrame();
    pendingInputs_.reset();
    if (!webView_) return;
    coordinator_.unbind();
    container_->unparent();
    container_.reset();
    // Normally the last reference: the view is disposed now, and WebKit closes its page, so
    // nothing the page still sends reaches it.
    g_object_unref(std::exchange(webView_, nullptr));
}

void WebPreviewView::on_map() {
    Gtk::Widget::on_map();
    if (webView_ || firstFrameHandler_ || closed_) return;
    // Starting WebKit (its context, the web process) takes longer than a frame: the window's first
    // frame, with the editor's text, goes out first, and the web view is made right after it.
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(gobj()));
    if (!clock) return;
    frameClock_ = GDK_FRAME_CLOCK(g_object_ref(clock));
    firstFrameHandler_ = g_signal_connect(frameClock_, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer self) {
        auto* view = static_cast<WebPreviewView*>(self);
        view->stopWaitingForFirstFrame();
        // The engine itself may still have to be loaded: it is, on a worker, while the window
        // goes on drawing.
        WebKitLibrary::whenLoaded([view, alive = std::weak_ptr<bool>(view->alive_)] {
            if (alive.lock()) view->ensureWebView();
        });
    }), this);
}

void WebPreviewView::stopWaitingForFirstFrame() {
    if (frameClock_) {
        // A frame clock disposed with its window has dropped its handlers already.
        if (firstFrameHandler_ && g_signal_handler_is_connected(frameClock_, firstFrameHandler_))
            g_signal_handler_disconnect(frameClock_, firstFrameHandler_);
        g_object_unref(frameClock_);
    }
    frameClock_ = nullptr;
    firstFrameHandler_ = 0;
}

WebKitWebView* WebPreviewView::webView() const {
    const_cast<WebPreviewView*>(this)->ensureWebView();
    return webView_;
}

CorvallumPreviewContainerView& WebPreviewView::container() {
    ensureWebView();
    return *container_;
}

WebPreviewCoordinator& WebPreviewView::coordinator() {
    ensureWebView();
    return coordinator_;
}

void WebPreviewView::ensureWebView() {
    if (webView_ || closed_) return;
    stopWaitingForFirstFrame();
    std::optional<std::string> failure;
    if (auto notLoaded = WebKitLibrary::failure()) failure = "The web engine could not be loaded: " + *notLoaded;
    else failure = webProcessEnvironmentProblem();
    if (failure) {
        // An installation without its web engine, or a session its sandbox cannot start in:
        // the rest of the window works on.
        closed_ = true;
        pendingInputs_.reset();
        unavailable_ = std::make_unique<Gtk::Box>(Gtk::Orientation::VERTICAL);
        unavailable_->set_valign(Gtk::Align::CENTER);
        EmptyState::Look look;
        look.messageWidthChars = 40;
        EmptyState::fill(*unavailable_, look, "exclamationmark.triangle", "No Preview", *failure);
        unavailable_->set_parent(*this);
        return;
    }
    webView_ = WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new()));
    WebKitSettings* settings = webkit_web_view_get_settings(webView_);
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, TRUE);
    // The preview must show the files as they are now, and every page change must pass the
    // navigation policy: a page restored from the back-forward cache would skip both.
    webkit_settings_set_enable_page_cache(settings, FALSE);
    // The preview's own script hears a page script's insertions and removals while the page
    // parses through the engine's mutation events, which the parser never raises: following each
    // of the parser's insertions instead made parsing several times slower. The page sees them
    // too, as in the browsers that still have them.
    setWebKitFeature(settings, "MutationEvents", true);

    container_ = std::make_unique<CorvallumPreviewContainerView>(*Glib::wrap(GTK_WIDGET(webView_)));
    container_->set_parent(*this);
    coordinator_.bind(*container_, webView_);
    if (pendingInputs_) {
        auto [inputs, siteRoot] = std::move(*pendingInputs_);
        pendingInputs_.reset();
        apply(inputs, siteRoot);
    }
}

void WebPreviewView::update(const WebPreviewInputs& inputs) {
    if (closed_) return;
    // A visible-area request made before this preview existed was meant for the page shown
    // then; requests made while the web view is still being made are this preview's.
    if (!firstVisibleAreaToken_) firstVisibleAreaToken_ = inputs.corvallumVisibleAreaToken;
    coordinator_.schemeHandler()->update(inputs.siteMap);
    std::filesystem::path siteRoot = inputs.siteMap ? inputs.siteMap->rootURL() : std::filesystem::path();
    if (!webView_) {
        // Applied once the web view is made; the site map is only read now.
        WebPreviewInputs kept = inputs;
        kept.siteMap = nullptr;
        pendingInputs_.emplace(std::move(kept), std::move(siteRoot));
        return;
    }
    apply(inputs, siteRoot);
}

void WebPreviewView::apply(const WebPreviewInputs& inputs, const std::filesystem::path& siteRoot) {
    coordinator_.currentPageID = inputs.currentDocumentID;
    coordinator_.onNavigateToPage = inputs.onNavigateToPage;
    coordinator_.onListPage = inputs.onListPage;
    coordinator_.onShowsUneditablePage = inputs.onShowsUneditablePage;
    coordinator_.onLoadRefused = inputs.onLoadRefused;
    coordinator_.onPreviewScrolled = inputs.onPreviewScrolled;
    coordinator_.onCorvallumRecords = inputs.onCorvallumRecords;
    coordinator_.corvallumSourceText = inputs.corvallumSourceText;
    coordinator_.onPageInspectionSnapshot = inputs.onPageInspectionSnapshot;
    coordinator_.onPageInspectionError = inputs.onPageInspectionError;
    coordinator_.reloadIfNeeded(inputs.previewTarget, inputs.reloadToken, siteRoot);

    CorvallumOverlayView& overlay = container_->overlay();
    overlay.set_visible(inputs.corvallumEnabled);
    // Turning the mode off drops a drag in progress.
    if (!inputs.corvallumEnabled) overlay.clearDrag();

    if (!applied_ && firstVisibleAreaToken_) coordinator_.skipVisibleAreaToken(*firstVisibleAreaToken_);
    applied_ = true;
    coordinator_.handleVisibleAreaTokenIfChanged(inputs.corvallumVisibleAreaToken, inputs.corvallumEnabled);
    coordinator_.handlePreviewDirectiveIfChanged(inputs.corvallumPreviewDirective);
    coordinator_.handlePageInspectionTokenIfChanged(inputs.pageInspectionRequestToken);
}

} // namespace tarnwick
