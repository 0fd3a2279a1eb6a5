#pragma once
#include "TarnwickCore/Preview/ScriptValue.h"

#include <expected>
#include <functional>
#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace tarnwick {

// The value a script gave, or the description of the error the web view reported for it.
using ScriptEvaluation = std::expected<ScriptResult, std::string>;

// Runs scripts in a web view's page: main frame, the page's own script world, never waiting
// on the page. The answer comes back on the main loop, exactly once.
struct WebScriptEvaluator {
    static void evaluate(WebKitWebView* webView, const std::string& script, std::function<void(ScriptEvaluation)> done);
};

} // namespace tarnwick
