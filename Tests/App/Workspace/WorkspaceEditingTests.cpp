#include "TarnwickApp/Support/FileWriteQueue.h"

#include "Tests/App/Workspace/WorkspaceStoreFixture.h"
#include "Tests/Support/SiteLoading.h"
#include "Tests/Support/ThreadGate.h"

#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <thread>

using namespace tarnwick;
using namespace tarnwick::test;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {
class WorkspaceEditingTest : public WorkspaceStoreTest {
protected:
    void SetUp() override {
        write("index.html", "a");
        write("about.html", page("About"));
        test::loadSite(*store, site());
        ASSERT_EQ(store->selectedPageID(), u"index.html");
    }
    void TearDown() override {
        FileWriteQueue::shared().setBeforeReplaceHook(nullptr);
        waitForIdleGit();
    }
    // Holds the first write of index.html on the writer's thread: `holding` turns true, then
    // `hold` runs before the write goes on.
    void holdFirstWriteOfIndex(std::atomic<bool>& holding, std::function<void()> hold) {
        auto calls = std::make_shared<std::atomic<int>>(0);
        FileWriteQueue::shared().setBeforeReplaceHook(
            [calls, &holding, hold = std::move(hold), target = site() / "index.html"](const fs::path& path) {
                if (path != target || (*calls)++ != 0) return;
                holding = true;
                hold();
            });
    }
    std::vector<std::u16string> historyTexts() const {
        std::vector<std::u16string> texts;
        for (const auto& snapshot : store->selectedPageUndoHistory()) texts.push_back(snapshot.previewText().string());
        return texts;
    }
};
} // namespace

TEST_F(WorkspaceEditingTest, TypingIsSavedOnce650MillisecondsAfterTheLastChange) {
    int reloads = 0;
    store->signal_previewReloadToken_changed().connect([&] { ++reloads; });
    // Keys 200 ms apart. A loaded machine can hold this process longer than the autosave's
    // wait between two keys; then those keys were no burst, and a save between them is right.
    auto start = std::chrono::steady_clock::now();
    auto lastKey = start;
    bool burst = true;
    for (auto text : {u"ab", u"abc", u"abcd"}) {
        burst = burst && std::chrono::steady_clock::now() - lastKey < WorkspaceStore::autosaveDelay;
        lastKey = std::chrono::steady_clock::now();
        type(text);
        runMainLoopFor(200ms);
        burst = burst && std::chrono::steady_clock::now() - lastKey < WorkspaceStore::autosaveDelay;
        if (burst) {
            EXPECT_EQ(read("index.html"), "a") << "saved before the typing paused";
        }
    }
    if (burst) {
        EXPECT_EQ(store->editStateDescription(), u"Pending autosave");
    }
    ASSERT_TRUE(runMainLoopUntil([&] { return read("index.html") == "abcd"; }));
    EXPECT_GE(std::chrono::steady_clock::now() - lastKey, 640ms) << "saved before the wait after the last change";
    ASSERT_TRUE(runMainLoopUntil([&] { return store->editStateDescription() == u"Autosaved changes"; }));
    auto saved = std::chrono::steady_clock::now();
    if (burst) {
        EXPECT_EQ(reloads, 1);
    }
    // The Git status shows its loading state until the refresh 150 ms after the save.
    EXPECT_EQ(store->gitStatus(), GitStatusSnapshot::loading());
    EXPECT_TRUE(waitForGitStatus());
    EXPECT_GE(std::chrono::steady_clock::now() - saved, 140ms) << "the status refresh did not wait";
    EXPECT_EQ(store->gitStatus(), GitStatusSnapshot::notRepository());
    EXPECT_EQ(historyTexts(), (std::vector<std::u16string>{u"abc", u"ab", u"a"}));
}

