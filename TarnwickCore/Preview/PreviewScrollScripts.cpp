/*
 * Builds the JavaScript the preview runs in its page, and decodes the JSON that the reading
 * scripts return. The scripts watch scrolling, read and restore scroll offsets, and pass scrolling
 * on to the element under a point. Before a reload, one call marks the page replaced and reads its
 * offset. restoreScrollScript later checks that mark, so it does not act on the old document.
 * Numbers enter script text only through number().
 */
#include "TarnwickCore/Preview/PreviewScrollScripts.h"

#include "TarnwickCore/Text/JSONReader.h"

#include <cmath>
#include <locale>
#include <sstream>
#include <vector>

namespace tarnwick {

namespace {
// A JSON array of exactly `count` numbers, or nothing.
std::optional<std::vector<double>> numbers(const ScriptResult& value, size_t count) {
    // Anything but a text result, including an absent one, gives nothing.
    if (!value || value->kind != ScriptValue::Kind::text) return std::nullopt;
    try {
        JSONReader reader(value->text);
        std::vector<double> out;
        reader.beginArray();
        while (reader.nextElement()) {
            // A single non-number element rejects the whole array.
            if (reader.peek() != JSONReader::Type::number) return std::nullopt;
            out.push_back(reader.readNumber());
        }
        // expectEnd is where text after the array is caught; a wrong element count then rejects
        // the array as well.
        reader.expectEnd();
        if (out.size() != count) return std::nullopt;
        return out;
    } catch (const JSONReader::Error&) {
        return std::nullopt;
    }
}
} // namespace

std::string PreviewScrollScripts::scrollObserverScript() {
    // Head, the handler's name, tail: the name posted to is the name registered.
    static const std::string head = R"js((function() {
  if (window.__tarnwickScrollObserverInstalled) { return; }
  window.__tarnwickScrollObserverInstalled = true;
  let pending = null;
  window.addEventListener('scroll', function() {
    if (pending !== null) { window.clearTimeout(pending); }
    pending = window.setTimeout(function() {
      window.webkit?.messageHandlers?.)js";
    static const std::string tail = R"js(?.postMessage('scroll');
    }, 80);
  }, { passive: true });
})();)js";
    // The observer waits for 80 ms of quiet scrolling, then posts "scroll" through the handler
    // named scrollMessageName. The installed flag keeps a second injection from adding a second
    // listener.
    return head + std::string(scrollMessageName) + tail;
}

std::string PreviewScrollScripts::scrollOffsetScript() {
    return "JSON.stringify([window.scrollX || 0, window.scrollY || 0])";
}

std::string PreviewScrollScripts::markReplacedScript() {
    return "Object.defineProperty(window, '__tarnwickReplaced', { value: true, configurable: true })";
}

std::string PreviewScrollScripts::scrollOffsetBeforeReloadScript() {
    // A comma expression: the page is marked first, and the script's value is the offset JSON.
    return markReplacedScript() + ", " + scrollOffsetScript();
}

namespace {
// Our own numbers, written as JSON numbers; nothing from the page goes into a script's text.
std::string number(double value) {
    std::ostringstream text;
    // The classic locale keeps '.' as the decimal mark and adds no digit grouping, whatever the
    // process locale.
    text.imbue(std::locale::classic());
    // NaN and infinities become 0. The stream's default precision keeps six significant digits, so
    // 1234567.0 is written as 1.23457e+06, which is still a valid JavaScript number.
    text << (std::isfinite(value) ? value : 0);
    return text.str();
}
} // namespace

std::string PreviewScrollScripts::scrollByScript(double dx, double dy, double x, double y) {
    // The script walks up from the element at (x, y) and scrolls the first one whose overflow lets
    // it move further in the direction of dy or dx, allowing a pixel of slack at the far end. If
    // no element can move, the window scrolls.
    return "(() => { const dx = " + number(dx) + ", dy = " + number(dy) + R"js(;
  const page = document.scrollingElement || document.documentElement;
  const moves = (e, d, overflow, position, client, size) =>
    d !== 0 && /(auto|scroll|overlay)/.test(overflow) && (d > 0 ? e[position] + e[client] < e[size] - 1 : e[position] > 0);
  let e = document.elementFromPoint()js" + number(x) + ", " + number(y) + R"js();
  for (; e && e !== page && e !== document.body; e = e.parentElement) {
    const style = getComputedStyle(e);
    if (moves(e, dy, style.overflowY, 'scrollTop', 'clientHeight', 'scrollHeight') ||
        moves(e, dx, style.overflowX, 'scrollLeft', 'clientWidth', 'scrollWidth')) { e.scrollBy(dx, dy); return; }
  }
  window.scrollBy(dx, dy);
})())js";
}

std::string PreviewScrollScripts::restoreScrollScript(double x, double y, int deadlineMilliseconds) {
    // Uses top-level return and await, so it must run as an async function body. In a document
    // still marked by scrollOffsetBeforeReloadScript it returns 'replaced' at once. Otherwise,
    // every 30 ms it scrolls toward (x, y), clamped to what the page can reach. It resolves 'done'
    // after three checks in a row within a pixel, on any wheel, key, mouse or touch input, or once
    // the deadline passes.
    return "if (window.__tarnwickReplaced) { return 'replaced'; }\n"
           "const x = " + number(x) + ", y = " + number(y) + ", deadline = Date.now() + " +
           std::to_string(deadlineMilliseconds) + R"js(;
return await new Promise(resolve => {
  let moved = false;
  const inputs = ['wheel', 'keydown', 'mousedown', 'touchstart'];
  const reader = () => { moved = true; };
  for (const name of inputs) { addEventListener(name, reader, { capture: true, passive: true }); }
  const finish = () => {
    for (const name of inputs) { removeEventListener(name, reader, { capture: true }); }
    resolve('done');
  };
  let held = 0;
  const step = () => {
    if (moved || Date.now() > deadline) { finish(); return; }
    if (Math.abs(window.scrollX - x) < 1 && Math.abs(window.scrollY - y) < 1) {
      if (++held >= 3) { finish(); return; }
    } else {
      held = 0;
      const page = document.scrollingElement || document.documentElement;
      const reachX = Math.max(0, page.scrollWidth - window.innerWidth);
      const reachY = Math.max(0, page.scrollHeight - window.innerHeight);
      window.scrollTo(Math.min(x, reachX), Math.min(y, reachY));
    }
    setTimeout(step, 30);
  };
  if (document.readyState === 'complete') { step(); }
  else { addEventListener('load', step, { once: true }); }
});)js";
}

std::string PreviewScrollScripts::viewportScript() {
    return "JSON.stringify([window.scrollX || 0, window.scrollY || 0, window.innerWidth || 0, window.innerHeight || 0])";
}

std::optional<PreviewScrollScripts::Offset> PreviewScrollScripts::decodeScrollOffset(const ScriptResult& value) {
    auto list = numbers(value, 2);
    if (!list) return std::nullopt;
    // The order follows scrollOffsetScript: x, then y.
    return Offset{(*list)[0], (*list)[1]};
}

std::optional<CorvallumRect> PreviewScrollScripts::decodeViewport(const ScriptResult& value) {
    auto list = numbers(value, 4);
    if (!list) return std::nullopt;
    // The order follows viewportScript: scroll x and y, then inner width and height.
    return CorvallumRect{(*list)[0], (*list)[1], (*list)[2], (*list)[3]};
}

} // namespace tarnwick
