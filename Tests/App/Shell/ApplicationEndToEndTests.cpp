#include "TarnwickApp/Views/Editor/EditorPane.h"
#include "TarnwickApp/Git/GitCommandRunner.h"
#include "TarnwickApp/Views/Editor/SourceEditorFindActivator.h"
#include "TarnwickApp/Settings/AppSettingsStore.h"
#include "TarnwickApp/Shell/ContentView.h"
#include "TarnwickApp/Shell/GtkFolderPicker.h"
#include "TarnwickApp/Views/Pages/NewPageSheet.h"
#include "TarnwickApp/Views/Settings/SettingsView.h"
#include "TarnwickApp/Shell/TarnwickApplication.h"
#include "TarnwickApp/Views/Settings/ThemeController.h"
#include "TarnwickApp/Workspace/WorkspaceStore.h"
#include "TarnwickCore/Text/UTF8.h"
#include "Tests/App/Shell/ShellTestApplication.h"
#include "Tests/Support/GtkWarningGate.h"
#include "Tests/Support/HeldGit.h"
#include "Tests/Support/TestSupport.h"
#include "Tests/Support/WebViewScript.h"
#include "Tests/Support/Gtk/WaitForPaint.h"
#include "Tests/Support/Gtk/WindowScreenshot.h"
#include "Tests/Support/SiteLoading.h"

#include <gtest/gtest.h>
#include <gtkmm.h>
#include <webkit/webkit.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

using namespace tarnwick;
using namespace std::chrono_literals;

