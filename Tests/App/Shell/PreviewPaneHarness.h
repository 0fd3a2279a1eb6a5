#pragma once
#include "TarnwickApp/Formatter/DprintFormatterService.h"
#include "TarnwickApp/Settings/UserDefaults.h"
#include "TarnwickApp/Views/Preview/PreviewPane.h"
#include "TarnwickApp/Shell/ProtectedHSplitView.h"
#include "TarnwickApp/Workspace/WorkspaceRecentProjectsStore.h"
#include "TarnwickApp/Workspace/WorkspaceStore.h"
#include "TarnwickCore/Text/UTF8.h"
#include "Tests/Support/TestSupport.h"
#include "Tests/Support/SiteLoading.h"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <filesystem>
#include <memory>
#include <string>

namespace tarnwick::test {

inline CorvallumDOMRecord record(std::u16string tag, CorvallumRect rect = {0, 0, 100, 20},
                                 std::optional<std::u16string> pseudo = std::nullopt) {
    CorvallumDOMRecordFields fields;
    fields.tagName = std::move(tag);
    fields.rect = rect;
    fields.pseudoElement = std::move(pseudo);
    return CorvallumDOMRecord(fields);
}

// Candidates share one place in the text unless given another, as the records of one written
// element do: the rail lists each.
inline CorvallumCandidate candidate(std::u16string label, CorvallumConfidence confidence = CorvallumConfidence::editableSource,
                                    CorvallumCandidateKind kind = CorvallumCandidateKind::heading,
                                    std::optional<CorvallumSourceRange> range = CorvallumSourceRange{u"index.html", 0, 4},
                                    std::optional<std::u16string> pseudo = std::nullopt) {
    return CorvallumCandidate(UUID::random(), kind, std::move(label), confidence, record(u"h1", {0, 0, 100, 20}, pseudo),
                              std::move(range), 1, u"Matched the element's tag and its text in the page source.");
}

// A result keeps its candidates as given when they share every ordering key.
inline CorvallumResult result(std::vector<CorvallumCandidate> candidates) {
    return CorvallumResult(CorvallumSelection{u"index.html", u"index.html", {0, 0, 400, 300}}, std::move(candidates));
}

// A large fence's result: 1,000 list items, every seventh rendered only.
inline std::vector<CorvallumCandidate> thousandListItemCandidates() {
    std::vector<CorvallumCandidate> candidates;
    for (int i = 0; i < 1000; ++i) {
        candidates.push_back(candidate(u"<li class=\"item-" + std::u16string(1, u'a' + i % 26) + u"\">",
                                       i % 7 == 0 ? CorvallumConfidence::renderedOnly : CorvallumConfidence::editableSource,
                                       CorvallumCandidateKind::listItem));
    }
    return candidates;
}

// A large page's snapshot: 10,000 links (every third one broken) and as many headings.
inline PageInspectionSnapshot tenThousandLinksAndHeadings() {
    PageInspectionSnapshot snapshot;
    for (int i = 0; i < 10000; ++i) {
        snapshot.links.push_back({u"pages/page-" + std::u16string(1, u'0' + i % 10) + u".html", u"Page", i % 3 != 0});
        snapshot.headings.push_back({1 + i % 6, u"Heading", std::nullopt});
    }
    return snapshot;
}

// Renders a widget as the display would draw it and saves it as PNG.
inline bool saveWidgetPNG(Gtk::Widget& widget, const std::filesystem::path& path) {
    const int width = widget.get_width(), height = widget.get_height();
    if (width <= 0 || height <= 0 || !widget.get_native()) return false;
    auto paintable = Gtk::WidgetPaintable::create(widget);
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(GDK_PAINTABLE(paintable->gobj()), GDK_SNAPSHOT(snapshot), width, height);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    if (!node) return false;
    graphene_rect_t viewport = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
    GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(widget.get_native()->gobj()));
    GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &viewport);
    gsk_render_node_unref(node);
    const bool saved = texture && gdk_texture_save_to_png(texture, path.c_str());
    if (texture) g_object_unref(texture);
    return saved;
}

// A preview pane in a window of its own, over a store that has no site open; its inputs are
// fixed data the test sets, with callbacks that count, and the Corvallum result, directive and
// inspection state are set on the store's sub-stores, which the pane follows.
struct PreviewPaneHarness {
    TemporaryFolder folder;
    UserDefaults defaults{folder.path() / "defaults.json"};
    WorkspaceRecentProjectsStore recent{defaults};
    WorkspaceStore store{recent, DprintFormatterService(std::nullopt)};
    std::unique_ptr<Gtk::Window> window = std::make_unique<Gtk::Window>();
    PreviewPane* pane = nullptr;
    ProtectedHSplitView* split = nullptr;
    PreviewPane::Inputs inputs;
    int toggles = 0, fences = 0, snapshots = 0;
    std::vector<CorvallumCandidate> selected, hidden, highlighted;

    // With `editorWidth`, the pane sits to the right of an editor that wide in a split like the
    // window's, so it gets what is left of `width` even when that is less than it would ask for.
    explicit PreviewPaneHarness(int width = 820, int height = 860, int editorWidth = 0) {
        pane = Gtk::make_managed<PreviewPane>(store);
        if (editorWidth > 0) {
            split = Gtk::make_managed<ProtectedHSplitView>(editorWidth, editorWidth, 0);
            auto* editor = Gtk::make_managed<Gtk::Box>();
            editor->set_size_request(editorWidth, -1);
            split->setLeading(*editor);
            split->setTrailing(*pane);
            window->set_child(*split);
        } else {
            window->set_child(*pane);
        }
        window->set_default_size(width, height);
        inputs.document = EditableDocument(u"index.html", folder.path() / "index.html", u"Home", EditableDocumentKind::htmlPage);
        inputs.onToggleCorvallum = [this] { ++toggles; };
        inputs.onRequestVisibleAreaFence = [this] { ++fences; };
        inputs.onRequestPageInspectionSnapshot = [this] { ++snapshots; };
        inputs.onSelectCandidate = [this](const CorvallumCandidate& c) { selected.push_back(c); };
        inputs.onToggleCandidateHidden = [this](const CorvallumCandidate& c) { hidden.push_back(c); };
        inputs.onHighlightCandidate = [this](const CorvallumCandidate& c) { highlighted.push_back(c); };
        apply();
        window->present();
    }
    ~PreviewPaneHarness() { window->destroy(); }

    // Hands the pane the current inputs, as the container does after a store change.
    void apply() { pane->update(inputs); }

    // The stores the rail and the inspection panel follow.
    CorvallumStore& corvallum() { return store.corvallumStore(); }
    PageInspectionStore& inspection() { return store.pageInspectionStore(); }
};

// Loads a Vite React project (package.json and a source) into the harness's store and hands
// the pane its inputs.
inline void openViteProject(PreviewPaneHarness& h) {
    h.folder.write("site/package.json", R"({"scripts": {"dev": "vite"},)"
                                        R"( "dependencies": {"react": "^18.0.0", "react-dom": "^18.0.0"},)"
                                        R"( "devDependencies": {"vite": "^5.0.0"}})");
    h.folder.write("site/src/main.jsx", "import App from './App';\n");
    h.folder.write("site/index.html", "<!doctype html><title>Shell</title>");
    test::loadSite(h.store, h.folder.path() / "site");
    ASSERT_TRUE(h.store.frontendProject().has_value()) << u8(h.store.errorMessage().value_or(u""));
    h.apply();
}

} // namespace tarnwick::test
