#include "TarnwickApp/Settings/AppSettingsStore.h"
#include "TarnwickApp/Shell/ContentView.h"
#include "TarnwickApp/Views/Corvallum/CorvallumCandidateRow.h"
#include "TarnwickApp/Workspace/WorkspaceStore.h"
#include "Tests/App/Desktop/PrivateDisplay.h"
#include "Tests/App/Shell/ShellTestApplication.h"
#include "Tests/Support/Gtk/LayoutCounter.h"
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

void shoot(const std::string& name) {
    for (auto* shown : Gtk::Window::list_toplevels()) {
        if (shown->get_visible()) {
            EXPECT_TRUE(test::waitForPaint(*shown) && test::waitForPaint(*shown)) << name;
        }
    }
    const char* folder = std::getenv("TARNWICK_SCREENSHOT_DIR");
    const auto path = (folder ? std::filesystem::path(folder) : std::filesystem::current_path()) / ("tarnwick-rail-" + name + ".png");
    EXPECT_TRUE(test::captureScreen(path)) << path;
    std::cout << "screenshot: " << path << "\n";
}

// Fence a row of a table the page's script has sorted, make the rail as tall as it goes and
// scroll it with the wheel. Rows of a row's cells have reasons of different lengths; the rows
// coming into view used to be bound while the rail was allocated, which made GTK lay the window
// out a second time in those frames and once drew a pane without its allocation (a GTK warning,
// which ends this test). Every frame is laid out once.
TEST(CandidateRailScroll, TheWheelScrollsAnEnlargedRailAfterFencingARowOfASortedTable) {
    test::TemporaryFolder temporary;
    const auto site = temporary.path() / "scripted";
    std::filesystem::copy(test::fixturePath("scripted-site"), site, std::filesystem::copy_options::recursive);
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        AppSettingsStore::shared().setAppearance(dark ? AppearancePreference::dark : AppearancePreference::light);
        ContentView& window = test::openSiteWindow(site);
        window.present();
        WorkspaceStore& store = window.store();
        ASSERT_TRUE(store.requestSelectDocument(u"datatable.html"));
        ASSERT_TRUE(test::runMainLoopUntil([&] { return window.detail().previewPane() != nullptr; }, 60s));
        auto* pane = window.detail().previewPane();
        WebKitWebView* web = pane->webPreview().webView();
        ASSERT_TRUE(test::runMainLoopUntil(
            [&] {
                return !webkit_web_view_is_loading(web) &&
                       evaluate(web, "typeof sortBy === 'function' && document.querySelector('#holders') ? 'yes' : 'no'") == "yes";
            },
            60s));
        ASSERT_TRUE(test::runMainLoopUntil([&] { return pane->get_width() > 0 && window.is_active(); }, 60s));
        // The page's own script sorts by price, highest first (run in the page, not in the
        // isolated world the answer comes from).
        EXPECT_EQ(evaluate(web, "(() => { const s = document.createElement('script'); s.textContent = 'sortBy(3, true)';"
                                " document.body.append(s); return document.querySelector('#holders tbody td:nth-child(4)').textContent; })()"),
                  "$2,075");

        ASSERT_TRUE(test::clickWidget(pane->corvallumToggle()));
        ASSERT_TRUE(test::runMainLoopUntil([&] { return pane->fenceVisibleAreaButton().get_sensitive(); }));
        auto& overlay = pane->webPreview().container().overlay();
        ASSERT_TRUE(test::runMainLoopUntil([&] { return overlay.get_visible() && overlay.get_width() == pane->webPreview().get_width(); }));
        // Around the first row, as far across as the preview shows it; the drag starts clear of
        // the divider's grip at the preview's left edge.
        const auto answer = evaluate(web, "(() => { const r = document.querySelector('#holders tbody tr').getBoundingClientRect();"
                                          " return r.top + ',' + r.bottom; })()");
        const double top = std::atof(answer.c_str()), bottom = std::atof(answer.substr(answer.find(',') + 1).c_str());
        ASSERT_GT(bottom, top) << answer;
        ASSERT_TRUE(test::dragOver(overlay, 60, top - 3, overlay.get_width() - 4.0, bottom + 3));
        ASSERT_TRUE(test::runMainLoopUntil(
            [&] {
                const auto& result = store.corvallumStore().result();
                return result && result->candidates.size() > 5 && pane->showsCandidates();
            },
            60s));
        auto& rail = pane->candidateRail();
        ASSERT_TRUE(test::runMainLoopUntil([&] { return !rail.boundRows().empty(); }));

        // As tall as the handle lets it be.
        auto& handle = pane->resizeHandle();
        const double middle = handle.get_width() / 2.0, grip = handle.get_height() / 2.0;
        ASSERT_TRUE(test::dragOver(handle, middle, grip, middle, grip - 320));
        ASSERT_TRUE(test::runMainLoopUntil([&] { return rail.get_height() == 420; }));
        auto adjustment = rail.scroller().get_vadjustment();
        ASSERT_TRUE(test::runMainLoopUntil([&] { return adjustment->get_upper() > adjustment->get_page_size(); }))
            << "the rows fill more than the rail";

        auto& scroller = rail.scroller();
        ASSERT_TRUE(test::movePointer(scroller, scroller.get_width() / 2.0, scroller.get_height() / 2.0));
        test::LayoutCounter counter(window);
        double furthest = 0;
        for (int round = 0; round < 6; ++round) {
            EXPECT_TRUE(test::xdotool({"click", "--repeat", "12", "--delay", "5", "5"}));
            EXPECT_TRUE(test::waitForLayout(window));
            furthest = std::max(furthest, adjustment->get_value());
            EXPECT_TRUE(test::xdotool({"click", "--repeat", "12", "--delay", "5", "4"}));
            EXPECT_TRUE(test::waitForLayout(window));
        }
        EXPECT_GT(furthest, 0) << "the wheel scrolled the rail";
        EXPECT_EQ(counter.relaidFrames(), 0) << "of " << counter.frames() << " frames";

        // Scrolled down: the rows in view follow on from the one at the top of the view.
        EXPECT_TRUE(test::xdotool({"click", "--repeat", "4", "--delay", "5", "5"}));
        ASSERT_TRUE(test::runMainLoopUntil([&] {
            auto rows = rail.boundRows();
            return adjustment->get_value() > 0 && !rows.empty() && rows.front().first > 0;
        }));
        const auto rows = rail.boundRows();
        for (size_t k = 1; k < rows.size(); ++k) EXPECT_EQ(rows[k].first, rows[k - 1].first + 1);
        shoot(std::string("scrolled-") + (dark ? "dark" : "light"));
        test::closeWindow(window);
    }
    AppSettingsStore::shared().setAppearance(AppearancePreference::system);
}

} // namespace
