#include "TarnwickApp/Shell/TarnwickApplication.h"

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
    app->signal_open().connect([present](const std::vector<Glib::RefPtr<Gio::File>>&, const Glib::ustring&) { present(); });
    return app->run(argc, argv);
}

} // namespace tarnwick
