#pragma once
#include "TarnwickCore/Site/PreviewTarget.h"
#include "TarnwickCore/Text/UUID.h"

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

    const std::optional<PreviewTarget>& lastPreviewTarget() const { return lastPreviewTarget_; }
    const std::optional<UUID>& lastReloadToken() const { return lastReloadToken_; }

private:
    static int onDecidePolicy(WebKitWebView* webView, WebKitPolicyDecision* decision, int type, void* self);
    bool decideResponse(WebKitPolicyDecision* decision);

    std::shared_ptr<SitePreviewSchemeHandler> schemeHandler_;
    WebKitWebView* webView_ = nullptr;
    CorvallumPreviewContainerView* container_ = nullptr;
    std::optional<PreviewTarget> lastPreviewTarget_;
    std::optional<UUID> lastReloadToken_;
    // Expires with the coordinator, for callbacks that outlive it.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace tarnwick
