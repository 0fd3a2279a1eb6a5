#include "Tests/App/Workspace/WorkspaceStoreFixture.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

using namespace tarnwick;
using namespace tarnwick::test;
namespace fs = std::filesystem;

namespace {

// The open page while another program moves, swaps, links and deletes files in its folder: the
// page goes with its own file, and only with it. A shell stands in for the terminal.
class PageFollowTest : public WorkspaceStoreTest {
protected:
    void SetUp() override { write("index.html", "<p>start</p>\n"); }
    void TearDown() override {
        waitForAutosaveToSettle();
        waitForBackgroundResults();
        waitForIdleGit();
    }
    // Writes the pages, has them listed and the folder watched, and selects `selected`.
    void open(std::initializer_list<std::pair<std::string, std::string>> pages, const std::u16string& selected) {
        for (const auto& [path, contents] : pages) write(path, contents);
        if (!store->rootURL()) {
            ASSERT_TRUE(loadSite(*store, site()));
            ASSERT_TRUE(runMainLoopUntil([&] { return store->folderWatchCoverage() != FolderWatch::Coverage::starting; }));
            ASSERT_EQ(store->folderWatchCoverage(), FolderWatch::Coverage::complete);
        }
        waitUntilListed(selected);
        ASSERT_TRUE(store->requestSelectDocument(selected));
        ASSERT_TRUE(runMainLoopUntil([&] { return store->selectedEditSession() != nullptr; }));
    }
    void waitUntilListed(const std::u16string& page) {
        if (!listed(page)) store->rereadSite();
        ASSERT_TRUE(runMainLoopUntil([&] { return listed(page); })) << u8(page);
    }
    void shell(const std::string& command) const {
        ASSERT_EQ(std::system(("cd '" + site().string() + "' && " + command).c_str()), 0) << command;
    }
    bool listed(std::u16string_view path) const {
        return std::ranges::any_of(store->editableDocuments(), [&](const auto& d) { return d.relativePath() == path; });
    }
    void typeAndSave(std::u16string_view text, const std::string& page) {
        type(text);
        ASSERT_TRUE(runMainLoopUntil([&] { return read(page) == u8(text); }));
        ASSERT_TRUE(waitForAutosaveToSettle());
    }
    ino_t inode(const std::string& page) const {
        struct stat status {};
        return ::stat((site() / page).c_str(), &status) == 0 ? status.st_ino : 0;
    }
};

} // namespace

// The page's own file under another listed name: moved, swapped with another page, moved over a
// listed page, or kept under a second name (listed before or after) when the first was deleted.
// The page goes there with its unsaved edit and history; the edit, and the text one Ctrl+Z brings
// back, are written there alone; every other file keeps the text another program left in it.
TEST_F(PageFollowTest, ThePageFollowsItsOwnFileToAnotherListedName) {
    struct Case {
        const char* name;
        std::string own;
        std::vector<std::string> others;  // listed pages beside it
        std::string prepare;              // run first, its new name listed before the move
        std::string move;
        std::u16string to;
        std::map<std::string, std::string> othersAfter;  // files the move leaves with other text
    } cases[] = {
        {"moved to a new name", "m.html", {}, "", "mv m.html moved.html", u"moved.html", {}},
        {"swapped with another page", "s.html", {"s2.html"}, "", "mv s.html t.tmp && mv s2.html s.html && mv t.tmp s2.html",
         u"s2.html", {{"s.html", page("Other")}}},
        {"moved over a listed page", "o.html", {"o2.html"}, "", "mv o.html o2.html", u"o2.html", {}},
        {"second name listed, then the first deleted", "h.html", {}, "ln h.html h2.html", "rm h.html", u"h2.html", {}},
        {"second name made and the first deleted at once", "k.html", {}, "", "ln k.html k2.html && rm k.html", u"k2.html", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& other : c.others) write(other, page("Other"));
        open({{c.own, page("Mine")}}, u16(c.own));
        if (!c.prepare.empty()) {
            shell(c.prepare);
            waitUntilListed(c.to);
        }
        const std::u16string saved = u16(page("Mine")) + u"<p>saved</p>";
        typeAndSave(saved, c.own);
        const std::u16string unsaved = saved + u"<p>unsaved</p>";
        type(unsaved);
        const auto history = store->selectedPageUndoHistory();

        shell(c.move);
        ASSERT_TRUE(runMainLoopUntil([&] { return store->selectedPageID() == c.to; }));
        EXPECT_EQ(store->selectedDocument()->relativePath(), c.to);
        EXPECT_EQ(store->editorText(), unsaved);
        EXPECT_EQ(store->selectedPageUndoHistory(), history);
        EXPECT_EQ(store->selectedPageDiskConflict(), FileConflict::none);
        EXPECT_EQ(store->errorMessage(), std::nullopt);
        ASSERT_TRUE(runMainLoopUntil([&] { return read(u8(c.to)) == u8(unsaved); }));
        ASSERT_TRUE(waitForAutosaveToSettle());
        EXPECT_EQ(store->editStateDescription(), u"Autosaved changes");

        // Ctrl+Z: the text before the edit, written at the page's new name.
        ASSERT_TRUE(store->undoSelectedPageChange(std::nullopt));
        EXPECT_EQ(store->editorText(), saved);
        ASSERT_TRUE(runMainLoopUntil([&] { return read(u8(c.to)) == u8(saved); }))
            << read(u8(c.to)) << " | " << u8(store->editorText()) << " | " << u8(store->editStateDescription()) << " | "
            << static_cast<int>(store->selectedPageDiskConflict()) << " | " << u8(store->errorMessage().value_or(u"-"))
            << " | " << u8(store->selectedPageID().value_or(u"-"));
        ASSERT_TRUE(waitForAutosaveToSettle());
        EXPECT_EQ(store->selectedPageID(), c.to);
        for (const auto& [path, text] : c.othersAfter) EXPECT_EQ(read(path), text) << path;
        if (c.othersAfter.empty()) EXPECT_FALSE(fs::exists(site() / c.own));
    }
}

