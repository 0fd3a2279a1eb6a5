#pragma once
#include <gtkmm/box.h>

#include <string>
#include <string_view>

namespace tarnwick {

// The one table from the symbol names the interface texts use ("folder", "doc.text", ...)
// to freedesktop/Adwaita symbolic icon names. Every view asks here, so a look change is one edit.
struct SymbolIcons {
    // The Adwaita icon name for a symbol; "image-missing-symbolic" for a name not in the table.
    static std::string iconName(std::string_view symbol);
    // Whether the symbol has an entry of its own.
    static bool isKnown(std::string_view symbol);
};

// A button's face: the symbol and a title beside it.
Gtk::Box* makeSymbolLabel(const std::string& title, const std::string& symbol);

} // namespace tarnwick
