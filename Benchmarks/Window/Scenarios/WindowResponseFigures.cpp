// What a user waits for in the real window, timed from the input to the first frame that shows
// the result (the frame clock's after-paint).
#include "Benchmarks/Window/Scenarios/Figures.h"
#include "TarnwickApp/Views/Editor/EditorPane.h"
#include "TarnwickApp/Shell/ContentView.h"
#include "TarnwickApp/Shell/EditorPreviewView.h"
#include "TarnwickApp/Views/Preview/PreviewPane.h"
#include "TarnwickApp/Views/Pages/SidebarView.h"
#include "TarnwickApp/Shell/TarnwickApplication.h"
#include "TarnwickApp/Workspace/WorkspaceStore.h"
#include "TarnwickCore/Text/UTF8.h"
#include "Tests/App/Shell/FrameWatch.h"
#include "Tests/App/Shell/ShellTestApplication.h"
#include "Tests/Support/TestSupport.h"
#include "Tests/Support/LargePages.h"
#include "Tests/Support/MainLoopGapMeter.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <chrono>
#include <iostream>

using namespace tarnwick;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

using test::application;
using test::FrameWatch;

using bench::millisecondsBetween;

std::string smallPage(int index) {
    return test::smallLinkedPage(index, "\n<style>body { font-family: sans-serif; }</style>");
}

using test::previewWebView;

using bench::figure;
using bench::context;
using bench::median;
using bench::maximum;

TEST(WindowResponseFigures, SidebarClickToPageShownAndKeystrokeToPreview) {
    // Timed with GTK's Cairo renderer: the virtual display's only GL is a software one, whose
    // frames cost far more than a real machine's, and the peers were timed the same way.
    g_setenv("GSK_RENDERER", "cairo", TRUE);
    test::TemporaryFolder site;
    for (int i = 0; i < 20; ++i) site.write(fmt::format("page-{:02}.html", i), smallPage(i));
    site.write("index.html", smallPage(99));
    ContentView& window = test::openSiteWindow(site.path());
    WebKitWebView* view = test::waitForPreview(window);
    ASSERT_NE(view, nullptr);
    test::runMainLoopFor(300ms);
    FrameWatch watch(window, view);

    // A click on a sidebar row asks the store for the page; everything after that is the window's.
    std::vector<double> firstFrame, editorShown, previewLoaded, handlerMs;
    for (int round = 0; round < 8; ++round) {
        const std::string id = fmt::format("page-{:02}.html", round * 2);
        const std::u16string expected = u16(smallPage(round * 2));
        const auto click = Clock::now();
        window.sidebar().onSelectionRequested(u16(id));
        handlerMs.push_back(millisecondsBetween(click, Clock::now()));
        std::optional<Clock::time_point> textPainted;
        ASSERT_EQ(previewWebView(window), view) << "the preview stays the same view across pages";
        ASSERT_TRUE(test::runMainLoopUntil(
            [&] {
                auto* pane = window.detail().editorPane();
                if (!textPainted && pane && pane->editor().buffer().text() == expected) {
                    // Text in the buffer now: the next frame shows it.
                    const auto since = Clock::now();
                    if (!test::runMainLoopUntil([&] { return watch.paintAfter(since).has_value(); }, 5s)) return false;
                    textPainted = watch.paintAfter(since);
                }
                return textPainted && watch.loadAfter(click) && watch.paintAfter(*watch.loadAfter(click));
            },
            20s))
            << id;
        firstFrame.push_back(millisecondsBetween(click, *watch.paintAfter(click)));
        editorShown.push_back(millisecondsBetween(click, *textPainted));
        previewLoaded.push_back(millisecondsBetween(click, *watch.paintAfter(*watch.loadAfter(click))));
        test::runMainLoopFor(200ms);
    }

    // A keystroke: the autosave waits 650 ms after the last change, then the save and the
    // preview's reload of the page follow.
    std::vector<double> saveAndReload, keyToPreview;
    const auto path = site.path() / "page-14.html";
    for (int round = 0; round < 5; ++round) {
        const std::string before = test::readFile(path);
        const auto key = Clock::now();
        test::typeInEditor(window, 60);
        std::optional<Clock::time_point> saved;
        ASSERT_TRUE(test::runMainLoopUntil(
            [&] {
                if (!saved && test::readFile(path) != before) saved = Clock::now();
                return saved && watch.loadAfter(*saved) && watch.paintAfter(*watch.loadAfter(*saved));
            },
            20s));
        const auto shown = *watch.paintAfter(*watch.loadAfter(*saved));
        keyToPreview.push_back(millisecondsBetween(key, shown));
        // The save began when the 650 ms wait ran out; what follows is the save and the reload.
        saveAndReload.push_back(millisecondsBetween(key, shown) - 650.0);
        test::runMainLoopFor(300ms);
    }

    context("sidebar click handled (store switch), median", median(handlerMs), "ms");
    context("sidebar click to first frame, median", median(firstFrame), "ms");
    figure("sidebar click to the page's text on screen, median", median(editorShown), "ms", 1000);
    context("sidebar click to the page's text on screen, max", maximum(editorShown), "ms");
    context("sidebar click to the preview loaded and painted, median", median(previewLoaded), "ms");
    context("keystroke to the preview showing it, median", median(keyToPreview), "ms");
    figure("save and reload after the 650 ms autosave wait, median", median(saveAndReload), "ms", 2000);
    window.close();
    test::runMainLoopFor(100ms);
}

} // namespace

