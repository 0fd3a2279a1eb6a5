/*
 * Measures what the preview's page scripts cost on large generated pages and prints the figures,
 * asserting only counts and loose bounds. Each page script is timed inside the page by
 * timedInPage, decoding is timed by this thread's CPU time, and the route through the coordinator
 * is timed by wall clock. While that route runs, a MainLoopGapMeter records how long the main loop
 * went without running its 1 ms timer. Each such gap is printed next to idleGap over a comparable
 * span, so the machine's own stalls can be told apart from the preview's.
 */
#include "TarnwickApp/Preview/WebScriptEvaluator.h"
#include "TarnwickCore/Corvallum/CorvallumJS.h"
#include "TarnwickCore/Corvallum/CorvallumPreviewEffectScript.h"
#include "TarnwickCore/Corvallum/CorvallumSourceMapper.h"
#include "TarnwickCore/Inspection/PageInspectionJS.h"
#include "Tests/App/Preview/PreviewScriptHarness.h"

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

// Wall-clock milliseconds as a fraction, so sub-millisecond steps do not round to zero.
double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// This thread's own CPU time: other work on a loaded machine does not count against it.
double threadMilliseconds() {
    // Seconds and nanoseconds are folded into one millisecond count; for example 2 s and 500,000
    // ns give 2000.5.
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// 2,000 sections of ten elements each: 20,000 elements below the body.
std::string twentyThousandElements() {
    // The style gives every span.badge a ::before whose content comes from its data-label, so a
    // fence over the whole page adds 2,000 pseudo-element records to the 20,000 element records.
    std::string html = "<!doctype html><html><head><title>Large</title><style>body { margin: 0; font: 14px sans-serif; }"
                       ".badge::before { content: attr(data-label); }</style></head><body>\n";
    for (int i = 0; i < 2000; ++i) {
        std::string n = std::to_string(i);
        // The ten elements of a section are section, h2, p, b, a, ul, three li and span.
        html += "<section class=\"card c" + n + "\"><h2>Section " + n + "</h2><p>Text of " + n +
                " with <b>bold</b> and <a href=\"p" + n + ".html\">a link</a>.</p><ul><li>One</li><li>Two</li>"
                "<li>Three</li></ul><span class=\"badge\" data-label=\"New " + n + "\">Deal</span></section>\n";
    }
    return html + "</body></html>\n";
}

std::string tenThousandLinks() {
    std::string html = "<!doctype html><html><head><title>Links</title></head><body>\n";
    for (int i = 0; i < 10000; ++i) {
        std::string n = std::to_string(i);
        // Odd indexes give absolute https addresses and even ones relative pages, 5,000 of each,
        // so the snapshot sees both kinds of link.
        html += "<a href=\"" + (i % 2 ? "https://example.com/" + n : "page" + n + ".html") + "\">Link " + n + "</a>\n";
    }
    return html + "</body></html>\n";
}

// The longest time the main loop went without running a 1 ms timer while `work` ran.
class MainLoopGapMeter {
public:
    MainLoopGapMeter() {
        // The clock starts at construction, so the first tick's gap covers the wait before the
        // loop first runs the timer.
        last_ = Clock::now();
        timer_ = Glib::signal_timeout().connect(
            [this] {
                auto now = Clock::now();
                longest_ = std::max(longest_, std::chrono::duration<double, std::milli>(now - last_).count());
                last_ = now;
                // Returning true keeps the timeout connected, so it fires again each millisecond
                // the loop allows.
                return true;
            },
            1);
    }
    // The timer's lambda captures this, so it must be disconnected before the meter is gone or a
    // later tick would write to a destroyed object.
    ~MainLoopGapMeter() { timer_.disconnect(); }
    double longest() const { return longest_; }

private:
    sigc::connection timer_;
    Clock::time_point last_;
    double longest_ = 0;
};

// Runs `script` and gives back its text and the time the page spent in it.
std::pair<std::string, double> timedInPage(WebKitWebView* webView, const std::string& script) {
    std::optional<ScriptEvaluation> answer;
    WebScriptEvaluator::evaluate(webView,
                                 "(function() { const started = performance.now(); const value = " + script +
                                     "; return JSON.stringify([performance.now() - started, String(value)]); })()",
                                 [&](ScriptEvaluation result) { answer = std::move(result); });
    // A timeout is recorded as a test failure but still falls through to the empty answer below.
    EXPECT_TRUE(runMainLoopUntil([&] { return answer.has_value(); }, 120s));
    // Any empty layer of the evaluation gives an empty text and -1 ms; the fence test rejects that
    // by asserting the text is not empty.
    if (!answer || !*answer || !**answer) return {"", -1};
    auto pair = nlohmann::json::parse((**answer)->text);
    return {pair[1].get<std::string>(), pair[0].get<double>()};
}

// The longest gap of an idle main loop over `duration`: what the machine's load alone costs.
double idleGap(std::chrono::milliseconds duration) {
    // The meter is made before the loop runs, so its timer is connected for the whole span.
    MainLoopGapMeter meter;
    runMainLoopFor(duration);
    return meter.longest();
}

} // namespace

