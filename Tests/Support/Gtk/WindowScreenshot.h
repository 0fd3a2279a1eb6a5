#pragma once
#include "Tests/Support/Gtk/WaitForPaint.h"

#include <gtk/gtk.h>
#include <gtkmm/window.h>

#include <filesystem>
#include <iostream>

namespace tarnwick::test {

namespace screenshot {

// One drawing of the window with its own renderer into a PNG file; false when there was nothing
// to draw or the renderer gave no picture.
inline bool renderToPNG(Gtk::Window& window, const std::filesystem::path& path) {
    GtkWidget* widget = GTK_WIDGET(window.gobj());
    const int width = gtk_widget_get_width(widget), height = gtk_widget_get_height(widget);
    GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(widget));
    if (width <= 0 || height <= 0 || !renderer) return false;
    GdkPaintable* paintable = gtk_widget_paintable_new(widget);
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, GDK_SNAPSHOT(snapshot), width, height);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    bool saved = false;
    if (node) {
        graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
        if (GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &bounds)) {
            saved = gdk_texture_save_to_png(texture, path.c_str());
            g_object_unref(texture);
        }
        gsk_render_node_unref(node);
    }
    g_object_unref(paintable);
    return saved;
}

} // namespace screenshot

// Draws a shown window into a PNG file, for a person to look at, once the window has painted
// what changed before the call (a new theme restyles it over a frame or two). The picture is
// no finding of the test: when none can be made (the window is not shown, or a busy machine's
// renderer gives none within a few frames) that is said on standard output and the test goes
// on. Whether the window draws at all is for a test to check on its own (waitForPaint).
inline bool saveScreenshot(Gtk::Window& window, const std::filesystem::path& path) {
    bool saved = false;
    for (int frame = 0; frame < 3 && !saved && window.get_mapped(); ++frame) {
        if (!waitForLayout(window)) break;
        saved = screenshot::renderToPNG(window, path);
    }
    std::cout << (saved ? "screenshot: " : "screenshot not made: ") << path.string() << "\n";
    return saved;
}

} // namespace tarnwick::test
