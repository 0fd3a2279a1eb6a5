#include "TarnwickApp/Views/Preview/WebScriptEvaluator.h"
#include "TarnwickCore/Corvallum/CorvallumJS.h"
#include "TarnwickCore/Corvallum/CorvallumParseFactsScript.h"
#include "TarnwickCore/Corvallum/CorvallumPreviewEffectScript.h"
#include "TarnwickCore/Corvallum/CorvallumSourceMapper.h"
#include "TarnwickCore/Corvallum/CorvallumSourceMarks.h"
#include "TarnwickCore/Corvallum/CorvallumSourceTreeScript.h"
#include "TarnwickCore/Inspection/PageInspectionJS.h"
#include "Benchmarks/Window/Scenarios/Figures.h"
#include "Tests/App/Preview/LargePreviewPages.h"
#include "Tests/App/Preview/PreviewScriptHarness.h"
#include "Tests/App/Preview/ReferenceCollector.h"
#include "Tests/Support/MainLoopGapMeter.h"
#include "Tests/Support/ThreadCPUTime.h"

#include <glibmm/main.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <ctime>
#include <iostream>

using namespace tarnwick;
using namespace tarnwick::test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

using bench::millisecondsSince;

using test::MainLoopGapMeter;

// Runs `script` and gives back its text and the time the page spent in it.
std::pair<std::string, double> timedInPage(WebKitWebView* webView, const std::string& script) {
    std::optional<ScriptEvaluation> answer;
    WebScriptEvaluator::evaluate(webView,
                                 "(function() { const started = performance.now(); const value = " + script +
                                     "; return JSON.stringify([performance.now() - started, String(value)]); })()",
                                 [&](ScriptEvaluation result) { answer = std::move(result); });
    EXPECT_TRUE(runMainLoopUntil([&] { return answer.has_value(); }, 120s));
    if (!answer || !*answer || !**answer) return {"", -1};
    auto pair = nlohmann::json::parse((**answer)->text);
    return {pair[1].get<std::string>(), pair[0].get<double>()};
}

// The longest gap of an idle main loop over `duration`: what the machine's load alone costs.
double idleGap(std::chrono::milliseconds duration) {
    MainLoopGapMeter meter;
    runMainLoopFor(duration);
    return meter.longest();
}

} // namespace