namespace {

// Until the window has laid out and painted what changed (two frames: a layout may need one more).
bool painted(Gtk::Window& window) { return test::waitForPaint(window) && test::waitForPaint(window); }

using test::application;

void runGit(const std::filesystem::path& folder, std::vector<std::string> arguments) {
    std::vector<std::string> argv{"git", "-C", folder.string(), "-c", "user.name=Tarnwick Tests",
                                  "-c", "user.email=tests@tarnwick.invalid"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    int status = 0;
    Glib::spawn_sync("", argv, Glib::SpawnFlags::SEARCH_PATH | Glib::SpawnFlags::STDOUT_TO_DEV_NULL |
                                   Glib::SpawnFlags::STDERR_TO_DEV_NULL,
                     {}, nullptr, nullptr, &status);
    ASSERT_EQ(status, 0) << "git " << arguments.front();
}

// A copy of the fixture site committed to a fresh repository, so new pages are allowed in it.
std::filesystem::path makeSite(const test::TemporaryFolder& temporary) {
    auto site = temporary.path() / "harbour";
    std::filesystem::copy(test::fixturePath("shell-site"), site, std::filesystem::copy_options::recursive);
    runGit(site, {"init", "-q"});
    runGit(site, {"add", "."});
    runGit(site, {"commit", "-q", "-m", "Harbour site"});
    return site;
}

using test::evaluate;

bool previewShows(ContentView& window, const std::string& needle) {
    auto* preview = window.detail().previewPane();
    if (!preview) return false;
    auto* view = preview->webPreview().webView();
    if (webkit_web_view_is_loading(view)) return false;
    return evaluate(view, "document.body ? document.body.innerText : ''").find(needle) != std::string::npos;
}

std::string previewPath(ContentView& window) {
    const char* uri = webkit_web_view_get_uri(window.detail().previewPane()->webPreview().webView());
    return uri ? uri : "";
}

using test::saveScreenshot;

std::optional<unsigned> sidebarRow(ContentView& window, const std::u16string& title) {
    auto rows = window.sidebar().visibleRows();
    for (unsigned i = 0; i < rows.size(); ++i) {
        if (rows[i].title == title) return i;
    }
    return std::nullopt;
}

TEST(TarnwickApplication, OpensASiteEditsSavesPreviewsFollowsALinkAndCreatesAPage) {
    test::TemporaryFolder temporary;
    const auto site = makeSite(temporary);
    ContentView& window = test::openSiteWindow(site);
    WorkspaceStore& store = window.store();

    // Opened: the sidebar holds the tree, the root page is selected, editor and preview show it.
    ASSERT_TRUE(store.siteMap() != nullptr) << (store.errorMessage() ? u8(*store.errorMessage()) : "");
    EXPECT_EQ(store.selectedPageID(), u"index.html");
    ASSERT_TRUE(test::runMainLoopUntil([&] { return sidebarRow(window, u"About the Harbour").has_value(); }));
    EXPECT_EQ(window.sidebar().selectedPosition(), 0u);
    ASSERT_NE(window.detail().editorPane(), nullptr);
    EXPECT_FALSE(window.detail().showsStartScreen());
    ASSERT_TRUE(test::runMainLoopUntil([&] { return previewShows(window, "Harbour Notes"); }, 60s));

    // Select a page in the sidebar.
    window.sidebar().pickRow(*sidebarRow(window, u"About the Harbour"));
    EXPECT_EQ(store.selectedPageID(), u"about.html");
    EXPECT_EQ(window.sidebar().selectedPosition(), sidebarRow(window, u"About the Harbour"));
    auto& buffer = window.detail().editorPane()->editor().buffer();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return buffer.text() == u16(test::readFile(site / "about.html")); }));
    ASSERT_TRUE(test::runMainLoopUntil([&] { return previewShows(window, "A small harbour"); }, 60s));

    // Type: the text is autosaved to the file and the preview reloads with it.
    auto where = buffer.get_iter_at_offset(static_cast<int>(buffer.text().find(u"</main>")));
    buffer.insert_interactive(where, "<p>Typed in the window.</p>\n", true);
    EXPECT_NE(store.editorText().find(u"Typed in the window."), std::u16string::npos);
    ASSERT_TRUE(test::runMainLoopUntil(
        [&] { return test::readFile(site / "about.html").find("Typed in the window.") != std::string::npos; }, 60s));
    EXPECT_EQ(u16(test::readFile(site / "about.html")), store.editorText());
    ASSERT_TRUE(test::runMainLoopUntil([&] { return previewShows(window, "Typed in the window."); }, 60s));

    // Follow a link in the preview: the window's selection follows it.
    evaluate(window.detail().previewPane()->webPreview().webView(), "document.getElementById('home-link').click(); 1");
    ASSERT_TRUE(test::runMainLoopUntil([&] { return store.selectedPageID() == u"index.html"; }, 60s));
    EXPECT_EQ(window.sidebar().selectedPosition(), 0u);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return previewShows(window, "Harbour Notes"); }, 60s));
    EXPECT_NE(previewPath(window).find("index.html"), std::string::npos);

    // Create a page through the sheet.
    window.presentNewPageSheet();
    ASSERT_NE(window.newPageSheet(), nullptr);
    EXPECT_EQ(window.newPageSheet()->pathField().get_text(), "untitled.html");
    window.newPageSheet()->pathField().set_text("tide-tables.html");
    g_signal_emit_by_name(window.newPageSheet()->createButton().gobj(), "clicked");
    // Git checks the folder and the page is written on a worker.
    EXPECT_TRUE(test::runMainLoopUntil([&] { return std::filesystem::exists(site / "tide-tables.html"); }, 60s))
        << (store.errorMessage() ? u8(*store.errorMessage()) : "");
    // The site is read again on a worker; the new page is selected once that lands.
    ASSERT_TRUE(test::runMainLoopUntil([&] { return store.selectedPageID() == u"tide-tables.html"; }, 60s));
    ASSERT_TRUE(test::runMainLoopUntil([&] { return window.newPageSheet() == nullptr; }));
    ASSERT_TRUE(test::runMainLoopUntil([&] {
        auto rows = window.sidebar().visibleRows();
        auto position = window.sidebar().selectedPosition();
        return position && rows[*position].tag == u"tide-tables.html";
    }));
    ASSERT_TRUE(test::runMainLoopUntil([&] { return previewShows(window, "Tide Tables"); }, 60s))
        << previewPath(window) << " shows: "
        << evaluate(window.detail().previewPane()->webPreview().webView(), "document.body.innerText");

    // A look at the window with the site open.
    window.sidebar().pickRow(0);
    test::runMainLoopUntil([&] { return previewShows(window, "Harbour Notes"); }, 20s);
    EXPECT_TRUE(painted(window));
    const auto shot = std::filesystem::current_path() / "tarnwick-main-window.png";
    saveScreenshot(window, shot);
    AppSettingsStore::shared().setAppearance(AppearancePreference::dark);
    AppSettingsStore::shared().setAccent(AccentChoice::lavender);
    EXPECT_TRUE(painted(window));
    saveScreenshot(window, std::filesystem::current_path() / "tarnwick-main-window-dark.png");
    AppSettingsStore::shared().setAppearance(AppearancePreference::system);
    AppSettingsStore::shared().setAccent(AccentChoice::sky);

    // A new window starts on the start screen, which offers the site just opened.
    ContentView& fresh = application().openWindow();
    EXPECT_TRUE(fresh.detail().showsStartScreen());
    EXPECT_TRUE(fresh.detail().startScreen().showsRecentProjects());
    ASSERT_GE(fresh.detail().startScreen().recentRowCount(), 1u);
    EXPECT_TRUE(painted(fresh));
    saveScreenshot(fresh, std::filesystem::current_path() / "tarnwick-start-screen-recent.png");
    g_signal_emit_by_name(fresh.detail().startScreen().recentButton(0).gobj(), "clicked");
    EXPECT_TRUE(test::runMainLoopUntil([&] { return fresh.store().rootURL() == site; }));  // read on a worker
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !fresh.detail().showsStartScreen(); }));
    test::closeWindow(fresh);
    test::closeWindow(window);
}

