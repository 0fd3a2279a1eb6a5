#pragma once
#include "TarnwickApp/Views/Preview/WebKitScriptBridge.h"
#include "TarnwickCore/Corvallum/CorvallumAnswerReader.h"
#include "TarnwickCore/Corvallum/CorvallumDOMRecord.h"
#include "TarnwickCore/Corvallum/CorvallumJS.h"
#include "TarnwickCore/Corvallum/CorvallumParseFactsScript.h"
#include "TarnwickCore/Corvallum/CorvallumSelection.h"

#include <memory>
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
        // A long answer is read while its pieces still arrive; what is left once the last came
        // is read off the main loop.
        auto reader = std::make_shared<CorvallumAnswerReader>();
        WebScriptEvaluator::evaluateForText(
            webView, prelude + CorvallumJS::script(selection.fence),
            [reader, done = std::move(done)](ScriptEvaluation evaluation) {
                if (!evaluation) {
                    done(std::unexpected(BridgeError{BridgeError::Kind::evaluationFailed, evaluation.error(), {}}));
                    return;
                }
                decodeScriptAnswer<Records>(
                    std::move(*evaluation),
                    [reader](const ScriptResult& value) -> Records {
                        if (!value || value->kind != ScriptValue::Kind::text)
                            return std::unexpected(BridgeError{BridgeError::Kind::decode, {}, ScriptDecodeError::notAString()});
                        auto decoded = reader->finish(value->text);
                        if (!decoded) return std::unexpected(BridgeError{BridgeError::Kind::decode, {}, decoded.error()});
                        return std::move(*decoded);
                    },
                    done);
            },
            CorvallumParseFactsScript::worldName.data(), [reader](std::string_view piece) { reader->add(piece); });
    }
};

} // namespace tarnwick