// Figures for the closing note, printed; the bounds are loose so a loaded machine passes.
TEST(PreviewScriptPerformance, AFenceOverTwentyThousandElements) {
    PreviewScriptHarness harness(1000, 800);
    std::string page = twentyThousandElements();
    harness.open({{"index.html", page}}, u"index.html");
    EXPECT_EQ(harness.evaluate("return document.body.getElementsByTagName('*').length;"), "20000");
    std::string height = harness.evaluate("return document.documentElement.scrollHeight;");
    // The fence spans the page's full scroll height, so every element lies inside it.
    CorvallumRect whole{0, 0, 1000, std::stod(height)};

    auto [answer, inPage] = timedInPage(harness.preview.webView(), CorvallumJS::script(whole));
    ASSERT_FALSE(answer.empty());

    // Decode and bare parse take turns and each keeps its best CPU time, so neither pays for a
    // burst of paging or cache misses the other did not see.
    double decode = 1e300, bareParse = 1e300;
    // Declared outside the rounds so the last round's decoded records remain for the mapper, the
    // road check and the freeing below.
    decltype(CorvallumJS::decode(std::string_view(answer))) records;
    size_t parsedSize = 0;
    for (int round = 0; round < 3; ++round) {
        // Three rounds; each keeps the smallest CPU time seen, and starting from 1e300 makes the
        // first round always set it.
        double cpu = threadMilliseconds();
        records = CorvallumJS::decode(std::string_view(answer));
        decode = std::min(decode, threadMilliseconds() - cpu);
        ASSERT_TRUE(records) << records.error().description();
        cpu = threadMilliseconds();
        auto parsed = nlohmann::json::parse(answer);
        bareParse = std::min(bareParse, threadMilliseconds() - cpu);
        parsedSize = parsed.size();
    }
    // The top-level JSON array has one entry per decoded record; a mismatch would mean decode
    // dropped or added records.
    EXPECT_EQ(parsedSize, records->size());

    auto started = Clock::now();
    // Wall-clock time of one mapping run over the decoded records and the page's source.
    auto result = CorvallumSourceMapper().map(*records, u16(page), u"index.html", CorvallumSelection{u"index.html", u"index.html", whole});
    double mapper = millisecondsSince(started);

    // The whole road through the coordinator, with the main loop watched meanwhile.
    double road = 0, gap = 0;
    {
        // Counted, not copied: only the preview's own work is watched.
        std::optional<size_t> fenced;
        // Only the count is kept, and having a value doubles as the done flag the wait below
        // polls.
        harness.preview.coordinator().onCorvallumRecords = [&](const std::vector<CorvallumDOMRecord>& got, const CorvallumRect&,
                                                               const std::u16string&) { fenced = got.size(); };
        MainLoopGapMeter meter;
        started = Clock::now();
        harness.coordinator().runFenceAndDispatch(whole);
        EXPECT_TRUE(runMainLoopUntil([&] { return fenced.has_value(); }, 120s));
        road = millisecondsSince(started);
        gap = meter.longest();
        // The route through the preview must deliver as many records as the direct decode produced
        // from the same fence.
        EXPECT_EQ(fenced, records->size());
    }

    // The idle span is the road's duration cut to whole milliseconds, so both gaps cover about the
    // same time.
    double idle = idleGap(std::chrono::milliseconds(static_cast<long>(road)));
    size_t recordCount = records->size();
    started = Clock::now();
    // Moving the records out and then assigning empty destroys them here, between the clock reads,
    // so their teardown is timed on its own.
    auto freed = std::move(*records);
    freed = {};
    double freeing = millisecondsSince(started);
    std::cout << "fence over 20,000 elements: " << recordCount << " records, " << answer.size() / 1024 << " KiB answer\n"
              << "  collector in the page: " << inPage << " ms\n"
              << "  decode: " << decode << " ms CPU; bare JSON parse of the same text: " << bareParse
              << " ms CPU (best of 3 each); ratio " << decode / bareParse << "\n"
              << "  freeing the decoded records: " << freeing << " ms\n"
              << "  mapper: " << mapper << " ms (" << result.candidates.size() << " candidates)\n"
              << "  whole fence through the preview: " << road << " ms; longest main-loop gap meanwhile: " << gap << " ms (idle main loop over as long: " << idle << " ms)\n";
    EXPECT_GE(recordCount, 20000u);
    // For example, a bare parse of 40 ms lets decode take anything under 85 ms.
    EXPECT_LT(decode, bareParse * 2 + 5) << "decoding costs at most about two bare parses";
}

