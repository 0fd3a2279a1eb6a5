#include "TarnwickApp/Views/Settings/ThemeController.h"

#include "TarnwickApp/Kit/Stylesheet.h"

#include <gtkmm/settings.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace tarnwick {

namespace {

std::string rgb(ThemeController::RGB colour) {
    auto channel = [](double value) { return std::to_string(static_cast<int>(std::lround(std::clamp(value, 0.0, 1.0) * 255))); };
    return "rgb(" + channel(colour.red) + "," + channel(colour.green) + "," + channel(colour.blue) + ")";
}

double relativeLuminance(ThemeController::RGB colour) {
    auto linear = [](double c) {
        c = std::clamp(c, 0.0, 1.0);
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.red) + 0.7152 * linear(colour.green) + 0.0722 * linear(colour.blue);
}

constexpr ThemeController::RGB white{1, 1, 1};
constexpr ThemeController::RGB darkText{0.04, 0.04, 0.05};

} // namespace

double ThemeController::contrastRatio(RGB a, RGB b) {
    double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

ThemeController::RGB ThemeController::textColourOn(RGB fill) {
    return contrastRatio(white, fill) >= contrastRatio(darkText, fill) ? white : darkText;
}

ThemeController::ThemeController() {
    if (auto settings = Gtk::Settings::get_default()) {
        desktopPrefersDark_ = settings->property_gtk_application_prefer_dark_theme().get_value();
    }
    reload();
}

void ThemeController::setPreferDark(std::optional<bool> preferDark) {
    preferDark_ = preferDark;
    if (auto settings = Gtk::Settings::get_default()) {
        // Setting it, even to the value it has, makes GTK load its theme again (some 20 ms).
        const bool dark = preferDark.value_or(desktopPrefersDark_);
        if (settings->property_gtk_application_prefer_dark_theme().get_value() != dark)
            settings->property_gtk_application_prefer_dark_theme() = dark;
    }
}

void ThemeController::setAccent(RGB accent) {
    if (accent == accent_) return;
    accent_ = accent;
    reload();
}

void ThemeController::reload() {
    const std::string accent = rgb(accent_);
    const std::string brandColour = rgb(brand);
    const std::string onAccent = rgb(textColourOn(accent_));
    css_ = "@define-color accent_bg_color " + accent + ";\n"
           "@define-color accent_color " + accent + ";\n"
           "@define-color tarnwick_accent " + accent + ";\n"
           ".tarnwick-brand { color: " + brandColour + "; }\n"
           ".tarnwick-warning { color: #e5850f; }\n"
           ".tarnwick-version-badge { background-color: alpha(@theme_bg_color, 0.75); }\n"
           ".tarnwick-recent-list { background-color: alpha(currentColor, 0.08); border: 1px solid alpha(currentColor, 0.12);"
           " border-radius: 8px; }\n"
           ".tarnwick-recent-row { padding: 8px 10px; border-radius: 8px; }\n"
           ".tarnwick-accent-swatch { border-radius: 5px; min-width: 10px; min-height: 10px; }\n"
           // The theme widens the sidebar divider's grab area 8 pixels into the detail column,
           // where it would swallow clicks on the editor gutter's fold markers.
           ".tarnwick-columns > separator { margin: 0; padding: 0; }\n"
           // The built-in theme paints these with images of literal colours, so the accent goes
           // in as an image too.
           "button.suggested-action, button.suggested-action:hover, button.suggested-action:active { background-image: image(" + accent + "); border-color: " + accent + "; color: " + onAccent + "; }\n"
           // The fill above covers the theme's own disabled look: a disabled filled button (Fetch
           // while a fetch runs) would look ready to press.
           "button.suggested-action:disabled { opacity: 0.5; }\n"
           "switch:checked { background-image: image(" + accent + "); }\n"
           "scale highlight { background-image: image(" + accent + "); border-color: " + accent + "; }\n"
           "checkbutton check:checked, checkbutton radio:checked { background-image: image(" + accent + "); border-color: " + accent + "; color: " + onAccent + "; }\n"
           "notebook > header tab:checked { box-shadow: inset 0 -3px " + accent + "; }\n";
    Stylesheet::replace("theme", css_);
}

} // namespace tarnwick
