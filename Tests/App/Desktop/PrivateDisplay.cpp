#include "Tests/App/Desktop/PrivateDisplay.h"

#include "Tests/Support/GtkWarningGate.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>
#include <gtkmm/init.h>
#include <gtkmm/native.h>
#include <gdk/x11/gdkx.h>
#include <gtk/gtk.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarnwick::test {

namespace {

int runSync(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int status = -1;
    GError* error = nullptr;
    if (!g_spawn_sync(nullptr, args.data(), nullptr,
                      GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL), nullptr,
                      nullptr, nullptr, nullptr, &status, &error)) {
        g_clear_error(&error);
        return -1;
    }
    return g_spawn_check_wait_status(status, nullptr) ? 0 : 1;
}

// Pointer input must reach this test's windows only: other widget tests share the display the
// runner starts, so this area runs its windows on an X server and window manager of its own.
//
// The display number is chosen here, not by Xvfb's -displayfd search: that search takes over a
// number whose server is still starting in another process, and the two servers then share one
// socket path, so one window manager finds the other's server taken and quits. A server given a
// number refuses it while another answers there; a window manager that quits gets a fresh try.
class PrivateDisplayEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        for (int attempt = 0; attempt < 6; ++attempt) {
            // Away from the numbers -displayfd searches from (0 up) and xvfb-run takes (99 down).
            const int display = 400 + static_cast<int>((getpid() * 7 + attempt * 131) % 500);
            if (start(display)) {
                installGtkWarningGate();
                gtk_init();
                Gtk::init_gtkmm_internals();
                return;
            }
            stop();
        }
        // A failed environment would mark the tests skipped, and a skip passes: fail loudly.
        std::fprintf(stderr, "No private X server with a window manager could be started\n");
        std::fflush(stderr);
        std::_Exit(1);
    }

    // The X server must outlive GTK's connection (GDK ends the process when its display goes),
    // so it and the window manager end with this process, after everything else.
    static void endsWithThisProcess(gpointer) { prctl(PR_SET_PDEATHSIG, SIGTERM); }

private:
    bool start(int display) {
        const std::string name = ":" + std::to_string(display);
        const char* argv[] = {"Xvfb", name.c_str(), "-displayfd", "1", "-screen", "0", "1600x1000x24", "-nolisten", "tcp",
                              nullptr};
        int out = -1;
        GError* error = nullptr;
        if (!g_spawn_async_with_pipes(nullptr, const_cast<char**>(argv), nullptr,
                                      GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                                  G_SPAWN_STDERR_TO_DEV_NULL),
                                      endsWithThisProcess, nullptr, &xvfb_, nullptr, &out, nullptr, &error)) {
            std::fprintf(stderr, "Xvfb: %s\n", error ? error->message : "could not start");
            g_clear_error(&error);
            return false;
        }
        // Xvfb writes the number once it accepts connections; it closes the pipe unwritten when
        // another server answers on that number.
        std::string number;
        char c = 0;
        while (read(out, &c, 1) == 1 && c != '\n') number.push_back(c);
        close(out);
        if (number != std::to_string(display)) return false;
        setenv("DISPLAY", name.c_str(), 1);

        const char* wm[] = {"openbox", "--sm-disable", nullptr};
        if (!g_spawn_async(nullptr, const_cast<char**>(wm), nullptr,
                           GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL |
                                       G_SPAWN_STDERR_TO_DEV_NULL),
                           endsWithThisProcess, nullptr, &openbox_, &error)) {
            g_clear_error(&error);
            return false;
        }
        // The window manager is up once it publishes its desktops; one that quit will not.
        bool quit = false;
        const bool up = runMainLoopUntil([&] {
            if (waitpid(openbox_, nullptr, WNOHANG) == openbox_) {
                openbox_ = 0;
                quit = true;
                return true;
            }
            return runSync({"xdotool", "get_desktop"}) == 0;
        });
        return up && !quit;
    }

    void stop() {
        for (GPid* pid : {&openbox_, &xvfb_}) {
            if (*pid > 0) {
                kill(*pid, SIGTERM);
                waitpid(*pid, nullptr, 0);
            }
            *pid = 0;
        }
    }

    GPid xvfb_ = 0;
    GPid openbox_ = 0;
};

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new PrivateDisplayEnvironment);

