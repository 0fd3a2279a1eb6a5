/*
 * Tests the workspace store's Git actions on the selected page: tracking it, restoring it from
 * HEAD, per-file snapshots and repository status. Each runs against a temporary repository whose
 * index.html is committed as "committed\n". Pending edits are saved before git adds a file, and
 * restores cancel pending autosaves and clear the undo history. Background results are dropped or
 * refused when the selection or site changed or another operation is running. Overlapping status
 * refreshes collapse into one, and a missing git binary reads as no repository.
 */
#include "Tests/App/Workspace/WorkspaceStoreFixture.h"
#include "Tests/Support/SiteLoading.h"

using namespace tarnwick;
using namespace tarnwick::test;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Kind = FileGitSnapshot::FileState::Kind;

namespace {
class WorkspaceGitTest : public WorkspaceStoreTest {
protected:
    void SetUp() override {
        // committedSite writes and commits the files; the optional keeps the repository so the
        // tests can run git in it.
        repo.emplace(committedSite({{"index.html", "committed\n"}, {"about.html", page("About")}}));
        test::loadSite(*store, site());
        // Loading starts git work; waiting for it keeps it from landing in the middle of a test.
        ASSERT_TRUE(waitForIdleGit());
    }
    void TearDown() override { waitForIdleGit(); }
    std::optional<GitTestRepository> repo;
};
} // namespace

TEST_F(WorkspaceGitTest, TrackingSavesTheEditsFirstThenAddsTheFile) {
    write("new.html", page("New"));
    // The site is reloaded so the new file is listed and can be selected.
    test::loadSite(*store, site());
    ASSERT_TRUE(store->requestSelectDocument(u"new.html"));
    type(u"new, edited");
    // Tracking first writes the unsaved edit, so the index holds the typed text and nothing is
    // left to autosave.
    ASSERT_TRUE(store->trackSelectedPageInGit()) << u8(error());
    EXPECT_FALSE(store->hasPendingAutosave());
    EXPECT_EQ(repo->git({"show", ":new.html"}), "new, edited");
    ASSERT_TRUE(waitForIdleGit());
    EXPECT_EQ(store->selectedPageGitSnapshot().currentFileStatus.kind, Kind::added);
    // "A  new.html" is porcelain status: added in the index, unchanged in the working tree.
    EXPECT_EQ(store->gitStatus(), GitStatusSnapshot::dirty({"A  new.html"}));
}

TEST_F(WorkspaceGitTest, RestoreDiscardsUnsavedEditsAndTheUndoHistory) {
    type(u"local 1");
    type(u"local 2");
    // One edit is saved and one is not, so the restore must both replace the file and cancel the
    // pending save.
    ASSERT_TRUE(store->autosaveCurrentPageIfNeeded());
    type(u"local 3");
    int reloads = 0;
    store->signal_previewReloadToken_changed().connect([&] { ++reloads; });
    ASSERT_TRUE(store->restoreSelectedPageFromGitHead()) << u8(error());
    EXPECT_EQ(read("index.html"), "committed\n");
    EXPECT_EQ(store->editorText(), u"committed\n");
    EXPECT_TRUE(store->selectedPageUndoHistory().empty());
    EXPECT_EQ(store->editStateDescription(), u"At opened baseline");
    EXPECT_FALSE(store->hasPendingAutosave());
    EXPECT_EQ(reloads, 1);
    // The cancelled autosave never writes "local 3": with no save pending or being written,
    // none is left that could.
    ASSERT_TRUE(waitForAutosaveToSettle());
    EXPECT_EQ(read("index.html"), "committed\n");
    EXPECT_EQ(store->errorMessage(), std::nullopt);
}

TEST_F(WorkspaceGitTest, FailuresShowGitsMessageAndChangeNothing) {
    write("loose.html", page("Loose"));
    test::loadSite(*store, site());
    ASSERT_TRUE(store->requestSelectDocument(u"loose.html"));
    type(u"kept");
    // loose.html is untracked, so git's restore fails; the store shows git's own message rather
    // than the generic one, and the typed text is kept.
    EXPECT_FALSE(store->restoreSelectedPageFromGitHead());
    EXPECT_TRUE(store->errorMessage().has_value());
    EXPECT_NE(error(), u"Git could not restore the selected file.");  // git said why
    EXPECT_EQ(store->editorText(), u"kept");

    // With no selection, both actions fail before git runs.
    ASSERT_TRUE(store->requestSelectDocument(std::nullopt));
    EXPECT_FALSE(store->trackSelectedPageInGit());
    EXPECT_EQ(error(), u"No file selected.");
    EXPECT_FALSE(store->restoreSelectedPageFromGitHead());
    EXPECT_EQ(error(), u"No file selected.");
}

