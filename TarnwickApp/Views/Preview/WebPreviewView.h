#pragma once
#include "TarnwickApp/Views/Preview/CorvallumPreviewContainerView.h"
#include "TarnwickApp/Views/Preview/WebPreviewCoordinator.h"
#include "TarnwickCore/Site/PreviewTarget.h"
#include "TarnwickCore/Text/UUID.h"

#include <gtkmm/box.h>
#include <gtkmm/widget.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

typedef struct _WebKitWebView WebKitWebView;

namespace tarnwick {

class SiteMap;

// Everything the web preview shows and reports, handed over as plain values and closures on
// every update, so the preview never depends on the window's store.
struct WebPreviewInputs {
    // What to show: a page of the site, the dev server's page, or a message.
    PreviewTarget previewTarget;
    // The open site (null while none is open), shared with the preview's request handler until
    // the next update.
    std::shared_ptr<const SiteMap> siteMap = nullptr;
    // The relative path of the document selected in the window.
    std::optional<std::u16string> currentDocumentID = std::nullopt;
    // The window's reload request: a new value reloads the preview once.
    UUID reloadToken = UUID();
    // Asked before the preview follows a link to another page of the site; the link is followed
    // exactly when it answers true (the window has then selected that page).
    std::function<bool(const std::u16string& pageID)> onNavigateToPage = nullptr;
    // Told of a link to a page of the folder not listed yet, which is not followed (see
    // WebPreviewCoordinator::onListPage).
    std::function<void(const std::u16string& relativePath)> onListPage = nullptr;
    // Told when the preview starts or stops showing an HTML file the editor cannot follow.
    std::function<void(const std::optional<std::u16string>& relativePath)> onShowsUneditablePage = nullptr;
    // Told when a load was refused, with its address (see WebPreviewCoordinator::onLoadRefused).
    std::function<void(const std::string& uri)> onLoadRefused = nullptr;
    // The Corvallum mode is on: the drag overlay lies over the page and takes the mouse.
    bool corvallumEnabled = false;
    // One-shot request to fence the visible area: each new value fences once, while the mode
    // is on; the value this preview is first given is not its own to act on.
    std::optional<UUID> corvallumVisibleAreaToken = std::nullopt;
    // What the page hides or outlines; applied when it changes and again after every load.
    CorvallumPreviewDirective corvallumPreviewDirective = {};
    // Told when the page was scrolled (once per burst of scrolling).
    std::function<void()> onPreviewScrolled = nullptr;
    // Receives the records of each fence (dragged or visible area) with the fence in page CSS
    // pixels and the page the preview stood for; an empty list when collecting failed.
    CorvallumRecordsCallback onCorvallumRecords = nullptr;
    // The text the records of a fence are mapped against (see WebPreviewCoordinator).
    std::function<SharedText()> corvallumSourceText = nullptr;
    // One-shot request for a page snapshot: each new value collects one.
    std::optional<UUID> pageInspectionRequestToken = std::nullopt;
    // Receive the snapshot, or the text of its failure, with the request token they answer.
    PageInspectionSnapshotCallback onPageInspectionSnapshot = nullptr;
    PageInspectionErrorCallback onPageInspectionError = nullptr;
};

// The live preview: a WebKit web view serving the open site through the "tarnwick-site" scheme,
// under the Corvallum drag overlay. Make it once, put it in the window, and call `update` with
// fresh inputs whenever they may have changed: it loads only on a new target or reload token.
class WebPreviewView : public Gtk::Widget {
public:
    WebPreviewView();
    ~WebPreviewView() override;

    void update(const WebPreviewInputs& inputs);

    // Ends the web view for good, before its window goes: WebKit crashed when a page still
    // loading answered into a view whose window had already been torn down. No web view is
    // made after this, and `update` does nothing.
    void closeWebView();

    // The web view is made after the window's first frame, or here when asked for sooner;
    // null once closed.
    WebKitWebView* webView() const;
    bool hasWebView() const { return webView_ != nullptr; }
    CorvallumPreviewContainerView& container();
    WebPreviewCoordinator& coordinator();
    // Whether the preview is loading another page than the one it shows; told through
    // `onLoadsNewTargetChanged` whenever that changes.
    bool loadsNewTarget() const { return coordinator_.loadsNewTarget(); }
    std::function<void()> onLoadsNewTargetChanged;

protected:
    void on_map() override;

private:
    void ensureWebView();
    void stopWaitingForFirstFrame();
    void apply(const WebPreviewInputs& inputs, const std::filesystem::path& siteRoot);

    WebKitWebView* webView_ = nullptr;
    GdkFrameClock* frameClock_ = nullptr;
    gulong firstFrameHandler_ = 0;
    // Held by the wait for the engine, which may end after this view.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // The latest inputs given before the web view was made, with the site's folder.
    std::optional<std::pair<WebPreviewInputs, std::filesystem::path>> pendingInputs_;
    WebPreviewCoordinator coordinator_;
    std::unique_ptr<CorvallumPreviewContainerView> container_;
    // Shown instead of the page when the web engine could not be loaded.
    std::unique_ptr<Gtk::Box> unavailable_;
    // The visible-area token of the first update, and whether any inputs were applied yet.
    std::optional<std::optional<UUID>> firstVisibleAreaToken_;
    bool applied_ = false;
    bool closed_ = false;
};

} // namespace tarnwick
