#pragma once
#include "TarnwickCore/Script/ScriptValue.h"

#include <expected>
#include <functional>
#include <string>
#include <string_view>

typedef struct _WebKitWebView WebKitWebView;

namespace tarnwick {

// The value a script gave, or the description of the error the web view reported for it.
using ScriptEvaluation = std::expected<ScriptResult, std::string>;

// Runs scripts in a web view's page: main frame, the page's own script world unless a world is
// named, never waiting on the page. The answer comes back on the main loop, exactly once.
struct WebScriptEvaluator {
    static void evaluate(WebKitWebView* webView, const std::string& script, std::function<void(ScriptEvaluation)> done,
                         const char* world = nullptr);
    // Runs `body` as the body of an async function and answers with the value its promise
    // settles to; a page left meanwhile answers with an error.
    static void evaluateAsync(WebKitWebView* webView, const std::string& body, std::function<void(ScriptEvaluation)> done);
    // The same for a script (a statement list whose last statement gives its value) whose
    // answer may be a long text: a fence over a large page answers megabytes, and taking such
    // a text over from the page at once holds the main loop for tens of milliseconds. A long
    // text is therefore kept in the page and fetched in pieces, each a short turn of the
    // main loop; the page is left as it was. `onPiece`, when given, is told each piece of such a
    // text in order as it comes, before `done` is given the whole.
    static void evaluateForText(WebKitWebView* webView, const std::string& script, std::function<void(ScriptEvaluation)> done,
                                const char* world = nullptr, std::function<void(std::string_view piece)> onPiece = nullptr);

    // Longest piece of text, in UTF-16 code units, taken over in one turn.
    static constexpr size_t textPieceLength = 256 * 1024;
};

} // namespace tarnwick
