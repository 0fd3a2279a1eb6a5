#include "TarnwickApp/Kit/Stylesheet.h"

#include "Tests/Support/Gtk/WaitForPaint.h"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <cmath>
#include <string>

using namespace tarnwick;

namespace {

std::string colourRule(const char* cssClass, const char* colour) {
    return std::string(".") + cssClass + " { color: " + colour + "; }\n";
}

// The label's text colour as the window last styled it, as "r,g,b" in 0-255.
std::string shownColour(Gtk::Label& label) {
    EXPECT_TRUE(test::waitForLayout(label));
    GdkRGBA colour{};
    gtk_style_context_get_color(gtk_widget_get_style_context(GTK_WIDGET(label.gobj())), &colour);
    auto channel = [](float value) { return std::to_string(static_cast<int>(std::lround(value * 255))); };
    return channel(colour.red) + "," + channel(colour.green) + "," + channel(colour.blue);
}

TEST(Stylesheet, PartsAreAddedOnceReplacedInPlaceAndALaterPartWins) {
    Gtk::Window window;
    Gtk::Label label("styled");
    label.add_css_class("kit-test-first");
    label.add_css_class("kit-test-second");
    window.set_child(label);
    window.present();

    int built = 0;
    auto first = [&](const char* colour) {
        return [&built, colour] {
            ++built;
            return colourRule("kit-test-first", colour);
        };
    };
    Stylesheet::ensure("kit-test-first", first("rgb(255,0,0)"));
    EXPECT_TRUE(Stylesheet::has("kit-test-first"));
    EXPECT_FALSE(Stylesheet::has("kit-test-second"));
    EXPECT_EQ(shownColour(label), "255,0,0");

    // A view built again names its part again: its rules are not made or added a second time.
    Stylesheet::ensure("kit-test-first", first("rgb(0,0,255)"));
    EXPECT_EQ(built, 1);
    EXPECT_EQ(shownColour(label), "255,0,0");

    // A rule that follows a setting changes where it stands.
    Stylesheet::replace("kit-test-first", colourRule("kit-test-first", "rgb(0,0,255)"));
    EXPECT_EQ(shownColour(label), "0,0,255");

    // A part added later wins over an earlier one, even one replaced after it, and even where the
    // earlier rule is the more specific one.
    Stylesheet::ensure("kit-test-second", [] { return colourRule("kit-test-second", "rgb(0,128,0)"); });
    EXPECT_EQ(shownColour(label), "0,128,0");
    Stylesheet::replace("kit-test-first", "label.kit-test-first { color: rgb(255,255,0); }\n");
    EXPECT_EQ(shownColour(label), "0,128,0");
    window.close();
}

} // namespace
