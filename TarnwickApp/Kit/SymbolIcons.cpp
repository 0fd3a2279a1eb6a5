/*
 * Maps the symbol names used across the interface to symbolic icon names through one fixed table,
 * searched entry by entry in order. iconName and isKnown both go through lookup, and iconName
 * falls back to a missing-image icon for a name not in the table. showSymbol and makeSymbolLabel
 * build on iconName to fill an image or a button face, so a view that uses them never names an
 * icon itself.
 */
#include "TarnwickApp/Kit/SymbolIcons.h"

#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include <array>
#include <utility>

namespace tarnwick {

namespace {

// Several symbols may share an icon, but each symbol should appear once, since lookup returns the
// first match and a later entry for the same symbol is never reached. More entries than the
// declared size do not compile.
constexpr std::array<std::pair<std::string_view, std::string_view>, 61> table{{
    {"arrow.clockwise", "view-refresh-symbolic"},
    {"arrow.counterclockwise", "edit-undo-symbolic"},
    {"arrow.down.circle", "folder-download-symbolic"},
    {"arrow.down.doc", "folder-download-symbolic"},
    {"arrow.down.to.line.compact", "go-bottom-symbolic"},
    {"arrow.up", "go-up-symbolic"},
    {"arrow.down", "go-down-symbolic"},
    {"arrow.triangle.2.circlepath", "emblem-synchronizing-symbolic"},
    {"arrow.uturn.backward", "edit-undo-symbolic"},
    {"checkmark.circle", "emblem-ok-symbolic"},
    {"chevron.down", "pan-down-symbolic"},
    {"chevron.right", "go-next-symbolic"},
    {"curlybraces", "format-indent-more-symbolic"},
    {"doc.badge.plus", "document-new-symbolic"},
    {"doc.text", "text-x-generic-symbolic"},
    {"doc.text.magnifyingglass", "edit-find-symbolic"},
    {"doc.viewfinder", "edit-find-symbolic"},
    {"exclamationmark.triangle", "dialog-warning-symbolic"},
    {"eye", "view-reveal-symbolic"},
    {"eye.slash", "view-conceal-symbolic"},
    {"folder", "folder-symbolic"},
    {"folder.badge.plus", "folder-new-symbolic"},
    {"gearshape", "emblem-system-symbolic"},
    {"highlighter", "edit-select-symbolic"},
    {"hourglass", "image-loading-symbolic"},
    {"info.circle", "help-about-symbolic"},
    {"leaf", "emoji-nature-symbolic"},
    {"leaf.fill", "emoji-nature-symbolic"},
    {"line.3.horizontal", "open-menu-symbolic"},
    {"link", "insert-link-symbolic"},
    {"links", "insert-link-symbolic"},
    {"list.bullet", "view-list-bullet-symbolic"},
    {"list.dash", "view-list-symbolic"},
    {"paintbrush", "preferences-desktop-appearance-symbolic"},
    {"photo", "image-x-generic-symbolic"},
    {"play.fill", "media-playback-start-symbolic"},
    {"plus", "list-add-symbolic"},
    {"plus.square.dashed", "list-add-symbolic"},
    {"questionmark.folder", "folder-saved-search-symbolic"},
    {"questionmark.square", "dialog-question-symbolic"},
    {"rectangle.3.group", "view-grid-symbolic"},
    {"rectangle.and.hand.point.up.left", "object-select-symbolic"},
    {"rectangle.dashed", "selection-mode-symbolic"},
    {"rectangle.on.rectangle", "window-new-symbolic"},
    {"safari", "web-browser-symbolic"},
    {"square.and.pencil", "document-edit-symbolic"},
    {"square.dashed", "selection-mode-symbolic"},
    {"stop.fill", "media-playback-stop-symbolic"},
    {"text", "format-text-plaintext-symbolic"},
    {"text.alignleft", "format-justify-left-symbolic"},
    {"textformat.size", "font-select-symbolic"},
    {"viewfinder", "find-location-symbolic"},
    {"viewfinder.circle", "find-location-symbolic"},
    {"xmark", "window-close-symbolic"},
    {"xmark.circle", "window-close-symbolic"},
    {"trash", "user-trash-symbolic"},
    {"magnifyingglass", "edit-find-symbolic"},
    {"sidebar.left", "sidebar-show-symbolic"},
    {"terminal", "utilities-terminal-symbolic"},
    {"tag", "bookmark-new-symbolic"},
    {"number", "view-list-ordered-symbolic"},
}};

// Returns a pointer into the table rather than a copy, so null can stand for an unknown symbol.
// The pointer stays valid for the whole run because the table has static storage.
const std::string_view* lookup(std::string_view symbol) {
    for (const auto& [name, icon] : table) {
        if (name == symbol) return &icon;
    }
    return nullptr;
}

} // namespace

std::string SymbolIcons::iconName(std::string_view symbol) {
    if (const auto* icon = lookup(symbol)) return std::string(*icon);
    return "image-missing-symbolic";
}

bool SymbolIcons::isKnown(std::string_view symbol) { return lookup(symbol) != nullptr; }

void showSymbol(Gtk::Image& image, std::string_view symbol) {
    const std::string name = SymbolIcons::iconName(symbol);
    // Only an image that already holds an icon by name can match. One showing anything else, or
    // nothing, is always set.
    if (image.get_storage_type() == Gtk::Image::Type::ICON_NAME && image.get_icon_name().raw() == name) return;
    image.set_from_icon_name(name);
}

Gtk::Box* makeSymbolLabel(const std::string& title, const std::string& symbol) {
    // Each widget is managed, so it belongs to the container it is added to. The caller must place
    // the returned box, as SheetScaffold::addButton does by making it the button's child.
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    auto* image = Gtk::make_managed<Gtk::Image>();
    image->set_from_icon_name(SymbolIcons::iconName(symbol));
    auto* label = Gtk::make_managed<Gtk::Label>(title);
    box->append(*image);
    box->append(*label);
    return box;
}

} // namespace tarnwick
