#include "Tests/App/Workspace/WorkspaceStoreFixture.h"
#include "Tests/Support/HeldGit.h"
#include "Tests/Support/SiteLoading.h"
#include "TarnwickApp/Git/GitCommandRunner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <thread>

using namespace tarnwick;
using namespace tarnwick::test;
namespace fs = std::filesystem;

namespace {
class PageCreationTest : public WorkspaceStoreTest {
protected:
    void SetUp() override {
        repo.emplace(committedSite({{"index.html", page("Home")}, {"blog/post.html", page("Post")}}));
        fs::create_directories(site() / "drafts");
        write("drafts/idea.html", page("Idea"));  // a folder with no tracked file
        test::loadSite(*store, site());
        ASSERT_EQ(store->errorMessage(), std::nullopt);
    }
    void TearDown() override { waitForIdleGit(); }
    std::optional<GitTestRepository> repo;
};
} // namespace

TEST_F(PageCreationTest, RefusalsNameTheProblemAndWriteNothing) {
    fs::create_symlink(folder.path(), site() / "outside");
    fs::create_symlink(site() / "missing-target.html", site() / "dangling.html");
    struct Case {
        std::u16string typed;
        std::u16string message;
    } cases[] = {
        {u" /about.html", u"Create pages inside the opened site; absolute paths are not allowed."},
        {u"  ", u"Enter a relative page path, such as about.html."},
        {u"notes.txt", u"New pages must be .html or .htm files."},
        {u"page.xhtml", u"New pages must be .html or .htm files."},
        {u"./about.html", u"Create pages inside the opened site; parent-directory paths are not allowed."},
        {u"blog/../about.html", u"Create pages inside the opened site; parent-directory paths are not allowed."},
        {u"outside/page.html", u"Create pages inside the opened site; parent-directory paths are not allowed."},
        {u"blog/post.html", u"blog/post.html already exists."},
        {u"dangling.html", u"dangling.html already exists."},
        {u"nowhere/page.html", u"Create the parent folder first, then add the page inside a Git-tracked folder."},
        {u"drafts/new.html", u"Cannot create drafts/new.html because drafts is not a Git-tracked folder."},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(createPage(c.typed, false)) << u8(c.typed);
        EXPECT_EQ(error(), c.message) << u8(c.typed);
        EXPECT_EQ(store->selectedPageID(), u"index.html");
    }
    EXPECT_FALSE(fs::exists(folder.path() / "page.html"));
    EXPECT_FALSE(fs::exists(site() / "missing-target.html"));
    EXPECT_FALSE(fs::exists(site() / "drafts" / "new.html"));
}

TEST_F(PageCreationTest, ANewPageIsWrittenFromTheTemplateSelectedAndOpened) {
    struct Case {
        std::u16string typed, path, title;
    } cases[] = {
        {u" about ", u"about.html", u"About"},
        {u"blog\\new-post", u"blog/new-post.html", u"New Post"},
        {u"page.HTML", u"page.HTML", u"Page"},
    };
    for (const auto& c : cases) {
        type(u"unsaved edit of the current page");
        auto previous = *store->selectedDocument();
        ASSERT_TRUE(createPage(c.typed, false)) << u8(error());
        EXPECT_EQ(u16(readFile(previous.url())), u"unsaved edit of the current page");
        ASSERT_TRUE(waitForSiteLoad());
        EXPECT_EQ(store->selectedPageID(), c.path);
        auto text = u16(readFile(site() / u8(c.path)));
        EXPECT_NE(text.find(u"<title>" + c.title + u"</title>"), std::u16string::npos) << u8(text);
        EXPECT_EQ(store->editorText(), text);
        EXPECT_EQ(store->editStateDescription(), u"At opened baseline");
        EXPECT_TRUE(store->selectedPageUndoHistory().empty());
        EXPECT_TRUE(store->selectedDocument());
        EXPECT_EQ(store->errorMessage(), std::nullopt);
    }
}

TEST_F(PageCreationTest, ARootIndexPageIsNamedAfterTheSiteFolder) {
    fs::remove(site() / "index.html");
    ASSERT_TRUE(createPage(u"index.html", false)) << u8(error());
    ASSERT_TRUE(waitForSiteLoad());
    EXPECT_NE(readFile(site() / "index.html").find("<title>Site</title>"), std::string::npos);
}