TEST_F(WorkspaceEditingTest, SwitchingDocumentsSavesFirstAndKeepsSessions) {
    type(u"ab");
    EXPECT_TRUE(store->requestSelectDocument(u"about.html"));
    EXPECT_EQ(read("index.html"), "ab");
    EXPECT_FALSE(store->hasPendingAutosave());
    EXPECT_EQ(store->editorText(), u16(page("About")));
    type(u"about, edited");
    // Back to the first page: its text comes from its session, with its undo history.
    EXPECT_TRUE(store->requestSelectDocument(u"index.html"));
    EXPECT_EQ(store->editorText(), u"ab");
    EXPECT_EQ(historyTexts(), std::vector<std::u16string>{u"a"});
    EXPECT_EQ(read("about.html"), "about, edited");
    // Selecting the selected document neither saves nor reloads.
    int reloads = 0;
    store->signal_previewReloadToken_changed().connect([&] { ++reloads; });
    EXPECT_TRUE(store->requestSelectDocument(u"index.html"));
    EXPECT_EQ(reloads, 0);
}

// "Refresh Preview" saves at once and reloads; when the save fails the preview still reloads
// (showing the file on disk) and the edit stays pending.
TEST_F(WorkspaceEditingTest, RefreshPreviewSavesAtOnceAndReloadsEvenWhenTheSaveFails) {
    int reloads = 0;
    store->signal_previewReloadToken_changed().connect([&] { ++reloads; });
    store->requestPageInspectionSnapshot();
    type(u"ab");
    store->refreshPreview();
    auto saved = std::chrono::steady_clock::now();
    EXPECT_EQ(read("index.html"), "ab");
    EXPECT_EQ(store->gitStatus(), GitStatusSnapshot::loading());
    EXPECT_TRUE(waitForGitStatus());
    EXPECT_GE(std::chrono::steady_clock::now() - saved, 140ms) << "the status refresh did not wait";
    EXPECT_FALSE(store->hasPendingAutosave());
    EXPECT_EQ(store->editStateDescription(), u"Autosaved changes");
    EXPECT_GE(reloads, 1);
    EXPECT_FALSE(store->pageInspectionStore().isLoading());

    type(u"abc");
    fs::remove(site() / "index.html");
    fs::create_directory(site() / "index.html");
    reloads = 0;
    store->refreshPreview();
    EXPECT_EQ(reloads, 1);
    EXPECT_TRUE(store->errorMessage().has_value());
    EXPECT_EQ(store->editorText(), u"abc");
    EXPECT_EQ(store->editStateDescription(), u"Pending autosave");
    EXPECT_FALSE(store->hasPendingAutosave());
    fs::remove(site() / "index.html");
}

TEST_F(WorkspaceEditingTest, AFailedSaveKeepsTheSelectionAndTheEdit) {
    type(u"unsaved");
    fs::remove(site() / "index.html");
    fs::create_directory(site() / "index.html");
    EXPECT_FALSE(store->requestSelectDocument(u"about.html"));
    EXPECT_EQ(store->selectedPageID(), u"index.html");
    EXPECT_EQ(store->editorText(), u"unsaved");
    EXPECT_TRUE(store->errorMessage().has_value());
    // With the page gone, the switch asks before writing it again; saving writes it and switches.
    fs::remove(site() / "index.html");
    EXPECT_FALSE(store->requestSelectDocument(u"about.html"));
    ASSERT_TRUE(store->unsavedChangesQuestion().has_value());
    EXPECT_EQ(store->unsavedChangesQuestion()->conflict, FileConflict::removed);
    store->answerUnsavedChangesQuestion(UnsavedChangesAnswer::saveAgain);
    EXPECT_EQ(store->selectedPageID(), u"about.html");
    EXPECT_EQ(read("index.html"), "unsaved");
    EXPECT_EQ(store->errorMessage(), std::nullopt);
}