// The point in X window coordinates, and that window's id.
bool windowPoint(Gtk::Widget& widget, double x, double y, unsigned long& xid, int& wx, int& wy) {
    auto* native = widget.get_native();
    if (!native) return false;
    auto* nativeWidget = dynamic_cast<Gtk::Widget*>(native);
    double nx = 0, ny = 0;
    if (!nativeWidget || !widget.translate_coordinates(*nativeWidget, x, y, nx, ny)) return false;
    double sx = 0, sy = 0;
    gtk_native_get_surface_transform(native->gobj(), &sx, &sy);
    xid = gdk_x11_surface_get_xid(gtk_native_get_surface(native->gobj()));
    wx = static_cast<int>(nx + sx);
    wy = static_cast<int>(ny + sy);
    return true;
}

// What the pointer did as this process's window saw it: X delivers real input when it gets to it,
// so each step waits until the window has seen it rather than a fixed time.
class PointerWatch {
public:
    explicit PointerWatch(Gtk::Widget& widget) {
        auto* native = widget.get_native();
        window_ = native ? GTK_WIDGET(native->gobj()) : nullptr;
        if (!window_) return;
        g_object_ref(window_);
        controller_ = gtk_event_controller_legacy_new();
        gtk_event_controller_set_propagation_phase(controller_, GTK_PHASE_CAPTURE);
        g_signal_connect(controller_, "event", G_CALLBACK(+[](GtkEventControllerLegacy*, GdkEvent* event, gpointer data) -> gboolean {
                             auto* self = static_cast<PointerWatch*>(data);
                             const auto type = gdk_event_get_event_type(event);
                             if (type == GDK_MOTION_NOTIFY) {
                                 gdk_event_get_position(event, &self->x_, &self->y_);
                                 ++self->motions_;
                             } else if (type == GDK_BUTTON_PRESS) {
                                 ++self->presses_;
                             } else if (type == GDK_BUTTON_RELEASE) {
                                 ++self->releases_;
                             }
                             return FALSE;
                         }),
                         this);
        gtk_widget_add_controller(window_, controller_);
    }
    ~PointerWatch() {
        if (!window_) return;
        gtk_widget_remove_controller(window_, controller_);
        g_object_unref(window_);
    }
    PointerWatch(const PointerWatch&) = delete;
    PointerWatch& operator=(const PointerWatch&) = delete;

    // The window has seen the pointer at its surface point (x, y).
    bool waitForPointerAt(int x, int y) {
        return runMainLoopUntil([&] { return motions_ > 0 && std::abs(x_ - x) < 1.5 && std::abs(y_ - y) < 1.5; });
    }
    bool waitForPresses(int count) { return runMainLoopUntil([&] { return presses_ >= count; }); }
    bool waitForReleases(int count) { return runMainLoopUntil([&] { return releases_ >= count; }); }

private:
    GtkWidget* window_ = nullptr;
    GtkEventController* controller_ = nullptr;
    double x_ = -1, y_ = -1;
    int motions_ = 0, presses_ = 0, releases_ = 0;
};

// Moves the pointer to the window point and waits until the window has seen it there. The pointer
// goes one pixel aside first: a move to where it already is sends no motion to wait for.
bool moveInWindow(PointerWatch& watch, unsigned long xid, int x, int y) {
    const std::string window = std::to_string(xid);
    return xdotool({"mousemove", "--window", window, std::to_string(x + 1), std::to_string(y)}) &&
           xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(y)}) && watch.waitForPointerAt(x, y);
}

} // namespace

