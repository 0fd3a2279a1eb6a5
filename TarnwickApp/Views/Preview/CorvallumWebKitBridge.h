#pragma once
#include "TarnwickApp/Views/Preview/WebKitScriptBridge.h"
#include "TarnwickCore/Corvallum/CorvallumDOMRecord.h"
#include "TarnwickCore/Corvallum/CorvallumJS.h"
#include "TarnwickCore/Corvallum/CorvallumParseFactsScript.h"
#include "TarnwickCore/Corvallum/CorvallumSelection.h"

#include <vector>

namespace tarnwick {

// Runs the Corvallum collector for one fence in the preview's page and decodes its answer.
class CorvallumWebKitBridge {
public:
    using BridgeError = ScriptBridgeError;
    using Records = WebKitScriptBridge<std::vector<CorvallumDOMRecord>>::Outcome;

    // Only `selection.fence` is read. The collector runs in the world of the preview's script that
    // follows the page from its start, so its records carry what that script saw, and the page can
    // neither see nor change the collector. `prelude` (CorvallumSourceTreeScript) runs just before
    // it in the same world.
    void collectDOMRecords(WebKitWebView* webView, const CorvallumSelection& selection, std::function<void(Records)> done,
                           const std::string& prelude = {}) const {
        WebKitScriptBridge<std::vector<CorvallumDOMRecord>>::collect(webView, prelude + CorvallumJS::script(selection.fence),
                                                                     &CorvallumJS::decode, std::move(done),
                                                                     CorvallumParseFactsScript::worldName.data());
    }
};

} // namespace tarnwick
