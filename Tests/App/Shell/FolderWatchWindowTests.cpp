/*
 * Window tests for the folder watch: each test builds a site in a temporary folder, opens a real
 * window on it, changes the files or the folder from outside, and polls the main loop until the
 * sidebar, preview or notice shows the change. The helpers below run shell commands inside a
 * folder and read what the sidebar rows and the preview page show. The two tests that wait for a
 * complete watch coverage do so before touching any file, so the changes arrive as watch events
 * and not as part of the first read. Every test ends by closing its window.
 */
#include "TarnwickApp/Settings/AppSettingsStore.h"
#include "TarnwickApp/Shell/ContentView.h"
#include "TarnwickApp/Views/Editor/EditorPane.h"
#include "TarnwickApp/Views/Git/StatusStripView.h"
#include "TarnwickApp/Views/Pages/SidebarView.h"
#include "TarnwickApp/Views/Preview/PreviewPane.h"
#include "TarnwickApp/Workspace/WorkspaceStore.h"
#include "TarnwickCore/Text/UTF8.h"
#include "Tests/App/Shell/ShellTestApplication.h"
#include "Tests/Support/Gtk/WindowScreenshot.h"
#include "Tests/Support/TestSupport.h"
#include "Tests/Support/WebViewScript.h"

#include <gtest/gtest.h>
#include <gtkmm.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>

using namespace tarnwick;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Runs the command after a cd into the folder and asserts exit status zero. An ASSERT inside a
// void helper returns only from the helper, so the calling test goes on and fails later at its own
// wait.
void shell(const fs::path& folder, const std::string& command) {
    ASSERT_EQ(std::system(("cd '" + folder.string() + "' && " + command).c_str()), 0) << command;
}

// Matches whole titles among the rows shown now. The tests expect titles that are capitalised file
// or folder names, such as About for about.html and Blog for blog/index.html.
bool sidebarShows(ContentView& window, std::u16string_view title) {
    auto rows = window.sidebar().visibleRows();
    return std::ranges::any_of(rows, [&](const auto& row) { return row.title == title; });
}

// Returns false while there is no preview pane or the view is still loading, so a poll never reads
// a half-loaded page. The script yields an empty string when the page has no body yet.
bool previewShows(ContentView& window, const std::string& needle) {
    auto* preview = window.detail().previewPane();
    if (!preview) return false;
    auto* view = preview->webPreview().webView();
    if (webkit_web_view_is_loading(view)) return false;
    return test::evaluate(view, "document.body ? document.body.innerText : ''").find(needle) != std::string::npos;
}

} // namespace

// Pages another program adds, deletes and renames come into and leave the sidebar while the page
// being edited stays as it is in the editor.
TEST(FolderWatchWindow, PagesAddedDeletedAndRenamedFromOutsideShowInTheSidebar) {
    test::TemporaryFolder temporary;
    const auto site = temporary.path() / "site";
    temporary.write("site/index.html", "<p>home</p>\n");
    temporary.write("site/about.html", "<p>about</p>\n");
    temporary.write("site/post.html", "<p>post</p>\n");
    temporary.write("site/blog/index.html", "<p>blog</p>\n");
    ContentView& window = test::openSiteWindow(site);
    WorkspaceStore& store = window.store();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return store.folderWatchCoverage() == FolderWatch::Coverage::complete; }));
    ASSERT_TRUE(test::runMainLoopUntil([&] {
        return sidebarShows(window, u"About") && sidebarShows(window, u"Post") && sidebarShows(window, u"Blog");
    }));
    auto& buffer = window.detail().editorPane()->editor().buffer();
    // An unsaved edit to the open page: the outside changes below must leave it in the buffer.
    buffer.insert_interactive(buffer.end(), "<p>typed</p>\n", true);

    // One command adds a page, deletes one, renames one and renames a folder, so every kind of
    // change arrives in the same burst of events.
    shell(site, "printf '<p>fresh</p>' > fresh.html && rm about.html && mv post.html renamed.html && mv blog journal");
    ASSERT_TRUE(test::runMainLoopUntil([&] {
        return sidebarShows(window, u"Fresh") && !sidebarShows(window, u"About") && sidebarShows(window, u"Renamed") &&
               !sidebarShows(window, u"Post") && sidebarShows(window, u"Journal") && !sidebarShows(window, u"Blog");
    }));
    // The selection, the edited text and the first sidebar row all stay on index.html through the
    // burst.
    EXPECT_EQ(store.selectedPageID(), u"index.html");
    EXPECT_EQ(buffer.text(), u"<p>home</p>\n<p>typed</p>\n");
    EXPECT_EQ(window.sidebar().selectedPosition(), 0u);
    test::closeWindow(window);
}

