#include "TarnwickApp/Corvallum/CorvallumStore.h"
#include "TarnwickApp/Formatter/DprintFormatterService.h"
#include "TarnwickApp/Frontend/FrontendPreviewStore.h"
#include "TarnwickApp/Inspection/PageInspectionStore.h"

#include "Tests/App/Workspace/WorkspaceStoreFixture.h"

#include <sys/stat.h>

using namespace tarnwick;
using namespace tarnwick::test;
namespace fs = std::filesystem;

namespace {
CorvallumDOMRecord record(std::u16string tag, CorvallumRect rect, std::optional<std::u16string> text = std::nullopt,
                          std::optional<std::u16string> rendered = std::nullopt) {
    CorvallumDOMRecordFields fields;
    fields.tagName = std::move(tag);
    fields.rect = rect;
    fields.textSnippet = std::move(text);
    fields.renderedTextSnippet = std::move(rendered);
    fields.isVisible = true;
    return CorvallumDOMRecord(std::move(fields));
}

CorvallumCandidate candidate(std::u16string label) {
    return CorvallumCandidate(UUID::random(), CorvallumCandidateKind::text, std::move(label),
                              CorvallumConfidence::editableSource, record(u"p", {0, 0, 1, 1}), std::nullopt, 1, u"");
}
} // namespace

TEST(CorvallumStoreTests, HidingAndHighlightingToggleByCandidate) {
    CorvallumStore store;
    int directiveChanges = 0;
    store.signal_previewDirective_changed().connect([&] { ++directiveChanges; });
    auto a = candidate(u"A"), b = candidate(u"B");
    store.toggleCandidateHidden(a);
    store.toggleCandidateHidden(b);
    store.toggleCandidateHidden(a);
    EXPECT_EQ(store.previewDirective().hiddenCandidates, std::vector<CorvallumCandidate>{b});
    store.highlightCandidate(a);
    store.highlightCandidate(b);
    EXPECT_EQ(store.previewDirective().highlightedCandidate, b);
    store.highlightCandidate(b);
    EXPECT_EQ(store.previewDirective().highlightedCandidate, std::nullopt);
    EXPECT_EQ(directiveChanges, 6);
    // Assigning an equal directive is silent.
    store.setPreviewDirective(store.previewDirective());
    EXPECT_EQ(directiveChanges, 6);
}

TEST(CorvallumStoreTests, TurningTheModeOffDropsTheResultButKeepsTheDirective) {
    CorvallumStore store;
    store.toggleMode();
    EXPECT_TRUE(store.modeEnabled());
    store.setResult(CorvallumResult(CorvallumSelection{u"a.html", u"a.html", {0, 0, 9, 9}}, {}));
    store.setPendingFence(CorvallumRect{1, 1, 2, 2});
    auto hidden = candidate(u"H");
    store.toggleCandidateHidden(hidden);
    store.toggleMode();
    EXPECT_FALSE(store.modeEnabled());
    EXPECT_FALSE(store.result());
    EXPECT_FALSE(store.pendingFence());
    EXPECT_EQ(store.previewDirective().hiddenCandidates.size(), 1u);
    store.toggleMode();
    EXPECT_FALSE(store.result());
}

TEST(PageInspectionStoreTests, ClearOnAnIdleStoreIsSilent) {
    PageInspectionStore store;
    int changes = 0;
    for (auto* signal : {&store.signal_snapshot_changed(), &store.signal_isLoading_changed(),
                         &store.signal_errorMessage_changed(), &store.signal_requestToken_changed()})
        signal->connect([&] { ++changes; });
    store.clear();
    EXPECT_EQ(changes, 0);
}

TEST_F(WorkspaceStoreTest, PageInspectionRequestsKeepTheLastSnapshotUntilTheNextArrives) {
    auto& inspection = store->pageInspectionStore();
    PageInspectionSnapshot first;
    first.title = u"First";
    store->requestPageInspectionSnapshot();
    store->applyPageInspectionSnapshot(first, *inspection.requestToken());
    EXPECT_EQ(inspection.snapshot(), first);
    store->requestPageInspectionSnapshot();
    auto token = inspection.requestToken();
    EXPECT_TRUE(token);
    EXPECT_TRUE(inspection.isLoading());
    EXPECT_EQ(inspection.snapshot(), first);
    store->failPageInspectionSnapshot(u"Page snapshot failed: decode", *token);
    EXPECT_FALSE(inspection.isLoading());
    EXPECT_EQ(inspection.errorMessage(), u"Page snapshot failed: decode");
    EXPECT_EQ(inspection.snapshot(), first);
    store->requestPageInspectionSnapshot();
    EXPECT_EQ(inspection.errorMessage(), std::nullopt);
    EXPECT_NE(inspection.requestToken(), token);
}

