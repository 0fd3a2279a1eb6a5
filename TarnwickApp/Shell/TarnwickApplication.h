#pragma once
#include <gtkmm/application.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace tarnwick {

class AppSettingsStore;
class ContentView;
class SettingsView;
class ThemeController;

// The application: any number of main windows, each with its own workspace, and one Settings
// window. The shared settings drive the theme of all of them at once.
class TarnwickApp : public Gtk::Application {
public:
    static constexpr const char* applicationID = "org.tarnwick.Tarnwick";

    static Glib::RefPtr<TarnwickApp> create();
    ~TarnwickApp() override;

    // A new main window; opens `folder` in it when given.
    ContentView& openWindow(const std::optional<std::filesystem::path>& folder = std::nullopt);
    void showSettings();
    // The quit command: closes every main window, each of which saves first and stays open
    // to ask when its page's text cannot be saved.
    void closeAllWindows();
    // SIGTERM and SIGHUP (a logout, a kill) quit as the quit command does, so the last save is
    // tried and text that cannot be saved is asked about instead of lost.
    void endSessionOnSignals();

    const std::vector<std::unique_ptr<ContentView>>& windows() const { return windows_; }
    SettingsView* settingsWindow() { return settingsWindow_.get(); }
    ThemeController& theme() { return *theme_; }

protected:
    TarnwickApp();
    void on_startup() override;
    void on_activate() override;
    void on_open(const type_vec_files& files, const Glib::ustring& hint) override;

private:
    void applyAppearance();
    void applyAccent();

    std::unique_ptr<ThemeController> theme_;
    std::vector<std::unique_ptr<ContentView>> windows_;
    std::unique_ptr<SettingsView> settingsWindow_;
    bool endsSessionOnSignals_ = false;
    std::vector<guint> signalSources_;
};

// Starts the GTK application; argv may name a site folder to open.
int runTarnwickApplication(int argc, char* argv[]);

} // namespace tarnwick
