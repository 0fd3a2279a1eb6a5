#pragma once
#include <memory>

typedef struct _WebKitWebView WebKitWebView;

namespace tarnwick {

class SitePreviewSchemeHandler;

// Connects the "tarnwick-site" scheme to WebKit. A scheme is registered once per web context
// (as secure and CORS-enabled), while each preview has its own handler: every request is
// routed by the web view that made it to the handler attached to that view.
class SitePreviewScheme {
public:
    // Registers the scheme with the view's web context when that context does not have it yet,
    // and routes the view's requests to `handler` from now on.
    static void attach(WebKitWebView* webView, std::shared_ptr<const SitePreviewSchemeHandler> handler);
    // Stops routing the view's requests; they are then answered 404 "No site is open".
    static void detach(WebKitWebView* webView);
};

} // namespace tarnwick
