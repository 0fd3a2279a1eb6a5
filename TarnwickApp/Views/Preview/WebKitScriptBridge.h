#pragma once
#include "TarnwickApp/Views/Preview/ScriptAnswerDecoding.h"
#include "TarnwickApp/Views/Preview/WebScriptEvaluator.h"
#include "TarnwickCore/Script/ScriptDecodeError.h"

#include <expected>
#include <functional>
#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace tarnwick {

// Why a collector script gave no value: the web view could not run it, or its answer did not
// decode.
struct ScriptBridgeError {
    enum class Kind { evaluationFailed, decode };
    Kind kind = Kind::evaluationFailed;
    std::string message;           // the web view's description, for `evaluationFailed`
    ScriptDecodeError decodeError; // for `decode`

    // The case and its payload: "evaluationFailed(...)" or "decode(...)".
    std::string description() const;
    friend bool operator==(const ScriptBridgeError&, const ScriptBridgeError&) = default;
};

// Runs a collector script in the preview's page and decodes its answer into a `Value`. Holds no
// state; the answer arrives on the main loop, and a large answer is decoded off it.
template <typename Value>
struct WebKitScriptBridge {
    using Outcome = std::expected<Value, ScriptBridgeError>;
    using Decode = std::expected<Value, ScriptDecodeError> (*)(const ScriptResult&);

    // `world`: the script world to run in, the page's own when null.
    static void collect(WebKitWebView* webView, const std::string& script, Decode decode,
                        std::function<void(Outcome)> done, const char* world = nullptr) {
        WebScriptEvaluator::evaluateForText(webView, script, [decode, done = std::move(done)](ScriptEvaluation evaluation) {
            if (!evaluation) {
                done(std::unexpected(ScriptBridgeError{ScriptBridgeError::Kind::evaluationFailed, evaluation.error(), {}}));
                return;
            }
            decodeScriptAnswer<Outcome>(
                std::move(*evaluation),
                [decode](const ScriptResult& value) -> Outcome {
                    auto decoded = decode(value);
                    if (!decoded) return std::unexpected(ScriptBridgeError{ScriptBridgeError::Kind::decode, {}, decoded.error()});
                    return std::move(*decoded);
                },
                done);
        }, world);
    }
};

} // namespace tarnwick
