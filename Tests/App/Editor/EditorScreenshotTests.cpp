#include "TarnwickApp/Views/Editor/EditorPane.h"
#include "Tests/App/Editor/EditorTestHost.h"
#include "Tests/Support/Gtk/WaitForPaint.h"

#include <gtest/gtest.h>
#include <gtkmm/widgetpaintable.h>

#include <cstdlib>

namespace tarnwick::test {
namespace {

using namespace std::chrono_literals;

// Renders a widget as the display would draw it.
GdkTexture* render(Gtk::Widget& widget) {
    auto paintable = Gtk::WidgetPaintable::create(widget);
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(GDK_PAINTABLE(paintable->gobj()), GDK_SNAPSHOT(snapshot), widget.get_width(), widget.get_height());
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    if (!node) return nullptr;
    graphene_rect_t viewport = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(widget.get_width()), static_cast<float>(widget.get_height()));
    GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(widget.get_native()->gobj()));
    GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &viewport);
    gsk_render_node_unref(node);
    return texture;
}

struct Pixel { int r, g, b; };

Pixel pixelAt(GdkTexture* texture, int x, int y) {
    int width = gdk_texture_get_width(texture), height = gdk_texture_get_height(texture);
    std::vector<guchar> data(static_cast<size_t>(width * height * 4));
    gdk_texture_download(texture, data.data(), static_cast<gsize>(width * 4));
    const guchar* p = &data[static_cast<size_t>((y * width + x) * 4)];  // B G R A, premultiplied
    return {p[2], p[1], p[0]};
}

TEST(EditorScreenshotTest, FixturePageIsDrawnWithGutterColoursAndFolds) {
    std::string bytes = readFile(fixturePath("editor/index.html"));
    EditorTestHost host(u16(bytes));
    // Fold the style element so the gutter shows both marker states.
    for (const auto& region : host.editor->foldRegions())
        if (region.tagName == "style") host.editor->toggleFold(region.id);
    ASSERT_TRUE(waitForLayout(*host.editor));

    // The widget can be rendered once the window has drawn a frame.
    GdkTexture* texture = nullptr;
    runMainLoopUntil([&] { return (texture = render(*host.window->get_child())) != nullptr; }, 60s);
    ASSERT_NE(texture, nullptr);
    if (const char* folder = std::getenv("TARNWICK_SCREENSHOT_DIR")) {
        std::string path = std::string(folder) + "/editor.png";
        gdk_texture_save_to_png(texture, path.c_str());
    }
    // The gutter's background and the editor's background, below the field at the top.
    auto& gutter = host.editor->gutter();
    double gx = 0, gy = 0;
    gutter.translate_coordinates(*host.window->get_child(), 2, 200, gx, gy);
    Pixel g = pixelAt(texture, static_cast<int>(gx), static_cast<int>(gy));
    EXPECT_NEAR(g.r, 22, 3);
    EXPECT_NEAR(g.g, 22, 3);
    Pixel e = pixelAt(texture, static_cast<int>(gx) + 400, static_cast<int>(gy) + 300);
    EXPECT_NEAR(e.r, 27, 3);
    g_object_unref(texture);

    auto lines = gutter.visibleLines();
    auto style = std::find_if(lines.begin(), lines.end(), [](const auto& l) { return l.number == 7; });
    ASSERT_NE(style, lines.end());
    EXPECT_EQ(style->marker, '>');
    EXPECT_EQ(std::next(style)->number, 10) << "the folded lines are not drawn";
}

TEST(EditorScreenshotTest, PaneHeaderOverTheEditor) {
    SharedText text = u16(readFile(fixturePath("editor/index.html")));
    std::optional<SourceEditorCommandRequest> command;
    EditableDocument document(u"index.html", fixturePath("editor/index.html"), u"Harbour Notes",
                              EditableDocumentKind::htmlPage);
    EditorPaneModel model{document, u"Pending autosave", true,
                          UndoHistoryItem::from({PageUndoSnapshot(u"<!DOCTYPE html>")}), true, false, true, true,
                          std::nullopt, std::nullopt, false, std::nullopt, false};
    auto window = std::make_unique<Gtk::Window>();
    window->set_default_size(980, 640);
    auto* pane = Gtk::make_managed<EditorPane>(
        model, EditorPaneActions{},
        SourceEditorTextBinding{[&]() -> const SharedText& { return text; }, [&](const SharedText& v) { text = v; }},
        SourceEditorCommandBinding{[&] { return command; },
                                   [&](const std::optional<SourceEditorCommandRequest>& v) { command = v; }});
    window->set_child(*pane);
    window->present();
    runMainLoopUntil([&] { return pane->get_mapped(); }, 60s);
    pane->lineField().set_text("20");
    g_signal_emit_by_name(pane->lineField().gobj(), "activate");
    ASSERT_TRUE(waitForLayout(*pane));

    GdkTexture* texture = nullptr;
    runMainLoopUntil([&] { return (texture = render(*pane)) != nullptr; }, 60s);
    ASSERT_NE(texture, nullptr);
    if (const char* folder = std::getenv("TARNWICK_SCREENSHOT_DIR")) {
        std::string path = std::string(folder) + "/editor-pane.png";
        gdk_texture_save_to_png(texture, path.c_str());
    }
    g_object_unref(texture);
    EXPECT_EQ(pane->locationLabel().get_text(), "Ln 20, Col 1");
    EXPECT_TRUE(pane->editStateLabel().has_css_class("tarnwick-edit-state-changed"));
    window->destroy();
    runMainLoopUntilIdle();
}

