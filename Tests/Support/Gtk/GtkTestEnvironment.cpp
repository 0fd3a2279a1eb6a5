#include <gtest/gtest.h>
#include <gtkmm/init.h>
#include <gtk/gtk.h>

namespace {

// Widget tests need GTK and gtkmm's wrappers initialised once, on the virtual display the
// test runner provides.
class GtkTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // As with G_DEBUG=fatal-criticals: a GTK or GLib critical (a widget used in a state it
        // does not allow) ends the window test instead of scrolling past in its output.
        const int fatal = g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_FATAL_MASK));
        g_log_set_always_fatal(static_cast<GLogLevelFlags>(fatal | G_LOG_LEVEL_CRITICAL));
        gtk_init();
        Gtk::init_gtkmm_internals();
    }
};

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new GtkTestEnvironment);

} // namespace