TEST(PreviewScriptPerformance, TheEffectScriptAndASnapshotOfTenThousandLinks) {
    PreviewScriptHarness harness(1000, 800);
    harness.open({{"index.html", twentyThousandElements()}, {"links.html", tenThousandLinks()}}, u"index.html");

    // Ten candidates without ids: every element of their tag is scored.
    auto records = harness.fence({0, 0, 1000, 2000}).records;
    CorvallumPreviewDirective directive;
    // Records are taken in fence order; pseudo-element records and tags outside this list are
    // skipped.
    const std::u16string tags[] = {u"h2", u"p", u"b", u"a", u"li", u"ul", u"section", u"span"};
    for (const auto& record : records) {
        if (directive.hiddenCandidates.size() == 10) break;
        if (record.pseudoElement || std::find(std::begin(tags), std::end(tags), record.tagName) == std::end(tags)) continue;
        // At counts 0, 3, 6 and 9 only li or b is accepted, so the first, fourth, seventh and
        // tenth candidates are li or b elements.
        if (directive.hiddenCandidates.size() % 3 == 0 && record.tagName != u"li" && record.tagName != u"b") continue;
        directive.hiddenCandidates.emplace_back(UUID(), CorvallumCandidateKind::unknown, u"", CorvallumConfidence::container, record,
                                                std::nullopt, 1, u"");
    }
    ASSERT_EQ(directive.hiddenCandidates.size(), 10u);
    // Only the in-page time is kept; the script's value is discarded.
    auto [ignored, effect] = timedInPage(harness.preview.webView(), CorvallumPreviewEffectScript::script(directive));
    // Each of the ten candidates must mark exactly one element.
    EXPECT_EQ(harness.evaluate("return document.querySelectorAll('[data-tarnwick-corvallum-preview-effect]').length;"), "10");

    harness.show(u"links.html");
    // The snapshot script runs on the links page; its text is then decoded here and that decode is
    // timed by wall clock.
    auto [snapshotText, inPage] = timedInPage(harness.preview.webView(), PageInspectionJS::script());
    auto started = Clock::now();
    auto snapshot = PageInspectionJS::decode(std::string_view(snapshotText));
    double decode = millisecondsSince(started);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->links.size(), 10000u);

    double gap = 0;
    {
        MainLoopGapMeter meter;
        // A fresh token makes the harness ask for a snapshot; the meter watches the main loop
        // until an answer arrives.
        harness.inputs.pageInspectionRequestToken = UUID();
        harness.update();
        EXPECT_TRUE(runMainLoopUntil([&] { return !harness.answers.empty(); }, 60s));
        gap = meter.longest();
    }
    // One second of idle loop serves as the yardstick for the snapshot gap.
    double idle = idleGap(1000ms);
    std::cout << "effect script, 10 candidates without ids on 20,000 elements: " << effect << " ms in the page\n"
              << "page snapshot of 10,000 links: " << inPage << " ms in the page, decode " << decode
              << " ms; longest main-loop gap while collecting: " << gap << " ms (idle main loop over a second: " << idle << " ms)\n";
}