TEST_F(PageCreationTest, AddingToGitStagesTheNewPage) {
    ASSERT_TRUE(createPage(u"blog/second.html", true)) << u8(error());
    ASSERT_TRUE(waitForSiteLoad());
    EXPECT_EQ(repo->git({"diff", "--cached", "--name-only"}), "blog/second.html\n");
    ASSERT_TRUE(waitForIdleGit());
    EXPECT_EQ(store->gitStatus(), GitStatusSnapshot::dirty({"A  blog/second.html", "?? drafts/"}));
    EXPECT_EQ(store->selectedPageGitSnapshot().currentFileStatus.kind, FileGitSnapshot::FileState::Kind::added);
}

// The page is on disk once it is written: a refused add reports false with git's reason but
// leaves the page created and open, and a second try stops at the existing file. A page in a
// tracked folder the scan skips is selected without a document.
TEST_F(PageCreationTest, APageGitRefusesOrTheScanSkipsStaysCreated) {
    write(".gitignore", "ignored-*.html\n");
    EXPECT_FALSE(createPage(u"ignored-page.html", true));
    ASSERT_TRUE(waitForSiteLoad());
    EXPECT_NE(error().find(u"ignored-page.html"), std::u16string::npos) << u8(error());
    EXPECT_EQ(store->selectedPageID(), u"ignored-page.html");
    ASSERT_TRUE(store->selectedDocument());
    EXPECT_EQ(store->editorText(), u16(read("ignored-page.html")));
    EXPECT_EQ(store->editStateDescription(), u"At opened baseline");
    EXPECT_EQ(repo->git({"diff", "--cached", "--name-only"}), "");
    EXPECT_FALSE(createPage(u"ignored-page.html", true));
    EXPECT_EQ(error(), u"ignored-page.html already exists.");

    write(".github/workflow.html", page("Workflow"));
    repo->commitAll("hidden folder");
    ASSERT_TRUE(createPage(u".github/new.html", false)) << u8(error());
    ASSERT_TRUE(waitForSiteLoad());
    EXPECT_TRUE(fs::exists(site() / ".github" / "new.html"));
    EXPECT_EQ(store->selectedPageID(), u".github/new.html");
    EXPECT_FALSE(store->selectedDocument());
    EXPECT_EQ(store->editorText(), u"");
    EXPECT_EQ(store->errorMessage(), std::nullopt);
}

