#include "TarnwickApp/Frontend/ProcessGroupGuard.h"
#include "TarnwickApp/Views/Frontend/FrontendFailureLine.h"
#include "TarnwickApp/Views/Frontend/FrontendPreviewControlsView.h"

#include "Tests/App/Workspace/WorkspaceStoreFixture.h"
#include "Tests/Support/Gtk/WaitForPaint.h"
#include "Tests/Support/Gtk/WindowScreenshot.h"
#include "Tests/Support/SiteLoading.h"

#include <gtkmm/window.h>

#include <fstream>

using namespace tarnwick;
using namespace tarnwick::test;
namespace fs = std::filesystem;

namespace {

// The controls in a window of their own, on a store whose project runs serve.sh through the
// real npm in place of Vite; it says it is ready as Vite does.
class FrontendControlsTest : public WorkspaceStoreTest {
protected:
    void SetUp() override {
        auto tools = FrontendToolAvailability::current();
        if (!tools.nodePath || !tools.npmPath) GTEST_SKIP() << "node and npm are not installed";
        writeServeScriptProject("echo '  VITE v5.4.0  ready in 12 ms'; echo up; sleep 30\n");
        view = std::make_unique<FrontendPreviewControlsView>(*store);
        window.set_child(*view);
        window.set_default_size(760, 60);
        window.present();
    }
    void TearDown() override {
        if (!view) return;
        const pid_t group = store->frontendRunner().devProcessGroupID();
        // GTK 4.8 keeps a tooltip's delay running after the log popover closes and, once it
        // runs out, asks that popover for the pointer: let it run out while the popover still
        // has a surface, or the critical it logs would end the test.
        runMainLoopFor(std::chrono::milliseconds(600));
        window.unset_child();
        view.reset();
        store.reset();
        if (group > 1) {
            EXPECT_TRUE(runMainLoopUntil([&] { return !FrontendProcessGroup::hasLiveMembers(group); }));
        }
        EXPECT_TRUE(runMainLoopUntil([] { return FrontendProcessGroup::endingGroupCount() == 0; }));
        window.close();
    }

    // The controls' texts and buttons that show, in order.
    std::vector<std::string> shown() {
        std::vector<std::string> items;
        if (!view->get_visible()) return items;
        items.push_back(view->statusLabel().get_text());
        auto add = [&](Gtk::Widget& widget, const std::string& name) {
            if (widget.get_visible()) items.push_back(name);
        };
        add(view->restartButton(), "Restart Preview");
        add(view->stopButton(), "Stop Preview");
        add(view->installButton(), "Install Dependencies");
        add(const_cast<Gtk::Spinner&>(view->spinner()), "spinner");
        add(view->startButton(), "Start Preview");
        return items;
    }
    bool statusHasClass(const char* name) const { return view->statusLabel().has_css_class(name); }
    void click(Gtk::Button& button) { g_signal_emit_by_name(button.gobj(), "clicked"); }
    Gtk::Window window;
    std::unique_ptr<FrontendPreviewControlsView> view;
};

} // namespace

TEST_F(FrontendControlsTest, EachStateShowsItsStatusAndTheActionThatFitsIt) {
    // No frontend project: nothing.
    write("index.html", page("Plain"));
    EXPECT_TRUE(shown().empty());

    // Without "node_modules": install, which asks first.
    test::loadSite(*store, site());
    ASSERT_TRUE(store->frontendProject());
    EXPECT_EQ(shown(), (std::vector<std::string>{"Dependencies not installed", "Install Dependencies"}));
    EXPECT_TRUE(statusHasClass("needs-install"));
    click(view->installButton());
    EXPECT_TRUE(store->isShowingFrontendInstallConfirmation());

    using State = FrontendPreviewState;
    struct Case {
        State state;
        std::vector<std::string> items;
        const char* colour;
    } cases[] = {
        {State::installing(), {"Installing dependencies...", "spinner"}, "dim-label"},
        {State::failed(u"npm was not found. Install npm before starting the Vite preview."),
         {"Preview failed", "Start Preview"}, "failed"},
        {State::ready(), {"Ready to start", "Start Preview"}, "dim-label"},
        {State::stopped(), {"Preview stopped", "Start Preview"}, "dim-label"},
        {State::running(*URL::parse("http://127.0.0.1:5173/")),
         {"Running at http://127.0.0.1:5173/", "Restart Preview", "Stop Preview"}, "running"},
        {State::unsupported(u"No frontend project detected."), {"No frontend project detected."}, "dim-label"},
    };
    for (const auto& c : cases) {
        store->frontendPreviewStore().setState(c.state);
        EXPECT_EQ(shown(), c.items) << c.items.front();
        EXPECT_TRUE(statusHasClass(c.colour)) << c.items.front();
        // A failure's tooltip is its whole sentence.
        const std::string tooltip = c.state.kind == State::Kind::failed ? u8(c.state.displayText()) : c.items.front();
        EXPECT_EQ(std::string(view->statusLabel().get_tooltip_text()), tooltip);
    }
}

