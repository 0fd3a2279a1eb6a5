#include "TarnwickApp/Shell/TarnwickApplication.h"

#include "TarnwickApp/Preview/PreviewDemoWindow.h"

#include <gtkmm.h>

namespace tarnwick {

int runTarnwickApplication(int argc, char* argv[]) {
    auto app = Gtk::Application::create("org.tarnwick.Tarnwick", Gio::Application::Flags::HANDLES_OPEN);
    auto present = [app]() {
        auto* window = new Gtk::Window();
        window->set_title("Tarnwick");
        window->set_default_size(1440, 860);
        app->add_window(*window);
        window->signal_hide().connect([window]() { delete window; });
        window->present();
    };
    app->signal_activate().connect(present);
    // Until the main window opens sites, a folder given on the command line opens in the preview.
    app->signal_open().connect([app](const std::vector<Glib::RefPtr<Gio::File>>& files, const Glib::ustring&) {
        for (const auto& file : files) {
            auto* window = new PreviewDemoWindow(file->get_path());
            app->add_window(*window);
            window->signal_hide().connect([window]() { delete window; });
            window->present();
        }
    });
    return app->run(argc, argv);
}

} // namespace tarnwick