TEST_F(WorkspaceEditingTest, StoreWritesOfTheEditorTextAreNotEdits) {
    // The window's observer reacts to every change of the text, the store's own included.
    store->signal_editorText_changed().connect([&] { store->editorTextDidChange(); });
    auto generation = store->autosaveGeneration();
    ASSERT_TRUE(store->requestSelectDocument(u"about.html"));
    EXPECT_EQ(store->autosaveGeneration(), generation);
    EXPECT_TRUE(store->selectedPageUndoHistory().empty());
    store->setEditorText(u"typed");
    EXPECT_EQ(store->autosaveGeneration(), generation + 1);
    EXPECT_EQ(historyTexts(), std::vector<std::u16string>{u16(page("About"))});
    EXPECT_TRUE(store->undoSelectedPageChange(std::nullopt));
    EXPECT_EQ(store->editorText(), u16(page("About")));
    EXPECT_EQ(historyTexts(), std::vector<std::u16string>{u"typed"});
}

TEST_F(WorkspaceEditingTest, UndoWalksTheSnapshotsAndNeverLosesTheReplacedText) {
    type(u"ab");
    type(u"abc");
    EXPECT_EQ(historyTexts(), (std::vector<std::u16string>{u"ab", u"a"}));
    ASSERT_TRUE(store->undoSelectedPageChange(std::nullopt));
    EXPECT_EQ(store->editorText(), u"ab");
    EXPECT_EQ(historyTexts(), (std::vector<std::u16string>{u"abc", u"a"}));
    ASSERT_TRUE(store->undoSelectedPageChange(std::nullopt));
    EXPECT_EQ(store->editorText(), u"abc");
    EXPECT_EQ(store->editStateDescription(), u"Pending autosave");

    // Picking the oldest entry from the menu.
    auto oldest = store->selectedPageUndoHistory().back().id();
    EXPECT_EQ(historyTexts(), (std::vector<std::u16string>{u"ab", u"a"}));
    ASSERT_TRUE(store->undoSelectedPageChange(oldest));
    EXPECT_EQ(store->editorText(), u"a");
    EXPECT_EQ(historyTexts(), (std::vector<std::u16string>{u"abc", u"ab"}));
    // The restored text is saved by the ordinary debounce.
    ASSERT_TRUE(runMainLoopUntil([&] { return store->editStateDescription() == u"At opened baseline"; }));

    // An id of another document's history, and an id that is not there, restore nothing.
    ASSERT_TRUE(store->requestSelectDocument(u"about.html"));
    type(u"x");
    auto aboutSnapshot = store->selectedPageUndoHistory().front().id();
    ASSERT_TRUE(store->requestSelectDocument(u"index.html"));
    EXPECT_FALSE(store->undoSelectedPageChange(aboutSnapshot));
    EXPECT_FALSE(store->undoSelectedPageChange(UUID::random()));
    EXPECT_EQ(store->editorText(), u"a");
}