namespace {

TEST(WindowResponseFigures, TypingOnAOneMegabytePageWithSavesAndReloadsBetweenKeys) {
    g_setenv("GSK_RENDERER", "cairo", TRUE);
    test::TemporaryFolder site;
    std::string page = "<!doctype html>\n<html>\n<head><title>Large</title></head>\n<body>\n";
    for (int i = 0; page.size() < 1'000'000; ++i)
        page += fmt::format("<section id=\"s{}\" class=\"card\"><h2>Item {}</h2><p>Text of <em>item</em> {}.</p></section>\n", i, i, i);
    page += "</body>\n</html>\n";
    site.write("index.html", page);
    ContentView& window = test::openSiteWindow(site.path());
    WebKitWebView* view = test::waitForPreview(window);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return window.detail().editorPane()->editor().appliedSnapshotCount() > 0; }, 30s));
    test::runMainLoopFor(500ms);
    FrameWatch watch(window, view);

    // One key a second: between keys the highlighting, the autosave, the preview's reload of the
    // page and the Git refresh all run. Every main-loop iteration's CPU time is watched.
    std::vector<double> keyToFrame, longestBetweenKeys;
    for (int round = 0; round < 10; ++round) {
        const auto key = Clock::now();
        test::typeInEditor(window, 120 + round);
        const double longest = test::longestTurnCPUUntil([&] { return Clock::now() - key >= 1000ms; });
        auto painted = watch.paintAfter(key);
        ASSERT_TRUE(painted.has_value());
        keyToFrame.push_back(millisecondsBetween(key, *painted));
        longestBetweenKeys.push_back(longest);
    }
    std::vector<double> sortedKeys = keyToFrame;
    std::sort(sortedKeys.begin(), sortedKeys.end());
    context("1 MB page, one key a second: key to next frame, median", median(keyToFrame), "ms");
    context("1 MB page, one key a second: key to next frame, p90", sortedKeys[sortedKeys.size() * 9 / 10], "ms");
    figure("1 MB page, one key a second: longest main-loop turn (main-thread CPU) between keys, median",
           median(longestBetweenKeys), "ms", 250);
    context("1 MB page, one key a second: longest main-loop turn (main-thread CPU) between keys, max",
            maximum(longestBetweenKeys), "ms");
    window.close();
    test::runMainLoopFor(100ms);
}

} // namespace
