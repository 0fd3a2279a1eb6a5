#pragma once
#include "Tests/Support/TestSupport.h"

#include <gdkmm/frameclock.h>
#include <gtkmm/root.h>
#include <gtkmm/window.h>

#include <chrono>

namespace tarnwick::test {

// Asks for a frame and waits until the window has painted it.
inline bool waitForPaint(Gtk::Window& window, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    bool painted = false;
    auto clock = window.get_frame_clock();
    if (!clock && !runMainLoopUntil([&] { return (clock = window.get_frame_clock()) != nullptr; }, timeout)) return false;
    const auto handler = g_signal_connect(clock->gobj(), "after-paint",
                                          G_CALLBACK(+[](GdkFrameClock*, gpointer data) { *static_cast<bool*>(data) = true; }),
                                          &painted);
    window.queue_draw();
    const bool result = runMainLoopUntil([&] { return painted; }, timeout);
    g_signal_handler_disconnect(clock->gobj(), handler);
    return result;
}

// Waits until the window holding `widget` has laid out and painted what changed before the call:
// two frames, since a widget may change what shows while it is laid out and need one more.
inline bool waitForLayout(Gtk::Widget& widget, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    auto* window = dynamic_cast<Gtk::Window*>(widget.get_root());
    return window && waitForPaint(*window, timeout) && waitForPaint(*window, timeout);
}

} // namespace tarnwick::test
