// Sheets with real keys, through the X server and a window manager, as a user presses them.
#include "TarnwickApp/Shell/ContentView.h"
#include "TarnwickApp/Views/Editor/DiffReviewSheet.h"
#include "TarnwickApp/Views/Editor/EditorPane.h"
#include "TarnwickApp/Views/Editor/SourceEditorView.h"
#include "TarnwickApp/Views/Editor/SourceTextBuffer.h"
#include "TarnwickApp/Views/Git/StatusStripView.h"
#include "TarnwickApp/Views/LiveFetch/FetchLiveSiteSheet.h"
#include "TarnwickApp/Views/Pages/NewPageSheet.h"
#include "TarnwickApp/Workspace/WorkspaceStore.h"
#include "Tests/App/Desktop/PrivateDisplay.h"
#include "Tests/App/Shell/ShellTestApplication.h"
#include "Tests/Support/GitTestRepository.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <fstream>
#include <functional>
#include <vector>

using namespace tarnwick;
using namespace std::chrono_literals;

namespace {

// A site in a Git repository with one committed page.
std::filesystem::path makeGitSite(test::TemporaryFolder& temporary) {
    // Committing the page gives the Git status something to reach `clean` on, which both tests
    // wait on or build on.
    const auto site = temporary.path() / "site";
    std::filesystem::create_directories(site);
    std::ofstream(site / "index.html") << "<!DOCTYPE html>\n<html>\n<body>\n<p>Harbour</p>\n</body>\n</html>\n";
    test::GitTestRepository(site).commitAll("First");
    return site;
}

// Cases run in order on one window; each opens its sheet, makes it the active window through the
// window manager, sends a real Escape through the X server, then waits for the sheet to close and
// the main window to be active again, so each case starts with no sheet open.
TEST(SheetKeys, EscapeClosesEverySheet) {
    test::TemporaryFolder temporary;
    const auto site = makeGitSite(temporary);
    ContentView& window = test::openSiteWindow(site);
    window.present();
    WorkspaceStore& store = window.store();
    // The status is clean before the edit below, so the typed change is the only difference from
    // the commit.
    ASSERT_TRUE(test::runMainLoopUntil(
        [&] { return store.gitStore().status().state == GitStatusSnapshot::State::clean; }, 60s));
    ASSERT_NE(window.detail().editorPane(), nullptr);
    // A change, so that there is a diff to review.
    window.detail().editorPane()->editor().buffer().insert_at_cursor("x");
    // Waiting for the autosave puts the change on disk before any sheet opens.
    ASSERT_TRUE(test::runMainLoopUntil([&] { return store.editStateDescription() == u"Autosaved changes"; }, 60s));

    // `present` returns null when its sheet could not be shown, which the loop's ASSERT_NE turns
    // into a failure; `closed` is polled after Escape.
    struct Case {
        const char* name;
        std::function<Gtk::Window*()> present;  // the sheet, shown
        std::function<bool()> closed;
    };
    const std::vector<Case> cases{
        {"New Page",
         [&]() -> Gtk::Window* {
             window.presentNewPageSheet();
             return window.newPageSheet();
         },
         [&] { return window.newPageSheet() == nullptr; }},
        {"Fetch Live Site",
         [&]() -> Gtk::Window* {
             window.presentFetchLiveSiteSheet();
             return window.fetchLiveSiteSheet();
         },
         [&] { return window.fetchLiveSiteSheet() == nullptr; }},
        {"Fetch Live Site showing its error",
         [&]() -> Gtk::Window* {
             window.presentFetchLiveSiteSheet();
             auto* sheet = window.fetchLiveSiteSheet();
             // Return in the empty field: the store's answer shows in the sheet.
             if (!test::activateWindow(*sheet) || !test::xdotool({"key", "Return"})) return nullptr;
             if (!test::runMainLoopUntil([&] { return sheet->showsError(); })) return nullptr;
             return sheet;
         },
         [&] { return window.fetchLiveSiteSheet() == nullptr; }},
        {"Git Details",
         [&]() -> Gtk::Window* {
             auto* strip = window.detail().statusStrip();
             if (!strip) return nullptr;
             strip->showGitDetails();
             // The wait's result is not checked: if the sheet never appears, the null return fails
             // at the loop's ASSERT_NE.
             test::runMainLoopUntil([&] { return strip->gitDetailsSheet() != nullptr; });
             return strip->gitDetailsSheet();
         },
         [&] {
             // Closed means gone or hidden, since this sheet may still exist after Escape.
             auto* sheet = window.detail().statusStrip()->gitDetailsSheet();
             return !sheet || !sheet->get_visible();
         }},
        {"Review Diff",
         [&]() -> Gtk::Window* {
             // The button is pressed by emitting its signal rather than with the pointer; only the
             // Escape goes through the X server.
             g_signal_emit_by_name(window.detail().editorPane()->reviewDiffButton().gobj(), "clicked");
             return window.detail().editorPane()->diffSheet();
         },
         [&] {
             auto* sheet = window.detail().editorPane()->diffSheet();
             return !sheet || !sheet->get_visible();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Gtk::Window* sheet = c.present();
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(test::activateWindow(*sheet));
        // `xdotool key` goes to whichever window has focus, which activateWindow just gave to the
        // sheet.
        ASSERT_TRUE(test::xdotool({"key", "Escape"}));
        EXPECT_TRUE(test::runMainLoopUntil(c.closed)) << "Escape left the sheet open";
        // The main window has the keys again.
        EXPECT_TRUE(test::runMainLoopUntil([&] { return window.is_active(); }));
    }
    test::closeWindow(window);
}

// A sheet is modal to its own window: another window of the application takes its clicks and
// its keys while the sheet is open behind it, and the sheet gets none of them.
TEST(SheetKeys, ASheetLeftOpenInOneWindowTakesNothingFromAnother) {
    test::TemporaryFolder temporary;
    const auto site = makeGitSite(temporary);
    ContentView& first = test::openSiteWindow(site);
    first.present();
    // The sheet is opened and activated in the first window before the second window exists, so it
    // sits open behind it.
    first.presentFetchLiveSiteSheet();
    FetchLiveSiteSheet* sheet = first.fetchLiveSiteSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(test::activateWindow(*sheet));

    test::TemporaryFolder otherTemporary;
    // A separate temporary folder gives the second window a site of its own.
    ContentView& second = test::openSiteWindow(makeGitSite(otherTemporary));
    ASSERT_TRUE(test::activateWindow(second));
    ASSERT_NE(second.detail().editorPane(), nullptr);
    auto& editor = second.detail().editorPane()->editor();
    // clickWidget aims at the view's centre from its size, so the view must be laid out first.
    ASSERT_TRUE(test::runMainLoopUntil([&] { return editor.textView().get_height() > 0; }));
    ASSERT_TRUE(test::clickWidget(editor.textView()));
    EXPECT_TRUE(test::runMainLoopUntil([&] { return editor.textView().has_focus(); }))
        << "the click did not reach the other window";
    // The count is taken before typing: "harbour" is seven keys, each adding one character, so a
    // full delivery gives length + 7.
    const int length = editor.buffer().get_char_count();
    // The 20 ms delay between keys paces the input through the X server.
    ASSERT_TRUE(test::xdotool({"type", "--delay", "20", "harbour"}));
    EXPECT_TRUE(test::runMainLoopUntil([&] { return editor.buffer().get_char_count() == length + 7; }))
        << "the other window's text took " << editor.buffer().get_char_count() - length << " of 7 keys";
    // The sheet's field staying empty shows that none of the keys reached it.
    EXPECT_EQ(sheet->urlField().get_text(), "") << "the sheet behind the window took the keys";
    EXPECT_TRUE(sheet->get_visible());

    test::closeWindow(second);
    // The sheet is cancelled through its button before its own window is closed.
    g_signal_emit_by_name(sheet->cancelButton().gobj(), "clicked");
    test::closeWindow(first);
}

} // namespace
