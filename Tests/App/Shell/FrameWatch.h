/*
 * Records two kinds of timestamps on the steady clock: each time a window's frame clock finishes
 * painting, and each time a WebKit view finishes loading a page. The constructor connects one
 * handler to each object and passes `this` as the handler data. So the object must stay at one
 * address while the handlers are connected. The destructor disconnects the handlers and releases
 * both objects. paintAfter and loadAfter then search the recorded times.
 */
#pragma once
#include <gdkmm/frameclock.h>
#include <gtkmm/window.h>
#include <webkit/webkit.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick::test {

// Records when frames are painted and when the preview finishes loads.
struct FrameWatch {
    // Appended by the after-paint handler in the order frames are painted, so the times rise
    // through the vector.
    std::vector<std::chrono::steady_clock::time_point> paints;
    // Only WEBKIT_LOAD_FINISHED events are kept, each stored with the view's URI, or an empty
    // string when the view reports none.
    std::vector<std::pair<std::chrono::steady_clock::time_point, std::string>> finishedLoads;
    gulong paintHandler = 0, loadHandler = 0;
    GdkFrameClock* clock = nullptr;
    WebKitWebView* view = nullptr;

    // Both the web view and the frame clock get a reference here, so they outlive the window's own
    // teardown until the destructor drops them.
    FrameWatch(Gtk::Window& window, WebKitWebView* webView) : view(WEBKIT_WEB_VIEW(g_object_ref(webView))) {
        clock = GDK_FRAME_CLOCK(g_object_ref(window.get_frame_clock()->gobj()));
        // A captureless lambda turned into a plain function pointer with `+`, which G_CALLBACK
        // needs; `data` is this FrameWatch.
        paintHandler = g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer data) {
                                            static_cast<FrameWatch*>(data)->paints.push_back(std::chrono::steady_clock::now());
                                        }),
                                        this);
        // Every load event reaches this handler, and all but the finished one return without
        // recording.
        loadHandler = g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer data) {
                                           if (event != WEBKIT_LOAD_FINISHED) return;
                                           const char* uri = webkit_web_view_get_uri(v);
                                           static_cast<FrameWatch*>(data)->finishedLoads.emplace_back(std::chrono::steady_clock::now(), uri ? uri : "");
                                       }),
                                       this);
    }
    ~FrameWatch() {
        // A closed window's views are disposed, which disconnects their handlers already.
        if (g_signal_handler_is_connected(clock, paintHandler)) g_signal_handler_disconnect(clock, paintHandler);
        if (g_signal_handler_is_connected(view, loadHandler)) g_signal_handler_disconnect(view, loadHandler);
        // Released only after the handlers are gone, so no handler can run on a clock or view this
        // object no longer holds.
        g_object_unref(clock);
        g_object_unref(view);
    }
    // The first frame painted at or after `moment`.
    std::optional<std::chrono::steady_clock::time_point> paintAfter(std::chrono::steady_clock::time_point moment) const {
        // A linear scan works because paints are in time order: for paints at 10, 20 and 30 ms, a
        // moment of 15 ms gives the one at 20 ms.
        for (auto paint : paints)
            if (paint >= moment) return paint;
        return std::nullopt;
    }
    std::optional<std::chrono::steady_clock::time_point> loadAfter(std::chrono::steady_clock::time_point moment) const {
        // Only the finish time is returned; the URI stored with it is not compared.
        for (const auto& [time, uri] : finishedLoads)
            if (time >= moment) return time;
        return std::nullopt;
    }
};

} // namespace tarnwick::test
