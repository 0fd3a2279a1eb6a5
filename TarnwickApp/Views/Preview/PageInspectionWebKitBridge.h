#pragma once
#include "TarnwickApp/Views/Preview/WebKitScriptBridge.h"
#include "TarnwickCore/Inspection/PageInspectionJS.h"
#include "TarnwickCore/Inspection/PageInspectionModels.h"

namespace tarnwick {

// Runs the page-inspection script in the preview's page and decodes its answer into a snapshot.
class PageInspectionWebKitBridge {
public:
    using BridgeError = ScriptBridgeError;
    using Snapshot = WebKitScriptBridge<PageInspectionSnapshot>::Outcome;

    void collectSnapshot(WebKitWebView* webView, std::function<void(Snapshot)> done) const {
        WebKitScriptBridge<PageInspectionSnapshot>::collect(webView, PageInspectionJS::script(), &PageInspectionJS::decode,
                                                            std::move(done));
    }
};

} // namespace tarnwick