TEST(TarnwickApplication, WindowsHaveTheirOwnStoresAndSettingsRestyleThemAll) {
    ContentView& first = application().openWindow();
    ContentView& second = application().openWindow();
    EXPECT_NE(&first.store(), &second.store());
    ASSERT_TRUE(test::runMainLoopUntil([&] { return first.get_width() > 0; }));
    EXPECT_GE(first.get_width(), ContentView::minimumWidth);
    EXPECT_GE(first.get_height(), ContentView::minimumHeight);
    int width = 0, height = 0;
    first.get_default_size(width, height);
    EXPECT_EQ(width, 1440);
    EXPECT_EQ(height, 860);

    // Without a site: the start screen, and only the buttons that need nothing are enabled.
    EXPECT_TRUE(first.detail().showsStartScreen());
    EXPECT_TRUE(painted(first));
    saveScreenshot(first, std::filesystem::current_path() / "tarnwick-start-screen.png");
    EXPECT_TRUE(first.sidebar().showsPlaceholder());
    EXPECT_TRUE(first.toolbarButton("Open Site").get_sensitive());
    EXPECT_FALSE(first.toolbarButton("New Page").get_sensitive());
    EXPECT_FALSE(first.toolbarButton("Refresh Preview").get_sensitive());
    EXPECT_FALSE(first.toolbarButton("Refresh Git Status").get_sensitive());

    // One settings change reaches every window at once.
    auto& settings = AppSettingsStore::shared();
    settings.setSidebarOpacity(0.5);
    EXPECT_NEAR(first.sidebar().contentOpacity(), 0.5, 0.01); // GTK keeps opacity in 1/255 steps
    EXPECT_NEAR(second.sidebar().contentOpacity(), 0.5, 0.01);
    settings.setShowVersionBadge(false);
    EXPECT_FALSE(first.sidebar().showsVersionBadge());
    EXPECT_FALSE(second.sidebar().showsVersionBadge());
    settings.setShowVersionBadge(true);
    settings.setAppearance(AppearancePreference::dark);
    EXPECT_TRUE(Gtk::Settings::get_default()->property_gtk_application_prefer_dark_theme().get_value());
    settings.setAppearance(AppearancePreference::light);
    EXPECT_FALSE(Gtk::Settings::get_default()->property_gtk_application_prefer_dark_theme().get_value());
    settings.setAccent(AccentChoice::peach);
    EXPECT_EQ(application().theme().accent(), (ThemeController::RGB{1.0, 0.65, 0.45}));
    settings.setAppearance(AppearancePreference::system);
    settings.setAccent(AccentChoice::sky);
    settings.setSidebarOpacity(0.85);

    // Ctrl+N and Ctrl+, are the application's accelerators.
    EXPECT_EQ(application().get_accels_for_action("app.new-window"), std::vector<Glib::ustring>{"<Control>n"});
    EXPECT_EQ(application().get_accels_for_action("app.settings"), std::vector<Glib::ustring>{"<Control>comma"});
    const size_t before = application().windows().size();
    application().activate_action("new-window");
    EXPECT_EQ(application().windows().size(), before + 1);
    application().showSettings();
    ASSERT_NE(application().settingsWindow(), nullptr);
    // Transient for a main window, so the window manager opens it over that window rather than
    // at the screen's corner.
    const Gtk::Window* settingsParent = application().settingsWindow()->get_transient_for();
    EXPECT_TRUE(std::ranges::any_of(application().windows(),
                                    [&](const auto& window) { return window.get() == settingsParent; }));
    ASSERT_TRUE(test::runMainLoopUntil([&] { return application().settingsWindow()->get_width() > 0; }));
    EXPECT_TRUE(painted(*application().settingsWindow()));
    saveScreenshot(*application().settingsWindow(), std::filesystem::current_path() / "tarnwick-settings.png");
    application().settingsWindow()->close();
    test::closeWindow(*application().windows().back());
    test::closeWindow(first);
    test::closeWindow(second);
    test::runMainLoopUntilIdle();
    if (application().windows().empty()) {
        EXPECT_EQ(application().settingsWindow(), nullptr);
    }
}