TEST_F(WorkspaceGitTest, AFileSnapshotOfAnEarlierSelectionIsDropped) {
    type(u"changed\n");
    ASSERT_TRUE(store->autosaveCurrentPageIfNeeded());  // starts a snapshot of index.html
    // The selection change resets the snapshot to noSelection at once; the one that lands belongs
    // to about.html and lists index.html's change among the other entries.
    ASSERT_TRUE(store->requestSelectDocument(u"about.html"));
    EXPECT_EQ(store->selectedPageGitSnapshot(), FileGitSnapshot::noSelection());
    ASSERT_TRUE(waitForIdleGit());
    EXPECT_EQ(store->selectedPageGitSnapshot().workspaceRelativePath, "about.html");
    EXPECT_EQ(store->selectedPageGitSnapshot().currentFileStatus.kind, Kind::clean);
    EXPECT_EQ(store->selectedPageGitSnapshot().otherStatusEntries, std::vector<std::string>{" M index.html"});
}

TEST_F(WorkspaceGitTest, StatusRefreshesCollapseAndOnlyTheLastOneLands) {
    int changes = 0;
    store->gitStore().signal_status_changed().connect([&] { ++changes; });
    type(u"one");
    ASSERT_TRUE(store->autosaveCurrentPageIfNeeded());
    type(u"two");
    ASSERT_TRUE(store->autosaveCurrentPageIfNeeded());
    // Two autosaves both ask for a refresh, but only one result lands, so status changes twice:
    // loading, then that result.
    EXPECT_EQ(store->gitStatus(), GitStatusSnapshot::loading());
    ASSERT_TRUE(waitForGitStatus());
    EXPECT_EQ(store->gitStatus(), GitStatusSnapshot::dirty({" M index.html"}));
    EXPECT_EQ(changes, 2);  // loading once, then the one result
}

// Without git on the search path every Git answer is "not a repository"; nothing crashes and
// the edits still land.
TEST_F(WorkspaceStoreTest, AMissingGitReadsAsNoRepository) {
    auto repo = committedSite({{"index.html", page("Home")}});
    std::string savedPath = getenv("PATH") ? getenv("PATH") : "";
    TemporaryFolder emptyBin;
    // An empty folder as PATH hides git; the saved PATH is put back at the end.
    setenv("PATH", emptyBin.path().c_str(), 1);
    test::loadSite(*store, site());
    ASSERT_TRUE(waitForIdleGit());
    EXPECT_EQ(store->gitStatus(), GitStatusSnapshot::notRepository());
    // Creating pages needs a repository.
    EXPECT_FALSE(createPage(u"about.html", false));
    EXPECT_EQ(error(), u"Cannot create pages because the opened site is not inside a Git repository.");
    type(u"edited without git");
    // Autosave works without git, while tracking fails and sets an error.
    EXPECT_TRUE(store->autosaveCurrentPageIfNeeded());
    EXPECT_FALSE(store->trackSelectedPageInGit());
    EXPECT_TRUE(store->errorMessage().has_value());
    ASSERT_TRUE(waitForIdleGit());
    setenv("PATH", savedPath.c_str(), 1);
    EXPECT_EQ(read("index.html"), "edited without git");
}

