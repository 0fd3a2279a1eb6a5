#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/init.h>

namespace {

// Widgets need GTK started once per process, on the virtual display the test run provides.
class GtkEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        gtk_init();
        Gtk::init_gtkmm_internals();
    }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new GtkEnvironment);

} // namespace
