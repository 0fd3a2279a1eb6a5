/*
 * Keeps the named parts of one process-wide style sheet, each a CSS provider, and the displays
 * they have been installed on. Every public call first brings the default display up to date. It
 * then reuses the part found by name, or adds a new provider, loaded and installed on each known
 * display after every part before it.
 */
#include "TarnwickApp/Kit/Stylesheet.h"

#include <gdkmm/display.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

#include <algorithm>
#include <vector>

namespace tarnwick {

namespace {

struct Part {
    std::string name;
    Glib::RefPtr<Gtk::CssProvider> provider;
};

struct Sheet {
    std::vector<Part> parts;
    std::vector<Glib::RefPtr<Gdk::Display>> displays; // each has every part, in order
};

Sheet& sheet() {
    static auto* shared = new Sheet(); // never destroyed: windows may still be styled at exit
    return *shared;
}

void install(const Glib::RefPtr<Gtk::CssProvider>& provider, const Glib::RefPtr<Gdk::Display>& display) {
    Gtk::StyleContext::add_provider_for_display(display, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// Brings the default display up to date: a display seen for the first time gets every part.
void installOnDefaultDisplay() {
    auto display = Gdk::Display::get_default();
    if (!display) return;
    auto& shared = sheet();
    if (std::ranges::find(shared.displays, display) != shared.displays.end()) return;
    shared.displays.push_back(display);
    for (const auto& part : shared.parts) install(part.provider, display);
}

Part* find(std::string_view name) {
    auto& parts = sheet().parts;
    auto found = std::ranges::find(parts, name, &Part::name);
    return found == parts.end() ? nullptr : &*found;
}

void add(std::string_view name, const std::string& rules) {
    // This runs before the new part is listed. A display seen now gets the earlier parts here and
    // the new one from the loop below, never the new one twice.
    installOnDefaultDisplay();
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data(rules);
    auto& shared = sheet();
    shared.parts.push_back({std::string(name), provider});
    for (const auto& display : shared.displays) install(provider, display);
}

} // namespace

void Stylesheet::ensure(std::string_view part, const std::function<std::string()>& rules) {
    if (find(part)) {
        installOnDefaultDisplay();
        return;
    }
    add(part, rules());
}

void Stylesheet::replace(std::string_view part, const std::string& rules) {
    if (auto* existing = find(part)) {
        installOnDefaultDisplay();
        // Reloading the same provider keeps its place among the parts on every display, so a
        // replaced part does not move ahead of later ones.
        existing->provider->load_from_data(rules);
        return;
    }
    add(part, rules);
}

bool Stylesheet::has(std::string_view part) { return find(part) != nullptr; }

} // namespace tarnwick
