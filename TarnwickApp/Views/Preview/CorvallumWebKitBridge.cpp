/*
 * Runs the Corvallum script for one selection's fence in the web view and hands the caller a
 * single outcome: the decoded DOM records, or an error that says which stage failed, either the
 * evaluation itself or decoding its answer.
 */
#include "TarnwickApp/Views/Preview/CorvallumWebKitBridge.h"

#include "TarnwickApp/Views/Preview/ScriptAnswerDecoding.h"
#include "TarnwickApp/Views/Preview/WebScriptEvaluator.h"

namespace tarnwick {

// Only an evaluationFailed error shows its message; any other kind is described by its decode
// error.
std::string CorvallumWebKitBridge::BridgeError::description() const {
    return kind == Kind::evaluationFailed ? "evaluationFailed(" + message + ")" : "decode(" + decodeError.description() + ")";
}

void CorvallumWebKitBridge::collectDOMRecords(WebKitWebView* webView, const CorvallumSelection& selection,
                                              std::function<void(Records)> done) const {
    WebScriptEvaluator::evaluateForText(webView, CorvallumJS::script(selection.fence), [done = std::move(done)](ScriptEvaluation evaluation) {
        if (!evaluation) {
            // No decoding is tried after a failed evaluation, and the decode error slot stays
            // empty.
            done(std::unexpected(BridgeError{BridgeError::Kind::evaluationFailed, evaluation.error(), {}}));
            return;
        }
        decodeScriptAnswer<Records>(
            std::move(*evaluation),
            [](const ScriptResult& value) -> Records {
                auto records = CorvallumJS::decode(value);
                if (!records) return std::unexpected(BridgeError{BridgeError::Kind::decode, {}, records.error()});
                return std::move(*records);
            },
            done);
    });
}

} // namespace tarnwick
