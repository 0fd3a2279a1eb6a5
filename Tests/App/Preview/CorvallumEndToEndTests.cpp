#include "TarnwickApp/Settings/UserDefaults.h"
#include "TarnwickApp/Workspace/WorkspaceStore.h"
#include "Tests/App/Preview/PreviewScriptHarness.h"

using namespace tarnwick;
using namespace tarnwick::test;
using namespace std::chrono_literals;

// The whole road of a fence with the real store and mapper: a rectangle dragged over a heading
// of the previewed page becomes a result whose first candidate is that heading's tag in the
// editor's text, counted in UTF-16 code units.
TEST(CorvallumEndToEnd, AFenceDraggedOverAHeadingMapsToThatHeadingsTagInTheEditorText) {
    TemporaryFolder folder;
    folder.write("site/index.html", "<!doctype html>\n<html><head><title>Home \xF0\x9F\x8F\xA0</title>\n"
                                    "<style>body { margin: 0; } h1 { margin: 0; height: 60px; } p { margin: 0; height: 20px; }</style>"
                                    "</head>\n<body>\n<p>Intro \xF0\x9F\x98\x80 text</p>\n"
                                    "<h1 id=\"title\" class=\"big\">Harbour notes</h1>\n<p>After</p>\n</body></html>\n");
    UserDefaults defaults{folder.path() / "defaults.json"};
    WorkspaceRecentProjectsStore recent{defaults};
    WorkspaceStore store(recent, DprintFormatterService(std::nullopt));
    store.loadWorkspace(folder.path() / "site");
    ASSERT_TRUE(store.selectedDocument());
    store.corvallumStore().toggleMode();

    PreviewScriptHarness harness(800, 600);
    auto refresh = [&] {
        harness.inputs.previewTarget = store.previewTarget();
        harness.inputs.siteMap = store.siteMap() ? &*store.siteMap() : nullptr;
        harness.inputs.currentDocumentID = store.selectedDocument()->relativePath();
        harness.inputs.reloadToken = store.previewReloadToken();
        harness.inputs.corvallumEnabled = store.corvallumStore().modeEnabled();
        harness.inputs.corvallumPreviewDirective = store.corvallumStore().previewDirective();
        harness.inputs.onCorvallumRecords = [&](const std::vector<CorvallumDOMRecord>& records, const CorvallumRect& fence,
                                                const std::u16string& pageID) { store.applyCorvallumRecords(records, fence, pageID); };
        harness.update();
    };
    int loads = harness.finishedLoads;
    refresh();
    ASSERT_TRUE(runMainLoopUntil([&] { return harness.finishedLoads > loads; }, 20s));
    std::string box = harness.evaluate("const r = document.getElementById('title').getBoundingClientRect(); return [r.top, r.height];");
    ASSERT_EQ(box, "[20,60]") << "the heading sits below the 20 pixel intro";

    auto& overlay = harness.preview.container().overlay();
    overlay.mouseDown({20, 30});
    overlay.mouseDragged({300, 60});
    overlay.mouseUp();
    ASSERT_TRUE(runMainLoopUntil([&] { return store.corvallumStore().result().has_value(); }, 60s));

    const auto& result = *store.corvallumStore().result();
    EXPECT_EQ(result.selection.fence, (CorvallumRect{20, 30, 280, 30}));
    ASSERT_FALSE(result.candidates.empty());
    const auto& first = result.candidates.front();
    EXPECT_EQ(first.dom.elementID, u"title");
    ASSERT_TRUE(first.sourceRange);
    EXPECT_EQ(first.sourceRange->pageRelativePath, u"index.html");
    // The heading's element in the editor text; the mapper offers its verified text first.
    const std::u16string& text = store.editorText();
    auto open = text.find(u"<h1 id=\"title\"");
    auto close = text.find(u"</h1>");
    ASSERT_NE(open, std::u16string::npos);
    EXPECT_GT(first.sourceRange->utf16Start, open);
    EXPECT_LE(first.sourceRange->utf16End(), close);
    EXPECT_EQ(text.substr(first.sourceRange->utf16Start, first.sourceRange->utf16Length), u"Harbour notes");
    EXPECT_EQ(first.sourceRange->utf16Start, open + std::u16string_view(u"<h1 id=\"title\" class=\"big\">").size());
}
