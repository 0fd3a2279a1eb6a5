#pragma once
#include "TarnwickCore/Syntax/SourceEditorColors.h"

#include <gdkmm/rgba.h>

namespace tarnwick {

// The editor palette in GTK's terms, and the style sheet of the editor's widgets.
struct SourceEditorPalette {
    static Gdk::RGBA rgba(const RGBAColor& color);
    // Secondary text on the editor's dark background (line numbers).
    static Gdk::RGBA secondaryText();
    // Installs the editor's style sheet on the default display once.
    static void installStyleSheet();
};

} // namespace tarnwick
