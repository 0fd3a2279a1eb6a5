#include "Tests/App/Workspace/WorkspaceStoreFixture.h"
#include "Tests/Support/SmallDisk.h"
#include "Tests/Support/SiteLoading.h"

#include <fstream>

using namespace tarnwick;
using namespace tarnwick::test;
namespace fs = std::filesystem;

namespace {

// A site on a small disk of its own, which the test fills or turns read-only, so every save
// fails the way it does for a user: "No space left on device", "Read-only file system".
class WorkspaceUnsavedChangesTest : public WorkspaceStoreTest {
protected:
    enum class Fault { fullDisk, readOnlyDisk };

    std::unique_ptr<SmallDisk> disk = std::make_unique<SmallDisk>();

    fs::path diskSite() const { return disk->path() / "site"; }
    std::string readDisk(const std::string& relative) const { return readFile(diskSite() / relative); }

    void SetUp() override {
        if (!disk->mounted()) GTEST_SKIP() << "mounting a small disk needs root";
        fs::create_directories(diskSite());
        std::ofstream(diskSite() / "index.html") << "saved";
        std::ofstream(diskSite() / "about.html") << page("About");
        test::loadSite(*store, diskSite());
        ASSERT_EQ(store->selectedPageID(), u"index.html");
    }
    void TearDown() override { waitForIdleGit(); }