// An answer to a request the window has since replaced or cleared (another page, an edit) is
// never shown under the page the window shows now.
TEST_F(WorkspaceStoreTest, PageInspectionAnswersApplyOnlyWhileTheirRequestIsCurrent) {
    auto& inspection = store->pageInspectionStore();
    PageInspectionSnapshot late;
    late.title = u"Late";
    store->requestPageInspectionSnapshot();
    UUID first = *inspection.requestToken();
    store->requestPageInspectionSnapshot();
    UUID second = *inspection.requestToken();
    store->applyPageInspectionSnapshot(late, first);
    store->failPageInspectionSnapshot(u"Page snapshot failed: late", first);
    EXPECT_EQ(inspection.snapshot(), std::nullopt);
    EXPECT_EQ(inspection.errorMessage(), std::nullopt);
    EXPECT_TRUE(inspection.isLoading());

    inspection.clear();
    store->applyPageInspectionSnapshot(late, second);
    store->failPageInspectionSnapshot(u"Page snapshot failed: late", second);
    EXPECT_EQ(inspection.snapshot(), std::nullopt);
    EXPECT_EQ(inspection.errorMessage(), std::nullopt);
    EXPECT_FALSE(inspection.isLoading());
}

TEST_F(WorkspaceStoreTest, FenceRecordsMapOntoTheLiveTextOfTheirOwnPageOnly) {
    write("index.html", page("Home"));
    write("about.html", page("About"));
    store->loadWorkspace(site());
    store->corvallumStore().toggleCandidateHidden(candidate(u"old"));
    store->corvallumStore().setPendingFence(CorvallumRect{0, 0, 10, 10});
    type(u"<p>unsaved</p>");
    std::vector<CorvallumDOMRecord> records{record(u"p", {0, 0, 10, 10}, u"unsaved")};

    // Collected on about.html, arriving after the selection moved back: dropped.
    store->applyCorvallumRecords(records, {0, 0, 10, 10}, u"about.html");
    EXPECT_FALSE(store->corvallumStore().result());

    store->applyCorvallumRecords(records, {0, 0, 10, 10}, u"index.html");
    const auto& result = store->corvallumStore().result();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->selection.pageID, u"index.html");
    EXPECT_EQ(result->selection.pageRelativePath, u"index.html");
    EXPECT_EQ(store->corvallumStore().previewDirective(), CorvallumPreviewDirective::empty());
    EXPECT_FALSE(store->corvallumStore().pendingFence());
    // Ranges point into the unsaved editor text, not into the file's.
    for (const auto& found : result->candidates) {
        if (!found.sourceRange) continue;
        EXPECT_EQ(found.sourceRange->pageRelativePath, u"index.html");
        EXPECT_LE(found.sourceRange->utf16End(), store->editorText().size());
    }

    // Switching documents clears the result; the mode stays.
    store->corvallumStore().toggleMode();
    ASSERT_TRUE(store->requestSelectDocument(u"about.html"));
    EXPECT_FALSE(store->corvallumStore().result());
    EXPECT_TRUE(store->corvallumStore().modeEnabled());
    waitForIdleGit();
}

TEST(FrontendPreviewStoreTests, ConfigureResetsTheLogAndTheConfirmation) {
    FrontendPreviewStore store;
    store.setLogText(u"old output");
    store.setIsShowingInstallConfirmation(true);
    store.configure(std::nullopt);
    EXPECT_EQ(store.state(), FrontendPreviewState::unsupported(u"No frontend project detected."));
    EXPECT_EQ(store.logText(), u"");
    EXPECT_FALSE(store.isShowingInstallConfirmation());
    store.configureUnsupported(u"No Vite React project detected.");
    EXPECT_EQ(store.state(), FrontendPreviewState::unsupported(u"No Vite React project detected."));
}

TEST(DprintFormatterServiceTests, AvailabilityNeedsTheExecutableAndEveryPlugin) {
    TemporaryFolder root;
    DprintFormatterService service(root.path());
    EXPECT_FALSE(DprintFormatterService(std::nullopt).isAvailableForCurrentHost());
    EXPECT_FALSE(service.isAvailableForCurrentHost());
    auto executable = root.write(DprintFormatterService::executablePath(root.path()).lexically_relative(root.path()), "#!");
    chmod(executable.c_str(), 0755);
    auto plugins = DprintFormatterService::pluginURLs(root.path());
    for (size_t i = 0; i + 1 < plugins.size(); ++i) root.write(plugins[i].lexically_relative(root.path()), "wasm");
    EXPECT_FALSE(service.isAvailableForCurrentHost());  // the last plugin is missing
    root.write(plugins.back().lexically_relative(root.path()), "wasm");
    EXPECT_TRUE(service.isAvailableForCurrentHost());

    struct Case {
        std::u16string path;
        bool supported;
    } cases[] = {{u"index.HTML", true}, {u"notes/README.MD", true}, {u"README", false},
                 {u"notes.txt", false}, {u"src/App.tsx", true},      {u"dir.md/file", false}};
    for (const auto& c : cases) EXPECT_EQ(DprintFormatterService::supportsPath(c.path), c.supported) << u8(c.path);
}
