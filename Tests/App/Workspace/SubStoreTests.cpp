/*
 * Tests the sub-stores that the workspace store wires together. Covered here: hiding and
 * highlighting Corvallum candidates, the Corvallum mode, mapping fence records, page inspection
 * request tokens, resetting the frontend preview store, and dprint availability and path support.
 * Record mapping is asynchronous: mapRecords or applyCorvallumRecords starts it, and
 * isMappingRecords stays true until the main loop handles the answer. An answer lands only if the
 * page, the editor text, the mode and the latest fence are still the ones it was started for. Page
 * inspection answers likewise apply only under the request token that is current when they arrive.
 */
#include "TarnwickApp/Corvallum/CorvallumStore.h"
#include "TarnwickApp/Formatter/DprintFormatterService.h"
#include "TarnwickApp/Frontend/FrontendPreviewStore.h"
#include "TarnwickApp/Inspection/PageInspectionStore.h"

#include "Tests/App/Workspace/WorkspaceStoreFixture.h"
#include "Tests/Support/SiteLoading.h"

#include <glibmm/main.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <iostream>

using namespace tarnwick;
using namespace tarnwick::test;
namespace fs = std::filesystem;

namespace {
// Each call draws a new UUID::random(); every other argument is the same for all candidates built
// here, and only the label varies.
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
    // A was toggled twice, so it is back out of the hidden set and only B remains.
    EXPECT_EQ(store.previewDirective().hiddenCandidates, std::vector<CorvallumCandidate>{b});
    store.highlightCandidate(a);
    store.highlightCandidate(b);
    EXPECT_EQ(store.previewDirective().highlightedCandidate, b);
    // Highlighting the candidate that is already highlighted clears the highlight, as the next
    // check shows.
    store.highlightCandidate(b);
    EXPECT_EQ(store.previewDirective().highlightedCandidate, std::nullopt);
    // Six changes: three toggles (A in, B in, A out) and three highlight calls (A, B, then B
    // again, which clears). Each one altered the directive.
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
    auto hidden = candidate(u"H");
    store.toggleCandidateHidden(hidden);
    // Turning the mode off drops the result, but the hidden set of one candidate survives.
    store.toggleMode();
    EXPECT_FALSE(store.modeEnabled());
    EXPECT_FALSE(store.result());
    EXPECT_EQ(store.previewDirective().hiddenCandidates.size(), 1u);
    // Turning the mode back on does not bring back the dropped result.
    store.toggleMode();
    EXPECT_FALSE(store.result());
}

// The store maps a fence on its own, asking its host only for the page and its text.
TEST(CorvallumStoreTests, RecordsMapOntoTheHostsPageWhileItStaysTheSame) {
    // The host lambdas capture these locals by reference, so each case's change to page, text or
    // devServer is what the store sees when the mapping's answer comes back.
    std::optional<std::u16string> page = u"index.html";
    SharedText text = u"<h1>Home</h1><p>First</p>";
    bool devServer = false;
    CorvallumStore store(CorvallumStore::Host{
        .selectedDocumentPath = [&] { return page; },
        .editorText = [&]() -> const SharedText& { return text; },
        .previewShowsDevServer = [&] { return devServer; },
    });
    const std::vector<CorvallumDOMRecord> records{record(u"h1", {0, 0, 10, 10}, u"Home")};
    struct Case {
        const char* name;
        std::function<void()> meanwhile;
        bool lands;
    };
    // Each case changes something between the start of the mapping and the main loop handling its
    // answer; the result lands only if nothing the mapping depended on changed.
    const Case cases[] = {
        {"nothing", [] {}, true},
        {"the text changed", [&] { text = text.replacing(text.size(), 0, u"<p>More</p>"); }, false},
        {"another page selected", [&] { page = u"about.html"; }, false},
    };
    for (const auto& c : cases) {
        // Each case starts from the same selected page and no result, so one case's outcome cannot
        // leak into the next.
        page = u"index.html";
        store.setResult(std::nullopt);
        store.mapRecords(records, {0, 0, 10, 10}, u"index.html");
        // Still mapping right after the call: the answer can only be handled once the main loop
        // runs below.
        EXPECT_TRUE(store.isMappingRecords()) << c.name;
        c.meanwhile();
        // ASSERT rather than EXPECT, because the result checks that follow mean nothing if the
        // mapping never finished.
        ASSERT_TRUE(runMainLoopUntil([&] { return !store.isMappingRecords(); })) << c.name;
        ASSERT_EQ(store.result().has_value(), c.lands) << c.name;
        if (c.lands) {
            EXPECT_EQ(store.result()->selection.pageRelativePath, u"index.html");
        }
    }

    // Records of a page that is not the selected one, or with nothing selected: dropped at once.
    page = u"index.html";
    store.setResult(std::nullopt);
    // The records name about.html while the host selects index.html, so nothing is started.
    store.mapRecords(records, {0, 0, 10, 10}, u"about.html");
    page.reset();
    store.mapRecords(records, {0, 0, 10, 10}, u"index.html");
    EXPECT_FALSE(store.isMappingRecords());
    // A store built without a host has no selected page to match, so it maps nothing either.
    CorvallumStore hostless;
    hostless.mapRecords(records, {0, 0, 10, 10}, u"index.html");
    EXPECT_FALSE(hostless.isMappingRecords());

    // On the dev server's page the records become generated candidates.
    page = u"index.html";
    // The same records and page, but with the preview showing the dev server; the one candidate is
    // then marked generatedOrExternal instead of editableSource.
    devServer = true;
    store.mapRecords(records, {0, 0, 10, 10}, u"index.html");
    ASSERT_TRUE(runMainLoopUntil([&] { return !store.isMappingRecords(); }));
    ASSERT_TRUE(store.result());
    ASSERT_EQ(store.result()->candidates.size(), 1u);
    EXPECT_EQ(store.result()->candidates.front().confidence, CorvallumConfidence::generatedOrExternal);
}