// Keystrokes on a large page as the editor hands them over (its text with one chunk changed):
// the session, the editor text and the undo snapshots share the page's storage, so typing copies
// no page and five snapshots cost a few chunks; the texts stay exactly what was typed, and undo,
// revert and the save still see them whole.
TEST_F(WorkspaceEditingTest, KeystrokesOnALargePageShareItsStorageWithSessionAndSnapshots) {
    std::string large = page("Large");
    while (large.size() < (1u << 20)) large.insert(large.size() - 14, "<p class=\"row\">A row of the page.</p>\n");
    write("large.html", large);
    test::loadSite(*store, site());
    ASSERT_TRUE(store->requestSelectDocument(u"large.html"));
    const SharedText opened = store->editorSharedText();
    ASSERT_EQ(opened.size(), large.size());
    const auto* session = store->selectedEditSession();
    ASSERT_NE(session, nullptr);
    EXPECT_TRUE(session->openedBaselineText().sharesStorageWith(opened));

    auto chunkAddresses = [](const SharedText& text) {
        std::set<const char16_t*> addresses;
        text.forEachChunk([&](std::u16string_view chunk) { addresses.insert(chunk.data()); });
        return addresses;
    };
    std::u16string expected = u16(large);
    std::vector<std::u16string> typed;  // the text after each key
    SharedText text = opened;
    for (int key = 0; key < 8; ++key) {
        const size_t at = expected.size() / 2 + static_cast<size_t>(key);
        expected.insert(at, 1, u'k');
        text = text.replacing(at, 0, u"k");
        store->setEditorText(text);
        store->editorTextDidChange();
        typed.push_back(expected);
        EXPECT_TRUE(store->selectedEditSession()->currentText().sharesStorageWith(text)) << key;
    }
    EXPECT_TRUE(store->editorText() == expected);
    const auto& history = store->selectedPageUndoHistory();
    ASSERT_EQ(history.size(), WorkspaceStore::undoHistoryLimit);
    // Every snapshot differs from the current text in the one chunk typed into.
    const auto current = chunkAddresses(store->editorSharedText());
    for (const auto& snapshot : history) {
        size_t shared = 0;
        for (const auto* address : chunkAddresses(snapshot.previewText())) shared += current.contains(address);
        EXPECT_GE(shared + 2, store->editorSharedText().chunkCount());
    }
    for (size_t i = 0; i < history.size(); ++i)
        EXPECT_TRUE(history[i].previewText() == typed[typed.size() - 2 - i]) << "snapshot " << i;
    EXPECT_EQ(store->editStateDescription(), u"Pending autosave");

    ASSERT_TRUE(store->undoSelectedPageChange(std::nullopt));
    EXPECT_TRUE(store->editorSharedText() == typed[typed.size() - 2]);
    ASSERT_TRUE(runMainLoopUntil([&] { return store->editStateDescription() == u"Autosaved changes"; }));
    EXPECT_TRUE(u16(read("large.html")) == store->editorText());
    store->revertSelectedPageToOpenedBaseline();
    EXPECT_TRUE(read("large.html") == large);
    EXPECT_TRUE(store->editorSharedText().sharesStorageWith(opened)) << "the revert puts back the opened text itself";
}

TEST_F(WorkspaceEditingTest, HistoryHoldsFiveSnapshotsWithoutRepeatingTheNewest) {
    for (auto text : {u"1", u"2", u"3", u"4", u"5", u"6", u"7"}) type(text);
    EXPECT_EQ(historyTexts(), (std::vector<std::u16string>{u"6", u"5", u"4", u"3", u"2"}));
    // A change back to the newest snapshot's text, then forward again: no duplicate on top.
    type(u"6");
    type(u"7");
    EXPECT_EQ(historyTexts(), (std::vector<std::u16string>{u"6", u"7", u"6", u"5", u"4"}));
    type(u"7");  // no change of text: nothing recorded
    EXPECT_EQ(store->selectedPageUndoHistory().size(), 5u);
}

TEST_F(WorkspaceEditingTest, RevertWritesTheBaselineAtOnce) {
    type(u"ab");
    ASSERT_TRUE(runMainLoopUntil([&] { return read("index.html") == "ab"; }));
    type(u"abc");
    int reloads = 0;
    store->signal_previewReloadToken_changed().connect([&] { ++reloads; });
    store->revertSelectedPageToOpenedBaseline();
    EXPECT_EQ(read("index.html"), "a");
    EXPECT_EQ(store->editorText(), u"a");
    EXPECT_EQ(store->editStateDescription(), u"At opened baseline");
    EXPECT_EQ(historyTexts(), (std::vector<std::u16string>{u"abc", u"ab", u"a"})) << "the discarded text comes first";
    EXPECT_EQ(reloads, 1);
    EXPECT_FALSE(store->hasPendingAutosave());
    // Neither the earlier save still coming back nor the dropped "abc" lands after the revert.
    ASSERT_TRUE(waitForAutosaveToSettle());
    EXPECT_EQ(read("index.html"), "a");
    // One undo brings the reverted text back.
    EXPECT_TRUE(store->undoSelectedPageChange(std::nullopt));
    EXPECT_EQ(store->editorText(), u"abc");
}