// A link in the preview to a page made since the folder was read selects it in the editor too;
// a link to a page the editor cannot follow (a symbolic link) shows it with a line that says so.
TEST(FolderWatchWindow, TheEditorAndThePreviewNeverShowDifferentPagesWithoutAWord) {
    test::TemporaryFolder temporary;
    const auto site = temporary.path() / "site";
    temporary.write("site/index.html", "<h1>Home</h1><a id=fresh href=fresh.html>fresh</a> "
                                       "<a id=linked href=linked.html>linked</a>\n");
    temporary.write("site/about.html", "<h1>About</h1><p>About the harbour</p>\n");
    // A symbolic link to about.html: the preview can follow it, but the expected message says the
    // editor stays on the page it had.
    fs::create_symlink("about.html", site / "linked.html");
    ContentView& window = test::application().openWindow();
    WorkspaceStore& store = window.store();
    // The watch stays quiet: the link itself must bring the page in.
    FolderWatch::Options quiet;
    // Both waits are far longer than the test, so no watch event lands while it runs. The options
    // are set before loadWorkspace so the watch starts with them.
    quiet.quiet = 10min;
    quiet.longest = 10min;
    store.setFolderWatchOptions(quiet);
    store.loadWorkspace(site);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !store.isLoadingSite() && window.detail().editorPane(); }, 60s));
    ASSERT_TRUE(test::runMainLoopUntil([&] { return previewShows(window, "Home"); }, 60s));
    auto* preview = window.detail().previewPane();

    // Written after the folder was read; the trailing 1 in the script gives the evaluation a plain
    // value to return.
    temporary.write("site/fresh.html", "<h1>Fresh</h1><p>Fresh from the terminal</p>\n");
    test::evaluate(preview->webPreview().webView(), "document.getElementById('fresh').click(); 1");
    ASSERT_TRUE(test::runMainLoopUntil([&] { return store.selectedPageID() == u"fresh.html"; }, 60s));
    ASSERT_TRUE(test::runMainLoopUntil([&] { return previewShows(window, "Fresh from the terminal"); }, 60s));
    EXPECT_EQ(window.detail().editorPane()->editor().buffer().text(), u"<h1>Fresh</h1><p>Fresh from the terminal</p>\n");
    EXPECT_TRUE(sidebarShows(window, u"Fresh"));
    EXPECT_FALSE(preview->uneditablePageLine().showsMessage());

    // Returns to the home page so the symbolic link can be clicked from it.
    ASSERT_TRUE(store.requestSelectDocument(u"index.html"));
    ASSERT_TRUE(test::runMainLoopUntil([&] { return previewShows(window, "Home"); }, 60s));
    test::evaluate(preview->webPreview().webView(), "document.getElementById('linked').click(); 1");
    ASSERT_TRUE(test::runMainLoopUntil([&] { return previewShows(window, "About the harbour"); }, 60s));
    ASSERT_TRUE(test::runMainLoopUntil([&] { return preview->uneditablePageLine().showsMessage(); }));
    EXPECT_EQ(preview->uneditablePageLine().text(),
              "\u201Clinked.html\u201D can\u2019t be edited here: the editor stays on \u201Cindex.html\u201D.");
    EXPECT_EQ(store.selectedPageID(), u"index.html");
    // Saves a screenshot in each appearance to the working folder. The appearance is set back to
    // system afterwards, since the settings store is shared.
    for (auto appearance : {AppearancePreference::light, AppearancePreference::dark}) {
        AppSettingsStore::shared().setAppearance(appearance);
        const auto shot = fs::current_path() / (appearance == AppearancePreference::light ? "tarnwick-uneditable-light.png"
                                                                                           : "tarnwick-uneditable-dark.png");
        test::saveScreenshot(window, shot);
    }
    AppSettingsStore::shared().setAppearance(AppearancePreference::system);

    // Back on the editor's page, the line goes.
    ASSERT_TRUE(store.requestSelectDocument(u"about.html"));
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !preview->uneditablePageLine().showsMessage(); }, 60s));
    test::closeWindow(window);
}

// The site's folder moved away: the sidebar says so whole, and where it went, while the status
// strip's one-line error slot stays free; the folder opened there has nothing to say.
TEST(FolderWatchWindow, TheFolderNoticeShowsInTheSidebarAndNotInTheErrorLine) {
    test::TemporaryFolder temporary;
    // Absolute and normalised so the paths built from it compare equal to the message and the root
    // the store reports.
    const auto holder = fs::absolute(temporary.path()).lexically_normal();
    temporary.write("site/index.html", "<p>home</p>\n");
    ContentView& window = test::openSiteWindow(holder / "site");
    WorkspaceStore& store = window.store();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return store.folderWatchCoverage() == FolderWatch::Coverage::complete; }));
    EXPECT_EQ(window.sidebar().folderNotice(), "");

    // Moving the open site's folder should raise the notice that names where it went.
    shell(holder, "mv site moved");
    const auto said = u8(SiteLoader::goneMessage(holder / "site", holder / "moved"));
    ASSERT_TRUE(test::runMainLoopUntil([&] { return window.sidebar().folderNotice() == said; }))
        << window.sidebar().folderNotice();
    // The notice must not also take the status strip's single error line.
    EXPECT_FALSE(window.detail().statusStrip()->showsError()) << window.detail().statusStrip()->errorText();

    // Opening the moved folder clears the notice, since that folder is still in place.
    store.loadWorkspace(holder / "moved");
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !store.isLoadingSite() && store.rootURL() == holder / "moved"; }));
    EXPECT_EQ(window.sidebar().folderNotice(), "");
    test::closeWindow(window);
}
