/*
 * Turns the editor's palette colours into GTK colours and CSS, and builds the editor's style sheet
 * from them, handing it to Stylesheet::ensure under the key "source-editor".
 */
#include "TarnwickApp/Views/Editor/SourceEditorPalette.h"

#include "TarnwickApp/Kit/Stylesheet.h"

#include <fmt/format.h>

namespace tarnwick {

namespace {

// Each channel from 0 to 1 is scaled to 0–255 and rounded half up, e.g. 0.5 → 127.5 + 0.5 → 128;
// alpha stays a fraction.
std::string css(const RGBAColor& color) {
    auto channel = [](double v) { return static_cast<int>(v * 255.0 + 0.5); };
    return fmt::format("rgba({},{},{},{})", channel(color.red), channel(color.green), channel(color.blue), color.alpha);
}

} // namespace

Gdk::RGBA SourceEditorPalette::rgba(const RGBAColor& color) {
    Gdk::RGBA result;
    result.set_rgba(color.red, color.green, color.blue, color.alpha);
    return result;
}

// Fixed white at half opacity, independent of the palette.
Gdk::RGBA SourceEditorPalette::secondaryText() {
    Gdk::RGBA result;
    result.set_rgba(1, 1, 1, 0.5);
    return result;
}

void SourceEditorPalette::installStyleSheet() {
    Stylesheet::ensure("source-editor", [] {
        // Doubled braces are fmt's escape for literal CSS braces; {0} (background) is reused for
        // the editor, its scrolled window and the text.
        return fmt::format(
            ".tarnwick-source-editor, .tarnwick-source-editor > scrolledwindow {{ background-color: {0}; }}\n"
            ".tarnwick-source-editor textview {{ font-family: monospace; }}\n"
            ".tarnwick-source-editor textview, .tarnwick-source-editor textview text {{"
            " background-color: {0}; color: {1}; caret-color: @theme_selected_bg_color; }}\n"
            ".tarnwick-source-editor textview text selection {{ background-color: alpha(@theme_selected_bg_color, 0.45); }}\n"
            ".tarnwick-line-gutter {{ background-color: {2}; }}\n"
            ".tarnwick-find-flash {{ border-radius: 0; }}\n",
            css(SourceEditorColors::background), css(SourceEditorColors::text), css(SourceEditorColors::gutterBackground));
    });
}

} // namespace tarnwick