TEST(PreviewScriptFigures, AFenceOverTwentyThousandElements) {
    PreviewScriptHarness harness(1000, 800);
    std::string page = twentyThousandElements();
    harness.open({{"index.html", page}}, u"index.html");
    EXPECT_EQ(harness.evaluate("return document.body.getElementsByTagName('*').length;"), "20000");
    std::string height = harness.evaluate("return document.documentElement.scrollHeight;");
    CorvallumRect whole{0, 0, 1000, std::stod(height)};

    auto [answer, inPage] = timedInPage(harness.preview.webView(), CorvallumJS::script(whole));
    ASSERT_FALSE(answer.empty());

    // Decode and bare parse take turns and each keeps its best CPU time, so neither pays for a
    // burst of paging or cache misses the other did not see.
    double decode = 1e300, bareParse = 1e300;
    decltype(CorvallumJS::decode(std::string_view(answer))) records;
    size_t parsedSize = 0;
    for (int round = 0; round < 3; ++round) {
        double cpu = threadCPUMilliseconds();
        records = CorvallumJS::decode(std::string_view(answer));
        decode = std::min(decode, threadCPUMilliseconds() - cpu);
        ASSERT_TRUE(records) << records.error().description();
        cpu = threadCPUMilliseconds();
        auto parsed = nlohmann::json::parse(answer);
        bareParse = std::min(bareParse, threadCPUMilliseconds() - cpu);
        parsedSize = parsed.size();
    }
    EXPECT_EQ(parsedSize, records->size());

    auto started = Clock::now();
    auto result = CorvallumSourceMapper().map(*records, u16(page), u"index.html", CorvallumSelection{u"index.html", u"index.html", whole});
    double mapper = millisecondsSince(started);

    // The whole road through the coordinator, with the main loop watched meanwhile.
    double road = 0, gap = 0;
    {
        // Counted, not copied: only the preview's own work is watched.
        std::optional<size_t> fenced;
        harness.preview.coordinator().onCorvallumRecords = [&](const std::vector<CorvallumDOMRecord>& got, const CorvallumRect&,
                                                               const std::u16string&) { fenced = got.size(); };
        MainLoopGapMeter meter;
        started = Clock::now();
        harness.coordinator().runFenceAndDispatch(whole);
        EXPECT_TRUE(runMainLoopUntil([&] { return fenced.has_value(); }, 120s));
        road = millisecondsSince(started);
        gap = meter.longest();
        EXPECT_EQ(fenced, records->size());
    }

    double idle = idleGap(std::chrono::milliseconds(static_cast<long>(road)));
    size_t recordCount = records->size();
    started = Clock::now();
    auto freed = std::move(*records);
    freed = {};
    double freeing = millisecondsSince(started);
    using bench::figure;
    using bench::context;
    context("fence over 20,000 elements: records", static_cast<double>(recordCount), "");
    context("fence over 20,000 elements: answer", answer.size() / 1024.0, "KiB");
    context("fence over 20,000 elements: collector in the page", inPage, "ms");
    context("fence over 20,000 elements: bare JSON parse of the answer, best of 3 (CPU)", bareParse, "ms");
    figure("fence over 20,000 elements: decode, best of 3 (CPU), as bare parses of the same text", decode / bareParse, "x", 2);
    context("fence over 20,000 elements: freeing the decoded records", freeing, "ms");
    context("fence over 20,000 elements: mapper", mapper, "ms");
    context("fence over 20,000 elements: whole fence through the preview", road, "ms");
    context("fence over 20,000 elements: longest main-loop gap meanwhile", gap, "ms");
    context("fence over 20,000 elements: longest gap of an idle main loop over as long", idle, "ms");
}

TEST(PreviewScriptFigures, TheEffectScriptAndASnapshotOfTenThousandLinks) {
    PreviewScriptHarness harness(1000, 800);
    harness.open({{"index.html", twentyThousandElements()}, {"links.html", tenThousandLinks()}}, u"index.html");

    // Ten candidates without ids: every element of their tag is scored.
    auto records = harness.fence({0, 0, 1000, 2000}).records;
    const CorvallumPreviewDirective directive = tenHiddenCandidatesWithoutIDs(records);
    ASSERT_EQ(directive.hiddenCandidates.size(), 10u);
    auto [ignored, effect] = timedInPage(harness.preview.webView(), CorvallumPreviewEffectScript::script(directive));
    EXPECT_EQ(harness.evaluate("return document.querySelectorAll('[data-tarnwick-corvallum-preview-effect]').length;"), "10");

    harness.show(u"links.html");
    auto [snapshotText, inPage] = timedInPage(harness.preview.webView(), PageInspectionJS::script());
    auto started = Clock::now();
    auto snapshot = PageInspectionJS::decode(std::string_view(snapshotText));
    double decode = millisecondsSince(started);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->links.size(), 10000u);

    double gap = 0;
    {
        MainLoopGapMeter meter;
        harness.inputs.pageInspectionRequestToken = UUID();
        harness.update();
        EXPECT_TRUE(runMainLoopUntil([&] { return !harness.answers.empty(); }, 60s));
        gap = meter.longest();
    }
    double idle = idleGap(1000ms);
    bench::context("effect script, 10 candidates without ids on 20,000 elements, in the page", effect, "ms");
    bench::context("page snapshot of 10,000 links, in the page", inPage, "ms");
    bench::context("page snapshot of 10,000 links, decode", decode, "ms");
    bench::context("page snapshot of 10,000 links, longest main-loop gap while collecting", gap, "ms");
    bench::context("longest gap of an idle main loop over a second", idle, "ms");
}

