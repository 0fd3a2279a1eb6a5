#include "TarnwickApp/Support/FileWriteQueue.h"

#include "Tests/App/Workspace/WorkspaceStoreFixture.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include <cerrno>
#include <unistd.h>

using namespace tarnwick;
using namespace tarnwick::test;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A site whose pages other programs change while they are open here: a shell stands in for the
// terminal, the build tool or the second editor.
class WorkspaceOutsideChangeTest : public WorkspaceStoreTest {
protected:
    void SetUp() override {
        write("index.html", "<p>start</p>\n");
        write("about.html", page("About"));
        test::loadSite(*store, site());
        ASSERT_EQ(store->selectedPageID(), u"index.html");
    }
    void TearDown() override {
        FileWriteQueue::shared().setBeforeReplaceHook(nullptr);
        FileWriteQueue::shared().setInPlaceCalls({});
        waitForAutosaveToSettle();
        waitForBackgroundResults();
        waitForIdleGit();
    }
    // Runs `command` in the site folder in another process and waits for it.
    void shell(const std::string& command) const {
        ASSERT_EQ(std::system(("cd '" + site().string() + "' && " + command).c_str()), 0) << command;
    }
    // Types and waits until the text is on disk.
    void typeAndSave(std::u16string_view text, const std::string& page = "index.html") {
        type(text);
        ASSERT_TRUE(runMainLoopUntil([&] { return read(page) == u8(text); }));
        ASSERT_TRUE(waitForAutosaveToSettle());
        ASSERT_EQ(store->editStateDescription(), u"Autosaved changes");
    }
    // Reads the site again (whoever's read lands first lists it) and selects the page.
    void selectOnceListed(const std::u16string& page) {
        store->rereadSite();
        ASSERT_TRUE(runMainLoopUntil([&] {
            return std::ranges::any_of(store->editableDocuments(),
                                       [&](const auto& document) { return document.relativePath() == page; });
        }));
        ASSERT_TRUE(store->requestSelectDocument(page));
    }
    bool waitForConflict(FileConflict conflict) {
        return runMainLoopUntil([&] { return store->selectedPageDiskConflict() == conflict; });
    }
    std::u16string newestUndo() const {
        const auto& history = store->selectedPageUndoHistory();
        return history.empty() ? u"<none>" : history.front().previewText().string();
    }
};

} // namespace

// What another program adds between two keystrokes is never written over: the next autosave
// does not write, the window says why, and the page keeps the user's text.
TEST_F(WorkspaceOutsideChangeTest, AnotherProcessAppendingBetweenTwoKeystrokesIsNeverOverwritten) {
    typeAndSave(u"<p>start</p>\nA");
    shell("echo '<!-- added elsewhere -->' >> index.html");
    type(u"<p>start</p>\nAB");  // before the window has looked at the disk again
    ASSERT_TRUE(waitForConflict(FileConflict::changed));
    EXPECT_EQ(store->selectedPageDiskConflictMessage(), u"\u201Cindex.html\u201D was changed by another program.");
    ASSERT_TRUE(waitForAutosaveToSettle());
    EXPECT_EQ(read("index.html"), "<p>start</p>\nA<!-- added elsewhere -->\n");
    EXPECT_EQ(store->editorText(), u"<p>start</p>\nAB");
    // More typing waits too: nothing is written until the user chooses.
    type(u"<p>start</p>\nABC");
    ASSERT_TRUE(waitForAutosaveToSettle());
    EXPECT_EQ(read("index.html"), "<p>start</p>\nA<!-- added elsewhere -->\n");
    EXPECT_EQ(store->editStateDescription(), u"Pending autosave");
}

