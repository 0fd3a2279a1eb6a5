#pragma once
#include <gdkmm/frameclock.h>
#include <gtkmm/window.h>

namespace tarnwick::test {

// Counts the frames a window lays out more than once. GTK lays a frame out again when a widget
// asks for a new size or allocation while the window is being laid out; after a few rounds it
// draws what is still waiting for its allocation, with "Trying to snapshot … without a current
// allocation".
class LayoutCounter {
public:
    explicit LayoutCounter(Gtk::Window& window) : clock_(window.get_frame_clock()) {
        layout_ = g_signal_connect(clock_->gobj(), "layout",
                                   G_CALLBACK(+[](GdkFrameClock*, gpointer self) { ++static_cast<LayoutCounter*>(self)->layouts_; }),
                                   this);
        painted_ = g_signal_connect(clock_->gobj(), "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer data) {
                                        auto* self = static_cast<LayoutCounter*>(data);
                                        ++self->frames_;
                                        if (self->layouts_ > 1) ++self->relaidFrames_;
                                        self->layouts_ = 0;
                                    }),
                                    this);
    }
    ~LayoutCounter() {
        // The clock drops its handlers when the window goes.
        for (gulong handler : {layout_, painted_}) {
            if (g_signal_handler_is_connected(clock_->gobj(), handler)) g_signal_handler_disconnect(clock_->gobj(), handler);
        }
    }
    LayoutCounter(const LayoutCounter&) = delete;
    LayoutCounter& operator=(const LayoutCounter&) = delete;

    int frames() const { return frames_; }
    int relaidFrames() const { return relaidFrames_; }

private:
    Glib::RefPtr<Gdk::FrameClock> clock_;
    gulong layout_ = 0, painted_ = 0;
    int layouts_ = 0, frames_ = 0, relaidFrames_ = 0;
};

} // namespace tarnwick::test