// Git's refusal belongs to the sheet that asked: once the window has let the sheet go (while git
// works, or after its answer, before the page is listed), a refusal that comes later is not
// shown. The page was made all the same: it is listed and opened.
TEST_F(PageCreationTest, ARefusalIsShownOnlyWhileItsSheetIsThere) {
    write(".gitignore", "ignored-*.html\n");
    struct Case {
        std::string name;
        std::u16string page;
        bool goneAtOnce, goneOnAnswer, shown;
    } cases[] = {
        {"sheet still there", u"ignored-1.html", false, false, true},
        {"sheet gone while git works", u"ignored-2.html", true, false, false},
        {"sheet gone once git answered", u"ignored-3.html", false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store->setErrorMessage(std::nullopt);
        // What the window does when the sheet goes: its message goes, and so does the answer.
        auto sheetGone = [&] {
            store->setErrorMessage(std::nullopt);
            store->forgetPageCreationAnswer();
        };
        std::optional<bool> made;
        ASSERT_TRUE(store->createPage(c.page, true, [&](bool answer) {
            made = answer;
            if (c.goneOnAnswer) sheetGone();
        }));
        if (c.goneAtOnce) sheetGone();
        ASSERT_TRUE(runMainLoopUntil([&] { return made.has_value(); }));
        EXPECT_FALSE(*made);
        ASSERT_TRUE(waitForSiteLoad());
        EXPECT_TRUE(fs::exists(site() / u8(c.page)));
        ASSERT_TRUE(store->siteMap());
        EXPECT_TRUE(store->siteMap()->page(c.page));
        EXPECT_EQ(store->selectedPageID(), c.page);
        if (c.shown)
            EXPECT_NE(error().find(c.page), std::u16string::npos) << u8(error());
        else
            EXPECT_EQ(error(), u"<none>");
    }
}

// Git checks the folder and adds the page on a worker: New Page returns while another git
// command holds git (every git command of the process takes turns), and the page is written,
// added and selected once git is free.
TEST_F(PageCreationTest, GitWorksOnANewPageOffTheWindowsThread) {
    test::HeldGit git(folder.path());
    ASSERT_TRUE(git.waitUntilHeld());
    EXPECT_TRUE(store->createPage(u"blog/held.html", true));
    EXPECT_FALSE(git.isReleased()) << "New Page waited for git";
    EXPECT_TRUE(store->isCreatingPage());
    ASSERT_TRUE(git.release());
    ASSERT_TRUE(waitForSiteLoad());
    EXPECT_EQ(error(), u"<none>");
    EXPECT_EQ(store->selectedPageID(), u"blog/held.html");
    EXPECT_EQ(repo->git({"diff", "--cached", "--name-only"}), "blog/held.html\n");
}

TEST_F(WorkspaceStoreTest, PagesNeedAnOpenSiteInsideARepository) {
    EXPECT_FALSE(createPage(u"about.html", false));
    EXPECT_EQ(error(), u"Open a local site before creating a page.");

    write("index.html", page("Home"));
    test::loadSite(*store, site());
    for (bool addToGit : {false, true}) {
        EXPECT_FALSE(createPage(u"about.html", addToGit));
        EXPECT_EQ(error(), u"Cannot create pages because the opened site is not inside a Git repository.");
    }

    // After a failed load the old root stays, but without a site map no page is written there.
    GitTestRepository repo(site());
    repo.commitAll("initial");
    TemporaryFolder broken;
    test::loadSite(*store, broken.path() / "missing");
    ASSERT_EQ(store->rootURL(), site());
    EXPECT_FALSE(createPage(u"about.html", false));
    EXPECT_EQ(error(), u"Open a local site before creating a page.");
    EXPECT_FALSE(fs::exists(site() / "about.html"));
}

// Whether New Page can add pages follows what git says now, asked off the window's thread as its
// sheet opens: a repository made in a folder above the site after its Git status was read lets
// pages be added without a status refresh, and one removed stops them the same way.
TEST_F(WorkspaceStoreTest, NewPageAsksGitAgainWhetherTheSiteIsInARepository) {
    const std::u16string obstacle = u"Cannot create pages because the opened site is not inside a Git repository.";
    write("index.html", page("Home"));
    test::loadSite(*store, site());
    ASSERT_TRUE(runMainLoopUntil([&] { return store->gitStatus().state == GitStatusSnapshot::State::notRepository; }));
    EXPECT_EQ(store->pageCreationObstacle(), obstacle);

    GitTestRepository parent(folder.path());
    EXPECT_EQ(store->pageCreationObstacle(), obstacle) << "nothing has asked git yet";
    store->checkPageCreationObstacle();
    ASSERT_TRUE(runMainLoopUntil([&] { return !store->pageCreationObstacle().has_value(); }));
    EXPECT_EQ(store->gitStatus().state, GitStatusSnapshot::State::notRepository) << "no Git status was read";
    fs::remove_all(folder.path() / ".git");
    store->checkPageCreationObstacle();
    ASSERT_TRUE(runMainLoopUntil([&] { return store->pageCreationObstacle() == obstacle; }));
    // A status being read says nothing new: the last answer stands meanwhile.
    store->refreshGitStatus();
    EXPECT_EQ(store->pageCreationObstacle(), obstacle);
    ASSERT_TRUE(waitForIdleGit());
    EXPECT_EQ(store->pageCreationObstacle(), obstacle);
}

TEST_F(WorkspaceStoreTest, SiteRootUntrackedNamesTheSiteRoot) {
    write("index.html", page("Home"));
    GitTestRepository repo(site());  // a repository without any tracked file
    test::loadSite(*store, site());
    EXPECT_FALSE(createPage(u"about.html", false));
    EXPECT_EQ(error(), u"Cannot create about.html because site root is not a Git-tracked folder.");
    waitForIdleGit();
}

// A site opened through a symbolic link is still the same folder: pages go into it.
TEST_F(WorkspaceStoreTest, ASiteOpenedThroughALinkTakesNewPages) {
    auto repo = committedSite({{"index.html", page("Home")}});
    fs::create_directory_symlink(site(), folder.path() / "link");
    test::loadSite(*store, folder.path() / "link");
    ASSERT_TRUE(createPage(u"about.html", false)) << u8(error());
    ASSERT_TRUE(waitForSiteLoad());
    EXPECT_TRUE(fs::exists(site() / "about.html"));
    EXPECT_EQ(store->selectedPageID(), u"about.html");
    EXPECT_TRUE(WorkspaceStore::isDescendant(folder.path() / "link" / "new" / "page.html", site()));
    EXPECT_FALSE(WorkspaceStore::isDescendant(folder.path() / "elsewhere.html", site()));
    EXPECT_FALSE(WorkspaceStore::isDescendant(folder.path() / "site-other" / "a.html", site()));
    waitForIdleGit();
}

// Names that git would read as patterns reach it literally: only the new page is staged.
TEST_F(WorkspaceStoreTest, PatternCharactersInPageNamesStageOnlyThatPage) {
    auto repo = committedSite({{"index.html", page("Home")}, {"blog/a.html", page("A")}});
    write("blog/b.html", page("B"));  // untracked, and matched by "[ab].html" as a pattern
    test::loadSite(*store, site());
    ASSERT_TRUE(createPage(u"blog/[ab] café.html", true)) << u8(error());
    ASSERT_TRUE(waitForSiteLoad());
    EXPECT_EQ(repo.git({"-c", "core.quotePath=false", "diff", "--cached", "--name-only"}), "blog/[ab] café.html\n");
    waitForIdleGit();
}

// New Page writes the page and returns before the site is read again: that read runs on a
// worker, counted as a site load, and lands only while it is still wanted. The new page is then
// listed and selected, after text typed meanwhile is saved; a page chosen meanwhile stays
// selected; a newer open drops the rescan.
TEST_F(PageCreationTest, TheSiteIsReadAgainOnAWorkerAndOnlyACurrentRescanLands) {
    constexpr size_t extraPages = 2000;
    for (size_t i = 0; i < extraPages; ++i) write("many/page-" + std::to_string(i) + ".html", page("Page"));
    TemporaryFolder other;
    fs::create_directories(other.path());
    std::ofstream(other.path() / "index.html") << page("Other");
    std::vector<SiteLoadProgress> heard;
    store->signal_siteLoadProgress_changed().connect([&] {
        if (store->siteLoadProgress()) heard.push_back(*store->siteLoadProgress());
    });

    struct Case {
        std::string name;
        std::function<void()> meanwhile;
        fs::path expectedRoot;
        std::u16string expectedSelection;  // empty: the new page
    } cases[] = {
        {"nothing", [] {}, site(), u""},
        {"typing", [&] { type(u"typed during the rescan"); }, site(), u""},
        {"another page chosen", [&] { ASSERT_TRUE(store->requestSelectDocument(u"blog/post.html")); }, site(),
         u"blog/post.html"},
        {"another open", [&] { store->loadWorkspace(other.path()); }, other.path(), u"index.html"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(test::loadSite(*store, site()));
        ASSERT_EQ(store->selectedPageID(), u"index.html");
        const std::u16string created = u"new-" + u16(std::to_string(++n)) + u".html";
        const auto mapBefore = store->siteMap();
        const size_t pagesBefore = mapBefore->pages().size();
        heard.clear();

        ASSERT_TRUE(createPage(created, false)) << u8(error());
        // Returned with the page written but the folder not read yet: nothing of the scan ran
        // on this thread.
        EXPECT_TRUE(fs::exists(site() / u8(created)));
        EXPECT_EQ(store->siteMap(), mapBefore);
        EXPECT_FALSE(store->siteMap()->page(created));
        EXPECT_EQ(store->selectedPageID(), u"index.html");
        ASSERT_TRUE(store->isLoadingSite());
        EXPECT_EQ(store->siteLoadProgress()->folder, site());

        c.meanwhile();
        ASSERT_TRUE(waitForSiteLoad());
        ASSERT_TRUE(waitForBackgroundResults());  // a dropped rescan has come back by now
        EXPECT_EQ(store->rootURL(), c.expectedRoot);
        ASSERT_TRUE(store->siteMap());
        const auto expectedSelection = c.expectedSelection.empty() ? created : c.expectedSelection;
        EXPECT_EQ(store->selectedPageID(), expectedSelection);
        if (c.expectedRoot != site()) continue;
        EXPECT_TRUE(store->siteMap()->page(created));
        EXPECT_EQ(store->siteMap()->pages().size(), pagesBefore + 1);
        EXPECT_TRUE(std::ranges::any_of(store->editableDocuments(),
                                        [&](const auto& document) { return document.relativePath() == created; }));
        // The search texts came with the list: the new page is found by its path.
        const auto found = store->documentSearchIndex()->matches(created);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(store->editableDocuments()[found.front()].relativePath(), created);
        ASSERT_FALSE(heard.empty());
        EXPECT_EQ(heard.back(), (SiteLoadProgress{site(), pagesBefore + 1, pagesBefore + 1}));
        if (expectedSelection == created) {
            EXPECT_EQ(store->editorText(), u16(read(u8(created))));
        }
        if (c.name == "typing") {
            EXPECT_EQ(read("index.html"), "typed during the rescan");
        }
    }
}