// Another process writes after the autosave has begun, while its text waits complete beside the
// page right before it would replace it: the replace does not happen.
TEST_F(WorkspaceOutsideChangeTest, AWriteBetweenTheAutosavesStartAndItsRenameIsKept) {
    std::atomic<bool> held = false;
    const auto target = site() / "index.html";
    FileWriteQueue::shared().setBeforeReplaceHook([&, calls = 0](const fs::path& path) mutable {
        if (path != target || calls++ != 0) return;
        shell("echo '<!-- built elsewhere -->' > index.html");
        held = true;
    });
    type(u"typed");
    ASSERT_TRUE(runMainLoopUntil([&] { return held.load(); }));
    ASSERT_TRUE(waitForConflict(FileConflict::changed));
    ASSERT_TRUE(waitForAutosaveToSettle());
    EXPECT_EQ(read("index.html"), "<!-- built elsewhere -->\n");
    EXPECT_EQ(store->editorText(), u"typed");
    // The save before switching pages is stopped the same way, and asks.
    EXPECT_FALSE(store->requestSelectDocument(u"about.html"));
    ASSERT_TRUE(store->unsavedChangesQuestion().has_value());
    EXPECT_EQ(store->unsavedChangesQuestion()->conflict, FileConflict::changed);
    EXPECT_EQ(read("index.html"), "<!-- built elsewhere -->\n");
}

// A page without text of its own follows its file, however the change comes in and whenever the
// window notices it (the file's watch, selecting the page again, the window's focus): the new
// text at once, the one before one undo away, the preview reloaded, nothing written. The next
// keystroke builds on the new text.
TEST_F(WorkspaceOutsideChangeTest, APageWithoutEditsFollowsTheDisk) {
    struct Case {
        const char* name;
        std::string command;
        enum class Notice { watch, selection, focus } notice;
    } cases[] = {
        {"appended, watched", "echo '<!-- added elsewhere -->' >> index.html", Case::Notice::watch},
        {"replaced by rename, watched", "printf '<p>renamed in</p>\\n' > n.tmp && mv n.tmp index.html", Case::Notice::watch},
        {"written while another page was shown", "printf '<p>while away</p>\\n' > index.html", Case::Notice::selection},
        {"written, window focused", "printf '<p>focused</p>\\n' > index.html", Case::Notice::focus},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = read("index.html");
        if (c.notice == Case::Notice::selection) {
            ASSERT_TRUE(store->requestSelectDocument(u"about.html"));
        }
        shell(c.command);
        const std::string after = read("index.html");
        const auto token = store->previewReloadToken();
        if (c.notice == Case::Notice::selection) {
            ASSERT_TRUE(store->requestSelectDocument(u"index.html"));
        }
        if (c.notice == Case::Notice::focus) store->checkSelectedPageOnDisk();
        ASSERT_TRUE(runMainLoopUntil([&] { return u8(store->editorText()) == after; }));
        EXPECT_EQ(u8(newestUndo()), before);
        EXPECT_NE(store->previewReloadToken(), token);
        EXPECT_EQ(store->selectedPageDiskConflict(), FileConflict::none);
        EXPECT_FALSE(store->hasPendingAutosave());
        ASSERT_TRUE(waitForBackgroundResults());
        EXPECT_EQ(read("index.html"), after);

        typeAndSave(store->editorText() + u"!");
        EXPECT_EQ(read("index.html"), after + "!");
    }
}

// A page with a second name on a file system that cannot reserve room (ext2), whose disk fills
// up in the middle of the save: the page keeps its text under both names, and the window says the
// disk is full once it has looked at the file again, never that another program changed it.
TEST_F(WorkspaceOutsideChangeTest, AHardLinkedPageOnADiskThatFillsUpKeepsItsTextAndSaysSo) {
    shell("ln index.html twin.html");
    FileWriteQueue::shared().setInPlaceCalls({
        [](int, off_t) { return EOPNOTSUPP; },
        nullptr,
        [](int fd, std::string_view bytes) {
            if (::lseek(fd, 0, SEEK_SET) == 0) (void)!::write(fd, bytes.data(), bytes.size() / 2);
            errno = ENOSPC;
            return false;
        },
    });
    type(u"<p>typed, and longer than the page was</p>\n");
    ASSERT_TRUE(runMainLoopUntil([&] { return store->errorMessage().has_value(); }));
    ASSERT_TRUE(waitForAutosaveToSettle());
    store->checkSelectedPageOnDisk();
    ASSERT_TRUE(runMainLoopUntil([&] { return !store->isCheckingSelectedPageOnDisk(); }));
    ASSERT_TRUE(waitForBackgroundResults());
    EXPECT_EQ(error(), u"The file \u201Cindex.html\u201D couldn\u2019t be saved: No space left on device.");
    EXPECT_EQ(store->selectedPageDiskConflict(), FileConflict::none);
    EXPECT_EQ(read("index.html"), "<p>start</p>\n");
    EXPECT_EQ(read("twin.html"), "<p>start</p>\n");

    // With room again, the next keystroke is saved under both names.
    FileWriteQueue::shared().setInPlaceCalls({});
    typeAndSave(u"<p>typed, and saved</p>\n");
    EXPECT_EQ(read("twin.html"), "<p>typed, and saved</p>\n");
}

