#include "TarnwickCore/Preview/PreviewScrollScripts.h"
#include "Tests/App/Preview/PreviewScriptHarness.h"

using namespace tarnwick;
using namespace tarnwick::test;
using namespace std::chrono_literals;

namespace {

// Keeps the page's timers still due, the observer's debounce timers among them, so a test can
// wait until none is (`await noTimerDue()`): whatever a due timer would post has then been
// posted, and the page's messages reach the window before the answer to that script.
const std::string timerWatch = R"html(<script>
(() => {
  const due = new Set(), waiting = [];
  const set = window.setTimeout, clear = window.clearTimeout;
  const settle = () => { if (due.size === 0) waiting.splice(0).forEach(done => done()); };
  window.setTimeout = (callback, delay) => {
    const id = set.call(window, () => { due.delete(id); callback(); settle(); }, delay);
    due.add(id);
    return id;
  };
  // A debounce clears its timer and sets the next one in the same turn.
  window.clearTimeout = id => { due.delete(id); clear.call(window, id); queueMicrotask(settle); };
  window.noTimerDue = () => new Promise(done => { waiting.push(done); settle(); });
})();
</script>)html";

const std::string tallPage = R"html(<!doctype html><html><body style="margin:0">
<div style="height: 20000px">Tall</div>
<script>
window.lastScrollAt = 0;
window.addEventListener('scroll', function() { window.lastScrollAt = performance.now(); });
</script>)html" + timerWatch + "</body></html>";

// Eight scroll events 10 ms apart. They are sent straight to the listeners: the engine delivers
// real scroll events with its next frame, which a loaded machine may hold back beyond 80 ms.
// Each step's timer is due before the debounce timer of the step before it, so the steps form
// one burst however slowly the page runs.
const char* const burst = R"js(
  let step = 0;
  await new Promise(resolve => {
    function next() {
      window.dispatchEvent(new Event('scroll'));
      if (++step < 8) { setTimeout(next, 10); } else { resolve(); }
    }
    next();
  });
  return step;)js";

// One real scroll of the page; answers once the scroll event has reached every listener and no
// timer of the page is due.
const char* const realScroll = R"js(
  const seen = new Promise(done => addEventListener('scroll', done, { once: true }));
  window.scrollBy(0, 40);
  await seen;
  await noTimerDue();
  return window.scrollY;)js";

} // namespace

// A burst of scroll events posts one message, 80 ms after its last event; a later burst posts
// another.
TEST(PreviewScrollObserver, ABurstOfScrollEventsPostsOneMessageAbout80msAfterItsLastEvent) {
    PreviewScriptHarness harness;
    // The delay the page measured when the window heard of the burst.
    std::vector<double> delays;
    harness.inputs.onPreviewScrolled = [&] {
        ++harness.scrolled;
        delays.push_back(std::stod(harness.evaluate("return performance.now() - window.lastScrollAt;")));
    };
    harness.open({{"index.html", tallPage}}, u"index.html");
    for (int round = 1; round <= 2; ++round) {
        EXPECT_EQ(harness.evaluate(burst), "8");
        ASSERT_TRUE(runMainLoopUntil([&] { return harness.scrolled == round; }, 60s));
        // Nothing more comes of the burst: every timer it set has fired.
        harness.evaluate("await noTimerDue(); return true;");
        EXPECT_EQ(harness.scrolled, round);
    }
    ASSERT_EQ(delays.size(), 2u);
    // Never before the burst's wait is over; how soon after it depends on the machine's load.
    for (double delay : delays) EXPECT_GE(delay, 80);
}

// Every finished load installs the observer, even loads that follow each other at once; a
// second install in one document adds no second listener; a page that claims the flag itself
// never gets one.
TEST(PreviewScrollObserver, EveryLoadGetsOneObserverUnlessThePageHoldsTheFlag) {
    PreviewScriptHarness harness;
    harness.open({{"index.html", tallPage}, {"flagged.html", R"html(<!doctype html><html><body style="margin:0">
<div style="height: 20000px">Tall</div>
<script>window.__tarnwickScrollObserverInstalled = 'mine';</script>)html" + timerWatch + "</body></html>"}},
                 u"index.html");
    for (int i = 0; i < 3; ++i) {
        harness.inputs.reloadToken = UUID();
        harness.update();
    }
    int loads = harness.finishedLoads;
    ASSERT_TRUE(runMainLoopUntil([&] { return harness.finishedLoads > loads || !webkit_web_view_is_loading(harness.preview.webView()); }, 60s));
    ASSERT_TRUE(runMainLoopUntil([&] { return harness.evaluate("return window.__tarnwickScrollObserverInstalled === true;") == "true"; }, 60s));

    harness.evaluate(PreviewScrollScripts::scrollObserverScript() + " return true;");
    EXPECT_EQ(harness.evaluate(realScroll), "40");
    ASSERT_TRUE(runMainLoopUntil([&] { return harness.scrolled >= 1; }, 60s));
    EXPECT_EQ(harness.scrolled, 1) << "one listener, one message";

    harness.show(u"flagged.html");
    EXPECT_EQ(harness.evaluate(realScroll), "40");
    EXPECT_EQ(harness.scrolled, 1);
    EXPECT_EQ(harness.evaluate("return window.__tarnwickScrollObserverInstalled;"), R"("mine")");
}
