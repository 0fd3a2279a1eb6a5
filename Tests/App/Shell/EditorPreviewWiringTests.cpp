#include "TarnwickApp/Views/Corvallum/CorvallumCandidateRow.h"
#include "TarnwickApp/Views/Editor/EditorPane.h"
#include "TarnwickApp/Shell/ContentView.h"
#include "TarnwickApp/Workspace/WorkspaceStore.h"
#include "TarnwickCore/Text/UTF8.h"
#include "Tests/App/Shell/PreviewPaneHarness.h"
#include "Tests/App/Shell/ShellTestApplication.h"
#include "Tests/Support/WebViewScript.h"
#include "Tests/Support/SiteLoading.h"

#include <gtest/gtest.h>
#include <webkit/webkit.h>

using namespace tarnwick;
using namespace std::chrono_literals;

namespace {

void click(Gtk::Widget& button) { g_signal_emit_by_name(button.gobj(), "clicked"); }

void runScript(WebKitWebView* view, const char* script) { test::evaluate(view, script); }

std::string selectedText(ContentView& window) {
    auto& buffer = window.detail().editorPane()->editor().buffer();
    Gtk::TextBuffer::iterator from, to;
    if (!buffer.get_selection_bounds(from, to)) return "";
    return buffer.get_text(from, to, true);
}

// The container's side of the pane: every input comes from the stores, every callback ends
// in one store operation.
TEST(EditorPreviewView, WiresThePaneToTheStores) {
    test::TemporaryFolder temporary;
    const auto site = temporary.path() / "harbour";
    std::filesystem::copy(test::fixturePath("shell-site"), site, std::filesystem::copy_options::recursive);
    ContentView& window = test::openSiteWindow(site);
    WorkspaceStore& store = window.store();
    auto& corvallum = store.corvallumStore();
    auto* pane = window.detail().previewPane();
    ASSERT_NE(pane, nullptr);
    WebKitWebView* web = pane->webPreview().webView();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !webkit_web_view_is_loading(web) && webkit_web_view_get_uri(web); }, 60s));

    // The toggle flips the mode; "Fence Visible Area" asks anew each time, and each request fences.
    click(pane->corvallumToggle());
    ASSERT_TRUE(corvallum.modeEnabled());
    ASSERT_TRUE(test::runMainLoopUntil([&] { return pane->fenceVisibleAreaButton().get_sensitive(); }));
    click(pane->fenceVisibleAreaButton());
    const auto firstToken = corvallum.visibleAreaToken();
    ASSERT_TRUE(firstToken.has_value());
    ASSERT_TRUE(test::runMainLoopUntil([&] { return corvallum.result().has_value(); }, 60s));
    corvallum.setResult(std::nullopt);
    click(pane->fenceVisibleAreaButton());
    EXPECT_NE(corvallum.visibleAreaToken(), firstToken);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return corvallum.result().has_value(); }, 60s));
    ASSERT_TRUE(test::runMainLoopUntil([&] { return pane->showsCandidates(); }));

    // Selecting: a candidate without a range does nothing; one with a range selects it in the
    // editor even when the range names another page.
    const auto text = store.editorText();
    const auto paragraph = text.find(u"Tide tables");
    auto noRange = test::candidate(u"<p>", CorvallumConfidence::editableSource, CorvallumCandidateKind::text, std::nullopt);
    auto elsewhere = test::candidate(u"<p>", CorvallumConfidence::editableSource, CorvallumCandidateKind::text,
                                     CorvallumSourceRange{u"about.html", paragraph, 11});
    corvallum.setResult(test::result({noRange, elsewhere}));
    const auto shown = corvallum.result()->candidates;
    CorvallumCandidateRow* rows[2] = {};
    ASSERT_TRUE(test::runMainLoopUntil([&] {
        for (auto [index, row] : pane->candidateRail().boundRows()) rows[index] = row;
        return rows[0] && rows[1] && text.size() && pane->candidateRail().candidateCount() == 2;
    }));
    const size_t noRangeRow = shown[0].id == noRange.id ? 0 : 1;
    click(rows[noRangeRow]->selectButton());
    ASSERT_TRUE(test::runMainLoopUntilIdle());  // whatever the click queued has run
    EXPECT_EQ(selectedText(window), "");
    click(rows[1 - noRangeRow]->selectButton());
    ASSERT_TRUE(test::runMainLoopUntil([&] { return selectedText(window) == "Tide tables"; }));

    // Hide and highlight go to the store's directive.
    click(rows[0]->hideButton());
    click(rows[1]->highlightButton());
    ASSERT_EQ(corvallum.previewDirective().hiddenCandidates.size(), 1u);
    EXPECT_EQ(corvallum.previewDirective().hiddenCandidates[0].id, shown[0].id);
    EXPECT_EQ(corvallum.previewDirective().highlightedCandidate->id, shown[1].id);

    // A scroll in the page clears the result and the directive; the mode and token stay.
    const auto token = corvallum.visibleAreaToken();
    runScript(web, "document.body.style.minHeight = '4000px'; window.scrollTo(0, 600);");
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !corvallum.result().has_value(); }, 60s));
    EXPECT_EQ(corvallum.previewDirective(), CorvallumPreviewDirective::empty());
    EXPECT_TRUE(corvallum.modeEnabled());
    EXPECT_EQ(corvallum.visibleAreaToken(), token);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !pane->showsCandidates(); }));

    // "Page Snapshot" asks the store, the preview answers into it, the panel shows it.
    click(pane->pageSnapshotButton());
    EXPECT_TRUE(store.pageInspectionStore().isLoading());
    ASSERT_TRUE(test::runMainLoopUntil([&] { return pane->showsInspection(); }));
    EXPECT_FALSE(pane->pageSnapshotButton().get_sensitive());
    ASSERT_TRUE(test::runMainLoopUntil([&] { return store.pageInspectionStore().snapshot().has_value(); }, 60s));
    ASSERT_TRUE(test::runMainLoopUntil([&] { return pane->inspectionPanel().visibleBody() == "snapshot"; }));
    EXPECT_TRUE(pane->pageSnapshotButton().get_sensitive());
    EXPECT_EQ(pane->inspectionPanel().metricTexts()[0], "Headings 1");
    window.close();
}

