#include <gtest/gtest.h>
#include <gtkmm/init.h>
#include <gtk/gtk.h>

namespace {

// Widget tests need GTK and gtkmm's wrappers initialised once, on the virtual display the
// test runner provides.
class GtkTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        gtk_init();
        Gtk::init_gtkmm_internals();
    }
};

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new GtkTestEnvironment);

} // namespace
