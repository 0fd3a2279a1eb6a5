#include "TarnwickApp/Views/Editor/EditorPane.h"
#include "TarnwickApp/Frontend/FrontendProcessGroup.h"
#include "TarnwickApp/Settings/AppSettingsStore.h"
#include "TarnwickApp/Shell/ContentView.h"
#include "TarnwickApp/Shell/TarnwickApplication.h"
#include "TarnwickApp/Workspace/WorkspaceStore.h"
#include "TarnwickCore/Text/UTF8.h"
#include "Tests/App/Shell/ShellTestApplication.h"
#include "Tests/Support/Gtk/WindowScreenshot.h"
#include "Tests/Support/SmallDisk.h"
#include "Tests/Support/Gtk/WaitForPaint.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>

using namespace tarnwick;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using test::application;

// Still one of the application's windows, and shown (GTK drops a closed window's widget before
// the application lets it go).
bool isOpen(ContentView* window) {
    for (const auto& owned : application().windows())
        if (owned.get() == window && window->gobj() && window->get_visible()) return true;
    return false;
}

bool asks(ContentView& window) {
    auto* dialog = window.unsavedChangesDialog();
    return dialog && dialog->get_visible();
}

// Types at the end of the page, as the user does, and waits for the autosave to fail.
void typeUnsaveable(ContentView& window, const std::string& text) {
    auto& buffer = window.detail().editorPane()->editor().buffer();
    auto end = buffer.end();
    buffer.insert_interactive(end, text, true);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return window.store().errorMessage().has_value(); }));
}

std::vector<std::string> buttonLabels(Gtk::MessageDialog& dialog) {
    std::vector<std::string> labels;
    std::function<void(Gtk::Widget&)> collect = [&](Gtk::Widget& widget) {
        if (auto* button = dynamic_cast<Gtk::Button*>(&widget)) labels.push_back(button->get_label());
        for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) collect(*child);
    };
    collect(dialog);
    return labels;
}

// A site of two small pages on the disk.
fs::path writeTwoPageSite(const test::SmallDisk& disk) {
    const auto site = disk.path() / "site";
    fs::create_directories(site);
    std::ofstream(site / "index.html") << "<h1>Home</h1>\n";
    std::ofstream(site / "about.html") << "<h1>About</h1>\n";
    return site;
}

// A window whose page cannot be saved (its disk turned read-only): closing it, the quit command,
// SIGTERM and SIGHUP all try the save again, then ask and keep the window open. Cancel keeps
// everything; a repeated save that fails asks again; one that lands closes with the text on
// disk; discarding closes with the file as it was.
TEST(UnsavedChangesWindow, EveryRoadOutAsksAndEachAnswerDoesWhatItSays) {
    test::SmallDisk disk;
    if (!disk.mounted()) GTEST_SKIP() << "mounting a small disk needs root";
    const auto site = writeTwoPageSite(disk);
    application().endSessionOnSignals();

    ContentView* window = &test::openSiteWindow(site);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return window->get_mapped() && window->detail().editorPane(); }));
    ASSERT_TRUE(disk.setReadOnly(true));
    typeUnsaveable(*window, "<p>typed</p>\n");

    struct Road {
        const char* name;
        std::function<void()> take;
    };
    const Road roads[] = {
        {"close button", [&] { window->close(); }},
        {"quit command", [] { application().activate_action("quit"); }},
        {"SIGTERM", [] { kill(getpid(), SIGTERM); }},
        {"SIGHUP", [] { kill(getpid(), SIGHUP); }},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        road.take();
        ASSERT_TRUE(test::runMainLoopUntil([&] { return asks(*window); }));
        EXPECT_TRUE(isOpen(window));
        auto& dialog = *window->unsavedChangesDialog();
        EXPECT_EQ(dialog.property_text().get_value(), "Save changes to \u201Cindex.html\u201D before closing?");
        EXPECT_EQ(dialog.property_secondary_text().get_value(),
                  "The file \u201Cindex.html\u201D couldn\u2019t be saved: Read-only file system.\n\nIf you continue "
                  "without saving, the changes made since the last save will be permanently lost.");
        EXPECT_EQ(buttonLabels(dialog),
                  (std::vector<std::string>{"Close Without Saving", "Cancel", "Try Saving Again"}));
        dialog.response(Gtk::ResponseType::CANCEL);
        EXPECT_FALSE(asks(*window));
        ASSERT_TRUE(test::runMainLoopUntilIdle());  // whatever the answer queued has run
        EXPECT_TRUE(isOpen(window));
        EXPECT_NE(window->store().editorText().find(u"<p>typed</p>"), std::u16string::npos);
    }

    // The question in light and dark, for a person to look at.
    window->close();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return asks(*window); }));
    if (const char* folder = std::getenv("TARNWICK_SCREENSHOT_DIR")) {
        for (auto appearance : {AppearancePreference::light, AppearancePreference::dark}) {
            AppSettingsStore::shared().setAppearance(appearance);
            auto name = appearance == AppearancePreference::dark ? "unsaved-changes-dark.png" : "unsaved-changes-light.png";
            test::saveScreenshot(*window->unsavedChangesDialog(), fs::path(folder) / name);
        }
        AppSettingsStore::shared().setAppearance(AppearancePreference::system);
    }
    // Saving again on a disk that still refuses asks again.
    window->unsavedChangesDialog()->response(Gtk::ResponseType::ACCEPT);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return asks(*window); }));
    EXPECT_TRUE(isOpen(window));
    // Once the disk takes it, the same answer saves and closes.
    ASSERT_TRUE(disk.setReadOnly(false));
    window->unsavedChangesDialog()->response(Gtk::ResponseType::ACCEPT);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !isOpen(window); }));
    EXPECT_EQ(test::readFile(site / "index.html"), "<h1>Home</h1>\n<p>typed</p>\n");

    // Discarding closes and leaves the file as the last save wrote it.
    window = &test::openSiteWindow(site);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return window->get_mapped() && window->detail().editorPane(); }));
    ASSERT_TRUE(disk.setReadOnly(true));
    typeUnsaveable(*window, "<p>given up</p>\n");
    window->close();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return asks(*window); }));
    window->unsavedChangesDialog()->response(Gtk::ResponseType::REJECT);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !isOpen(window); }));
    ASSERT_TRUE(disk.setReadOnly(false));
    EXPECT_EQ(test::readFile(site / "index.html"), "<h1>Home</h1>\n<p>typed</p>\n");
    test::runMainLoopUntilIdle();
}

