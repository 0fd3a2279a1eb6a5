/*
 * Renders a collector script's failure as readable text: its case name, then that case's payload
 * in parentheses.
 */
#include "TarnwickApp/Views/Preview/WebKitScriptBridge.h"

namespace tarnwick {

std::string ScriptBridgeError::description() const {
    // Any kind other than evaluationFailed prints the decode error, ignoring `message`.
    return kind == Kind::evaluationFailed ? "evaluationFailed(" + message + ")" : "decode(" + decodeError.description() + ")";
}

} // namespace tarnwick
