#include "Tests/App/Editor/EditorTestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <cstdio>

namespace tarnwick::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Time the main thread itself spends, which a busy machine running other tests leaves alone.
double threadMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// About 1 MB of ordinary markup: nested sections with attributes, text, comments, a style and
// a script, so both the scanner and the injected languages have work.
std::u16string largePage() {
    std::u16string page = u"<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<title>Large</title>\n"
                          u"<style>\nbody { margin: 0; color: #333; }\n.card { padding: 4px; }\n</style>\n</head>\n<body>\n";
    int i = 0;
    while (page.size() < 1'000'000) {
        std::u16string n = u16(std::to_string(i++));
        page += u"<section class=\"card\" id=\"s" + n + u"\">\n"
                u"  <h2 title=\"Heading " + n + u"\">Section " + n + u" &amp; more</h2>\n"
                u"  <!-- note " + n + u" -->\n"
                u"  <p>Some <em>text</em> with a <a href=\"/page" + n + u".html\">link</a>.</p>\n"
                u"  <ul>\n    <li>One</li>\n    <li>Two</li>\n  </ul>\n"
                u"</section>\n";
    }
    page += u"<script>\nconst items = [1, 2, 3].map((x) => x * 2);\nconsole.log(items);\n</script>\n</body>\n</html>\n";
    return page;
}

TEST(EditorPerformanceTest, OneMegabytePage) {
    const std::u16string page = largePage();

    // The text shows at once; its colours and folds come from a worker.
    auto openStart = Clock::now();
    EditorTestHost host(page);
    double openMs = milliseconds(Clock::now() - openStart);
    double openLongestIteration = 0;
    while (host.editor->appliedSnapshotCount() == 0 && Clock::now() - openStart < 20s) {
        double before = threadMilliseconds();
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(500);
        openLongestIteration = std::max(openLongestIteration, threadMilliseconds() - before);
    }
    double openHighlightedMs = milliseconds(Clock::now() - openStart);
    ASSERT_EQ(host.editor->appliedSnapshotCount(), 1);

    // Keystrokes in the middle of the page: buffer change, binding write (the store's copy of
    // the text), caret status. Each one is timed on its own.
    host.placeCaret(static_cast<int64_t>(page.size() / 2));
    std::vector<double> keystrokes, cpu;
    for (int i = 0; i < 60; ++i) {
        auto start = Clock::now();
        double cpuStart = threadMilliseconds();
        host.type("x");
        cpu.push_back(threadMilliseconds() - cpuStart);
        keystrokes.push_back(milliseconds(Clock::now() - start));
        if (i % 10 == 9) runMainLoopFor(5ms);  // let the frame clock run now and then, as between real keys
    }
    std::sort(keystrokes.begin(), keystrokes.end());
    std::sort(cpu.begin(), cpu.end());
    double median = keystrokes[keystrokes.size() / 2];
    double cpuMedian = cpu[cpu.size() / 2];
    EXPECT_EQ(host.text.size(), page.size() + 60);

    // From the last keystroke to the highlighted text, watching how long the main loop is ever
    // kept busy meanwhile (the analysis runs on a worker).
    int applied = host.editor->appliedSnapshotCount();
    auto lastKey = Clock::now();
    host.type("y");
    double longestIteration = 0;  // main-thread CPU time of one main-loop iteration
    while (host.editor->appliedSnapshotCount() == applied && Clock::now() - lastKey < 20s) {
        double before = threadMilliseconds();
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(500);
        longestIteration = std::max(longestIteration, threadMilliseconds() - before);
    }
    double highlightedMs = milliseconds(Clock::now() - lastKey);
    ASSERT_GT(host.editor->appliedSnapshotCount(), applied);

    // Folding and unfolding the body, the largest region.
    const auto& regions = host.editor->foldRegions();
    auto body = std::find_if(regions.begin(), regions.end(), [](const HTMLFoldRegion& r) { return r.tagName == "body"; });
    ASSERT_NE(body, regions.end());
    std::string bodyID = body->id;
    auto foldStart = Clock::now();
    host.editor->toggleFold(bodyID);
    double foldMs = milliseconds(Clock::now() - foldStart);
    runMainLoopFor(200ms);  // the text view lays out the folded page
    auto unfoldStart = Clock::now();
    host.editor->toggleFold(bodyID);
    double unfoldMs = milliseconds(Clock::now() - unfoldStart);
    EXPECT_TRUE(host.editor->foldedRegionIDs().empty());

    std::printf("[figures] page %zu UTF-16 units\n", page.size());
    std::printf("[figures] open to text shown: %.1f ms; to highlighted: %.1f ms; longest main-loop iteration meanwhile %.1f ms\n",
                openMs, openHighlightedMs, openLongestIteration);
    std::printf("[figures] keystroke main-thread time: median %.3f ms (CPU %.3f ms), max %.3f ms\n", median, cpuMedian,
                keystrokes.back());
    std::printf("[figures] last keystroke to highlighted: %.1f ms (debounce %d ms); longest main-loop iteration meanwhile %.1f ms\n",
                highlightedMs, SourceEditorView::highlightDebounceMilliseconds, longestIteration);
    std::printf("[figures] fold body: %.2f ms, unfold: %.2f ms\n", foldMs, unfoldMs);
    RecordProperty("keystrokeMedianMs", std::to_string(median));

    // Bounds with room for a loaded machine: they catch work that grows with the page, not noise.
    EXPECT_LT(cpuMedian, 2.0) << "one keystroke must stay well under a frame";
    EXPECT_LT(foldMs, 500.0);
    EXPECT_LT(unfoldMs, 500.0);
    EXPECT_LT(longestIteration, 250.0) << "the analysis must not run on the main thread";
    EXPECT_LT(openLongestIteration, 250.0) << "the first analysis must not run on the main thread either";
}

} // namespace
} // namespace tarnwick::test
