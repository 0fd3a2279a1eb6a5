/*
 * Tests for the Corvallum overlay, the layer that turns a mouse drag into a rectangle reported
 * through onDragCompleted. Points reach it either directly through mouseDown, mouseDragged and
 * mouseUp, or through its GTK drag gesture, which feeds the same path. The tests pin down which
 * drags are reported, that the drawn points are cleared at mouse up or by clearDrag, and that
 * WebPreviewView shows the overlay only in Corvallum mode. They also check that the overlay covers
 * the web view exactly, since rectangles in overlay coordinates are used as web view coordinates.
 */
#include "TarnwickApp/Views/Preview/CorvallumOverlayView.h"
#include "TarnwickApp/Views/Preview/WebPreviewView.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/window.h>

#include <optional>
#include <vector>

using namespace tarnwick;
using Point = CorvallumOverlayView::Point;
using Rect = CorvallumOverlayView::Rect;

// Only the last dragged point counts: for the press at (200, 150) with drags to (120, 90) and then
// (40, 30), the rectangle runs from the smaller to the larger of each coordinate, giving {40, 30,
// 160, 120}. A width or height of 3.9 is refused, while exactly 4 is kept.
TEST(CorvallumOverlayView, ReportsDraggedRectanglesOfAtLeastFourByFour) {
    struct Case {
        Point down;
        std::vector<Point> drags;
        std::optional<Rect> reported;
        const char* why;
    } cases[] = {
        {{10, 10}, {}, std::nullopt, "a click"},
        {{10, 10}, {{10, 10}}, std::nullopt, "a zero drag"},
        {{10, 10}, {{13.9, 210}}, std::nullopt, "3.9 wide"},
        {{10, 10}, {{210, 13.9}}, std::nullopt, "3.9 high"},
        {{10, 10}, {{14, 14}}, Rect{10, 10, 4, 4}, "exactly 4 by 4"},
        {{200, 150}, {{120, 90}, {40, 30}}, Rect{40, 30, 160, 120}, "lower right to upper left"},
        {{5, 5}, {{-20, 300}}, Rect{-20, 5, 25, 295}, "points outside the overlay are kept"},
    };
    for (const auto& c : cases) {
        CorvallumOverlayView overlay;
        std::vector<Rect> reports;
        // Each case gets a fresh overlay, so reports collects only that case's rectangles.
        overlay.onDragCompleted = [&](const Rect& rect) { reports.push_back(rect); };
        overlay.mouseDown(c.down);
        for (const Point& p : c.drags) overlay.mouseDragged(p);
        overlay.mouseUp();
        if (c.reported) {
            ASSERT_EQ(reports.size(), 1u) << c.why;
            EXPECT_EQ(reports[0], *c.reported) << c.why;
        } else {
            EXPECT_TRUE(reports.empty()) << c.why;
        }
        // Even when nothing is reported, mouse up clears both the start and the current point.
        EXPECT_FALSE(overlay.dragStart()) << "the drawn rectangle goes away at mouse up: " << c.why;
        EXPECT_FALSE(overlay.dragCurrent()) << c.why;
    }
}

TEST(CorvallumOverlayView, TheDragGestureFeedsPointsInOverlayCoordinates) {
    CorvallumOverlayView overlay;
    GtkGesture* gesture = nullptr;
    auto controllers = overlay.observe_controllers();
    // The list model holds the widget's event controllers; the drag gesture is found by its GType,
    // not by position.
    for (guint i = 0; i < controllers->get_n_items(); ++i) {
        // g_list_model_get_item returns a new reference, which is released below once the gesture
        // pointer is taken.
        auto* item = static_cast<GObject*>(g_list_model_get_item(controllers->gobj(), i));
        if (GTK_IS_GESTURE_DRAG(item)) gesture = GTK_GESTURE(item);
        g_object_unref(item);
    }
    ASSERT_TRUE(gesture);
    std::vector<Rect> reports;
    overlay.onDragCompleted = [&](const Rect& rect) { reports.push_back(rect); };
    // Offsets are relative to the press; the report is in the overlay's own coordinates.
    g_signal_emit_by_name(gesture, "drag-begin", 100.0, 80.0);
    // The update is an offset from the press: (100 - 30, 80 + 50) gives the current point (70,
    // 130).
    g_signal_emit_by_name(gesture, "drag-update", -30.0, 50.0);
    EXPECT_EQ(overlay.dragCurrent(), std::optional<Point>(Point{70, 130}));
    // The rectangle spans the press (100, 80) and the point (70, 130), so it starts at x 70 with
    // width 30 and height 50.
    g_signal_emit_by_name(gesture, "drag-end", -30.0, 50.0);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], (Rect{70, 80, 30, 50}));
}

