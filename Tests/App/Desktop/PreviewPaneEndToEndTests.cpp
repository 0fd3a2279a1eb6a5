#include "TarnwickApp/Views/Corvallum/CorvallumCandidateRow.h"
#include "TarnwickApp/Views/Corvallum/CorvallumCandidateWindowView.h"
#include "TarnwickApp/Views/Editor/EditorPane.h"
#include "TarnwickApp/Settings/AppSettingsStore.h"
#include "TarnwickApp/Shell/ContentView.h"
#include "TarnwickApp/Shell/TarnwickApplication.h"
#include "TarnwickApp/Workspace/WorkspaceStore.h"
#include "TarnwickCore/Text/UTF8.h"
#include "Tests/App/Desktop/PrivateDisplay.h"
#include "Tests/App/Shell/ShellTestApplication.h"
#include "Tests/Support/Gtk/WaitForPaint.h"
#include "Tests/Support/TestSupport.h"
#include "Tests/Support/WebViewScript.h"

#include <gtest/gtest.h>
#include <gtkmm.h>
#include <webkit/webkit.h>

#include <cstdlib>
#include <iostream>

using namespace tarnwick;
using namespace std::chrono_literals;

namespace {

using test::evaluate;

std::filesystem::path screenshotFolder() {
    if (const char* folder = std::getenv("TARNWICK_SCREENSHOT_DIR")) return folder;
    return std::filesystem::current_path();
}

void shoot(const std::string& name) {
    // What changed is on screen once every shown window has laid it out and painted it.
    for (auto* shown : Gtk::Window::list_toplevels()) {
        if (shown->get_visible()) {
            EXPECT_TRUE(test::waitForPaint(*shown) && test::waitForPaint(*shown)) << name;
        }
    }
    const auto path = screenshotFolder() / ("tarnwick-pane-" + name + ".png");
    EXPECT_TRUE(test::captureScreen(path)) << path;
    std::cout << "screenshot: " << path << "\n";
}

// The heading's box in the page, in CSS pixels of the viewport: x, y, width, height.
std::vector<double> headingBox(WebKitWebView* view) {
    const auto answer = evaluate(view, "(() => { const r = document.querySelector('h1').getBoundingClientRect();"
                                       " return [r.left, r.top, r.width, r.height].join(','); })()");
    std::vector<double> box;
    size_t start = 0;
    while (start <= answer.size()) {
        const auto comma = answer.find(',', start);
        box.push_back(std::atof(answer.substr(start, comma - start).c_str()));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return box;
}

// A window on a copy of the shell site in `temporary`, presented.
ContentView& openPresentedCopyOfShellSite(const test::TemporaryFolder& temporary) {
    const auto site = temporary.path() / "harbour";
    std::filesystem::copy(test::fixturePath("shell-site"), site, std::filesystem::copy_options::recursive);
    ContentView& window = test::openSiteWindow(site);
    window.present();
    return window;
}

// The whole road with real pointer input: open a site, turn Corvallum on, drag over the
// heading, select the first candidate, hide one, pop the rail out, take a page snapshot.
TEST(PreviewPaneEndToEnd, FenceSelectHidePopOutAndSnapshotWithThePointer) {
    test::TemporaryFolder temporary;
    const auto site = temporary.path() / "harbour";
    std::filesystem::copy(test::fixturePath("shell-site"), site, std::filesystem::copy_options::recursive);
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        AppSettingsStore::shared().setAppearance(dark ? AppearancePreference::dark : AppearancePreference::light);
        const std::string theme = dark ? "-dark" : "-light";
        ContentView& window = test::openSiteWindow(site);
        window.present();
        WorkspaceStore& store = window.store();
        ASSERT_EQ(store.selectedPageID(), u"index.html");
        auto* pane = window.detail().previewPane();
        ASSERT_NE(pane, nullptr);
        WebKitWebView* web = pane->webPreview().webView();
        ASSERT_TRUE(test::runMainLoopUntil(
            [&] {
                return !webkit_web_view_is_loading(web) &&
                       evaluate(web, "document.querySelector('h1') ? 'yes' : 'no'") == "yes";
            },
            60s));
        ASSERT_TRUE(test::runMainLoopUntil([&] { return pane->get_width() > 0 && window.is_active(); }, 60s));
        shoot("opened" + theme);

        // Turn Corvallum on with the toggle.
        ASSERT_TRUE(test::clickWidget(pane->corvallumToggle()));
        ASSERT_TRUE(test::runMainLoopUntil([&] { return store.corvallumStore().modeEnabled(); }));
        ASSERT_TRUE(test::runMainLoopUntil([&] { return pane->fenceVisibleAreaButton().get_sensitive(); }));

        // Drag over the heading: from just above its top-left corner to just inside its box.
        const auto box = headingBox(web);
        ASSERT_EQ(box.size(), 4u);
        auto& overlayHost = pane->webPreview();
        ASSERT_TRUE(test::dragOver(overlayHost, box[0] + 2, box[1] + 2, box[0] + std::min(box[2], 160.0), box[1] + box[3] - 2));
        ASSERT_TRUE(test::runMainLoopUntil([&] {
            const auto& result = store.corvallumStore().result();
            return result && !result->candidates.empty() && pane->showsCandidates();
        }, 60s));
        const auto result = *store.corvallumStore().result();
        const auto& first = result.candidates.front();
        ASSERT_TRUE(first.sourceRange.has_value());
        // The first candidate lies in the heading's source.
        const auto heading = store.editorText().find(u"<h1>Harbour Notes</h1>");
        ASSERT_NE(heading, std::u16string::npos);
        EXPECT_GE(first.sourceRange->utf16Start, heading);
        EXPECT_LE(first.sourceRange->utf16End(), heading + 22);
        EXPECT_GT(first.sourceRange->utf16Length, 0u);
        const std::u16string headingSource =
            store.editorText().substr(first.sourceRange->utf16Start, first.sourceRange->utf16Length);
        ASSERT_TRUE(test::runMainLoopUntil([&] { return !pane->candidateRail().boundRows().empty(); }));
        shoot("candidates" + theme);

        // Drag the resize handle up by 60: the rail grows from 220 to 280 and stays there.
        auto& handle = pane->resizeHandle();
        const double middle = handle.get_width() / 2.0, grip = handle.get_height() / 2.0;
        ASSERT_TRUE(test::dragOver(handle, middle, grip, middle, grip - 60));
        ASSERT_TRUE(test::runMainLoopUntil([&] { return pane->candidateRail().get_height() == 280; }))
            << pane->candidateRailHeight();
        EXPECT_EQ(pane->candidateRailHeight(), 280);

        // Select the first candidate: the editor selects the heading's source.
        auto* firstRow = pane->candidateRail().boundRows().front().second;
        ASSERT_TRUE(test::clickWidget(firstRow->selectButton()));
        auto& buffer = window.detail().editorPane()->editor().buffer();
        auto selected = [&] {
            Gtk::TextBuffer::iterator from, to;
            if (!buffer.get_selection_bounds(from, to)) return std::string();
            return std::string(buffer.get_text(from, to, true));
        };
        ASSERT_TRUE(test::runMainLoopUntil([&] { return selected() == u8(headingSource); }, 60s)) << selected();

        // Highlight it, then hide it: the page hides the element.
        ASSERT_TRUE(test::clickWidget(pane->candidateRail().boundRows().front().second->highlightButton()));
        ASSERT_TRUE(test::runMainLoopUntil([&] { return store.corvallumStore().previewDirective().highlightedCandidate.has_value(); }));
        ASSERT_TRUE(test::clickWidget(pane->candidateRail().boundRows().front().second->hideButton()));
        ASSERT_TRUE(test::runMainLoopUntil([&] { return store.corvallumStore().previewDirective().hiddenCandidates.size() == 1; }));
        ASSERT_TRUE(test::runMainLoopUntil(
            [&] { return evaluate(web, "getComputedStyle(document.querySelector('h1')).visibility") == "hidden"; }, 60s));
        EXPECT_TRUE(pane->candidateRail().boundRows().front().second->hiddenChip().get_visible());
        shoot("hidden" + theme);

        // Show it again from the row: the page shows the heading again.
        ASSERT_TRUE(test::clickWidget(pane->candidateRail().boundRows().front().second->hideButton()));
        ASSERT_TRUE(test::runMainLoopUntil(
            [&] { return evaluate(web, "getComputedStyle(document.querySelector('h1')).visibility") == "visible"; }, 60s));

        // Take a page snapshot: the panel shows the page's counts.
        ASSERT_TRUE(test::clickWidget(pane->pageSnapshotButton()));
        ASSERT_TRUE(test::runMainLoopUntil([&] { return store.pageInspectionStore().snapshot().has_value(); }, 60s));
        ASSERT_TRUE(test::runMainLoopUntil([&] { return pane->inspectionPanel().visibleBody() == "snapshot"; }));
        const auto metrics = pane->inspectionPanel().metricTexts();
        EXPECT_EQ(metrics[0], "Headings 1");
        EXPECT_EQ(metrics[1], "Links 2L / 0E");
        EXPECT_EQ(metrics[4], "Sheets 1");
        shoot("snapshot" + theme);

        // Pop the rail out: a separate window lists the same candidates.
        ASSERT_NE(pane->candidateRail().popOutButton(), nullptr);
        ASSERT_TRUE(test::clickWidget(*pane->candidateRail().popOutButton()));
        ASSERT_TRUE(test::runMainLoopUntil([&] { return pane->candidateWindow() && pane->candidateWindow()->get_visible(); }));
        auto* view = pane->candidateWindowView();
        EXPECT_EQ(std::string(view->rail().countLabel().get_text()), std::string(pane->candidateRail().countLabel().get_text()));
        ASSERT_TRUE(test::runMainLoopUntil([&] { return !view->rail().boundRows().empty(); }));
        // Its rows act on the same store.
        ASSERT_TRUE(test::clickWidget(view->rail().boundRows().front().second->hideButton()));
        ASSERT_TRUE(test::runMainLoopUntil([&] { return store.corvallumStore().previewDirective().hiddenCandidates.size() == 1; }));
        shoot("pop-out" + theme);

        // Scrolling the page clears the candidates; the pop-out window shows its empty state.
        evaluate(web, "document.body.style.minHeight = '3000px'; window.scrollTo(0, 400); 1");
        ASSERT_TRUE(test::runMainLoopUntil([&] { return !store.corvallumStore().result().has_value(); }, 60s));
        ASSERT_TRUE(test::runMainLoopUntil([&] { return view->showsEmptyState() && !pane->showsCandidates(); }));
        shoot("scrolled" + theme);

        pane->candidateWindow()->close();
        test::closeWindow(window);
    }
    AppSettingsStore::shared().setAppearance(AppearancePreference::system);
}

// Corvallum's overlay takes drags for fences; the mouse wheel still scrolls the page under it,
// as far as it does with the mode off.
TEST(PreviewPaneEndToEnd, TheWheelScrollsThePreviewInCorvallumModeAsWithoutIt) {
    test::TemporaryFolder temporary;
    ContentView& window = openPresentedCopyOfShellSite(temporary);
    WorkspaceStore& store = window.store();
    auto* pane = window.detail().previewPane();
    ASSERT_NE(pane, nullptr);
    WebKitWebView* web = pane->webPreview().webView();
    ASSERT_TRUE(test::runMainLoopUntil(
        [&] { return !webkit_web_view_is_loading(web) && evaluate(web, "document.readyState") == "complete"; }, 60s));
    ASSERT_TRUE(test::runMainLoopUntil([&] { return pane->get_width() > 0 && window.is_active(); }, 60s));
    evaluate(web, "document.body.style.minHeight = '6000px'; window.scrollTo(0, 0); 1");
    // A step is compared by where it lands, not by how it gets there. The page may take a step
    // in several moves, whatever its smooth-scrolling setting, so the first move is not where it
    // lands: the page counts its frames drawn since the scroll position last changed, and a
    // step has landed once the position has held for twenty of them (a slow frame is one frame,
    // however long it takes).
    webkit_settings_set_enable_smooth_scrolling(webkit_web_view_get_settings(web), FALSE);
    evaluate(web, "window.tarnwickStill = 0; window.tarnwickLast = window.scrollY;"
                  "(function count() {"
                  "  if (window.scrollY === window.tarnwickLast) window.tarnwickStill++;"
                  "  else { window.tarnwickStill = 0; window.tarnwickLast = window.scrollY; }"
                  "  requestAnimationFrame(count);"
                  "})(); 1");
    auto settledScroll = [&] {
        std::string answer;
        test::runMainLoopUntil([&] {
            answer = evaluate(web, "window.scrollY !== 0 && window.tarnwickStill >= 20 ? String(window.scrollY) : ''");
            return !answer.empty();
        }, 10s);
        return std::atof(answer.c_str());
    };
    auto& preview = pane->webPreview();
    // One step of the wheel, given again while the page has not seen it (a web process still
    // starting up drops the first wheel event now and then): earlier steps moved nothing.
    auto wheelDown = [&] {
        EXPECT_TRUE(test::movePointer(preview, preview.get_width() / 2.0, preview.get_height() / 2.0));
        for (int attempt = 0; attempt < 5; ++attempt) {
            EXPECT_TRUE(test::xdotool({"click", "5"}));
            if (test::runMainLoopUntil([&] { return evaluate(web, "String(window.scrollY)") != "0"; }, 3s)) return;
        }
    };
    wheelDown();
    const double without = settledScroll();
    ASSERT_GT(without, 0) << "the wheel scrolls the page with the mode off";
    evaluate(web, "window.scrollTo(0, 0); 1");
    ASSERT_TRUE(test::runMainLoopUntil([&] { return evaluate(web, "String(window.scrollY)") == "0"; }));

    store.corvallumStore().toggleMode();
    auto& overlay = pane->webPreview().container().overlay();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return overlay.get_visible() && overlay.get_width() == preview.get_width(); }));
    wheelDown();
    const double with = settledScroll();
    EXPECT_GT(with, 0) << "the wheel scrolls the page with the mode on";
    EXPECT_NEAR(with, without, without * 0.25);
    std::cout << "one wheel step: " << without << " px without the mode, " << with << " px with it\n";
    window.close();
}