namespace {

// The page's own time for `call` (a function expression called with the fence), as the median
// of `runs`, each after a style change on the body that every element inherits, as a live page's
// scripts make between fences: nothing resolved for an earlier run is reused.
double medianInPage(PreviewScriptHarness& harness, const std::string& call, const CorvallumRect& fence, int runs,
                    size_t* answerLength = nullptr) {
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        std::string answer = harness.evaluate(
            "document.body.style.setProperty('--fence-run', '" + std::to_string(run) + "'); document.body.offsetTop;"
            "const started = performance.now(); const value = " + call + "(" + std::to_string(fence.x) + ", " +
            std::to_string(fence.y) + ", " + std::to_string(fence.width) + ", " + std::to_string(fence.height) +
            "); return [performance.now() - started, String(value).length];");
        auto pair = nlohmann::json::parse(answer);
        times.push_back(pair[0].get<double>());
        if (answerLength) *answerLength = pair[1].get<size_t>();
    }
    return bench::median(times);
}

// Reading, once, the box of every element and the computed style (with both pseudo-elements) of
// those that reach into the fence: what a fence cannot do without.
const char* const boxesAndStylesOnce = R"js((function(x, y, w, h) {
  let seen = 0;
  for (const el of document.body.getElementsByTagName('*')) {
    const r = el.getBoundingClientRect();
    if (r.width <= 0 || r.height <= 0 || r.right + scrollX <= x || r.left + scrollX >= x + w || r.bottom + scrollY <= y || r.top + scrollY >= y + h) continue;
    for (const pseudo of [null, '::before', '::after']) {
      const s = getComputedStyle(el, pseudo);
      for (const name of ['opacity', 'visibility', 'display', 'transform', 'color', 'font-size', 'content', 'background-color'])
        seen += s.getPropertyValue(name).length;
    }
  }
  return seen;
}))js";

} // namespace

// A fence over one slide of a deck: about 400 records on a page of 40 slides (22,000 elements)
// on a 3-D transformed stage. The collector used to resolve both pseudo-element styles of every
// element of the page and read the computed style of each record's every ancestor again.
TEST(PreviewScriptFigures, AFenceOverOneSlideOfADeck) {
    PreviewScriptHarness harness(1000, 800);
    harness.open({{"index.html", slideDeck()}, {"fade.html", slideDeck(20, true)}}, u"index.html");
    for (const char* page : {"index.html", "fade.html"}) {
        harness.show(u16(std::string(page)));
        auto box = nlohmann::json::parse(harness.evaluate(
            "const r = document.querySelector('section.present').getBoundingClientRect();"
            "return [r.left + scrollX, r.top + scrollY, r.width, r.height];"));
        CorvallumRect fence{box[0].get<double>(), box[1].get<double>(), box[2].get<double>(), box[3].get<double>()};
        auto records = harness.fence(fence).records;
        std::string what = std::string("fence over one slide") + (std::string(page) == "fade.html" ? ", neighbours beneath" : "");
        bench::context(what + ": records", static_cast<double>(records.size()), "");
        bench::context(what + ": records found hit targets",
                       static_cast<double>(std::ranges::count_if(records, [](const auto& r) { return r.isPointerHitTarget; })), "");
        size_t oldLength = 0, newLength = 0;
        double before = medianInPage(harness, referenceCollectorSource(), fence, 7, &oldLength);
        double after = medianInPage(harness, CorvallumJS::walkerSource(), fence, 7, &newLength);
        double floor = medianInPage(harness, boxesAndStylesOnce, fence, 7);
        // The same records (the comparison test holds it); the collector leaves out default keys.
        bench::context(what + ": the answer's text, the collector before", static_cast<double>(oldLength), "characters");
        bench::context(what + ": the answer's text, the collector", static_cast<double>(newLength), "characters");
        bench::context(what + ": the collector before, in the page (median of 7)", before, "ms");
        bench::context(what + ": reading those boxes and styles once, in the page (median of 7)", floor, "ms");
        bench::figure(what + ": the collector, in the page (median of 7)", after, "ms", 60);
        bench::figure(what + ": the collector, as reading those boxes and styles once", after / std::max(floor, 1.0), "x", 4);
    }
}