TEST(CorvallumOverlayView, ADragClearedMidwayReportsNothing) {
    CorvallumOverlayView overlay;
    int reports = 0;
    overlay.onDragCompleted = [&](const Rect&) { ++reports; };
    overlay.mouseDown({10, 10});
    overlay.mouseDragged({100, 100});
    overlay.clearDrag();
    // After clearDrag there is no start point, so this drag cannot bring the rectangle back.
    overlay.mouseDragged({120, 120}); // arrives after the clear: ignored
    EXPECT_FALSE(overlay.dragCurrent());
    overlay.mouseUp();
    EXPECT_EQ(reports, 0);

    // Without a callback an accepted rectangle is dropped, and the points still clear.
    overlay.onDragCompleted = nullptr;
    // The 50 by 50 drag would be accepted, but with no callback it is only dropped.
    overlay.mouseDown({0, 0});
    overlay.mouseDragged({50, 50});
    overlay.mouseUp();
    EXPECT_FALSE(overlay.dragStart());
}

TEST(CorvallumOverlayView, IsShownOnlyInCorvallumModeAndTurningItOffDropsTheDrag) {
    WebPreviewView preview;
    // The overlay belongs to the preview's container, so the preview's update is what drives its
    // visibility.
    CorvallumOverlayView& overlay = preview.container().overlay();
    EXPECT_FALSE(overlay.get_visible());

    WebPreviewInputs inputs{.previewTarget = PreviewTarget::unavailable(u"Select a page to preview."),
                            .reloadToken = UUID::random(), .corvallumEnabled = true};
    preview.update(inputs);
    EXPECT_TRUE(overlay.get_visible());
    overlay.mouseDown({1, 1});
    overlay.mouseDragged({40, 40});

    // Turning the mode off must also drop the drag started above, not only hide the overlay.
    inputs.corvallumEnabled = false;
    preview.update(inputs);
    EXPECT_FALSE(overlay.get_visible());
    EXPECT_FALSE(overlay.dragStart());
    EXPECT_FALSE(overlay.dragCurrent());
}

TEST(CorvallumPreviewContainerView, TheOverlayLiesExactlyOverTheWebView) {
    // A fence is reported in the overlay's coordinates and used as the web view's: both must
    // have the same origin and size in a real window, whatever its size.
    Gtk::Window window;
    window.set_default_size(640, 480);
    WebPreviewView preview;
    window.set_child(preview);
    window.present();
    preview.update({.previewTarget = PreviewTarget::unavailable(u"Select a page to preview."),
                    .reloadToken = UUID::random(), .corvallumEnabled = true});
    CorvallumOverlayView& overlay = preview.container().overlay();
    Gtk::Widget& webView = preview.container().webView();
    // 333 is a second width, checking that the overlay keeps following the web view after a
    // resize.
    for (int width : {640, 333}) {
        window.set_default_size(width, 480);
        // Sizes settle only after layout runs, so the main loop runs until the widths match, for
        // up to ten seconds.
        ASSERT_TRUE(tarnwick::test::runMainLoopUntil(
            [&] { return overlay.get_width() > 0 && overlay.get_width() == webView.get_width(); }, std::chrono::seconds(10)))
            << width;
        EXPECT_EQ(overlay.get_height(), webView.get_height()) << width;
        EXPECT_GT(webView.get_height(), 0) << width;
        graphene_point_t origin = GRAPHENE_POINT_INIT(0, 0), inWebView;
        graphene_point_t corner = GRAPHENE_POINT_INIT(static_cast<float>(overlay.get_width()),
                                                      static_cast<float>(overlay.get_height())),
                         cornerInWebView;
        // Mapping the overlay's origin and far corner into the web view checks both offset and
        // size in one step.
        ASSERT_TRUE(gtk_widget_compute_point(GTK_WIDGET(overlay.gobj()), webView.gobj(), &origin, &inWebView));
        ASSERT_TRUE(gtk_widget_compute_point(GTK_WIDGET(overlay.gobj()), webView.gobj(), &corner, &cornerInWebView));
        EXPECT_EQ(inWebView.x, 0) << width;
        EXPECT_EQ(inWebView.y, 0) << width;
        EXPECT_EQ(cornerInWebView.x, webView.get_width()) << width;
        EXPECT_EQ(cornerInWebView.y, webView.get_height()) << width;
    }
    // Detaching the preview before the window is destroyed keeps its teardown apart from the
    // window's.
    window.unset_child();
}