// Both answers to a page whose file changed while it held text of its own. Reload: the file's
// text, the user's one undo away, the file untouched. Keep Mine: the user's text on disk.
// Either way saving goes on as before.
TEST_F(WorkspaceOutsideChangeTest, ReloadAndKeepMineEachDoWhatTheySay) {
    for (bool reload : {true, false}) {
        SCOPED_TRACE(reload ? "Reload" : "Keep Mine");
        typeAndSave(u"saved");
        type(u"mine");
        const auto token = store->previewReloadToken();
        shell("printf theirs > index.html");
        ASSERT_TRUE(waitForConflict(FileConflict::changed));
        EXPECT_NE(store->previewReloadToken(), token) << "the preview shows the file as it is on disk";
        ASSERT_TRUE(waitForAutosaveToSettle());
        ASSERT_EQ(read("index.html"), "theirs");
        if (reload) {
            ASSERT_TRUE(store->reloadSelectedPageFromDisk()) << u8(error());
            EXPECT_EQ(store->editorText(), u"theirs");
            EXPECT_EQ(newestUndo(), u"mine");
            EXPECT_EQ(store->editStateDescription(), u"Autosaved changes");
        } else {
            ASSERT_TRUE(store->keepSelectedPageText()) << u8(error());
            EXPECT_EQ(store->editorText(), u"mine");
        }
        EXPECT_EQ(store->selectedPageDiskConflict(), FileConflict::none);
        EXPECT_EQ(store->errorMessage(), std::nullopt);
        ASSERT_TRUE(waitForAutosaveToSettle());
        ASSERT_TRUE(waitForBackgroundResults());
        EXPECT_EQ(read("index.html"), reload ? "theirs" : "mine");
        typeAndSave(reload ? u"theirs, then more" : u"mine, then more");
    }
}

// Leaving a page in that state asks the question a failed save asks, with Keep Mine for its
// save; giving up the page's text leaves the other program's.
TEST_F(WorkspaceOutsideChangeTest, LeavingAChangedPageAsksAndGoesWhereTheUserChose) {
    for (auto answer : {UnsavedChangesAnswer::saveAgain, UnsavedChangesAnswer::discard}) {
        SCOPED_TRACE(answer == UnsavedChangesAnswer::saveAgain ? "Keep Mine" : "Switch Without Saving");
        const std::u16string mine = answer == UnsavedChangesAnswer::saveAgain ? u"mine, kept" : u"mine, given up";
        ASSERT_TRUE(store->requestSelectDocument(u"index.html"));
        type(mine);
        shell("printf theirs > index.html");
        ASSERT_TRUE(waitForConflict(FileConflict::changed));
        EXPECT_FALSE(store->requestSelectDocument(u"about.html"));
        ASSERT_TRUE(store->unsavedChangesQuestion().has_value());
        const auto question = *store->unsavedChangesQuestion();
        EXPECT_EQ(question.saveTitle(), u"Keep Mine");
        EXPECT_EQ(question.discardTitle(), u"Switch Without Saving");
        EXPECT_TRUE(question.detail().starts_with(u"\u201Cindex.html\u201D was changed by another program.")) << u8(question.detail());
        EXPECT_EQ(read("index.html"), "theirs");

        store->answerUnsavedChangesQuestion(answer);
        EXPECT_EQ(store->selectedPageID(), u"about.html");
        EXPECT_EQ(read("index.html"), answer == UnsavedChangesAnswer::saveAgain ? u8(mine) : "theirs");
        ASSERT_TRUE(store->requestSelectDocument(u"index.html"));
        EXPECT_EQ(store->editorText(), answer == UnsavedChangesAnswer::saveAgain ? mine : u"theirs");
        EXPECT_EQ(store->selectedPageDiskConflict(), FileConflict::none);
    }
}