bool xdotool(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runSync(argv) == 0;
}

std::optional<std::array<int, 4>> windowGeometry(Gtk::Window& window) {
    auto* surface = window.get_surface() ? window.get_surface()->gobj() : nullptr;
    if (!surface) return std::nullopt;
    const std::string xid = std::to_string(gdk_x11_surface_get_xid(surface));
    const char* argv[] = {"xdotool", "getwindowgeometry", "--shell", xid.c_str(), nullptr};
    char* out = nullptr;
    int status = -1;
    if (!g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr,
                      GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL), nullptr, nullptr, &out, nullptr,
                      &status, nullptr))
        return std::nullopt;
    std::string text = out ? out : "";
    g_free(out);
    if (!g_spawn_check_wait_status(status, nullptr)) return std::nullopt;
    // Lines of NAME=VALUE.
    std::array<int, 4> geometry{};
    const char* names[] = {"X=", "Y=", "WIDTH=", "HEIGHT="};
    for (size_t i = 0; i < 4; ++i) {
        const auto at = text.find(std::string("\n") + names[i]);
        const auto start = at == std::string::npos ? (text.starts_with(names[i]) ? 0 : std::string::npos) : at + 1;
        if (start == std::string::npos) return std::nullopt;
        geometry[i] = std::atoi(text.c_str() + start + std::strlen(names[i]));
    }
    return geometry;
}

bool activateWindow(Gtk::Window& window) {
    if (!runMainLoopUntil([&] { return window.get_mapped() && window.get_surface(); })) return false;
    const std::string xid = std::to_string(gdk_x11_surface_get_xid(window.get_surface()->gobj()));
    return xdotool({"windowactivate", "--sync", xid}) && runMainLoopUntil([&] { return window.is_active(); });
}

bool movePointer(Gtk::Widget& widget, double x, double y) {
    unsigned long xid = 0;
    int wx = 0, wy = 0;
    if (!windowPoint(widget, x, y, xid, wx, wy)) return false;
    PointerWatch watch(widget);
    return moveInWindow(watch, xid, wx, wy);
}

bool clickWidget(Gtk::Widget& widget) {
    unsigned long xid = 0;
    int wx = 0, wy = 0;
    if (!windowPoint(widget, widget.get_width() / 2.0, widget.get_height() / 2.0, xid, wx, wy)) return false;
    PointerWatch watch(widget);
    return moveInWindow(watch, xid, wx, wy) && xdotool({"click", "1"}) && watch.waitForReleases(1);
}

bool dragOver(Gtk::Widget& widget, double fromX, double fromY, double toX, double toY) {
    // Both ends are fixed in the window before the drag starts: the widget may move under it.
    unsigned long xid = 0;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (!windowPoint(widget, fromX, fromY, xid, x0, y0) || !windowPoint(widget, toX, toY, xid, x1, y1)) return false;
    PointerWatch watch(widget);
    if (!moveInWindow(watch, xid, x0, y0) || !xdotool({"mousedown", "1"}) || !watch.waitForPresses(1)) return false;
    constexpr int steps = 8;
    int lastX = x0, lastY = y0;
    for (int i = 1; i <= steps; ++i) {
        const double t = static_cast<double>(i) / steps;
        const int x = static_cast<int>(x0 + (x1 - x0) * t), y = static_cast<int>(y0 + (y1 - y0) * t);
        if (x == lastX && y == lastY) continue;
        if (!xdotool({"mousemove", "--window", std::to_string(xid), std::to_string(x), std::to_string(y)}) ||
            !watch.waitForPointerAt(x, y))
            return false;
        lastX = x, lastY = y;
    }
    return xdotool({"mouseup", "1"}) && watch.waitForReleases(1);
}

bool captureScreen(const std::filesystem::path& path) {
    return runSync({"import", "-window", "root", path.string()}) == 0;
}

} // namespace tarnwick::test
