/*
 * Records the steady-clock time of the first after-paint of a window's frame clock after
 * construction. Construction also queues a redraw to ask for that frame. millisecondsSince then
 * measures from a caller's start time, and gives -1 until a paint has happened.
 */
#pragma once
#include <gdkmm/frameclock.h>
#include <gtkmm/window.h>

#include <chrono>
#include <optional>

namespace tarnwick::test {

// When a window next paints after this is made: for benchmarks, the moment a window answers
// again after work was started.
class FirstFrameClock {
public:
    explicit FirstFrameClock(Gtk::Window& window) : clock_(window.get_frame_clock()) {
        // Without a frame clock no handler is connected, so painted() stays false and
        // millisecondsSince returns -1.
        if (!clock_) return;
        handler_ = g_signal_connect(clock_->gobj(), "after-paint", G_CALLBACK(&FirstFrameClock::afterPaint), this);
        window.queue_draw();
    }
    ~FirstFrameClock() {
        // handler_ stays 0 when the constructor returned early.
        if (handler_) g_signal_handler_disconnect(clock_->gobj(), handler_);
    }
    FirstFrameClock(const FirstFrameClock&) = delete;
    FirstFrameClock& operator=(const FirstFrameClock&) = delete;

    bool painted() const { return first_.has_value(); }
    double millisecondsSince(std::chrono::steady_clock::time_point start) const {
        return first_ ? std::chrono::duration<double, std::milli>(*first_ - start).count() : -1;
    }

private:
    static void afterPaint(GdkFrameClock*, gpointer data) {
        auto* self = static_cast<FirstFrameClock*>(data);
        // Only the first paint is kept, and later frames leave the time alone.
        if (!self->first_) self->first_ = std::chrono::steady_clock::now();
    }

    Glib::RefPtr<Gdk::FrameClock> clock_;
    gulong handler_ = 0;
    std::optional<std::chrono::steady_clock::time_point> first_;
};

} // namespace tarnwick::test