TEST(PageInspectionStoreTests, ClearOnAnIdleStoreIsSilent) {
    PageInspectionStore store;
    int changes = 0;
    // All four signals feed one counter, so any notification from clear() on an idle store would
    // make it nonzero.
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
    // An answer must carry the token of the request it answers; here it is the token just issued.
    store->applyPageInspectionSnapshot(first, *inspection.requestToken());
    EXPECT_EQ(inspection.snapshot(), first);
    // A new request starts loading but keeps the previous snapshot visible until an answer
    // replaces it.
    store->requestPageInspectionSnapshot();
    auto token = inspection.requestToken();
    EXPECT_TRUE(token);
    EXPECT_TRUE(inspection.isLoading());
    EXPECT_EQ(inspection.snapshot(), first);
    // A failure ends loading and sets the message, yet the earlier snapshot stays.
    store->failPageInspectionSnapshot(u"Page snapshot failed: decode", *token);
    EXPECT_FALSE(inspection.isLoading());
    EXPECT_EQ(inspection.errorMessage(), u"Page snapshot failed: decode");
    EXPECT_EQ(inspection.snapshot(), first);
    // The next request clears the error and issues a token different from the failed one.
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
    // Both answers carry the first token, which the second request replaced, so neither applies
    // and the second request is still loading.
    store->applyPageInspectionSnapshot(late, first);
    store->failPageInspectionSnapshot(u"Page snapshot failed: late", first);
    EXPECT_EQ(inspection.snapshot(), std::nullopt);
    EXPECT_EQ(inspection.errorMessage(), std::nullopt);
    EXPECT_TRUE(inspection.isLoading());

    // clear() drops the second token as well, so its late answers are ignored too, and loading
    // ends.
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
    test::loadSite(*store, site());
    store->corvallumStore().toggleCandidateHidden(candidate(u"old"));
    // The editor now holds text that differs from the file on disk.
    type(u"<p>unsaved</p>");
    std::vector<CorvallumDOMRecord> records{record(u"p", {0, 0, 10, 10}, u"unsaved")};

    // Collected on about.html, arriving after the selection moved back: dropped.
    store->applyCorvallumRecords(records, {0, 0, 10, 10}, u"about.html");
    EXPECT_FALSE(store->isMappingCorvallumRecords());
    EXPECT_FALSE(store->corvallumStore().result());

    store->applyCorvallumRecords(records, {0, 0, 10, 10}, u"index.html");
    ASSERT_TRUE(runMainLoopUntil([&] { return store->corvallumStore().result().has_value(); }));
    const auto& result = store->corvallumStore().result();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->selection.pageID, u"index.html");
    EXPECT_EQ(result->selection.pageRelativePath, u"index.html");
    EXPECT_EQ(store->corvallumStore().previewDirective(), CorvallumPreviewDirective::empty());
    // Ranges point into the unsaved editor text, not into the file's.
    for (const auto& found : result->candidates) {
        if (!found.sourceRange) continue;
        EXPECT_EQ(found.sourceRange->pageRelativePath, u"index.html");
        // Every range must fit inside the live editor text, whose length includes the unsaved
        // typing.
        EXPECT_LE(found.sourceRange->utf16End(), store->editorSharedText().size());
    }

    // Switching documents clears the result; the mode stays.
    store->corvallumStore().toggleMode();
    ASSERT_TRUE(store->requestSelectDocument(u"about.html"));
    EXPECT_FALSE(store->corvallumStore().result());
    // Moving to another document dropped the result but left the mode as it was.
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
    // The file content is "#!" and chmod 0755 makes it executable; the plugins are still absent,
    // so the service stays unavailable.
    auto executable = root.write(DprintFormatterService::executablePath(root.path()).lexically_relative(root.path()), "#!");
    chmod(executable.c_str(), 0755);
    auto plugins = DprintFormatterService::pluginURLs(root.path());
    // Writes every plugin except the last, to show that a single missing plugin is enough to make
    // the service unavailable.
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