// A file that is not the one the window last saw is not the page's, whatever its inode: a new
// file given the inode of the page just deleted (as ext4 does), or the page's inode under a second
// name changed since. The page shows as deleted, with or without edits of its own; Ctrl+Z and
// typing write nothing; Save Again writes the page's own name. The other file keeps its text.
TEST_F(PageFollowTest, AnotherFileOnThePagesInodeIsNotThePage) {
    struct Case {
        const char* name;
        std::string own;
        std::string replace;
        std::string other;
        std::string otherText;
        bool unsavedEdit;
    } cases[] = {
        {"new file on a reused inode", "r.html", "rm r.html && printf '<h1>News</h1>' > news.html", "news.html",
         "<h1>News</h1>", false},
        {"new file on a reused inode, page edited", "e.html", "rm e.html && printf '<h1>News</h1>' > enews.html",
         "enews.html", "<h1>News</h1>", true},
        {"second name written to", "w.html", "ln w.html w2.html && rm w.html && printf '<p>more</p>' >> w2.html",
         "w2.html", page("Mine") + "<p>saved</p><p>more</p>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open({{c.own, page("Mine")}}, u16(c.own));
        const std::u16string saved = u16(page("Mine")) + u"<p>saved</p>";
        typeAndSave(saved, c.own);
        if (c.unsavedEdit) type(saved + u"<p>unsaved</p>");
        const auto text = store->editorText();
        const auto savedInode = inode(c.own);

        shell(c.replace);
        // Whether the file system gave the page's inode away is its own choice; the case holds
        // either way, and says when it did not test that.
        if (inode(c.other) != savedInode)
            std::fprintf(stderr, "note: %s: the other file is not on the page's inode\n", c.name);
        waitUntilListed(u16(c.other));
        ASSERT_TRUE(runMainLoopUntil([&] { return store->selectedPageDiskConflict() == FileConflict::removed; }));
        // Every look the window takes at the folder has been taken.
        store->rereadSite();
        ASSERT_TRUE(runMainLoopUntil([&] { return !store->isLoadingSite() && !store->isCheckingSelectedPageOnDisk(); }));
        EXPECT_EQ(store->selectedPageID(), u16(c.own));
        EXPECT_EQ(store->editorText(), text);
        EXPECT_EQ(store->selectedPageDiskConflict(), FileConflict::removed);
        EXPECT_EQ(store->selectedPageDiskConflictMessage(),
                  u"\u201C" + u16(c.own) + u"\u201D was deleted or moved by another program.");
        EXPECT_FALSE(store->selectedPageCanReload());

        // Ctrl+Z and more typing write nowhere.
        if (!store->selectedPageUndoHistory().empty()) ASSERT_TRUE(store->undoSelectedPageChange(std::nullopt));
        type(store->editorText() + u"<p>typed</p>");
        ASSERT_TRUE(waitForAutosaveToSettle());
        EXPECT_EQ(read(c.other), c.otherText);
        EXPECT_FALSE(fs::exists(site() / c.own));

        ASSERT_TRUE(store->keepSelectedPageText()) << u8(store->errorMessage().value_or(u""));
        EXPECT_EQ(read(c.own), u8(store->editorText()));
        EXPECT_EQ(read(c.other), c.otherText);
        ASSERT_TRUE(waitForAutosaveToSettle());
    }
}

// A page whose name is now a link, or no regular file at all: Reload is not offered and does
// nothing, since its saves would then go through the link to another page; the page keeps its
// text and the file the link leads to keeps its own.
TEST_F(PageFollowTest, NoReloadForAPageThatIsNoLongerARegularFileOfItsOwn) {
    struct Case {
        const char* name;
        std::string replace;
        FileConflict conflict;
    } cases[] = {
        {"a link to another page", "ln -sfn target.html p.html", FileConflict::changed},
        {"a folder", "rm p.html && mkdir p.html", FileConflict::removed},
        {"a pipe", "rm p.html && mkfifo p.html", FileConflict::removed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shell("rm -rf p.html");
        open({{"p.html", page("Mine")}, {"target.html", page("Target")}}, u"p.html");
        type(u16(page("Mine")) + u"<p>typed</p>");
        const auto text = store->editorText();
        shell(c.replace);
        store->checkSelectedPageOnDisk();
        ASSERT_TRUE(runMainLoopUntil([&] { return store->selectedPageDiskConflict() == c.conflict; }));
        EXPECT_FALSE(store->selectedPageCanReload());
        EXPECT_FALSE(store->reloadSelectedPageFromDisk());
        EXPECT_EQ(store->editorText(), text);
        EXPECT_EQ(store->selectedPageID(), u"p.html");
        type(text + u"<p>more</p>");
        ASSERT_TRUE(waitForAutosaveToSettle());
        EXPECT_EQ(read("target.html"), page("Target"));
        EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(site() / "p.html")));
        if (!store->requestSelectDocument(u"index.html"))
            store->answerUnsavedChangesQuestion(UnsavedChangesAnswer::discard);
        EXPECT_EQ(store->selectedPageID(), u"index.html");
        EXPECT_EQ(read("target.html"), page("Target"));
    }
}
