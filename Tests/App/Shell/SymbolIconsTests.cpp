/*
 * Checks that SymbolIcons maps every symbol name the interface uses to an icon the default
 * display's theme has, and that unknown names fall back to image-missing-symbolic. A second test
 * calls showSymbol twice on a fresh image and counts icon-name notifications from the second call,
 * to confirm the image gets a new icon only when the resolved name differs.
 */
#include "TarnwickApp/Kit/SymbolIcons.h"

#include <gtest/gtest.h>
#include <gtkmm.h>

using namespace tarnwick;

namespace {

TEST(SymbolIcons, EverySymbolTheInterfaceUsesHasAnIconInTheInstalledTheme) {
    auto theme = Gtk::IconTheme::get_for_display(Gdk::Display::get_default());
    for (const char* symbol :
         {"folder", "doc.text", "curlybraces", "questionmark.folder", "arrow.down.doc", "doc.badge.plus",
          "arrow.clockwise", "arrow.triangle.2.circlepath", "leaf", "leaf.fill", "paintbrush", "gearshape",
          "info.circle", "plus", "plus.square.dashed", "exclamationmark.triangle", "folder.badge.plus",
          "chevron.right", "chevron.down", "arrow.uturn.backward", "viewfinder", "viewfinder.circle",
          "text.alignleft", "safari", "eye", "eye.slash", "highlighter", "play.fill", "stop.fill",
          "rectangle.on.rectangle", "doc.text.magnifyingglass", "arrow.down.circle",
          "arrow.down.to.line.compact", "hourglass", "square.and.pencil", "checkmark.circle",
          "arrow.counterclockwise", "arrow.up", "arrow.down", "line.3.horizontal"}) {
        SCOPED_TRACE(symbol);
        EXPECT_TRUE(SymbolIcons::isKnown(symbol));
        // Known alone is not enough: the mapped name must also exist in the theme installed on
        // this machine.
        EXPECT_TRUE(theme->has_icon(SymbolIcons::iconName(symbol)));
    }
    EXPECT_FALSE(SymbolIcons::isKnown("no.such.symbol"));
    EXPECT_EQ(SymbolIcons::iconName("no.such.symbol"), "image-missing-symbolic");
}

// Any icon given to an image, the one it shows too, makes GTK measure and lay out the whole
// window again: views refreshed after each key and each save give their images an icon only
// when it changes.
TEST(SymbolIcons, ShowingASymbolGivesTheImageAnIconOnlyWhenItChanges) {
    struct Case {
        const char* shown;  // nullptr: an empty image
        const char* symbol;
        bool changes;
    };
    for (const auto& [shown, symbol, changes] : std::initializer_list<Case>{
             {nullptr, "doc.text", true},
             {"doc.text", "doc.text", false},
             {"doc.text", "curlybraces", true},
             {"no.such.symbol", "another.missing.symbol", false},
         }) {
        SCOPED_TRACE(std::string(shown ? shown : "(empty)") + " -> " + symbol);
        Gtk::Image image;
        if (shown) showSymbol(image, shown);
        int notified = 0;
        // Connected after the first showSymbol, so only the second call is counted.
        image.property_icon_name().signal_changed().connect([&] { ++notified; });
        showSymbol(image, symbol);
        EXPECT_EQ(notified > 0, changes);
        // Whether or not it notified, the image ends on the name the symbol maps to.
        EXPECT_EQ(image.get_icon_name().raw(), SymbolIcons::iconName(symbol));
    }
}

} // namespace
