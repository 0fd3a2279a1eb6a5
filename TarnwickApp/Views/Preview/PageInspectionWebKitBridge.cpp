/*
 * Evaluates the page-inspection script in the web view and passes the caller one outcome: the
 * decoded snapshot, or an error marked as either a failed evaluation or a failed decode.
 */
#include "TarnwickApp/Views/Preview/PageInspectionWebKitBridge.h"

#include "TarnwickApp/Views/Preview/ScriptAnswerDecoding.h"
#include "TarnwickApp/Views/Preview/WebScriptEvaluator.h"

namespace tarnwick {

std::string PageInspectionWebKitBridge::BridgeError::description() const {
    // Only evaluationFailed reads message; every other kind formats decodeError, so the decode
    // errors built below leave message empty.
    return kind == Kind::evaluationFailed ? "evaluationFailed(" + message + ")" : "decode(" + decodeError.description() + ")";
}

void PageInspectionWebKitBridge::collectSnapshot(WebKitWebView* webView, std::function<void(Snapshot)> done) const {
    WebScriptEvaluator::evaluateForText(webView, PageInspectionJS::script(), [done = std::move(done)](ScriptEvaluation evaluation) {
        if (!evaluation) {
            done(std::unexpected(BridgeError{BridgeError::Kind::evaluationFailed, evaluation.error(), {}}));
            return;
        }
        decodeScriptAnswer<Snapshot>(
            std::move(*evaluation),
            [](const ScriptResult& value) -> Snapshot {
                // The error from PageInspectionJS::decode is wrapped unchanged as the decode
                // error, so description shows it as decode(...).
                auto snapshot = PageInspectionJS::decode(value);
                if (!snapshot) return std::unexpected(BridgeError{BridgeError::Kind::decode, {}, snapshot.error()});
                return std::move(*snapshot);
            },
            done);
    });
}

} // namespace tarnwick