    void breakDisk(Fault fault) {
        if (fault == Fault::fullDisk)
            disk->fill();
        else
            ASSERT_TRUE(disk->setReadOnly(true));
    }
    void repairDisk(Fault fault) {
        if (fault == Fault::fullDisk)
            disk->unfill();
        else
            ASSERT_TRUE(disk->setReadOnly(false));
    }
    // Typing whose autosave fails: the strip shows why, and the text is only in the window.
    void typeUnsaveable(Fault fault, std::u16string_view text) {
        breakDisk(fault);
        type(text);
        ASSERT_TRUE(runMainLoopUntil([&] { return store->errorMessage().has_value(); }));
        ASSERT_EQ(store->editStateDescription(), u"Pending autosave");
    }
    static std::u16string reason(Fault fault) {
        return fault == Fault::fullDisk ? u"No space left on device" : u"Read-only file system";
    }
};

// Closing (the close button, Ctrl+Q, SIGTERM all take this road) with text a full or read-only
// disk refused: the window stays and asks; Cancel keeps everything, a repeated save that fails
// asks again, one that lands closes, and discard closes with the file as it was on disk.
TEST_F(WorkspaceUnsavedChangesTest, ClosingWithTextThatCannotBeSavedAsksAndLosesNothingUnlessDiscarded) {
    for (Fault fault : {Fault::fullDisk, Fault::readOnlyDisk}) {
        SCOPED_TRACE(fault == Fault::fullDisk ? "full disk" : "read-only disk");
        typeUnsaveable(fault, u"typed on a broken disk");
        int closed = 0;
        EXPECT_FALSE(store->prepareToClose([&] { ++closed; }));
        ASSERT_TRUE(store->unsavedChangesQuestion().has_value());
        const auto question = *store->unsavedChangesQuestion();
        EXPECT_EQ(question.pageID, u"index.html");
        EXPECT_EQ(question.action, LeavePageAction::closeWindow);
        EXPECT_NE(question.failure.find(reason(fault)), std::u16string::npos) << u8(question.failure);
        EXPECT_EQ(question.title(), u"Save changes to \u201Cindex.html\u201D before closing?");
        EXPECT_EQ(question.discardTitle(), u"Close Without Saving");
        EXPECT_TRUE(question.detail().starts_with(question.failure));

        store->answerUnsavedChangesQuestion(UnsavedChangesAnswer::stay);
        EXPECT_FALSE(store->unsavedChangesQuestion().has_value());
        EXPECT_EQ(closed, 0);
        EXPECT_EQ(store->editorText(), u"typed on a broken disk");
        EXPECT_TRUE(store->errorMessage().has_value()) << "the window still says why";

        EXPECT_FALSE(store->prepareToClose([&] { ++closed; }));
        store->answerUnsavedChangesQuestion(UnsavedChangesAnswer::saveAgain);
        EXPECT_TRUE(store->unsavedChangesQuestion().has_value()) << "a save that fails again asks again";
        EXPECT_EQ(closed, 0);

        repairDisk(fault);
        store->answerUnsavedChangesQuestion(UnsavedChangesAnswer::saveAgain);
        EXPECT_FALSE(store->unsavedChangesQuestion().has_value());
        EXPECT_EQ(closed, 1);
        EXPECT_EQ(readDisk("index.html"), "typed on a broken disk");
        EXPECT_EQ(store->errorMessage(), std::nullopt);

        // Discarding closes and leaves the file as the last save wrote it.
        typeUnsaveable(fault, u"given up");
        EXPECT_FALSE(store->prepareToClose([&] { ++closed; }));
        store->answerUnsavedChangesQuestion(UnsavedChangesAnswer::discard);
        EXPECT_EQ(closed, 2);
        EXPECT_EQ(store->editorText(), u"typed on a broken disk");
        EXPECT_EQ(store->editStateDescription(), u"Autosaved changes");
        EXPECT_EQ(store->selectedPageUndoHistory().front().previewText(), u"given up") << "one undo brings it back";
        repairDisk(fault);
        EXPECT_EQ(readDisk("index.html"), "typed on a broken disk");
        // With everything on disk the window closes at once, without a question.
        EXPECT_TRUE(store->prepareToClose([&] { ++closed; }));
        EXPECT_EQ(closed, 2);
        EXPECT_FALSE(store->unsavedChangesQuestion().has_value());
        type(u"saved");
        ASSERT_TRUE(store->autosaveCurrentPageIfNeeded());
    }
}

// Leaving the page for another page or another site, or for a new page, asks the same question,
// with the same three answers; Cancel keeps the page, the others leave it as the user chose.
TEST_F(WorkspaceUnsavedChangesTest, LeavingThePageOrTheSiteAsksFirstAndGoesWhereTheUserChose) {
    TemporaryFolder other;
    other.write("index.html", page("Elsewhere"));

    struct Case {
        LeavePageAction action;
        std::u16string title;
        std::u16string discardTitle;
    };
    for (const auto& c : {Case{LeavePageAction::selectDocument, u"Save changes to \u201Cindex.html\u201D before switching to another file?",
                               u"Switch Without Saving"},
                          Case{LeavePageAction::openSite, u"Save changes to \u201Cindex.html\u201D before opening another site?",
                               u"Open Without Saving"},
                          Case{LeavePageAction::createPage, u"Save changes to \u201Cindex.html\u201D before creating a page?",
                               u"Create Without Saving"}}) {
        std::u16string newPage;
        // Pages are created only in a repository.
        if (c.action == LeavePageAction::createPage) GitTestRepository(diskSite()).commitAll("initial");
        auto leave = [&] {
            if (c.action == LeavePageAction::selectDocument) return store->requestSelectDocument(u"about.html");
            if (c.action == LeavePageAction::createPage) return createPage(newPage, false);
            test::loadSite(*store, other.path());
            return store->rootURL() == other.path();
        };
        auto left = [&] {
            if (c.action == LeavePageAction::createPage) {
                waitForSiteLoad();  // the new page is selected once the site's rescan lands
                return store->selectedPageID() == newPage;
            }
            if (c.action == LeavePageAction::selectDocument) return store->selectedPageID() == u"about.html";
            waitForSiteLoad();  // an answer that lets the load go on starts the folder's read
            return store->rootURL() == other.path();
        };
        for (auto answer : {UnsavedChangesAnswer::stay, UnsavedChangesAnswer::saveAgain, UnsavedChangesAnswer::discard}) {
            const auto typed = c.discardTitle + u" answered " + u16(std::to_string(static_cast<int>(answer)));
            SCOPED_TRACE(u8(typed));
            newPage = u"new-" + u16(std::to_string(static_cast<int>(answer))) + u".html";
            test::loadSite(*store, diskSite());
            ASSERT_EQ(store->selectedPageID(), u"index.html");
            typeUnsaveable(Fault::readOnlyDisk, typed);
            EXPECT_FALSE(leave());
            ASSERT_TRUE(store->unsavedChangesQuestion().has_value());
            EXPECT_EQ(store->unsavedChangesQuestion()->action, c.action);
            EXPECT_EQ(store->unsavedChangesQuestion()->title(), c.title);
            EXPECT_EQ(store->unsavedChangesQuestion()->discardTitle(), c.discardTitle);
            EXPECT_FALSE(left());
            EXPECT_EQ(store->editorText(), typed);

            // The new page needs a writable disk, whether or not the text is saved first.
            if (answer == UnsavedChangesAnswer::saveAgain ||
                (answer == UnsavedChangesAnswer::discard && c.action == LeavePageAction::createPage))
                repairDisk(Fault::readOnlyDisk);
            store->answerUnsavedChangesQuestion(answer);
            EXPECT_FALSE(store->unsavedChangesQuestion().has_value());
            if (answer == UnsavedChangesAnswer::stay) {
                EXPECT_FALSE(left());
                EXPECT_EQ(store->editorText(), typed);
                EXPECT_TRUE(store->errorMessage().has_value());
                repairDisk(Fault::readOnlyDisk);
                ASSERT_TRUE(store->autosaveCurrentPageIfNeeded());
                EXPECT_EQ(readDisk("index.html"), u8(typed));
            } else if (answer == UnsavedChangesAnswer::saveAgain) {
                EXPECT_TRUE(left());
                EXPECT_EQ(readDisk("index.html"), u8(typed));
            } else {
                EXPECT_TRUE(left());
                repairDisk(Fault::readOnlyDisk);
                EXPECT_NE(readDisk("index.html"), u8(typed));
                if (c.action == LeavePageAction::selectDocument) {
                    // Back on the page: the text on disk, and the dropped text one undo away.
                    ASSERT_TRUE(store->requestSelectDocument(u"index.html"));
                    EXPECT_EQ(u8(store->editorText()), readDisk("index.html"));
                    ASSERT_TRUE(store->undoSelectedPageChange(std::nullopt));
                    EXPECT_EQ(store->editorText(), typed);
                    ASSERT_TRUE(store->autosaveCurrentPageIfNeeded());
                }
            }
        }
    }
}

// Revert on a read-only disk: where nothing was saved since the page opened, the file already
// holds the opened text and the revert goes through; where a save landed before the disk turned
// read-only, the revert is refused with the reason, and the text stays.
TEST_F(WorkspaceUnsavedChangesTest, RevertOnAReadOnlyDiskWorksOrSaysWhy) {
    typeUnsaveable(Fault::readOnlyDisk, u"never saved");
    store->revertSelectedPageToOpenedBaseline();
    EXPECT_EQ(store->editorText(), u"saved");
    EXPECT_EQ(store->editStateDescription(), u"At opened baseline");
    EXPECT_EQ(store->errorMessage(), std::nullopt);
    EXPECT_TRUE(store->requestSelectDocument(u"about.html")) << "nothing is left unsaved";
    ASSERT_TRUE(store->requestSelectDocument(u"index.html"));

    ASSERT_TRUE(disk->setReadOnly(false));
    type(u"saved once");
    ASSERT_TRUE(store->autosaveCurrentPageIfNeeded());
    typeUnsaveable(Fault::readOnlyDisk, u"saved once, then more");
    store->revertSelectedPageToOpenedBaseline();
    EXPECT_EQ(store->editorText(), u"saved once, then more");
    ASSERT_TRUE(store->errorMessage().has_value());
    EXPECT_EQ(error(), u"The file \u201Cindex.html\u201D couldn\u2019t be saved: Read-only file system.");
    EXPECT_FALSE(store->hasPendingAutosave());
    ASSERT_TRUE(disk->setReadOnly(false));
    EXPECT_EQ(readDisk("index.html"), "saved once");
}

} // namespace
