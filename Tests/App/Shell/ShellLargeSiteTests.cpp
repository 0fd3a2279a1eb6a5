// The window on a site of 5,051 pages and on a 1 MB page: the sidebar lists the site and filters
// it as the user types, and keys typed into the page reach the store. tarnwick-window-bench
// measures how long each takes.
#include "TarnwickApp/Views/Editor/EditorPane.h"
#include "TarnwickApp/Shell/ContentView.h"
#include "TarnwickApp/Views/Pages/SidebarView.h"
#include "TarnwickApp/Support/BackgroundTask.h"
#include "TarnwickApp/Workspace/WorkspaceStore.h"
#include "TarnwickCore/Text/UTF8.h"
#include "Tests/App/Shell/LargeSite.h"
#include "Tests/App/Shell/ShellTestApplication.h"
#include "Tests/Support/Gtk/WaitForPaint.h"
#include "Tests/Support/LargePages.h"
#include "Tests/Support/SiteLoading.h"

#include <gtest/gtest.h>
#include <gtkmm.h>

using namespace tarnwick;
using namespace std::chrono_literals;

namespace {

TEST(ShellLargeSite, SidebarListsAndFiltersFiveThousandPages) {
    ContentView& window = test::application().openWindow();
    ASSERT_TRUE(test::waitForPaint(window));
    test::TemporaryFolder site;
    test::writeLargeSite(site);
    test::loadSite(window.store(), site.path());
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !window.sidebar().visibleRows().empty(); }, 60s));
    ASSERT_TRUE(window.store().siteMap() != nullptr);
    EXPECT_EQ(window.store().siteMap()->pages().size(), 5051u);

    // Typed into "Find pages" one character at a time: page-042 of every section.
    const size_t unfiltered = window.sidebar().visibleRows().size();
    const std::string query = "page-042";
    for (char character : query) {
        int position = window.searchField().get_text().size();
        window.searchField().insert_text(std::string(1, character), 1, position);
        ASSERT_TRUE(test::waitForPaint(window));
    }
    EXPECT_TRUE(test::runMainLoopUntil([&] { return window.sidebar().visibleRows().size() == 50u; }, 60s))
        << window.sidebar().visibleRows().size() << " rows for \"" << query << "\"";
    window.searchField().set_text("");
    EXPECT_TRUE(test::runMainLoopUntil([&] { return window.sidebar().visibleRows().size() == unfiltered; }, 60s))
        << "clearing the query brings the tree back";
    test::closeWindow(window);
}

TEST(ShellLargeSite, KeysTypedIntoAOneMegabytePageReachTheStore) {
    test::TemporaryFolder site;
    const std::string page = test::oneMegabyteCatalogue();
    site.write("index.html", page);
    ContentView& window = test::openSiteWindow(site.path());
    ASSERT_NE(window.detail().editorPane(), nullptr);
    ASSERT_TRUE(test::waitForPaint(window));
    auto& buffer = window.detail().editorPane()->editor().buffer();
    // The page goes in over the first frames and takes keys once all of it is in.
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !buffer.isFilling(); }, 60s));
    for (int i = 0; i < 30; ++i) buffer.insert_interactive(buffer.get_iter_at_offset(40 + i), "x", true);
    EXPECT_TRUE(test::runMainLoopUntil([&] { return window.store().editorSharedText().size() == u16(page).size() + 30; }, 60s));
    EXPECT_EQ(window.store().editorText().substr(40, 30), std::u16string(30, u'x'));
    test::closeWindow(window);
}

// A folder is read on a worker: the window keeps the site before, shows above its list which
// folder is being read, and that line's Cancel drops the read.
TEST(ShellLargeSite, TheSidebarShowsTheFolderBeingReadAndCancelKeepsTheSiteBefore) {
    test::TemporaryFolder site;
    site.write("index.html", "<h1>Home</h1>");
    site.write("about.html", "<h1>About</h1>");
    ContentView& window = test::openSiteWindow(site.path());
    ASSERT_TRUE(test::runMainLoopUntil([&] { return window.sidebar().visibleRows().size() == 2; }));
    const auto rowsBefore = window.sidebar().visibleRows();
    EXPECT_EQ(window.sidebar().siteLoadText(), "");

    test::TemporaryFolder big;
    test::writeLargeSite(big);
    window.store().loadWorkspace(big.path());
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !window.sidebar().siteLoadText().empty(); }));
    EXPECT_TRUE(window.sidebar().siteLoadText().starts_with("Reading \u201C" + big.path().filename().string() + "\u201D\u2026"))
        << window.sidebar().siteLoadText();
    EXPECT_TRUE(test::waitForPaint(window));
    EXPECT_EQ(window.sidebar().visibleRows(), rowsBefore);

    g_signal_emit_by_name(window.sidebar().siteLoadCancelButton().gobj(), "clicked");
    EXPECT_FALSE(window.store().isLoadingSite());
    EXPECT_TRUE(test::runMainLoopUntil([&] { return window.sidebar().siteLoadText().empty(); }));
    ASSERT_TRUE(test::runMainLoopUntil([] { return BackgroundTask::underWay() == 0; }, 60s));  // the dropped read is back
    EXPECT_EQ(window.store().rootURL(), site.path());
    EXPECT_EQ(window.sidebar().visibleRows(), rowsBefore);
    test::closeWindow(window);
}

} // namespace