// Switching pages with text that cannot be saved asks with the switch's own words; switching
// without saving shows the other page, and the sidebar follows the store.
TEST(UnsavedChangesWindow, SwitchingPagesAsksAndSwitchesWithoutSavingWhenTold) {
    test::SmallDisk disk;
    if (!disk.mounted()) GTEST_SKIP() << "mounting a small disk needs root";
    const auto site = writeTwoPageSite(disk);
    ContentView& window = test::openSiteWindow(site);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return window.get_mapped() && window.detail().editorPane(); }));
    ASSERT_TRUE(disk.setReadOnly(true));
    typeUnsaveable(window, "<p>typed</p>\n");

    ASSERT_TRUE(test::runMainLoopUntil([&] { return window.sidebar().visibleRows().size() == 2; }));
    window.sidebar().pickRow(1);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return asks(window); }));
    EXPECT_EQ(window.store().selectedPageID(), u"index.html");
    EXPECT_EQ(window.sidebar().selectedPosition(), 0u);
    auto& dialog = *window.unsavedChangesDialog();
    EXPECT_EQ(dialog.property_text().get_value(), "Save changes to \u201Cindex.html\u201D before switching to another file?");
    EXPECT_EQ(buttonLabels(dialog), (std::vector<std::string>{"Switch Without Saving", "Cancel", "Try Saving Again"}));
    dialog.response(Gtk::ResponseType::REJECT);
    EXPECT_EQ(window.store().selectedPageID(), u"about.html");
    EXPECT_TRUE(test::runMainLoopUntil([&] { return window.sidebar().selectedPosition() == 1u; }));
    EXPECT_EQ(window.store().errorMessage(), std::nullopt);
    EXPECT_EQ(window.store().editorText(), u"<h1>About</h1>\n");
    ASSERT_TRUE(disk.setReadOnly(false));
    // Closed while the preview may still be loading the page switched to.
    test::closeWindow(window);
}

// `tarnwick site/about.html`: the page's folder opens with that page selected, and the folder,
// not the page, enters the recent list.
TEST(TarnwickApplication, APageOnTheCommandLineOpensItsFolderWithThePageSelected) {
    test::TemporaryFolder temporary;
    const auto site = temporary.path() / "site";
    temporary.write("site/index.html", "<h1>Home</h1>");
    temporary.write("site/about.html", "<h1>About</h1>");
    application().open(std::vector<Glib::RefPtr<Gio::File>>{Gio::File::create_for_path((site / "about.html").string())});
    ContentView& window = *application().windows().back();
    EXPECT_TRUE(test::runMainLoopUntil([&] { return window.store().rootURL() == site; }));  // read on a worker
    EXPECT_EQ(window.store().selectedPageID(), u"about.html");
    EXPECT_EQ(window.store().errorMessage(), std::nullopt);
    ASSERT_FALSE(window.store().recentProjects().empty());
    EXPECT_EQ(window.store().recentProjects().front().path, u16(site.string()));
    test::closeWindow(window);
}

// SIGTERM with a dev server running and a save still waiting for its delay: the server's group
// is told to end as before, and the window saves and closes as for the quit command.
TEST(TarnwickApplication, ASignalEndsTheDevServersAndSavesAndClosesTheWindows) {
    application().endSessionOnSignals();
    test::TemporaryFolder temporary;
    const auto site = temporary.path() / "site";
    temporary.write("site/index.html", "<h1>Home</h1>\n");
    ContentView* window = &test::openSiteWindow(site);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return window->get_mapped() && window->detail().editorPane(); }));
    // Started after the application's handlers, as a dev server always is.
    auto server = FrontendProcessGroup::launch(FrontendProcessCommand("/bin/sleep", {"300"}, temporary.path(), {}),
                                               [](std::u16string) {}, [](int) {});
    ASSERT_TRUE(server.has_value());
    const pid_t group = (*server)->processGroupID();

    auto& buffer = window->detail().editorPane()->editor().buffer();
    auto end = buffer.end();
    buffer.insert_interactive(end, "<p>typed</p>\n", true);
    ASSERT_TRUE(window->store().hasPendingAutosave());
    kill(getpid(), SIGTERM);
    EXPECT_TRUE(test::runMainLoopUntil([&] { return !FrontendProcessGroup::hasLiveMembers(group); }));
    EXPECT_TRUE(test::runMainLoopUntil([&] { return !isOpen(window); }));
    EXPECT_EQ(test::readFile(site / "index.html"), "<h1>Home</h1>\n<p>typed</p>\n");
    server->reset();
    test::runMainLoopUntilIdle();
}

} // namespace