// The candidates window pops out over the main window, not in a corner of the screen.
TEST(PreviewPaneEndToEnd, TheCandidatesWindowPopsOutOverTheMainWindow) {
    test::TemporaryFolder temporary;
    ContentView& window = openPresentedCopyOfShellSite(temporary);
    WorkspaceStore& store = window.store();
    auto* pane = window.detail().previewPane();
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return pane->get_width() > 0 && window.is_active(); }, 60s));
    store.corvallumStore().toggleMode();
    std::vector<CorvallumCandidate> candidates;
    for (int i = 0; i < 3; ++i)
        candidates.emplace_back(UUID::random(), CorvallumCandidateKind::heading, u"<h1>", CorvallumConfidence::editableSource,
                                CorvallumDOMRecord(CorvallumDOMRecordFields{}), std::nullopt, 1, u"A heading.");
    store.corvallumStore().setResult(CorvallumResult(CorvallumSelection{u"index.html", u"index.html", {0, 0, 400, 300}}, candidates));
    ASSERT_TRUE(test::runMainLoopUntil([&] { return pane->showsCandidates() && pane->candidateRail().popOutButton()->get_width() > 0; }));
    ASSERT_TRUE(test::clickWidget(*pane->candidateRail().popOutButton()));
    std::optional<std::array<int, 4>> main, popped;
    ASSERT_TRUE(test::runMainLoopUntil([&] {
        auto* candidatesWindow = pane->candidateWindow();
        if (!candidatesWindow || !candidatesWindow->get_mapped()) return false;
        main = test::windowGeometry(window);
        popped = test::windowGeometry(*candidatesWindow);
        return main && popped && (*popped)[2] > 0;
    }, 60s));
    const auto centre = [](const std::array<int, 4>& g) { return std::pair(g[0] + g[2] / 2, g[1] + g[3] / 2); };
    const auto [mainX, mainY] = centre(*main);
    const auto [popX, popY] = centre(*popped);
    // Centred on the main window, give or take its title bar.
    EXPECT_NEAR(popX, mainX, 40) << "main at " << (*main)[0] << "," << (*main)[1] << ", pop-out at " << (*popped)[0] << "," << (*popped)[1];
    EXPECT_NEAR(popY, mainY, 40);
    shoot("pop-out-placed");
    pane->candidateWindow()->close();
    window.close();
}

} // namespace
