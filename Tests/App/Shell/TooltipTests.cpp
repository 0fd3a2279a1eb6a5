// The help tag every view sets through the kit: it lands on the widget whatever state the widget
// is in, and leaves the widget shown or hidden as it was.
#include "TarnwickApp/Kit/Tooltip.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/window.h>

namespace tarnwick::test {
namespace {

TEST(Tooltip, LandsOnAWidgetBeingBuiltHiddenOrOnScreenAndKeepsItsVisibility) {
    Gtk::Window window;
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
    window.set_child(*column);
    Gtk::Button building("Not in a window yet");
    auto* hidden = Gtk::make_managed<Gtk::Button>("Hidden");
    hidden->set_visible(false);
    auto* shown = Gtk::make_managed<Gtk::Button>("Shown");
    column->append(*hidden);
    column->append(*shown);
    window.present();
    ASSERT_TRUE(runMainLoopUntil([&] { return shown->get_mapped(); }));

    struct Case {
        const char* name;
        Gtk::Widget& widget;
        bool visible;
    };
    for (const Case& c : {Case{"being built", building, true}, Case{"hidden", *hidden, false}, Case{"on screen", *shown, true}}) {
        setTooltip(c.widget, "First");
        EXPECT_EQ(c.widget.get_tooltip_text(), "First") << c.name;
        EXPECT_TRUE(c.widget.get_has_tooltip()) << c.name;
        setTooltip(c.widget, "Second");
        EXPECT_EQ(c.widget.get_tooltip_text(), "Second") << c.name;
        EXPECT_EQ(c.widget.get_visible(), c.visible) << c.name;
        // A tag switched off (while a menu is open over the widget) comes back with the same text.
        c.widget.set_has_tooltip(false);
        setTooltip(c.widget, "Second");
        EXPECT_TRUE(c.widget.get_has_tooltip()) << c.name;
    }
    EXPECT_TRUE(shown->get_mapped());
    window.destroy();
}

} // namespace
} // namespace tarnwick::test