// The Git details sheet's forms of add and restore: git runs on a worker, the outcome comes
// back once, and a second request while one runs is refused.
TEST_F(WorkspaceGitTest, BackgroundTrackAndRestoreAnswerOnceWithTheSameOutcome) {
    write("new.html", page("New"));
    test::loadSite(*store, site());
    ASSERT_TRUE(store->requestSelectDocument(u"new.html"));
    type(u"new, edited");
    std::vector<bool> outcomes;
    // The background track saves the edit synchronously and returns before git runs, without
    // calling back.
    store->trackSelectedPageInGitInBackground([&](bool succeeded) { outcomes.push_back(succeeded); });
    EXPECT_TRUE(outcomes.empty()) << "git has not run on the main thread";
    EXPECT_TRUE(store->gitStore().fileOperationIsRunning());
    EXPECT_EQ(read("new.html"), "new, edited") << "the edit is saved before git runs";
    // A second request while the track runs is refused at once by calling back false.
    store->restoreSelectedPageFromGitHeadInBackground([&](bool succeeded) { outcomes.push_back(succeeded); });
    EXPECT_EQ(outcomes, std::vector<bool>{false});
    // The track's outcome arrives later through the main loop.
    ASSERT_TRUE(runMainLoopUntil([&] { return outcomes.size() == 2; }));
    EXPECT_EQ(outcomes, (std::vector<bool>{false, true}));
    EXPECT_FALSE(store->gitStore().fileOperationIsRunning());
    EXPECT_EQ(repo->git({"show", ":new.html"}), "new, edited");
    ASSERT_TRUE(waitForIdleGit());
    EXPECT_EQ(store->gitStatus(), GitStatusSnapshot::dirty({"A  new.html"}));

    ASSERT_TRUE(store->requestSelectDocument(u"index.html"));
    type(u"local 1");
    ASSERT_TRUE(store->autosaveCurrentPageIfNeeded());
    type(u"local 2");
    outcomes.clear();
    // The background restore also replaces the text, clears the undo history and cancels the
    // pending autosave of "local 2".
    store->restoreSelectedPageFromGitHeadInBackground([&](bool succeeded) { outcomes.push_back(succeeded); });
    ASSERT_TRUE(runMainLoopUntil([&] { return !outcomes.empty(); }));
    EXPECT_EQ(outcomes, std::vector<bool>{true});
    EXPECT_EQ(read("index.html"), "committed\n");
    EXPECT_EQ(store->editorText(), u"committed\n");
    EXPECT_TRUE(store->selectedPageUndoHistory().empty());
    EXPECT_EQ(store->errorMessage(), std::nullopt);
    ASSERT_TRUE(waitForAutosaveToSettle()); // the cancelled autosave never writes "local 2"
    EXPECT_EQ(read("index.html"), "committed\n");
}

TEST_F(WorkspaceGitTest, ABackgroundResultAfterAnotherSiteOpenedChangesNothingThere) {
    type(u"changed");
    ASSERT_TRUE(store->autosaveCurrentPageIfNeeded());
    TemporaryFolder other;
    other.write("index.html", "other site\n");
    std::vector<bool> outcomes;
    store->restoreSelectedPageFromGitHeadInBackground([&](bool succeeded) { outcomes.push_back(succeeded); });
    // Another site is opened before the restore comes back: the callback gets false and the new
    // site is left alone, though git did restore the first site's file on disk.
    test::loadSite(*store, other.path());
    ASSERT_TRUE(runMainLoopUntil([&] { return !outcomes.empty(); }));
    EXPECT_EQ(outcomes, std::vector<bool>{false});
    EXPECT_EQ(store->editorText(), u"other site\n");
    EXPECT_EQ(store->errorMessage(), std::nullopt);
    EXPECT_EQ(store->editSessions().size(), 1u);
    EXPECT_EQ(read("index.html"), "committed\n") << "git did restore the first site's file";
    EXPECT_EQ(readFile(other.path() / "index.html"), "other site\n");
}

// Git's committed text goes into the site's page, never through a link the page became.
TEST_F(WorkspaceGitTest, RestoreNeverWritesThroughALinkOutOfTheSite) {
    type(u"typed");
    // The fixture's folder lies outside the site; index.html becomes a symlink to a file there.
    fs::path outside = folder.write("outside/secret.html", "secret");
    fs::remove(site() / "index.html");
    fs::create_symlink(outside, site() / "index.html");
    // The restore refuses a page that now links outside the site: the error names the file, the
    // target keeps its text and the editor keeps the typed text.
    EXPECT_FALSE(store->restoreSelectedPageFromGitHead());
    EXPECT_EQ(error(), u"\u201Cindex.html\u201D is now a link that leads outside the site.");
    EXPECT_EQ(readFile(outside), "secret");
    EXPECT_EQ(store->editorText(), u"typed");
}
