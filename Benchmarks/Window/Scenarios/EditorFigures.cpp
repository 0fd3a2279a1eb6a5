// The editor on a 1 MB page: opening, a keystroke's main-thread time, the highlighting that
// follows on a worker, folding.
#include "Benchmarks/Window/Scenarios/Figures.h"
#include "Tests/Support/LargePages.h"
#include "Tests/App/Editor/EditorTestHost.h"
#include "Tests/App/Editor/StoreEditor.h"
#include "Tests/Support/MainLoopGapMeter.h"
#include "Tests/Support/ThreadCPUTime.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tarnwick::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using bench::figure;
using bench::context;

using bench::millisecondsSince;

using test::longestTurnCPUUntil;

// Opens, types into, rehighlights and folds one large page in a single EditorTestHost; only
// main-thread CPU figures and fold times carry aims, and the wall times are printed as context.
TEST(EditorFigures, OneMegabytePage) {
    const std::u16string page = largeMarkedUpPage();

    auto openStart = Clock::now();
    EditorTestHost host(page);
    const double openMs = millisecondsSince(openStart);
    // longestTurnCPUUntil runs the main loop until the first snapshot is applied and returns its
    // longest turn in main-thread CPU ms; openHighlightedMs then spans construction plus that
    // wait.
    const double openLongest = longestTurnCPUUntil([&] { return host.editor->appliedSnapshotCount() > 0; });
    const double openHighlightedMs = millisecondsSince(openStart);
    // Exactly one snapshot after opening gives the later count comparison a known starting value.
    ASSERT_EQ(host.editor->appliedSnapshotCount(), 1);

    // Keystrokes in the middle of the page: buffer change, binding write, caret status.
    host.placeCaret(static_cast<int64_t>(page.size() / 2));
    // Both vectors get one sample per key, wall and CPU; with 60 samples bench::median returns
    // element 30 of the sorted copy.
    std::vector<double> keystrokes, cpu;
    for (int i = 0; i < 60; ++i) {
        const auto start = Clock::now();
        const double cpuStart = threadCPUMilliseconds();
        host.type("x");
        cpu.push_back(threadCPUMilliseconds() - cpuStart);
        keystrokes.push_back(millisecondsSince(start));
        // Fires at i = 9, 19, …, 59, six 5 ms pauses, each taken after that key's samples are
        // pushed, so the pauses stay out of the timings.
        if (i % 10 == 9) runMainLoopFor(5ms);  // let the frame clock run now and then, as between real keys
    }
    // Each "x" adds one UTF-16 unit, so 60 keys grow the text by exactly 60.
    ASSERT_EQ(host.text.size(), page.size() + 60);

    // Waiting for a count above this one ties the measured span to a snapshot applied after "y",
    // not to one left over from the burst.
    const int applied = host.editor->appliedSnapshotCount();
    const auto lastKey = Clock::now();
    host.type("y");
    const double longest = longestTurnCPUUntil([&] { return host.editor->appliedSnapshotCount() > applied; });
    // The span includes the highlight debounce, whose value is printed among the figures below.
    const double highlightedMs = millisecondsSince(lastKey);

    const auto& regions = host.editor->foldRegions();
    // Copying the id keeps the two toggles independent of the regions vector that the reference
    // points into.
    auto body = std::find_if(regions.begin(), regions.end(), [](const HTMLFoldRegion& r) { return r.tagName == "body"; });
    ASSERT_NE(body, regions.end());
    const std::string bodyID = body->id;
    auto foldStart = Clock::now();
    host.editor->toggleFold(bodyID);
    // foldMs covers only the toggle call; the layout happens in the 200 ms loop after it.
    const double foldMs = millisecondsSince(foldStart);
    runMainLoopFor(200ms);  // the text view lays out the folded page
    auto unfoldStart = Clock::now();
    // Toggling the same id a second time unfolds the body.
    host.editor->toggleFold(bodyID);
    const double unfoldMs = millisecondsSince(unfoldStart);

    context("editor, 1 MB page: UTF-16 units", static_cast<double>(page.size()), "");
    context("editor, 1 MB page: open to text shown", openMs, "ms");
    context("editor, 1 MB page: open to highlighted", openHighlightedMs, "ms");
    figure("editor, 1 MB page: longest main-loop turn (main-thread CPU) while the first analysis runs", openLongest, "ms", 250);
    context("editor, 1 MB page: keystroke wall time, median", bench::median(keystrokes), "ms");
    figure("editor, 1 MB page: keystroke main-thread CPU, median", bench::median(cpu), "ms", 2);
    context("editor, 1 MB page: last keystroke to highlighted", highlightedMs, "ms");
    context("editor: highlight debounce", SourceEditorView::highlightDebounceMilliseconds, "ms");
    figure("editor, 1 MB page: longest main-loop turn (main-thread CPU) while the analysis runs", longest, "ms", 250);
    figure("editor, 1 MB page: fold the body", foldMs, "ms", 500);
    figure("editor, 1 MB page: unfold the body", unfoldMs, "ms", 500);
}

// The same keystroke through the store, with the pane's values refreshed after it, as the window
// does once per keystroke.
TEST(EditorFigures, KeystrokeOnALargePageThroughTheStore) {
    // A std::string page, so sizes here count its char units, not UTF-16 units.
    const std::string page = test::oneMegabyteOfRows();
    StoreEditor editor;
    editor.write("index.html", page);
    auto openStart = Clock::now();
    editor.open();
    ASSERT_NE(editor.pane, nullptr);
    const double openMs = millisecondsSince(openStart);

    editor.placeCaret(static_cast<int64_t>(page.size() / 2));
    std::vector<double> times, cpu;
    for (int i = 0; i < 40; ++i) {
        const auto start = Clock::now();
        const double cpuStart = threadCPUMilliseconds();
        editor.type("x");
        while (editor.pendingRefresh.connected()) g_main_context_iteration(nullptr, FALSE);  // the pane's refresh
        cpu.push_back(threadCPUMilliseconds() - cpuStart);
        times.push_back(millisecondsSince(start));
        if (i % 10 == 9) runMainLoopFor(5ms);
    }
    // 40 keys, one unit each, grow the shared text by 40.
    ASSERT_EQ(editor.store.editorSharedText().size(), page.size() + 40);
    context("editor through the store, 1 MB page: open", openMs, "ms");
    context("editor through the store, 1 MB page: keystroke wall time, median", bench::median(times), "ms");
    // The aim is 4 ms, twice the 2 ms aim of the view alone, because the pane's refresh is counted
    // here.
    figure("editor through the store, 1 MB page: keystroke main-thread CPU with the pane's refresh, median", bench::median(cpu),
           "ms", 4);
}

} // namespace
} // namespace tarnwick::test