TEST_F(WorkspaceEditingTest, DiffAndEditStateFollowTheSession) {
    type(u"a\nb");
    auto diff = store->selectedPageDiff();
    EXPECT_NE(diff.find(u"opened"), std::u16string::npos);
    EXPECT_NE(diff.find(u"+b"), std::u16string::npos);
    // Back to the baseline text, but the changed text was never saved: still pending.
    type(u"a");
    EXPECT_EQ(store->editStateDescription(), u"At opened baseline");
    type(u"z");
    ASSERT_TRUE(store->autosaveCurrentPageIfNeeded());
    type(u"a");
    EXPECT_EQ(store->editStateDescription(), u"Pending autosave");
}

// An autosave of an older text that is still being written when a synchronous save of a newer
// text starts must not land after it.
TEST_F(WorkspaceEditingTest, AnOlderBackgroundSaveNeverLandsAfterANewerSave) {
    std::atomic<bool> holding = false;
    holdFirstWriteOfIndex(holding, [] { std::this_thread::sleep_for(300ms); }); // the old text waits at its worst moment
    type(u"older");
    ASSERT_TRUE(runMainLoopUntil([&] { return holding.load(); }));
    type(u"newer");
    ASSERT_TRUE(store->requestSelectDocument(u"about.html"));  // saves "newer" at once
    ASSERT_TRUE(waitForAutosaveToSettle());  // the older save has come back
    EXPECT_EQ(read("index.html"), "newer");
    ASSERT_TRUE(store->requestSelectDocument(u"index.html"));
    EXPECT_EQ(store->editorText(), u"newer");
    EXPECT_EQ(store->editStateDescription(), u"Autosaved changes");
}

// The same race with the revert's write.
TEST_F(WorkspaceEditingTest, RevertWinsOverAnAutosaveInFlight) {
    std::atomic<bool> holding = false;
    holdFirstWriteOfIndex(holding, [] { std::this_thread::sleep_for(300ms); });
    type(u"edited");
    ASSERT_TRUE(runMainLoopUntil([&] { return holding.load(); }));
    store->revertSelectedPageToOpenedBaseline();
    ASSERT_TRUE(waitForAutosaveToSettle());  // the save in flight has come back
    EXPECT_EQ(read("index.html"), "a");
    EXPECT_EQ(store->editStateDescription(), u"At opened baseline");
}

TEST_F(WorkspaceEditingTest, ABackgroundSaveOvertakenByTheUserIsDropped) {
    std::atomic<bool> holding = false;
    ThreadGate gate;
    holdFirstWriteOfIndex(holding, [&] { gate.arriveAndWait(); });
    type(u"first");
    ASSERT_TRUE(runMainLoopUntil([&] { return holding.load(); }));
    type(u"second");  // a newer edit while the first save is being written
    gate.release();
    ASSERT_TRUE(runMainLoopUntil([&] { return !store->isAutosaveBeingWritten(); }));
    // The first save landed on disk but its result is stale: the session still has to save.
    // (A loaded machine may have let the second save's delay pass meanwhile, and that save land.)
    if (store->hasPendingAutosave()) {
        EXPECT_EQ(store->editStateDescription(), u"Pending autosave");
    }
    ASSERT_TRUE(runMainLoopUntil([&] { return read("index.html") == "second"; }));
    ASSERT_TRUE(runMainLoopUntil([&] { return store->editStateDescription() == u"Autosaved changes"; }));
}

// A save that lands after the page moved on still counts: typing back to the text saved before
// it must write that text again, or the file keeps the text of the save overtaken.
TEST_F(WorkspaceEditingTest, TypingBackToTheTextSavedBeforeAnOvertakenSaveWritesItAgain) {
    std::atomic<bool> holding = false;
    ThreadGate gate;
    holdFirstWriteOfIndex(holding, [&] { gate.arriveAndWait(); });
    type(u"first");
    ASSERT_TRUE(runMainLoopUntil([&] { return holding.load(); }));
    type(u"second");
    type(u"a");  // the text the file held before "first"
    gate.release();
    ASSERT_TRUE(runMainLoopUntil([&] { return !store->isAutosaveBeingWritten(); }));
    EXPECT_TRUE(runMainLoopUntil([&] { return read("index.html") == "a"; }));
    EXPECT_TRUE(runMainLoopUntil([&] { return !store->hasPendingAutosave() && !store->isAutosaveBeingWritten(); }));
    EXPECT_EQ(read("index.html"), "a");
}

