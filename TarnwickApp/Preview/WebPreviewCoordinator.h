#pragma once
#include "TarnwickCore/Site/PreviewTarget.h"
#include "TarnwickCore/Text/UUID.h"

#include <sigc++/connection.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitPolicyDecision WebKitPolicyDecision;

namespace tarnwick {

class CorvallumPreviewContainerView;
class SitePreviewSchemeHandler;

// The working half of the web preview: owns the scheme handler of its web view, decides when the
// view loads again and judges every navigation. Lives exactly as long as its WebPreviewView.
class WebPreviewCoordinator {
public:
    WebPreviewCoordinator();
    ~WebPreviewCoordinator();
    WebPreviewCoordinator(const WebPreviewCoordinator&) = delete;
    WebPreviewCoordinator& operator=(const WebPreviewCoordinator&) = delete;

    // Takes the web view into service: routes its "tarnwick-site" requests to the handler and
    // listens to its policy decisions. Called once, right after the view is made.
    void bind(CorvallumPreviewContainerView& container, WebKitWebView* webView);

    const std::shared_ptr<SitePreviewSchemeHandler>& schemeHandler() const { return schemeHandler_; }

    // Loads `previewTarget` when it or `reloadToken` differs from those of the last load (always
    // on the first call); returns whether it loaded.
    bool reloadIfNeeded(const PreviewTarget& previewTarget, const UUID& reloadToken);

    // The page the preview stands for; compared by the navigation policy.
    std::optional<std::u16string> currentPageID;
    // Asked before the preview follows a main-frame navigation to another page of the site;
    // the navigation goes on exactly when it answers true. Absent: such navigations are cancelled.
    std::function<bool(const std::u16string& pageID)> onNavigateToPage;

    // How long a page or dev-server load may wait for its answer before it is given up (the
    // web view itself never gives up on a server that accepts and stays silent). Tests shorten it.
    std::chrono::milliseconds loadTimeout{60'000};

    const std::optional<PreviewTarget>& lastPreviewTarget() const { return lastPreviewTarget_; }
    const std::optional<UUID>& lastReloadToken() const { return lastReloadToken_; }

private:
    static int onDecidePolicy(WebKitWebView* webView, WebKitPolicyDecision* decision, int type, void* self);
    bool decideResponse(WebKitPolicyDecision* decision);
    static void onLoadChanged(WebKitWebView* webView, int event, void* self);

    std::shared_ptr<SitePreviewSchemeHandler> schemeHandler_;
    WebKitWebView* webView_ = nullptr;
    CorvallumPreviewContainerView* container_ = nullptr;
    std::optional<PreviewTarget> lastPreviewTarget_;
    std::optional<UUID> lastReloadToken_;
    // Armed by each URL load, disarmed once that load has its answer or another load begins.
    sigc::connection loadTimer_;
    // The next load start is the one `reloadIfNeeded` asked for: arm the timer then.
    bool timeLoadOnStart_ = false;
    // Expires with the coordinator, for callbacks that outlive it.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace tarnwick