// A failed start says so in the header, and why, whole, in a line under it that wraps to the
// preview's width: cut to the header's width the sentence read "Vite preview …og for details.".
TEST_F(FrontendControlsTest, AFailureIsReadWholeUnderTheHeader) {
    Gtk::Box column(Gtk::Orientation::VERTICAL, 0);
    window.unset_child();
    column.append(*view);
    auto* line = Gtk::make_managed<FrontendFailureLine>(*store);
    column.append(*line);
    window.set_child(column);
    write("index.html", page("Plain"));
    test::loadSite(*store, site());
    ASSERT_TRUE(store->frontendProject());
    EXPECT_FALSE(line->showsMessage());

    const std::u16string message = u"Vite preview exited unexpectedly. Check the preview log for details. " +
                                   std::u16string(300, u'x') + u" end.";
    store->frontendPreviewStore().setState(FrontendPreviewState::failed(message));
    ASSERT_TRUE(runMainLoopUntil([&] { return line->get_width() > 0; }));
    ASSERT_TRUE(test::waitForLayout(column));
    EXPECT_EQ(view->statusLabel().get_text(), "Preview failed");
    EXPECT_TRUE(line->showsMessage());
    EXPECT_EQ(line->text().raw(), u8(message));
    auto* label = &line->label();
    EXPECT_FALSE(label->get_layout()->is_ellipsized());
    EXPECT_GT(label->get_layout()->get_line_count(), 1) << "it wraps";
    EXPECT_LE(line->get_width(), window.get_width());
    test::waitForPaint(window);
    test::saveScreenshot(window, fs::current_path() / "tarnwick-frontend-failure.png");  // to look at, not to judge

    // Started again, the line goes.
    store->frontendPreviewStore().setState(FrontendPreviewState::ready());
    EXPECT_FALSE(line->showsMessage());
    window.unset_child();
    column.remove(*view);
    window.set_child(*view);
}

TEST_F(FrontendControlsTest, StartRestartAndStopDriveTheServerAndTheLogShowsItsOutput) {
    fs::create_directories(site() / "node_modules");
    test::loadSite(*store, site());
    ASSERT_EQ(store->frontendPreviewStore().state(), FrontendPreviewState::ready());

    click(view->startButton());
    ASSERT_TRUE(store->frontendPreviewStore().state().runningURL());
    const pid_t first = store->frontendRunner().devProcessGroupID();
    ASSERT_TRUE(runMainLoopUntil([&] { return store->frontendPreviewStore().logText().ends_with(u"up\n"); }));
    EXPECT_TRUE(view->restartButton().get_visible());
    EXPECT_FALSE(view->unguardedIcon().get_visible());

    // The log opens on the output so far and follows what comes next.
    view->logButton().popup();
    ASSERT_TRUE(runMainLoopUntil([&] { return view->logView().get_mapped(); }));
    auto logShown = [&] {
        auto buffer = const_cast<Gtk::TextView&>(view->logView()).get_buffer();
        return std::string(buffer->get_text());
    };
    EXPECT_EQ(logShown(), u8(store->frontendPreviewStore().logText()));
    // Colour and title sequences of the server's output are not shown; the store keeps them.
    store->frontendPreviewStore().appendOutput(u"\x1b[31merror\x1b[39m when\x1b]0;title\x07 starting\x1b(B\n");
    EXPECT_TRUE(runMainLoopUntil([&] { return logShown().ends_with("up\nerror when starting\n"); })) << logShown();
    EXPECT_TRUE(store->frontendPreviewStore().logText().ends_with(u"\x1b[39m when\x1b]0;title\x07 starting\x1b(B\n"));

    // Restart: the first server's group ends and a second one runs.
    click(view->restartButton());
    ASSERT_TRUE(store->frontendPreviewStore().state().runningURL());
    const pid_t second = store->frontendRunner().devProcessGroupID();
    EXPECT_NE(second, first);
    EXPECT_TRUE(runMainLoopUntil([&] { return !FrontendProcessGroup::hasLiveMembers(first); }));
    EXPECT_TRUE(runMainLoopUntil([&] { return logShown().find("starting\n$ npm run dev") != std::string::npos; }));
    view->logButton().popdown();

    click(view->stopButton());
    EXPECT_EQ(store->frontendPreviewStore().state(), FrontendPreviewState::stopped());
    EXPECT_TRUE(view->startButton().get_visible());
    EXPECT_TRUE(runMainLoopUntil([&] { return !FrontendProcessGroup::hasLiveMembers(second); }));
}