TEST_F(WorkspaceStoreTest, AFenceResultThatArrivesAfterTheWindowMovedOnIsDropped) {
    write("index.html", "<html><body><h1>Home</h1><p>First</p></body></html>");
    write("about.html", page("About"));
    test::loadSite(*store, site());
    std::vector<CorvallumDOMRecord> records{record(u"h1", {0, 0, 10, 10}, u"Home")};
    // The two fences differ in size, so the fence on the final result shows which request's answer
    // won.
    const CorvallumRect first{0, 0, 10, 10}, second{0, 0, 20, 20};
    struct Case {
        const char* name;
        std::function<void()> meanwhile;
        std::optional<CorvallumRect> landed; // the fence whose result the store shows at the end
    };
    const Case cases[] = {
        {"an edit", [&] { type(u"<html><body><h1>Home</h1><p>Edited</p></body></html>"); }, std::nullopt},
        {"another page", [&] { ASSERT_TRUE(store->requestSelectDocument(u"about.html")); }, std::nullopt},
        {"a scroll (the pane's wiring)",
         [&] {
             // Stands in for what the pane does on scroll: clears the result and empties the
             // directive while the mapping is still pending.
             store->corvallumStore().setResult(std::nullopt);
             store->corvallumStore().setPreviewDirective(CorvallumPreviewDirective::empty());
         },
         std::nullopt},
        {"the mode turned off", [&] { store->corvallumStore().toggleMode(); }, std::nullopt},
        {"a newer fence", [&] { store->applyCorvallumRecords(records, second, u"index.html"); }, second},
        {"nothing", [] {}, first},
    };
    for (const auto& c : cases) {
        // Each case first restores index.html as the selection, turns the mode on and clears the
        // result, undoing whatever the previous case's change left behind.
        ASSERT_TRUE(store->requestSelectDocument(u"index.html"));
        if (!store->corvallumStore().modeEnabled()) store->corvallumStore().toggleMode();
        store->corvallumStore().setResult(std::nullopt);
        int landings = 0;
        // Counts only notifications that leave a result in place, so a case where an answer lands
        // and is then cleared still counts one landing.
        auto counting = store->corvallumStore().signal_result_changed().connect([&] {
            if (store->corvallumStore().result()) ++landings;
        });
        // The main loop does not run between the request and `meanwhile`: the mapping's answer
        // can only be handled after it.
        store->applyCorvallumRecords(records, first, u"index.html");
        EXPECT_TRUE(store->isMappingCorvallumRecords()) << c.name;
        c.meanwhile();
        EXPECT_TRUE(runMainLoopUntil([&] { return !store->isMappingCorvallumRecords(); })) << c.name;
        // The counting lambda captures this iteration's local landings, so the connection must not
        // outlive the loop body.
        counting.disconnect();
        const auto& result = store->corvallumStore().result();
        ASSERT_EQ(result.has_value(), c.landed.has_value()) << c.name;
        EXPECT_EQ(landings, c.landed ? 1 : 0) << c.name;
        if (result) {
            EXPECT_EQ(result->selection.fence, *c.landed) << c.name;
        }
    }
}

// The records of a fence over a whole page of 20,000 elements, one per element as the
// collector sends them: they are mapped on a worker, and the result replaces the one in place.
// tarnwick-window-bench measures how long the main loop is held meanwhile.
TEST_F(WorkspaceStoreTest, AWholePageFenceIsMappedOnAWorker) {
    std::vector<CorvallumDOMRecord> records;
    double y = 0;
    ASSERT_NO_FATAL_FAILURE(loadWholePageWithAFenceInPlace(records, y));

    // The count is taken before the vector is moved into the call.
    const size_t recordCount = records.size();
    store->applyCorvallumRecords(std::move(records), {0, 0, 1000, y + 100}, u"index.html");
    // Still mapping when the call returns, which shows the records went to a worker instead of
    // being mapped on the calling thread.
    EXPECT_TRUE(store->isMappingCorvallumRecords()) << "the records were mapped before the call returned";
    ASSERT_TRUE(runMainLoopUntil([&] { return !store->isMappingCorvallumRecords(); }, std::chrono::seconds(60)));
    ASSERT_TRUE(store->corvallumStore().result());
    // The result's fence height matches the one requested, y + 100, so this is the answer to this
    // fence.
    EXPECT_EQ(store->corvallumStore().result()->selection.fence.height, y + 100);
    // At least one candidate per record: the mapping keeps every element the collector sent.
    EXPECT_GE(store->corvallumStore().result()->candidates.size(), recordCount);
}