// New Page works only inside Git: in a folder outside every repository the window says so
// before a name is typed, the empty folder's note does not recommend New Page, and the refusal
// goes with the sheet when it is cancelled.
TEST(TarnwickApplication, NewPageOutsideGitSaysSoAtOnceAndCancelTakesItsWarningAway) {
    test::TemporaryFolder temporary;
    const auto folder = temporary.path() / "loose";
    std::filesystem::create_directories(folder);
    ContentView& window = test::openSiteWindow(folder);
    WorkspaceStore& store = window.store();
    ASSERT_TRUE(store.siteMap() != nullptr);
    auto gitSettled = [&] {
        const auto state = store.gitStore().status().state;
        return state != GitStatusSnapshot::State::loading && state != GitStatusSnapshot::State::noWorkspace;
    };
    ASSERT_TRUE(test::runMainLoopUntil(gitSettled));
    ASSERT_EQ(store.gitStore().status().state, GitStatusSnapshot::State::notRepository);
    EXPECT_NE(window.sidebar().noPagesNote().find("No HTML pages"), std::string::npos);
    EXPECT_EQ(window.sidebar().noPagesNote().find("New Page,"), std::string::npos) << window.sidebar().noPagesNote();
    EXPECT_NE(window.sidebar().noPagesNote().find("Git repository"), std::string::npos);

    const std::string refusal = "Cannot create pages because the opened site is not inside a Git repository.";
    for (const char* how : {"Cancel", "Escape"}) {
        SCOPED_TRACE(how);
        window.presentNewPageSheet();
        auto* sheet = window.newPageSheet();
        ASSERT_NE(sheet, nullptr);
        EXPECT_TRUE(sheet->showsObstacle());
        EXPECT_EQ(sheet->obstacleText().raw(), refusal);
        EXPECT_FALSE(sheet->showsError());
        // Create cannot work here: it is disabled, and Return in the field asks nothing either.
        EXPECT_FALSE(sheet->createButton().get_sensitive());
        g_signal_emit_by_name(sheet->pathField().gobj(), "activate");
        EXPECT_FALSE(store.isCreatingPage());
        EXPECT_FALSE(sheet->showsError());
        // A refusal left by an earlier operation goes with the sheet.
        store.setErrorMessage(u16(refusal));
        EXPECT_TRUE(sheet->showsError());
        if (std::string(how) == "Cancel") g_signal_emit_by_name(sheet->cancelButton().gobj(), "clicked");
        else sheet->close();
        EXPECT_EQ(store.errorMessage(), std::nullopt);
        ASSERT_TRUE(test::runMainLoopUntil([&] { return window.newPageSheet() == nullptr; }));
        if (auto* strip = window.detail().statusStrip()) {
            EXPECT_FALSE(strip->showsError());
        }
    }

    // Made a repository, the folder takes New Page as the sheet opens, which asks git again: no
    // Git status refresh is needed first. The sidebar's recommendation follows.
    runGit(folder, {"init", "-q"});
    window.presentNewPageSheet();
    ASSERT_NE(window.newPageSheet(), nullptr);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return window.newPageSheet()->createButton().get_sensitive(); }));
    EXPECT_FALSE(window.newPageSheet()->showsObstacle());
    EXPECT_NE(window.sidebar().noPagesNote().find("add one with New Page"), std::string::npos);
    g_signal_emit_by_name(window.newPageSheet()->cancelButton().gobj(), "clicked");
    ASSERT_TRUE(test::runMainLoopUntil([&] { return window.newPageSheet() == nullptr; }));
    test::closeWindow(window);
}