// A copy installed without its guard still runs the server, but says beside it that the server
// would outlive the application killed outright, and where the guard was looked for.
TEST_F(FrontendControlsTest, AServerWithoutItsGuardSaysSo) {
    fs::create_directories(site() / "node_modules");
    test::loadSite(*store, site());
    const auto notExecutable = site() / "libexec" / "tarnwick-guard";
    fs::create_directories(notExecutable.parent_path());
    std::ofstream(notExecutable) << "not a program\n";
    struct Case {
        fs::path guard;
        std::string says;
    } cases[] = {
        {site() / "missing" / "tarnwick-guard", "was not found"},
        {notExecutable, "could not be started"},
    };
    struct Restore {
        ~Restore() { ProcessGroupGuard::setExecutableForTesting(std::nullopt); }
    } restore;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.guard.string());
        // No guard of an earlier server still runs to cover this one.
        ASSERT_TRUE(runMainLoopUntil([] { return !ProcessGroupGuard::processID(); }));
        ProcessGroupGuard::setExecutableForTesting(c.guard);
        click(view->startButton());
        ASSERT_TRUE(store->frontendPreviewStore().state().runningURL());
        const pid_t group = store->frontendRunner().devProcessGroupID();
        const auto warning = store->frontendPreviewStore().unguardedWarning();
        ASSERT_TRUE(warning);
        const std::string expected = "Unguarded: " + c.guard.string() + " " + c.says +
                                     ", so this server may keep running should Tarnwick be killed.";
        EXPECT_EQ(u8(*warning), expected);
        EXPECT_TRUE(view->unguardedIcon().get_visible());
        EXPECT_EQ(std::string(const_cast<Gtk::Image&>(view->unguardedIcon()).get_tooltip_text()), expected);
        EXPECT_NE(u8(store->frontendPreviewStore().logText()).find(expected), std::string::npos);
        ASSERT_TRUE(runMainLoopUntil([&] { return store->frontendPreviewStore().logText().ends_with(u"up\n"); }));

        click(view->stopButton());
        EXPECT_FALSE(store->frontendPreviewStore().unguardedWarning());
        EXPECT_FALSE(view->unguardedIcon().get_visible());
        EXPECT_TRUE(runMainLoopUntil([&] { return !FrontendProcessGroup::hasLiveMembers(group); }));
        ProcessGroupGuard::setExecutableForTesting(std::nullopt);
    }
}

// Until the server says it is ready the preview has nothing to show: the controls say that it is
// starting, with the spinner, and that it runs once it has said so, also when its words come
// in two pieces.
TEST_F(FrontendControlsTest, AStartedServerShowsItIsStartingUntilItSaysItIsReady) {
    writeServeScriptProject("while [ ! -f go ]; do sleep 0.05; done\n"
                            "printf '  VITE v5.4.0  rea'\n"
                            "while [ ! -f go-on ]; do sleep 0.05; done\n"
                            "echo 'dy in 120 ms'\n"
                            "sleep 30\n");
    fs::create_directories(site() / "node_modules");
    test::loadSite(*store, site());
    click(view->startButton());
    const auto url = store->frontendPreviewStore().state().runningURL();
    ASSERT_TRUE(url);
    const std::vector<std::string> starting{"Starting at " + url->absoluteString(), "Stop Preview", "spinner"};
    EXPECT_TRUE(store->frontendPreviewStore().isServerStarting());
    EXPECT_EQ(shown(), starting);
    EXPECT_TRUE(view->spinner().get_spinning());
    EXPECT_FALSE(statusHasClass("running"));

    write("go", "");
    ASSERT_TRUE(runMainLoopUntil([&] { return store->frontendPreviewStore().logText().ends_with(u"rea"); }));
    EXPECT_EQ(shown(), starting);
    write("go-on", "");
    ASSERT_TRUE(runMainLoopUntil([&] { return !store->frontendPreviewStore().isServerStarting(); }));
    EXPECT_EQ(shown(), (std::vector<std::string>{"Running at " + url->absoluteString(), "Restart Preview",
                                                 "Stop Preview"}));
    EXPECT_TRUE(statusHasClass("running"));
    EXPECT_FALSE(view->spinner().get_spinning());

    // Stopped while it starts: no sign of starting is left.
    click(view->restartButton());
    EXPECT_TRUE(store->frontendPreviewStore().isServerStarting()) << u8(store->frontendPreviewStore().state().displayText());
    click(view->stopButton());
    EXPECT_FALSE(store->frontendPreviewStore().isServerStarting());
    EXPECT_EQ(shown(), (std::vector<std::string>{"Preview stopped", "Start Preview"}));
}