// Line numbers up to four digits end clear of the fold marker, and five digits fit the gutter:
// lines near 10,000 of a 20,000-line page, one of them the start of a folding element.
TEST(EditorScreenshotTest, GutterNumbersStayClearOfTheMarkersAndInsideTheGutter) {
    std::u16string text;
    for (int line = 1; line <= 20000; ++line) {
        if (line == 9998) text += u"<div>\n";
        else if (line == 10000) text += u"</div>\n";
        else text += u"<p>" + u16(std::to_string(line)) + u"</p>\n";
    }
    EditorTestHost host(text);
    auto& gutter = host.editor->gutter();
    std::vector<LineNumberSidebarView::VisibleLine> lines;
    auto find = [&](int64_t number) {
        return std::find_if(lines.begin(), lines.end(), [&](const auto& l) { return l.number == number; });
    };
    // The page is long enough to be analysed on a worker: line 9998's fold marker comes with that
    // analysis, possibly after the lines are already shown.
    auto bothShown = [&] {
        lines = gutter.visibleLines();
        auto marked = find(9998);
        return marked != lines.end() && marked->marker == 'v' && find(10003) != lines.end();
    };
    // A loaded machine may still be measuring lines while the view shows them, and the view
    // moves as it does: the drawing is read together with the lines it shows, and taken again
    // until both lines and the marker are in it.
    GdkTexture* texture = nullptr;
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (texture) g_object_unref(texture);
        texture = nullptr;
        host.editor->perform(JumpToLine{10012});
        if (!runMainLoopUntil(bothShown, 5s)) continue;
        runMainLoopUntil([&] { return (texture = render(*host.window->get_child())) != nullptr; }, 60s);
        if (texture && bothShown()) break;
    }
    ASSERT_NE(texture, nullptr);
    ASSERT_TRUE(bothShown());
    ASSERT_EQ(find(9998)->marker, 'v');
    if (const char* folder = std::getenv("TARNWICK_SCREENSHOT_DIR")) {
        std::string path = std::string(folder) + "/gutter-10000.png";
        gdk_texture_save_to_png(texture, path.c_str());
    }
    const int width = gdk_texture_get_width(texture), height = gdk_texture_get_height(texture);
    std::vector<guchar> data(static_cast<size_t>(width * height * 4));
    gdk_texture_download(texture, data.data(), static_cast<gsize>(width * 4));
    double gx = 0, gy = 0;
    gutter.translate_coordinates(*host.window->get_child(), 0, 0, gx, gy);
    // Which gutter columns hold drawn glyphs in a line's row (the background is near-black).
    auto inkColumns = [&](const LineNumberSidebarView::VisibleLine& line) {
        std::vector<int> columns;
        for (int x = 0; x < LineNumberSidebarView::gutterWidth - 1; ++x) {
            for (int y = static_cast<int>(line.y) + 1; y < static_cast<int>(line.y + line.height) - 1; ++y) {
                const guchar* p = &data[static_cast<size_t>(((static_cast<int>(gy) + y) * width + static_cast<int>(gx) + x) * 4)];
                if (p[0] + p[1] + p[2] > 3 * 70) {
                    columns.push_back(x);
                    break;
                }
            }
        }
        return columns;
    };
    // 9998: the marker, a gap, then the four digits, which end 8 pixels or so from the edge.
    auto marked = inkColumns(*find(9998));
    ASSERT_FALSE(marked.empty());
    EXPECT_GE(marked.front(), LineNumberSidebarView::markerX);
    bool gap = false;
    for (size_t i = 1; i < marked.size(); ++i) gap |= marked[i] > marked[i - 1] + 1;
    EXPECT_TRUE(gap) << "the digits touch the marker";
    // 10003: five digits, none cut at the left edge.
    auto five = inkColumns(*find(10003));
    ASSERT_FALSE(five.empty());
    EXPECT_GE(five.front(), 1);
    EXPECT_LE(five.back(), LineNumberSidebarView::gutterWidth - LineNumberSidebarView::numberTrailingInset);
    g_object_unref(texture);
}

} // namespace
} // namespace tarnwick::test
