#pragma once
#include "TarnwickCore/Corvallum/CorvallumRect.h"
#include "TarnwickCore/Script/ScriptValue.h"

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

// The small scripts the preview runs to follow the page's scrolling, and the reading of their
// answers. Each answer counts only when it is exactly what the script writes; anything else
// reads as absent and the caller falls back.
struct PreviewScrollScripts {
    // The one name the page posts scroll reports to and the preview listens under.
    static constexpr std::string_view scrollMessageName = "tarnwickPreviewScrolled";
    // Installs, once per document, a passive scroll listener that posts "scroll" to
    // `scrollMessageName` 80 ms after the last scroll event of a burst.
    static std::string scrollObserverScript();

    // Answers a JSON text of [scrollX, scrollY].
    static std::string scrollOffsetScript();
    // The same answer as `scrollOffsetScript`, from a document about to be reloaded: marks it
    // as replaced, so a restore that reaches it instead of its successor does nothing.
    static std::string scrollOffsetBeforeReloadScript();
    // Only the mark of `scrollOffsetBeforeReloadScript`.
    static std::string markReplacedScript();
    // The body of an async function that gives `offset` back to a freshly loaded document and
    // resolves to "done" once the page holds it (over several checks, since a layout may still
    // move it), once the reader scrolls, clicks or types, or after `deadlineMilliseconds`. A
    // page not yet tall enough is scrolled as far as it goes and tried again as it grows.
    // Resolves to "replaced" in a document marked as replaced.
    static std::string restoreScrollScript(double x, double y, int deadlineMilliseconds);
    // Scrolls by (dx, dy) what a wheel at viewport point (x, y) would: the innermost scrollable
    // element there that can still move that way, else the page.
    static std::string scrollByScript(double dx, double dy, double x, double y);
    // Answers a JSON text of [scrollX, scrollY, innerWidth, innerHeight].
    static std::string viewportScript();

    struct Offset {
        double x = 0;
        double y = 0;
        friend bool operator==(const Offset&, const Offset&) = default;
    };
    // The offset when the value is a text holding a JSON array of exactly two numbers.
    static std::optional<Offset> decodeScrollOffset(const ScriptResult& value);
    // The viewport in page coordinates when the value holds exactly four numbers.
    static std::optional<CorvallumRect> decodeViewport(const ScriptResult& value);
};

} // namespace tarnwick