namespace {

// A grid of 40,000 empty cells with white space between them: the element of the grid, and each
// of its ancestors, walks 40,000 text nodes of white space for its whole text.
std::string gridOfEmptyCells(int cells) {
    std::string html = "<!doctype html><html><head><style>body { margin: 0; } .grid { display: grid;"
                       " grid-template-columns: repeat(200, 4px); grid-auto-rows: 4px; } .grid div { background: #eee; }"
                       "</style></head><body><main><div class=\"grid\">\n";
    for (int i = 0; i < cells; ++i) html += "  <div></div>\n";
    return html + "</div></main></body></html>\n";
}

// The collector with the whole-text walk it had before: every text node collapsed the text
// gathered so far again.
std::string collectorWithQuadraticWholeText() {
    std::string text = CorvallumJS::walkerSource();
    const std::string from = "    let collapsed = '';";
    const std::string to = "    text = cut(collapsed, 160);";
    size_t start = text.find(from), end = text.find(to);
    if (start == std::string::npos || end == std::string::npos) return {};
    return text.substr(0, start) +
           "    let raw = '';\n"
           "    for (let node = walker.nextNode(); node; node = walker.nextNode()) {\n"
           "      raw += node.nodeValue;\n"
           "      if (raw.length > 160 && normalizedText(raw).length > 160) { break; }\n"
           "    }\n"
           "    text = cut(normalizedText(raw), 160);" +
           text.substr(end + to.size());
}

} // namespace

