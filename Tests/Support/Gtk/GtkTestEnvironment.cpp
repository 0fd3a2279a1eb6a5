#include "TarnwickApp/Views/Preview/WebProcessEnvironment.h"
#include "Tests/Support/GtkWarningGate.h"

#include <gtest/gtest.h>
#include <gtkmm/init.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Keys sent through XTEST go to whichever window has the focus, and on the display the runner
// shares between test processes another test's window can take it at any moment (and get the
// keys). An area whose tests type for real asks for an X server of its own, started here before
// GTK opens the display; it ends with the process.
bool startPrivateDisplay() {
    for (int attempt = 0; attempt < 6; ++attempt) {
        // A number away from those xvfb-run (99 down) and -displayfd (0 up) take; a server
        // already there makes this one exit, and the next number is tried.
        const std::string name = ":" + std::to_string(400 + (getpid() * 7 + attempt * 131 + 250) % 500);
        const char* argv[] = {"Xvfb", name.c_str(), "-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
                              nullptr};
        GPid pid = 0;
        int out = -1;
        if (!g_spawn_async_with_pipes(
                nullptr, const_cast<char**>(argv), nullptr,
                GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDERR_TO_DEV_NULL),
                [](gpointer) { prctl(PR_SET_PDEATHSIG, SIGTERM); }, nullptr, &pid, nullptr, &out, nullptr, nullptr)) {
            return false;
        }
        // Xvfb writes the number once it accepts connections, and nothing when it gives up.
        std::string number;
        char c = 0;
        while (read(out, &c, 1) == 1 && c != '\n') number.push_back(c);
        close(out);
        if (":" + number == name) {
            setenv("DISPLAY", name.c_str(), 1);
            return true;
        }
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    return false;
}

// Widget tests need GTK and gtkmm's wrappers initialised once, on the virtual display the
// test runner provides.
class GtkTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        tarnwick::test::installGtkWarningGate();
        const char* test = std::getenv("TARNWICK_TEST");
        if (test && std::string(test) == "private-display" && !startPrivateDisplay()) {
            // A failed environment would leave the tests skipped, and a skip passes.
            std::fprintf(stderr, "No private X server could be started\n");
            std::fflush(stderr);
            std::_Exit(1);
        }
        // The web processes the tests start run as the application's do.
        tarnwick::prepareWebProcessEnvironment();
        gtk_init();
        Gtk::init_gtkmm_internals();
    }
};

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new GtkTestEnvironment);

} // namespace
