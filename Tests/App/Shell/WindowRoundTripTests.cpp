// What a user waits for in the real window arrives: a sidebar click shows the page in the editor
// and the preview; a key is saved and the preview reloads; typing on a 1 MB page keeps the window
// painting while saves and reloads run between keys. Deadlines only catch a hang; how long each
// step takes is measured by tarnwick-window-bench.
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
#include "Tests/Support/LargePages.h"
#include "Tests/Support/TestSupport.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <webkit/webkit.h>

#include <chrono>

using namespace tarnwick;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

using test::application;
using test::FrameWatch;

using test::previewSettled;
using test::previewWebView;

std::string smallPage(int index) { return test::smallLinkedPage(index); }

TEST(WindowRoundTrip, SidebarClickShowsThePageAndAKeyIsSavedAndShownInThePreview) {
    test::TemporaryFolder site;
    for (int i = 0; i < 8; ++i) site.write(fmt::format("page-{:02}.html", i), smallPage(i));
    site.write("index.html", smallPage(99));
    ContentView& window = test::openSiteWindow(site.path());
    WebKitWebView* view = test::waitForPreview(window);
    ASSERT_NE(view, nullptr);
    FrameWatch watch(window, view);

    for (int round = 0; round < 4; ++round) {
        const std::string id = fmt::format("page-{:02}.html", round * 2);
        const std::u16string expected = u16(smallPage(round * 2));
        const auto click = Clock::now();
        window.sidebar().onSelectionRequested(u16(id));
        ASSERT_EQ(previewWebView(window), view) << "the preview stays the same view across pages";
        EXPECT_TRUE(test::runMainLoopUntil(
            [&] {
                auto* pane = window.detail().editorPane();
                return pane && pane->editor().buffer().text() == expected;
            },
            60s))
            << id << " in the editor";
        EXPECT_TRUE(test::runMainLoopUntil(
            [&] {
                const char* uri = webkit_web_view_get_uri(view);
                return watch.loadAfter(click) && uri && std::string(uri).ends_with(id) && !webkit_web_view_is_loading(view);
            },
            60s))
            << id << " in the preview";
        EXPECT_TRUE(test::runMainLoopUntil([&] { return watch.loadAfter(click) && watch.paintAfter(*watch.loadAfter(click)); }, 60s))
            << "the window paints after the preview loaded " << id;
    }

    // A key: the autosave writes it, then the preview reloads the page.
    const auto path = site.path() / "page-06.html";
    test::typeInEditor(window, 60);
    std::string expected = smallPage(6);
    expected.insert(60, "x");
    std::optional<Clock::time_point> saved;
    ASSERT_TRUE(test::runMainLoopUntil(
        [&] {
            if (!saved && test::readFile(path) == expected) saved = Clock::now();
            return saved.has_value();
        },
        60s))
        << test::readFile(path);
    EXPECT_TRUE(test::runMainLoopUntil([&] { return watch.loadAfter(*saved) && previewSettled(view); }, 60s))
        << "the preview reloads the saved page";
    test::closeWindow(window);
}

// One key at a time on a 1 MB page, each saved and reloaded in the preview before the next:
// the window paints after every key and ends with every key in the file.
// A window closed while its preview loads the page just picked goes quietly, and the next
// window's preview still loads. WebKit used to crash in the torn-down window's web view when
// that load's answers came in; they arrive while the later windows are working.
TEST(WindowRoundTrip, ClosingWindowsWhileTheirPreviewLoadsLeavesTheApplicationWorking) {
    test::TemporaryFolder site;
    site.write("index.html", smallPage(0));
    site.write("page-01.html", smallPage(1));
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        ContentView& window = test::openSiteWindow(site.path());
        WebKitWebView* view = test::waitForPreview(window, false);
        ASSERT_NE(view, nullptr);
        // Every other round, the first page is still loading too.
        if (round % 2 == 0) {
            ASSERT_TRUE(test::runMainLoopUntil([&] { return previewSettled(view); }, 60s));
        }
        ASSERT_TRUE(window.store().requestSelectDocument(u"page-01.html"));
        ASSERT_TRUE(test::runMainLoopUntil([&] {
            const char* uri = webkit_web_view_get_uri(view);
            return uri && std::string_view(uri).ends_with("page-01.html");
        }, 60s));
        test::closeWindow(window);
    }
    ContentView& window = test::openSiteWindow(site.path());
    WebKitWebView* view = test::waitForPreview(window, false);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(window.store().requestSelectDocument(u"page-01.html"));
    EXPECT_TRUE(test::runMainLoopUntil([&] {
        const char* uri = webkit_web_view_get_uri(view);
        return previewSettled(view) && std::string_view(uri).ends_with("page-01.html");
    }, 60s));
    // The closed windows' own work (their site's folder watch among it) ends on their way out.
    EXPECT_TRUE(test::runMainLoopUntil([&] { return application().windows().size() == 1u; }))
        << application().windows().size() << " windows";
    test::closeWindow(window);
}

TEST(WindowRoundTrip, TypingOnAOneMegabytePageWithSavesAndReloadsBetweenKeys) {
    test::TemporaryFolder site;
    const std::string page = test::oneMegabyteCatalogue();
    const auto path = site.write("index.html", page);
    ContentView& window = test::openSiteWindow(site.path());
    WebKitWebView* view = test::waitForPreview(window);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return window.detail().editorPane()->editor().appliedSnapshotCount() > 0; }, 60s));
    FrameWatch watch(window, view);

    const int where = static_cast<int>(page.find("Text of item 0")) + 4;
    constexpr int keys = 4;
    for (int key = 0; key < keys; ++key) {
        const auto pressed = Clock::now();
        test::typeInEditor(window, where + key);
        ASSERT_TRUE(test::runMainLoopUntil([&] { return watch.paintAfter(pressed).has_value(); }, 60s))
            << "the window paints after key " << key + 1;
        std::optional<Clock::time_point> saved;
        ASSERT_TRUE(test::runMainLoopUntil(
            [&] {
                if (!saved && test::readFile(path).size() == page.size() + key + 1) saved = Clock::now();
                return saved && watch.loadAfter(*saved) && previewSettled(view);
            },
            60s))
            << "key " << key + 1 << " saved and shown in the preview";
    }
    std::string expected = page;
    expected.insert(where, std::string(keys, 'x'));
    EXPECT_EQ(test::readFile(path), expected);
    test::closeWindow(window);
}

} // namespace
