#include "TarnwickApp/Shell/TarnwickApplication.h"

#include "TarnwickApp/Views/Editor/FindCommands.h"
#include "TarnwickApp/Formatter/DprintFormatterService.h"
#include "TarnwickApp/LiveFetch/LiveSiteFetcher.h"
#include "TarnwickApp/Pages/StarterSiteWriter.h"
#include "TarnwickApp/Settings/AppSettingsStore.h"
#include "TarnwickApp/Shell/ContentView.h"
#include "TarnwickApp/Shell/EditorPreviewView.h"
#include "TarnwickApp/Views/Preview/PreviewPane.h"
#include "TarnwickApp/Views/Preview/WebProcessEnvironment.h"
#include "TarnwickApp/Views/Settings/SettingsView.h"
#include "TarnwickApp/Views/Settings/ThemeController.h"
#include "TarnwickApp/Support/AppInfo.h"
#include "TarnwickApp/Workspace/WorkspaceRecentProjectsStore.h"
#include "TarnwickApp/Workspace/WorkspaceStore.h"
#include "TarnwickCore/Syntax/TreeSitterSourceSyntaxAnalyzer.h"

#include <glib-unix.h>
#include <glibmm/main.h>

#include <csignal>

#include <thread>

namespace tarnwick {

Glib::RefPtr<TarnwickApp> TarnwickApp::create() { return Glib::make_refptr_for_instance(new TarnwickApp()); }

// Several instances may run side by side (tests, a second copy): each is its own process
// with its own windows, so no single-instance registration.
TarnwickApp::TarnwickApp()
    : Gtk::Application(applicationID, Gio::Application::Flags::HANDLES_OPEN | Gio::Application::Flags::NON_UNIQUE) {}

TarnwickApp::~TarnwickApp() {
    // The signal sources call back into this application.
    for (guint source : signalSources_) g_source_remove(source);
}

void TarnwickApp::on_startup() {
    Gtk::Application::on_startup();
    theme_ = std::make_unique<ThemeController>();
    auto& settings = AppSettingsStore::shared();
    settings.signal_appearance_changed().connect(sigc::mem_fun(*this, &TarnwickApp::applyAppearance));
    settings.signal_accent_changed().connect(sigc::mem_fun(*this, &TarnwickApp::applyAccent));
    applyAppearance();
    applyAccent();

    add_action("new-window", [this] { openWindow(); });
    add_action("settings", sigc::mem_fun(*this, &TarnwickApp::showSettings));
    add_action("quit", [this] { closeAllWindows(); });
    set_accel_for_action("app.new-window", "<Control>n");
    set_accel_for_action("app.settings", "<Control>comma");
    set_accel_for_action("app.quit", "<Control>q");
    FindCommands::install(*this);
}

void TarnwickApp::on_activate() { openWindow(); }

void TarnwickApp::on_open(const type_vec_files& files, const Glib::ustring&) {
    for (const auto& file : files) {
        const std::string path = file->get_path();
        if (path.empty()) continue;
        openWindow(std::filesystem::path(path));
    }
    if (files.empty()) openWindow();
}

ContentView& TarnwickApp::openWindow(const std::optional<std::filesystem::path>& folder) {
    auto window = std::make_unique<ContentView>(AppSettingsStore::shared(), WorkspaceRecentProjectsStore::shared());
    auto* raw = window.get();
    windows_.push_back(std::move(window));
    add_window(*raw);
    raw->signal_close_request().connect(
        [this, raw] {
            // Save what the window still holds. Text that cannot be saved keeps the window open
            // until the user answers the question; the window closes once they discard it or a
            // repeated save lands.
            if (!raw->store().prepareToClose([raw] { raw->close(); })) return true;
            // GTK tears the window down right after this; the preview may still be loading.
            if (auto* preview = raw->detail().previewPane()) preview->webPreview().closeWebView();
            // The Settings window stays open when the window it was opened over closes.
            if (settingsWindow_ && settingsWindow_->get_transient_for() == raw) settingsWindow_->unset_transient_for();
            // Let it go once GTK has finished closing it.
            Glib::signal_idle().connect_once([this, raw] {
                std::erase_if(windows_, [raw](const auto& owned) { return owned.get() == raw; });
                // A hidden Settings window would keep the application running with no window
                // to show: it goes with the last main window.
                if (windows_.empty() && settingsWindow_) {
                    remove_window(*settingsWindow_);
                    settingsWindow_.reset();
                }
            });
            return false;
        },
        false);
    raw->present();
    if (folder) raw->store().loadWorkspace(*folder);
    raw->detail().refresh();
    return *raw;
}

void TarnwickApp::closeAllWindows() {
    // Each main window saves first and may stay open to ask; a window that stays keeps the
    // application running, and the Settings window goes with the last main window.
    std::vector<ContentView*> mainWindows;
    for (const auto& window : windows_) mainWindows.push_back(window.get());
    for (auto* window : mainWindows) window->close();
    if (mainWindows.empty() && settingsWindow_) settingsWindow_->close();
}

void TarnwickApp::endSessionOnSignals() {
    // Installed on the main loop, so the save runs there, as for the quit command. A dev
    // server's own handler, installed later, passes these signals on to this one.
    if (endsSessionOnSignals_) return;
    endsSessionOnSignals_ = true;
    for (int signal : {SIGTERM, SIGHUP}) {
        signalSources_.push_back(g_unix_signal_add(
            signal,
            +[](gpointer data) -> gboolean {
                auto* app = static_cast<TarnwickApp*>(data);
                app->closeAllWindows();
                return G_SOURCE_CONTINUE;
            },
            this));
    }
}

void TarnwickApp::showSettings() {
    if (!settingsWindow_) {
        settingsWindow_ = std::make_unique<SettingsView>(AppSettingsStore::shared(), AppInfo::displayVersion());
        add_window(*settingsWindow_);
    }
    // GTK cannot place a window itself on X11: transient for the main window it was asked from,
    // the window manager opens it over that window instead of at the screen's corner.
    ContentView* from = nullptr;
    for (const auto& window : windows_)
        if (window.get() == get_active_window() || !from) from = window.get();
    if (from && settingsWindow_->get_transient_for() != from) settingsWindow_->set_transient_for(*from);
    settingsWindow_->present();
}

void TarnwickApp::applyAppearance() {
    theme_->setPreferDark(AppearancePreferences::prefersDark(AppSettingsStore::shared().appearance()));
}

void TarnwickApp::applyAccent() {
    auto colour = AccentChoices::color(AppSettingsStore::shared().accent());
    theme_->setAccent({colour.red, colour.green, colour.blue});
}

int runTarnwickApplication(int argc, char* argv[]) {
    prepareWebProcessEnvironment();
    // Compiling the highlighting queries takes longer than starting GTK: it runs beside the
    // start-up, so the first page opened finds them ready.
    std::jthread prepareHighlighting([] {
        TreeSitterSourceSyntaxAnalyzer().prepareAllLanguages();
    });
    // The formatter compiles its plugins on its first run, many seconds; they are compiled into
    // the application's cache once the window is up and idle, at the lowest priority, so the
    // first Format finds them ready. A process that ends meanwhile leaves the formatter to finish.
    Glib::signal_idle().connect_once(
        [] {
            std::thread([service = DprintFormatterService::withDefaultResourceRoot()] {
                if (service.isAvailableForCurrentHost() && !service.isPrepared()) (void)service.prepare();
            }).detach();
        },
        Glib::PRIORITY_LOW);
    int status = 0;
    {
        auto app = TarnwickApp::create();
        app->endSessionOnSignals();
        status = app->run(argc, argv);
    }
    // The windows are gone, and a live fetch they ran was asked to stop: it gets a moment to
    // remove its partial snapshot folder before the process ends.
    LiveSiteFetcher::waitForStoppedFetches(std::chrono::seconds(5));
    // A starter site being made (git runs) is finished and put in its place rather than cut off.
    StarterSiteWriter::waitForUnfinished(std::chrono::seconds(10));
    return status;
}

} // namespace tarnwick
