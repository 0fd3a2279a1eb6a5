/*
 * Builds the preview column's CSS as one text and gives it to the shared style sheet under the
 * part name "preview-pane". Almost every rule is fixed. Only the highlighted candidate row and the
 * empty card's symbol take the application's sky colour, which is written in as an "r,g,b" triple.
 * Stylesheet::ensure runs its builder only the first time the part is named, so the colour is read
 * once and a later change to it does not reach these rules.
 */
#include "TarnwickApp/Kit/PreviewPaneStyle.h"

#include "TarnwickApp/Kit/Stylesheet.h"
#include "TarnwickApp/Support/Color.h"

#include <fmt/format.h>

#include <cmath>

namespace tarnwick {

// Any view that uses these classes can call this. After the first call it only makes sure the
// default display has the sheet.
void ensurePreviewPaneStyle() {
    Stylesheet::ensure("preview-pane", [] {
        const auto& sky = Color::tarnwickSky();
        // Turns a component on a 0 to 1 scale into an integer from 0 to 255, rounded to nearest:
        // 0.5 gives 127.5, which rounds to 128, and 1.0 gives 255.
        auto channel = [](double value) { return static_cast<int>(std::lround(value * 255)); };
        // Joined with commas and no spaces, the form that CSS rgb() and rgba() take as their
        // leading arguments. Components 0.2, 0.5 and 1.0 become "51,128,255", so the highlighted
        // row's rule reads rgba(51,128,255, 0.08).
        const std::string skyRGB = fmt::format("{},{},{}", channel(sky.red), channel(sky.green), channel(sky.blue));
        // Doubled braces here stand for literal CSS braces, and each single {} is a placeholder
        // filled in order. Both take skyRGB: the first is the highlighted row's background, the
        // second the empty card's image colour. A new rule with one more {} needs one more
        // argument, or formatting fails.
        return fmt::format(
            // Secondary text: the theme's text colour, dimmed.
            ".tarnwick-secondary {{ color: alpha(currentColor, 0.62); }}\n"
            ".tarnwick-capsule {{ border-radius: 999px; }}\n"
            ".tarnwick-preview-header > button {{ padding: 3px 6px; min-height: 22px; font-size: smaller; }}\n"
            ".tarnwick-badge {{ padding: 2px 6px; font-size: smaller; font-weight: 500;"
            " background-color: alpha(currentColor, 0.12); color: alpha(currentColor, 0.62); border-radius: 999px; }}\n"
            ".tarnwick-metric {{ padding: 4px 7px; background-color: alpha(currentColor, 0.10); border-radius: 999px;"
            " font-feature-settings: \"tnum\"; }}\n"
            ".tarnwick-metric-value {{ font-weight: 600; }}\n"
            ".tarnwick-chip {{ padding: 3px 8px; font-weight: 500; border-radius: 999px; }}\n"
            ".tarnwick-chip-secondary {{ color: alpha(currentColor, 0.62); background-color: alpha(currentColor, 0.14); }}\n"
            ".tarnwick-chip-green {{ color: #26a269; background-color: alpha(#26a269, 0.15); }}\n"
            ".tarnwick-chip-blue {{ color: #3584e4; background-color: alpha(#3584e4, 0.15); }}\n"
            ".tarnwick-chip-orange {{ color: #e66100; background-color: alpha(#e66100, 0.15); }}\n"
            ".tarnwick-chip-pink {{ color: #e0338a; background-color: alpha(#e0338a, 0.15); }}\n"
            ".tarnwick-chip-plain {{ color: alpha(currentColor, 0.62); background-color: alpha(currentColor, 0.15); }}\n"
            ".tarnwick-candidate-row {{ padding: 8px 14px; border-bottom: 1px solid alpha(currentColor, 0.12); }}\n"
            ".tarnwick-candidate-row.highlighted {{ background-color: rgba({}, 0.08); }}\n"
            ".tarnwick-candidate-select {{ padding: 0; margin: 0; min-height: 0; }}\n"
            ".tarnwick-candidate-select:disabled {{ opacity: 0.55; }}\n"
            ".tarnwick-resize-grip {{ min-width: 42px; min-height: 4px; border-radius: 999px;"
            " background-color: alpha(currentColor, 0.35); }}\n"
            ".tarnwick-error-text {{ color: #e01b24; }}\n"
            // The card lies over a page that is white whatever the theme: it brings the theme's own
            // background and text colours (this GTK's theme names them theme_bg_color and
            // theme_fg_color; an unknown name would leave the card see-through).
            ".tarnwick-preview-empty-card {{ background-color: alpha(@theme_bg_color, 0.94); color: @theme_fg_color;"
            " border-radius: 8px; padding: 24px; box-shadow: 0 1px 4px alpha(black, 0.18); }}\n"
            // The Corvallum mode's "on" state, plain in light and dark alike: the dark theme's own
            // selection blue is too close to its header grey.
            ".tarnwick-preview-header > button.tarnwick-mode-toggle:checked {{ background-image: none;"
            " background-color: #3584e4; border-color: #1c71d8; color: white; }}\n"
            ".tarnwick-preview-header > button.tarnwick-mode-toggle:checked:hover {{ background-color: #4a90e8; }}\n"
            ".tarnwick-preview-loading {{ background-color: alpha(@theme_bg_color, 0.94); color: @theme_fg_color;"
            " border-radius: 999px; padding: 6px 14px; font-size: smaller; box-shadow: 0 1px 4px alpha(black, 0.18); }}\n"
            ".tarnwick-preview-empty-card image {{ color: rgb({}); }}\n"
            ".tarnwick-preview-bottom-sections {{ background-color: @theme_bg_color; color: @theme_fg_color; }}\n",
            skyRGB, skyRGB);
    });
}

} // namespace tarnwick