// A sheet cancelled while git still works on its page takes git's answer with it: the refusal
// that comes later is not shown in the window, and the page git left untracked is listed.
TEST(TarnwickApplication, NewPageCancelledWhileGitWorksLeavesNoRefusalBehind) {
    test::TemporaryFolder temporary;
    const auto site = makeSite(temporary);
    std::ofstream(site / ".gitignore") << "held-*.html\n";
    ContentView& window = test::openSiteWindow(site);
    WorkspaceStore& store = window.store();
    ASSERT_TRUE(store.siteMap() != nullptr);

    // Git is held until the test lets it go.
    test::HeldGit git(temporary.path());
    ASSERT_TRUE(git.waitUntilHeld());
    window.presentNewPageSheet();
    ASSERT_NE(window.newPageSheet(), nullptr);
    window.newPageSheet()->pathField().set_text("held-page.html");
    window.newPageSheet()->gitCheckbox().set_active(true);
    g_signal_emit_by_name(window.newPageSheet()->createButton().gobj(), "clicked");
    EXPECT_TRUE(store.isCreatingPage());
    g_signal_emit_by_name(window.newPageSheet()->cancelButton().gobj(), "clicked");
    ASSERT_TRUE(test::runMainLoopUntil([&] { return window.newPageSheet() == nullptr; }));
    ASSERT_TRUE(git.release());

    ASSERT_TRUE(test::runMainLoopUntil([&] {
        auto rows = window.sidebar().visibleRows();
        auto position = window.sidebar().selectedPosition();
        return !store.isCreatingPage() && !store.isLoadingSite() && position && rows[*position].tag == u"held-page.html";
    }));
    EXPECT_TRUE(std::filesystem::exists(site / "held-page.html"));
    EXPECT_EQ(store.errorMessage(), std::nullopt) << u8(store.errorMessage().value_or(u""));
    ASSERT_NE(window.detail().statusStrip(), nullptr);
    EXPECT_FALSE(window.detail().statusStrip()->showsError());
    test::closeWindow(window);
}

