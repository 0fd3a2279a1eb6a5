#pragma once
#include "TarnwickCore/Corvallum/CorvallumDOMRecord.h"
#include "TarnwickCore/Corvallum/CorvallumJS.h"
#include "TarnwickCore/Corvallum/CorvallumSelection.h"

#include <expected>
#include <functional>
#include <string>
#include <vector>

typedef struct _WebKitWebView WebKitWebView;

namespace tarnwick {

// Runs the Corvallum collector for one fence in the preview's page and decodes its answer.
// Holds no state; the answer arrives on the main loop, and a large answer is decoded off it.
class CorvallumWebKitBridge {
public:
    struct BridgeError {
        enum class Kind { evaluationFailed, decode };
        Kind kind = Kind::evaluationFailed;
        std::string message;                 // the web view's description, for `evaluationFailed`
        CorvallumJS::DecodeError decodeError; // for `decode`

        // The case and its payload: "evaluationFailed(...)" or "decode(...)".
        std::string description() const;
        friend bool operator==(const BridgeError&, const BridgeError&) = default;
    };
    using Records = std::expected<std::vector<CorvallumDOMRecord>, BridgeError>;

    // Only `selection.fence` is read.
    void collectDOMRecords(WebKitWebView* webView, const CorvallumSelection& selection, std::function<void(Records)> done) const;
};

} // namespace tarnwick