// Undo while the save of the text it undoes is being written: that save lands, and the restored
// text is written after it, or the file would keep the text undone.
TEST_F(WorkspaceEditingTest, UndoWhileTheUndoneTextIsBeingSavedWritesTheRestoredText) {
    type(u"first");
    ASSERT_TRUE(runMainLoopUntil([&] { return read("index.html") == "first"; }));
    ASSERT_TRUE(waitForAutosaveToSettle());
    std::atomic<bool> holding = false;
    ThreadGate gate;
    holdFirstWriteOfIndex(holding, [&] { gate.arriveAndWait(); });
    type(u"second");
    ASSERT_TRUE(runMainLoopUntil([&] { return holding.load(); }));
    ASSERT_TRUE(store->undoSelectedPageChange(std::nullopt));
    EXPECT_EQ(store->editorText(), u"first");
    gate.release();
    ASSERT_TRUE(runMainLoopUntil([&] { return read("index.html") == "first"; }));
    ASSERT_TRUE(waitForAutosaveToSettle());
    EXPECT_EQ(read("index.html"), "first");
    EXPECT_EQ(store->editStateDescription(), u"Autosaved changes");
}

// A page that cannot be read any more when it is selected: the error line says why, and what
// is typed into the empty editor never replaces the file (or what stands in its place).
TEST_F(WorkspaceEditingTest, EditsOfAnUnreadableDocumentAreNeverSavedOrRecorded) {
    struct Case {
        std::string file;
        std::function<void(const fs::path&)> breakIt;
        std::u16string message;
    } cases[] = {
        {"broken.html", [](const fs::path& path) { std::ofstream(path, std::ios::binary) << "caf\xE9"; },
         u"The file \u201Cbroken.html\u201D couldn\u2019t be opened because it isn\u2019t valid UTF-8 text."},
        {"link.html",
         [](const fs::path& path) {
             fs::remove(path);
             fs::create_symlink("nowhere.html", path);
         },
         u"The file \u201Clink.html\u201D couldn\u2019t be opened."},
        {"folder.html",
         [](const fs::path& path) {
             fs::remove(path);
             fs::create_directory(path);
         },
         u"The file \u201Cfolder.html\u201D couldn\u2019t be opened."},
    };
    for (const auto& c : cases) write(c.file, page("Readable"));
    // Broken before the window has read the folder again for the change: its watch waits.
    FolderWatch::Options waiting;
    waiting.quiet = waiting.longest = std::chrono::minutes(10);
    store->setFolderWatchOptions(waiting);
    test::loadSite(*store, site());
    ASSERT_TRUE(store->errorMessage() == std::nullopt);
    for (const auto& c : cases) c.breakIt(site() / c.file);  // behind the window's back
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(store->requestSelectDocument(u16(c.file)));
        EXPECT_EQ(error(), c.message);
        EXPECT_EQ(store->editorText(), u"");
        EXPECT_EQ(store->selectedEditSession(), nullptr);
        EXPECT_EQ(store->editStateDescription(), u"At opened baseline");
        EXPECT_EQ(store->selectedPageDiff(), u"No file selected.");
        type(u"typed");
        ASSERT_TRUE(waitForAutosaveToSettle());  // the autosave it scheduled has come and gone
        EXPECT_TRUE(store->selectedPageUndoHistory().empty());
        EXPECT_TRUE(store->requestSelectDocument(u"index.html"));
    }
    EXPECT_EQ(read("broken.html"), "caf\xE9");
    EXPECT_TRUE(fs::is_symlink(site() / "link.html"));
    EXPECT_FALSE(fs::exists(site() / "nowhere.html"));
    EXPECT_TRUE(fs::is_directory(site() / "folder.html"));
}