// The open page replaced by a link, to another page of the site or out of it, before or after the
// user typed: the bar says where the page now leads, nothing is written through the link, and Keep
// Mine writes the typed text as a file of the page's own; what the link led to stays as it was.
TEST_F(WorkspaceOutsideChangeTest, APageReplacedByALinkIsNeverWrittenThroughIt) {
    const fs::path outside = folder.path() / "outside.html";
    struct Case {
        const char* name;
        std::string link;  // what the link at blog/b1.html holds
        std::u16string message;
        bool typedFirst;
    } cases[] = {
        {"to another page, typed before", "../index.html", u"\u201Cb1.html\u201D is now a link to index.html.", true},
        {"to another page, typed after", "../index.html", u"\u201Cb1.html\u201D is now a link to index.html.", false},
        {"out of the site", outside.string(), u"\u201Cb1.html\u201D is now a link that leads outside the site.", true},
        {"to nothing", "missing.html", u"\u201Cb1.html\u201D is now a link to blog/missing.html.", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write("index.html", "<p>home</p>\n");
        write("blog/b1.html", "<p>b1</p>\n");
        folder.write("outside.html", "<p>outside</p>\n");
        selectOnceListed(u"blog/b1.html");
        ASSERT_TRUE(runMainLoopUntil([&] { return store->editorText() == u"<p>b1</p>\n"; }));
        if (c.typedFirst) type(u"<p>b1, typed</p>\n");
        shell("ln -sfn '" + c.link + "' blog/b1.html");
        store->checkSelectedPageOnDisk();
        ASSERT_TRUE(waitForConflict(c.link == "missing.html" ? FileConflict::removed : FileConflict::changed));
        if (!c.typedFirst) type(u"<p>b1, typed</p>\n");
        EXPECT_EQ(store->selectedPageDiskConflictMessage(), c.message);
        EXPECT_EQ(error(), c.message);
        ASSERT_TRUE(waitForAutosaveToSettle());
        EXPECT_EQ(read("index.html"), "<p>home</p>\n");
        EXPECT_EQ(readFile(outside), "<p>outside</p>\n");
        EXPECT_TRUE(fs::is_symlink(site() / "blog" / "b1.html")) << "nothing written before the user's answer";

        ASSERT_TRUE(store->keepSelectedPageText()) << u8(error());
        EXPECT_FALSE(fs::is_symlink(site() / "blog" / "b1.html"));
        EXPECT_EQ(read("blog/b1.html"), "<p>b1, typed</p>\n");
        EXPECT_EQ(read("index.html"), "<p>home</p>\n");
        EXPECT_EQ(readFile(outside), "<p>outside</p>\n");
        EXPECT_FALSE(fs::exists(site() / "blog" / "missing.html"));
        EXPECT_EQ(store->selectedPageDiskConflict(), FileConflict::none);
        // The page's own file from here on: typing saves into it.
        typeAndSave(u"<p>b1, typed again</p>\n", "blog/b1.html");
        EXPECT_EQ(read("index.html"), "<p>home</p>\n");
        ASSERT_TRUE(store->requestSelectDocument(u"about.html"));
    }
}

// A page deleted, or copied away and deleted, while open keeps its text and says the file is
// gone; typing more does not bring the file back; Save Again does. (A page moved is followed.)
TEST_F(WorkspaceOutsideChangeTest, APageDeletedWhileOpenComesBackOnlyWhenAsked) {
    for (const std::string command : {"rm index.html", "cp index.html moved.html && rm index.html"}) {
        SCOPED_TRACE(command);
        typeAndSave(u"kept");
        shell(command);
        ASSERT_TRUE(waitForConflict(FileConflict::removed));
        EXPECT_EQ(store->selectedPageDiskConflictMessage(),
                  u"\u201Cindex.html\u201D was deleted or moved by another program.");
        EXPECT_EQ(store->editorText(), u"kept");
        type(u"kept, and more");
        ASSERT_TRUE(waitForAutosaveToSettle());
        EXPECT_FALSE(fs::exists(site() / "index.html"));
        EXPECT_FALSE(store->requestSelectDocument(u"about.html")) << "leaving asks";
        store->answerUnsavedChangesQuestion(UnsavedChangesAnswer::stay);
        EXPECT_FALSE(fs::exists(site() / "index.html"));

        ASSERT_TRUE(store->keepSelectedPageText()) << u8(error());
        EXPECT_EQ(read("index.html"), "kept, and more");
        EXPECT_EQ(store->selectedPageDiskConflict(), FileConflict::none);
        fs::remove(site() / "moved.html");
    }
}

// A checkout in a real repository rewrites the open page: without edits the page shows the
// branch's text; with edits not yet saved the page asks, and the checkout's text stays on disk.
TEST_F(WorkspaceOutsideChangeTest, AGitCheckoutOfTheOpenPageIsFollowedOrAsked) {
    GitTestRepository repo(site());
    repo.commitAll("initial");
    repo.git({"checkout", "-q", "-b", "other"});
    write("index.html", "<p>other branch</p>\n");
    repo.commitAll("other");
    repo.git({"checkout", "-q", "-"});
    test::loadSite(*store, site());
    ASSERT_EQ(store->editorText(), u"<p>start</p>\n");

    repo.git({"checkout", "-q", "other"});
    ASSERT_TRUE(runMainLoopUntil([&] { return store->editorText() == u"<p>other branch</p>\n"; }));
    EXPECT_EQ(newestUndo(), u"<p>start</p>\n");

    type(u"<p>other branch</p>\nmine");  // not saved yet when the checkout runs
    repo.git({"checkout", "-q", "-"});
    ASSERT_TRUE(waitForConflict(FileConflict::changed));
    ASSERT_TRUE(waitForAutosaveToSettle());
    EXPECT_EQ(read("index.html"), "<p>start</p>\n");
    EXPECT_EQ(store->editorText(), u"<p>other branch</p>\nmine");
}

// Two windows on one folder: a line typed and saved in one is never erased by the other.
TEST_F(WorkspaceOutsideChangeTest, TwoWindowsOnOneFolderKeepEachOthersSaves) {
    auto second = std::make_unique<WorkspaceStore>(recent, DprintFormatterService(std::nullopt));
    auto typeInSecond = [&](std::u16string_view text) {
        second->setEditorText(std::u16string(text));
        second->editorTextDidChange();
    };
    test::loadSite(*second, site());
    typeInSecond(u"<p>start</p>\n<p>from B</p>\n");
    ASSERT_TRUE(second->autosaveCurrentPageIfNeeded());
    // This window had no text of its own: it follows.
    ASSERT_TRUE(runMainLoopUntil([&] { return store->editorText() == u"<p>start</p>\n<p>from B</p>\n"; }));

    // Both type at once, and this one saves first: the other asks instead of erasing its line.
    typeInSecond(u"<p>start</p>\n<p>from B</p>\n<p>B again</p>\n");
    type(u"<p>start</p>\n<p>from B</p>\n<p>from A</p>\n");
    ASSERT_TRUE(store->autosaveCurrentPageIfNeeded());
    ASSERT_TRUE(runMainLoopUntil([&] { return second->selectedPageDiskConflict() == FileConflict::changed; }));
    ASSERT_TRUE(runMainLoopUntil([&] { return !second->hasPendingAutosave() && !second->isAutosaveBeingWritten(); }));
    EXPECT_FALSE(second->autosaveCurrentPageIfNeeded());
    EXPECT_EQ(read("index.html"), "<p>start</p>\n<p>from B</p>\n<p>from A</p>\n");
    EXPECT_EQ(second->editorText(), u"<p>start</p>\n<p>from B</p>\n<p>B again</p>\n");
    ASSERT_TRUE(waitForBackgroundResults());
    second.reset();
}