// A fence over a grid of 40,000 empty cells, whole page and the window's part of it.
TEST(PreviewScriptFigures, AFenceOverAGridOfFortyThousandEmptyCells) {
    PreviewScriptHarness harness(1000, 800);
    harness.open({{"index.html", gridOfEmptyCells(40000)}}, u"index.html");
    const std::string before = collectorWithQuadraticWholeText();
    ASSERT_FALSE(before.empty());
    const double height = std::stod(harness.evaluate("return document.documentElement.scrollHeight;"));
    const std::pair<const char*, CorvallumRect> fences[] = {{"whole page", {0, 0, 1000, height}},
                                                            {"the window", {0, 0, 1000, 800}}};
    for (const auto& [what, fence] : fences) {
        std::string name = std::string("fence over a grid of 40,000 empty cells, ") + what;
        bench::context(name + ": records", static_cast<double>(harness.fence(fence).records.size()), "");
        bench::context(name + ": the collector before, in the page (median of 3)", medianInPage(harness, before, fence, 3), "ms");
        bench::figure(name + ": the collector, in the page (median of 5)",
                      medianInPage(harness, CorvallumJS::walkerSource(), fence, 5), "ms", 1000);
    }
    // One hit test, over a cell and beside the cells: the engine looks at every cell's box either
    // way. A fence hit-tests its records for a span of time, so this sets how many it can test.
    const auto oneTest = nlohmann::json::parse(harness.evaluate(
        "document.body.offsetTop; const cell = performance.now();"
        "for (let i = 0; i < 100; i++) { document.elementFromPoint((i * 37 % 200) * 4 + 2, (i * 53 % 200) * 4 + 2); }"
        "const beside = performance.now();"
        "for (let i = 0; i < 100; i++) { document.elementFromPoint(900, i * 8 + 2); }"
        "return [(beside - cell) / 100, (performance.now() - beside) / 100];"));
    bench::context("grid of 40,000 empty cells: one hit test over a cell (mean of 100)", oneTest[0].get<double>(), "ms");
    bench::context("grid of 40,000 empty cells: one hit test beside the cells (mean of 100)", oneTest[1].get<double>(), "ms");
    // What follows the page's part: the preview runs the collector in its own world, takes the
    // answer over in pieces and decodes it; the store then maps the records to the source.
    const CorvallumRect window{0, 0, 1000, 800};
    std::vector<double> road, mapping;
    const std::u16string source = u16(gridOfEmptyCells(40000));
    for (int run = 0; run < 5; ++run) {
        const auto started = Clock::now();
        auto records = harness.fence(window).records;
        road.push_back(millisecondsSince(started));
        if (run == 0)
            bench::context("fence over a grid of 40,000 empty cells, the window: records found hit targets",
                           static_cast<double>(std::ranges::count_if(records, [](const auto& r) { return r.isPointerHitTarget; })), "");
        // Handed over, as the window's store hands them over.
        const auto mapped = Clock::now();
        auto result = CorvallumSourceMapper().map(std::move(records), source, u"index.html", CorvallumSelection{u"index.html", u"index.html", window});
        mapping.push_back(millisecondsSince(mapped));
        EXPECT_FALSE(result.candidates.empty());
    }
    bench::context("fence over a grid of 40,000 empty cells, the window: fence to decoded records in the preview (median of 5)",
                   bench::median(road), "ms");
    bench::context("fence over a grid of 40,000 empty cells, the window: mapping the records to the source (median of 5)",
                   bench::median(mapping), "ms");

    // The steps between the collector's answer in the page and the records, one by one. The road
    // above copies the records into the harness; the window's store takes them over.
    {
        const std::string step = "fence over a grid of 40,000 empty cells, the window, step: ";
        std::vector<std::vector<CorvallumDOMRecord>> handed;
        harness.coordinator().onCorvallumRecords = [&](std::vector<CorvallumDOMRecord> got, const CorvallumRect&,
                                                       const std::u16string&) { handed.push_back(std::move(got)); };
        std::vector<double> times;
        double gap = 0;
        for (int run = 0; run < 5; ++run) {
            MainLoopGapMeter meter;
            const auto started = Clock::now();
            harness.coordinator().runFenceAndDispatch(window);
            EXPECT_TRUE(runMainLoopUntil([&] { return handed.size() > static_cast<size_t>(run); }, 120s));
            times.push_back(millisecondsSince(started));
            gap = std::max(gap, meter.longest());
        }
        harness.coordinator().onCorvallumRecords = harness.inputs.onCorvallumRecords;
        const size_t recordCount = handed.back().size();
        handed.clear();
        bench::context(step + "fence to the records handed to the window, not copied (median of 5)", bench::median(times), "ms");
        bench::context(step + "longest main-loop gap meanwhile", gap, "ms");

        // The answer kept in the collector's world, then taken over as a fence's is.
        const char* world = CorvallumParseFactsScript::worldName.data();
        std::optional<ScriptEvaluation> kept;
        WebScriptEvaluator::evaluate(harness.preview.webView(),
                                     "window.__benchAnswer = " + CorvallumJS::script(window) +
                                         "\nconst parsed = JSON.parse(window.__benchAnswer); const started = performance.now();"
                                         " const again = JSON.stringify(parsed); JSON.stringify([performance.now() - started, again.length]);",
                                     [&](ScriptEvaluation answer) { kept = std::move(answer); }, world);
        ASSERT_TRUE(runMainLoopUntil([&] { return kept.has_value(); }, 120s));
        ASSERT_TRUE(*kept && **kept);
        // The collector as a fence runs it: in the preview's own world, where the parse facts
        // add what the page's parser and scripts did, and without a style change before it.
        for (const char* where : {"the preview's own world", "the page's world"}) {
            std::vector<double> inPage;
            for (int run = 0; run < 5; ++run) {
                std::optional<ScriptEvaluation> timed;
                WebScriptEvaluator::evaluate(harness.preview.webView(),
                                             "(function() { const started = performance.now(); const value = " + CorvallumJS::script(window) +
                                                 " return JSON.stringify([performance.now() - started, value.length]); })()",
                                             [&](ScriptEvaluation answer) { timed = std::move(answer); },
                                             std::string_view(where) == "the page's world" ? nullptr : world);
                ASSERT_TRUE(runMainLoopUntil([&] { return timed.has_value(); }, 120s));
                ASSERT_TRUE(*timed && **timed);
                inPage.push_back(nlohmann::json::parse((**timed)->text)[0].get<double>());
            }
            bench::context(step + "the collector in " + where + ", in the page (median of 5)", bench::median(inPage), "ms");
        }
        bench::context(step + "writing the answer's text from its records (JSON.stringify), in the page",
                       nlohmann::json::parse((**kept)->text)[0].get<double>(), "ms");
        std::vector<double> walls, cpus;
        gap = 0;
        std::string text;
        for (int run = 0; run < 5; ++run) {
            std::optional<ScriptEvaluation> got;
            MainLoopGapMeter meter;
            const double cpu = threadCPUMilliseconds();
            const auto started = Clock::now();
            WebScriptEvaluator::evaluateForText(harness.preview.webView(), "window.__benchAnswer;",
                                                [&](ScriptEvaluation answer) { got = std::move(answer); }, world);
            EXPECT_TRUE(runMainLoopUntil([&] { return got.has_value(); }, 120s));
            walls.push_back(millisecondsSince(started));
            cpus.push_back(threadCPUMilliseconds() - cpu);
            gap = std::max(gap, meter.longest());
            if (got && *got && **got) text = std::move((**got)->text);
        }
        ASSERT_FALSE(text.empty());
        bench::context(step + "the answer", static_cast<double>(text.size()) / (1024.0 * 1024.0), "MiB");
        bench::context(step + "taking the answer over from the page in pieces (median of 5)", bench::median(walls), "ms");
        bench::context(step + "main-thread CPU meanwhile (median of 5)", bench::median(cpus), "ms");
        bench::context(step + "longest main-loop gap meanwhile", gap, "ms");
        std::vector<double> whole;
        for (int run = 0; run < 3; ++run) {
            const auto started = Clock::now();
            auto records = CorvallumJS::decode(std::string_view(text));
            whole.push_back(millisecondsSince(started));
            ASSERT_TRUE(records);
            EXPECT_EQ(records->size(), recordCount);
        }
        bench::context(step + "decoding the whole answer on one thread (median of 3)", bench::median(whole), "ms");
        std::optional<ScriptEvaluation> dropped;
        WebScriptEvaluator::evaluate(harness.preview.webView(), "delete window.__benchAnswer; null;",
                                     [&](ScriptEvaluation answer) { dropped = std::move(answer); }, world);
        EXPECT_TRUE(runMainLoopUntil([&] { return dropped.has_value(); }, 60s));
    }

    // The start tags the parser's elements were made from: the marked copy of the text, made in
    // the window, and the tree the browser's parser builds of it in the page, once per text and
    // document; later fences of the same text name it only.
    const std::string name = "fence over a grid of 40,000 empty cells, the window";
    auto started = Clock::now();
    const std::u16string marked = CorvallumSourceMarks::markedCopy(source);
    bench::context(name + ": marking the text's start tags", millisecondsSince(started), "ms");
    bench::context(name + ": the marked copy", static_cast<double>(marked.size()) / 1024.0, "Ki units");
    const std::string prelude = CorvallumSourceTreeScript::prelude(CorvallumSourceMarks::key(source), marked);
    auto [ignored, reading] = timedInPage(harness.preview.webView(), prelude + "0");
    bench::context(name + ": the browser's parser reading the marked copy, in the page", reading, "ms");
    harness.coordinator().corvallumSourceText = [&] { return SharedText(source); };
    started = Clock::now();
    auto first = harness.fence(window).records;
    bench::context(name + ": fence to decoded records in the preview, the text's first fence", millisecondsSince(started), "ms");
    EXPECT_TRUE(std::any_of(first.begin(), first.end(), [](const CorvallumDOMRecord& r) { return r.sourceOrdinal.has_value(); }));
    road.clear();
    for (int run = 0; run < 5; ++run) {
        started = Clock::now();
        auto records = harness.fence(window).records;
        road.push_back(millisecondsSince(started));
    }
    bench::context(name + ": fence to decoded records in the preview, the text's later fences (median of 5)",
                   bench::median(road), "ms");
}