TEST(TarnwickApplication, AFolderOnTheCommandLineOpensAndARefusedSwitchKeepsTheOldRow) {
    test::TemporaryFolder temporary;
    const auto site = makeSite(temporary);
    const size_t before = application().windows().size();
    application().open(std::vector<Glib::RefPtr<Gio::File>>{Gio::File::create_for_path(site.string())});
    ASSERT_EQ(application().windows().size(), before + 1);
    ContentView& window = *application().windows().back();
    WorkspaceStore& store = window.store();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return store.rootURL() == site; }));  // read on a worker
    ASSERT_TRUE(test::runMainLoopUntil([&] { return sidebarRow(window, u"About the Harbour").has_value(); }));
    ASSERT_EQ(window.sidebar().selectedPosition(), 0u);

    // An edit whose save cannot land: the page's file has become a folder.
    auto& buffer = window.detail().editorPane()->editor().buffer();
    auto end = buffer.end();
    buffer.insert_interactive(end, "\n<!-- unsaved -->", true);
    std::filesystem::remove(site / "index.html");
    std::filesystem::create_directory(site / "index.html");
    window.sidebar().pickRow(*sidebarRow(window, u"About the Harbour"));
    EXPECT_EQ(store.selectedPageID(), u"index.html");
    EXPECT_EQ(window.sidebar().selectedPosition(), 0u);
    ASSERT_TRUE(store.errorMessage().has_value());
    ASSERT_NE(window.detail().statusStrip(), nullptr);
    EXPECT_TRUE(test::runMainLoopUntil([&] { return window.detail().statusStrip()->showsError(); }));
    EXPECT_NE(store.editorText().find(u"<!-- unsaved -->"), std::u16string::npos);

    // Once the file can be written again the same pick asks first (the page is gone from disk, and
    // a page another program removed is never brought back unasked); saving it again goes through.
    std::filesystem::remove(site / "index.html");
    window.sidebar().pickRow(*sidebarRow(window, u"About the Harbour"));
    ASSERT_TRUE(test::runMainLoopUntil([&] { return store.unsavedChangesQuestion().has_value(); }));
    store.answerUnsavedChangesQuestion(UnsavedChangesAnswer::saveAgain);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return store.selectedPageID() == u"about.html"; }));
    EXPECT_EQ(store.selectedPageID(), u"about.html");
    EXPECT_NE(test::readFile(site / "index.html").find("<!-- unsaved -->"), std::string::npos);

    // The npm-install question shows the store's sentence and writes its flag back when closed.
    store.setIsShowingFrontendInstallConfirmation(true);
    ASSERT_NE(window.installConfirmation(), nullptr);
    EXPECT_TRUE(window.installConfirmation()->get_visible());
    EXPECT_EQ(window.installConfirmation()->property_text().get_value(), "Install frontend dependencies?");
    EXPECT_EQ(window.installConfirmation()->property_secondary_text().get_value(), "No frontend project detected.");
    window.installConfirmation()->response(Gtk::ResponseType::CANCEL);
    EXPECT_FALSE(store.isShowingFrontendInstallConfirmation());
    EXPECT_FALSE(window.installConfirmation()->get_visible());
    test::closeWindow(window);
}