// The open site's folder is deleted behind the window's back: saves fail with a message, the
// edit stays in the editor and its session, and nothing is recreated on disk.
TEST_F(WorkspaceEditingTest, AVanishedSiteFolderKeepsTheEdit) {
    fs::remove_all(site());
    type(u"still here");
    ASSERT_TRUE(runMainLoopUntil([&] { return store->errorMessage().has_value(); }));
    EXPECT_EQ(store->editorText(), u"still here");
    EXPECT_EQ(store->editStateDescription(), u"Pending autosave");
    EXPECT_FALSE(store->requestSelectDocument(u"about.html"));
    EXPECT_FALSE(fs::exists(site()));
    // Undoing back to the saved text lets the window move on.
    ASSERT_TRUE(store->undoSelectedPageChange(std::nullopt));
    EXPECT_TRUE(store->requestSelectDocument(u"about.html"));
}

// A page, or a folder above it, swapped for a link out of the site after the page opened: no
// road that writes the page writes outside; the window says why and keeps the typed text unsaved.
TEST_F(WorkspaceStoreTest, APageThatNowLeadsOutsideTheSiteIsNeverWritten) {
    struct Attack {
        const char* name;
        std::u16string page;
        std::function<void(const fs::path& site, const fs::path& outside)> swap;
        std::u16string error;
    } attacks[] = {
        // A link put in the page's place is another program's change: the window asks.
        {"page replaced by a link to an outside file", u"index.html",
         [](const fs::path& site, const fs::path& outside) {
             fs::remove(site / "index.html");
             fs::create_symlink(outside / "index.html", site / "index.html");
         },
         u"\u201Cindex.html\u201D is now a link that leads outside the site."},
        {"folder replaced by a link to an outside folder", u"blog/index.html",
         [](const fs::path& site, const fs::path& outside) {
             fs::remove_all(site / "blog");
             fs::create_symlink(outside, site / "blog");
         },
         u"The file \u201Cindex.html\u201D couldn\u2019t be saved: it leads outside the site folder."},
    };
    struct Road {
        const char* name;
        std::function<void(WorkspaceStore&)> write;
    } roads[] = {
        {"autosave after typing", [](WorkspaceStore&) {}},
        {"save before switching pages", [](WorkspaceStore& s) { EXPECT_FALSE(s.requestSelectDocument(u"about.html")); }},
        {"revert", [](WorkspaceStore& s) { s.revertSelectedPageToOpenedBaseline(); }},
    };
    const fs::path outside = folder.path() / "outside";
    for (const auto& attack : attacks) {
        for (const auto& road : roads) {
            SCOPED_TRACE(std::string(attack.name) + ", " + road.name);
            // A new window each time: the last one holds text it could not save.
            waitForIdleGit();
            store = std::make_unique<WorkspaceStore>(recent, DprintFormatterService(std::nullopt));
            fs::remove_all(site());
            write("index.html", "opened");
            write("blog/index.html", "opened");
            write("about.html", page("About"));
            folder.write("outside/index.html", "secret");
            test::loadSite(*store, site());
            ASSERT_TRUE(store->requestSelectDocument(attack.page));
            type(u"typed");
            attack.swap(site(), outside);
            road.write(*store);
            ASSERT_TRUE(runMainLoopUntil([&] { return store->errorMessage().has_value(); }));
            EXPECT_EQ(error(), attack.error);
            EXPECT_EQ(readFile(outside / "index.html"), "secret");
            EXPECT_EQ(store->selectedPageID(), attack.page);
            EXPECT_EQ(store->editorText(), u"typed");
            EXPECT_EQ(store->editStateDescription(), u"Pending autosave") << "the text is still unsaved";
        }
    }
}
