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
        EXPECT_TRUE(theme->has_icon(SymbolIcons::iconName(symbol)));
    }
    EXPECT_FALSE(SymbolIcons::isKnown("no.such.symbol"));
    EXPECT_EQ(SymbolIcons::iconName("no.such.symbol"), "image-missing-symbolic");
}

} // namespace