TEST(TarnwickApplication, TheStartScreenCreatesAStarterSiteAndOpensAFolderThroughTheChoosers) {
    // The file chooser lists volumes through GVFS, whose disk monitor needs a udisks2 daemon that
    // the test machine does not run; GVFS warns once about that, which says nothing of ours.
    test::AllowedGtkWarning noDiskDaemon("GVFS-RemoteVolumeMonitor", "is not supported");
    test::TemporaryFolder temporary;
    ContentView& window = application().openWindow();
    auto answer = [&](const std::filesystem::path& expected, const std::function<void(Gtk::FileChooserNative&)>& choose) {
        auto chooser = window.folderPicker().activeChooser();
        ASSERT_TRUE(chooser);
        // The chooser takes in a folder asynchronously, and a folder that finishes loading late
        // can reset a name typed meanwhile: choose again until the chooser holds the answer.
        auto holdsAnswer = [&] {
            auto file = chooser->get_file();
            return file && std::filesystem::path(file->get_path()) == expected;
        };
        bool held = false;
        for (int attempt = 0; attempt < 20 && !held; ++attempt) {
            choose(*chooser);
            held = test::runMainLoopUntil(holdsAnswer, std::chrono::milliseconds(500));
        }
        ASSERT_TRUE(held);
        g_signal_emit_by_name(chooser->gobj(), "response", GTK_RESPONSE_ACCEPT);
    };

    // "Create New Site": a name in a folder makes the starter site and opens it.
    g_signal_emit_by_name(window.detail().startScreen().createButton().gobj(), "clicked");
    answer(temporary.path() / "Tide Log", [&](Gtk::FileChooserNative& chooser) {
        EXPECT_EQ(chooser.get_title(), "Create New Site");
        chooser.set_current_folder(Gio::File::create_for_path(temporary.path().string()));
        chooser.set_current_name("Tide Log");
    });
    const auto created = temporary.path() / "Tide Log";
    // The site is made whole on a worker and then put in place.
    ASSERT_TRUE(test::runMainLoopUntil([&] { return std::filesystem::exists(created / "index.html"); }, 60s))
        << (window.store().errorMessage() ? u8(*window.store().errorMessage()) : "");
    EXPECT_NE(test::readFile(created / "index.html").find("<h1>Tide Log</h1>"), std::string::npos);
    EXPECT_TRUE(test::runMainLoopUntil([&] { return window.store().rootURL() == created; }));  // read on a worker
    EXPECT_EQ(window.store().selectedPageID(), u"index.html");
    EXPECT_TRUE(test::runMainLoopUntil([&] { return !window.detail().showsStartScreen(); }));

    // "Open Site" in the toolbar: the chosen folder is loaded; a cancelled chooser changes nothing.
    const auto other = temporary.path() / "other";
    std::filesystem::copy(test::fixturePath("shell-site"), other, std::filesystem::copy_options::recursive);
    g_signal_emit_by_name(window.toolbarButton("Open Site").gobj(), "clicked");
    auto chooser = window.folderPicker().activeChooser();
    ASSERT_TRUE(chooser);
    g_signal_emit_by_name(chooser->gobj(), "response", GTK_RESPONSE_CANCEL);
    EXPECT_EQ(window.store().rootURL(), created);
    g_signal_emit_by_name(window.toolbarButton("Open Site").gobj(), "clicked");
    answer(other, [&](Gtk::FileChooserNative& chooser) { chooser.set_file(Gio::File::create_for_path(other.string())); });
    EXPECT_TRUE(test::runMainLoopUntil([&] { return window.store().rootURL() == other; }));  // read on a worker
    EXPECT_TRUE(test::runMainLoopUntil([&] { return sidebarRow(window, u"About the Harbour").has_value(); }));
    test::closeWindow(window);
}