// Corvallum on, Fence Visible Area, Corvallum off, a folder with no pages, then another site:
// the new site's preview is made anew and must not run the old request, so no rail shows while
// the mode is off.
TEST(EditorPreviewView, AFenceRequestFromAnEarlierSiteNeverFencesTheNextOne) {
    test::TemporaryFolder temporary;
    const auto first = temporary.path() / "harbour", second = temporary.path() / "quay", empty = temporary.path() / "empty";
    for (const auto& site : {first, second})
        std::filesystem::copy(test::fixturePath("shell-site"), site, std::filesystem::copy_options::recursive);
    std::filesystem::create_directories(empty);
    ContentView& window = test::openSiteWindow(first);
    WorkspaceStore& store = window.store();
    auto& corvallum = store.corvallumStore();
    auto loaded = [&](PreviewPane* pane) {
        WebKitWebView* web = pane->webPreview().webView();
        return !webkit_web_view_is_loading(web) && webkit_web_view_get_uri(web);
    };
    ASSERT_TRUE(test::runMainLoopUntil([&] { return window.detail().previewPane() && loaded(window.detail().previewPane()); }, 60s));
    click(window.detail().previewPane()->corvallumToggle());
    ASSERT_TRUE(test::runMainLoopUntil([&] { return window.detail().previewPane()->fenceVisibleAreaButton().get_sensitive(); }));
    click(window.detail().previewPane()->fenceVisibleAreaButton());
    ASSERT_TRUE(test::runMainLoopUntil([&] { return corvallum.result().has_value(); }, 60s));
    click(window.detail().previewPane()->corvallumToggle());
    ASSERT_FALSE(corvallum.modeEnabled());

    test::loadSite(store, empty);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return window.detail().previewPane() == nullptr; }));
    test::loadSite(store, second);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return window.detail().previewPane() && loaded(window.detail().previewPane()); }, 60s));
    auto* pane = window.detail().previewPane();
    // A fence asked for at the pane's making would have answered by the time the page has
    // answered a few questions asked after it, and its mapping would have landed.
    for (int i = 0; i < 3; ++i) runScript(pane->webPreview().webView(), "1");
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !store.isMappingCorvallumRecords(); }));
    EXPECT_FALSE(corvallum.result().has_value());
    EXPECT_FALSE(pane->showsCandidates());
    window.close();
}

} // namespace
