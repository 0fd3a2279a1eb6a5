#pragma once
#include "TarnwickCore/Inspection/PageInspectionJS.h"
#include "TarnwickCore/Inspection/PageInspectionModels.h"

#include <expected>
#include <functional>
#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace tarnwick {

// Runs the page-inspection script in the preview's page and decodes its answer into a
// snapshot. Holds no state; the answer arrives on the main loop, and a large answer is decoded
// off it.
class PageInspectionWebKitBridge {
public:
    struct BridgeError {
        enum class Kind { evaluationFailed, decode };
        Kind kind = Kind::evaluationFailed;
        std::string message;                      // the web view's description, for `evaluationFailed`
        PageInspectionJS::DecodeError decodeError; // for `decode`

        // The case and its payload: "evaluationFailed(...)" or "decode(...)".
        std::string description() const;
        friend bool operator==(const BridgeError&, const BridgeError&) = default;
    };
    using Snapshot = std::expected<PageInspectionSnapshot, BridgeError>;

    void collectSnapshot(WebKitWebView* webView, std::function<void(Snapshot)> done) const;
};

} // namespace tarnwick