// A press goes to a divider before the widgets under it, wherever the divider's grab area
// reaches; none may reach over the editor gutter's fold markers or its scrollbar, or the press
// is lost to the divider.
TEST(TarnwickApplication, NoDividerGrabsTheGutterMarkersOrTheEditorScrollbar) {
    test::TemporaryFolder temporary;
    ContentView& window = test::openSiteWindow(makeSite(temporary));
    ASSERT_NE(window.detail().editorPane(), nullptr);
    auto& gutter = window.detail().editorPane()->editor().gutter();
    std::vector<LineNumberSidebarView::VisibleLine> lines;
    ASSERT_TRUE(test::runMainLoopUntil([&] {
        lines = gutter.visibleLines();
        return gutter.get_mapped() && lines.size() > 2 && lines[1].marker != 0;
    }));
    const double y = lines[1].y + lines[1].height / 2;
    int dividers = 0;
    for (GtkWidget* ancestor = gtk_widget_get_parent(gutter.gobj()); ancestor; ancestor = gtk_widget_get_parent(ancestor)) {
        if (!GTK_IS_PANED(ancestor)) continue;
        for (GtkWidget* child = gtk_widget_get_first_child(ancestor); child; child = gtk_widget_get_next_sibling(child)) {
            if (g_strcmp0(gtk_widget_get_css_name(child), "separator") != 0) continue;
            ++dividers;
            for (double x : {7.0, 14.0, 20.0}) {  // the marker and the rest of the click area
                graphene_point_t at = GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y)), there;
                ASSERT_TRUE(gtk_widget_compute_point(gutter.gobj(), child, &at, &there));
                EXPECT_FALSE(gtk_widget_contains(child, there.x, there.y)) << "gutter x " << x;
            }
            // Nor over the editor's scrollbar, which overlays the right edge of its scroller.
            auto& scroller = window.detail().editorPane()->editor().scrolledWindow();
            for (double inset : {1.0, 4.0, 8.0}) {
                graphene_point_t at = GRAPHENE_POINT_INIT(static_cast<float>(scroller.get_width() - inset), 40.0f), there;
                ASSERT_TRUE(gtk_widget_compute_point(GTK_WIDGET(scroller.gobj()), child, &at, &there));
                EXPECT_FALSE(gtk_widget_contains(child, there.x, there.y)) << "scroller inset " << inset;
            }
        }
    }
    EXPECT_GE(dividers, 2) << "the sidebar divider left of the editor, the preview divider right of it";
    test::closeWindow(window);
}

// Leaving the start screen for a site (its buttons had the keyboard focus) puts the focus in
// the editor, not in the first control of the editor's header, the Line field.
TEST(TarnwickApplication, TheEditorTakesTheFocusFromTheStartScreen) {
    test::TemporaryFolder temporary;
    const auto site = makeSite(temporary);
    ContentView& window = application().openWindow();
    window.detail().startScreen().createButton().grab_focus();
    ASSERT_EQ(window.get_focus(), &window.detail().startScreen().createButton());
    test::loadSite(window.store(), site);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !window.detail().showsStartScreen() && window.detail().editorPane(); }));
    auto& textView = window.detail().editorPane()->editor().textView();
    EXPECT_EQ(window.get_focus(), &textView);
    test::closeWindow(window);
}

// Ctrl+F reaches the editor of the window that got the key even when no window is marked
// active (no window manager, or focus still on its way): the find bar opens and takes the
// typing, which would otherwise land in the page.
TEST(TarnwickApplication, FindShortcutsReachTheEditorOfTheirWindowWhenNoWindowIsActive) {
    test::TemporaryFolder temporary;
    const auto site = makeSite(temporary);
    ContentView& window = test::openSiteWindow(site);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return window.detail().editorPane() != nullptr; }));
    auto previousKeyWindow = SourceEditorFindActivator::keyWindow;
    SourceEditorFindActivator::keyWindow = [] { return static_cast<Gtk::Window*>(nullptr); };
    auto accelerators = application().get_accels_for_action("win.find");
    EXPECT_EQ(std::vector<Glib::ustring>(accelerators.begin(), accelerators.end()), std::vector<Glib::ustring>{"<Control>f"});

    auto& editor = window.detail().editorPane()->editor();
    editor.textView().grab_focus();
    const std::u16string before = window.store().editorText();
    EXPECT_TRUE(window.activate_action("win.find"));  // what the shortcut does in this window
    EXPECT_TRUE(editor.findBar().isShown());
    auto* focus = window.get_focus();
    EXPECT_TRUE(focus && (focus == &editor.findBar().searchEntry() || focus->is_ancestor(editor.findBar().searchEntry())));
    EXPECT_EQ(window.store().editorText(), before);
    SourceEditorFindActivator::keyWindow = previousKeyWindow;
    test::closeWindow(window);
}

} // namespace
