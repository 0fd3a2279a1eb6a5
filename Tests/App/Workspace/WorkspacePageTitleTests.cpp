#include "Tests/App/Workspace/WorkspaceStoreFixture.h"
#include "Tests/Support/SiteLoading.h"

#include <algorithm>
#include <fstream>
#include <functional>

using namespace tarnwick;
using namespace tarnwick::test;
namespace fs = std::filesystem;

namespace {

using Strings = std::vector<std::u16string>;

// A committed site whose index.html the window saves, formats, reverts, reloads and restores;
// the page's title and links in the site follow each, as they follow another program's change.
class WorkspacePageTitleTest : public WorkspaceStoreTest {
protected:
    TemporaryFolder resources;

    void SetUp() override {
        writeUpperCasingFormatter(resources);
        store = std::make_unique<WorkspaceStore>(recent, DprintFormatterService(resources.path()));
    }
    void TearDown() override {
        waitForAutosaveToSettle();
        waitForBackgroundResults();
        waitForIdleGit();
    }

    // The page's title as the site map, the tree, the document list (the editor header shows the
    // selected one's) and the page search have it; where they disagree, what each says.
    std::u16string shownTitle(std::u16string_view id) const {
        const auto& map = store->siteMap();
        if (!map || !map->page(std::u16string(id))) return u"<not listed>";
        const std::u16string title = map->page(std::u16string(id))->title();
        const PageTreeNode* node = treeNode(map->primaryTree(), id);
        const auto& documents = store->editableDocuments();
        const auto document = std::ranges::find(documents, id, &EditableDocument::relativePath);
        const auto matches = store->documentSearchIndex()->matches(title);
        const bool found = title.empty() ||
                           std::ranges::find(matches, size_t(document - documents.begin())) != matches.end();
        if (node && node->title() == title && document != documents.end() && document->title() == title && found)
            return title;
        return u"<map " + title + u", tree " + (node ? node->title() : u"none") + u", list " +
               (document != documents.end() ? document->title() : u"none") + u", search " + (found ? u"yes" : u"no") + u">";
    }
    static const PageTreeNode* treeNode(const PageTreeNode& node, std::u16string_view id) {
        if (node.pageID() == id) return &node;
        for (const auto& child : node.children())
            if (const auto* found = treeNode(child, id)) return found;
        return nullptr;
    }
    bool shows(std::u16string_view title) const {
        return runMainLoopUntil([&] { return shownTitle(u"index.html") == title; }, std::chrono::seconds(60));
    }
    // Another program's write over the page: a new file renamed into its place, as editors save.
    void replaceFromOutside(const fs::path& file, std::string_view text) const {
        const auto temporary = file.parent_path() / ".outside-write";
        std::ofstream(temporary) << text;
        fs::rename(temporary, file);
    }
};

} // namespace

TEST_F(WorkspacePageTitleTest, TheWindowsOwnWritesOfAPageUpdateItsTitleAndLinks) {
    struct Case {
        std::string name;
        std::string committed;  // index.html as committed and opened
        std::function<void(const fs::path& site)> act;
        std::u16string title;   // shown for index.html afterwards
        Strings links;
    };
    const std::vector<Case> cases = {
        {"an autosave of a changed title",
         "<title>Blank</title>",
         [&](const fs::path&) { type(u"<title>Blank X</title><a href=\"about.html\">About</a>"); },
         u"Blank X",
         {u"about.html"}},
        {"a title typed into an empty one", "<title></title>", [&](const fs::path&) { type(u"<title>Typed</title>"); },
         u"Typed", {}},
        {"the save when another page is selected, and back",
         "<title>Blank</title>",
         [&](const fs::path&) {
             type(u"<title>Left</title>");
             ASSERT_TRUE(store->requestSelectDocument(u"about.html"));
             ASSERT_TRUE(store->requestSelectDocument(u"index.html"));
         },
         u"Left",
         {}},
        {"a changed h1 wins over the title element", "<title>T</title><h1>Head</h1>",
         [&](const fs::path&) { type(u"<title>T2</title><h1>Head 2</h1>"); }, u"Head 2", {}},
        {"an emptied h1 leaves the title empty", "<title>T</title><h1>Head</h1>",
         [&](const fs::path&) { type(u"<title>Typed</title><h1></h1>"); }, u"", {}},
        {"Format", "<title>blank x</title>", [&](const fs::path&) { store->formatSelectedDocument(); }, u"BLANK X", {}},
        {"Revert",
         "<title>Blank</title>",
         [&](const fs::path&) {
             type(u"<title>Mine</title>");
             ASSERT_TRUE(shows(u"Mine"));
             store->revertSelectedPageToOpenedBaseline();
         },
         u"Blank",
         {}},
        {"Reload from disk",
         "<title>Blank</title>",
         [&](const fs::path& site) {
             type(u"<title>Mine</title>");
             // Another program writes the file in place while the page holds text of its own.
             std::ofstream(site / "index.html") << "<title>Theirs</title><a href='about.html'>";
             ASSERT_TRUE(runMainLoopUntil([&] { return store->selectedPageDiskConflict() == FileConflict::changed; }));
             ASSERT_TRUE(store->reloadSelectedPageFromDisk());
         },
         u"Theirs",
         {u"about.html"}},
        {"a restore from Git over another program's title",
         "<title>Blank</title>",
         [&](const fs::path& site) {
             replaceFromOutside(site / "index.html", "<title>Other</title>");
             ASSERT_TRUE(shows(u"Other"));
             ASSERT_TRUE(store->restoreSelectedPageFromGitHead()) << u8(error());
         },
         u"Blank",
         {}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        const fs::path site = folder.path() / ("site-" + std::to_string(i));
        folder.write(site.filename() / "index.html", c.committed);
        folder.write(site.filename() / "about.html", page("About"));
        GitTestRepository(site).commitAll("initial");
        ASSERT_TRUE(loadSite(*store, site));
        ASSERT_EQ(store->selectedPageID(), u"index.html");
        ASSERT_TRUE(runMainLoopUntil([&] { return store->folderWatchCoverage() != FolderWatch::Coverage::starting; }));

        c.act(site);
        EXPECT_TRUE(shows(c.title)) << u8(shownTitle(u"index.html"));
        EXPECT_EQ(store->siteMap()->linkedPageIDs(u"index.html"), c.links);
        EXPECT_EQ(store->selectedDocument()->title(), c.title);
        // The site's other pages are as they were, and nothing was read as a new site.
        EXPECT_EQ(shownTitle(u"about.html"), u"About");
        EXPECT_EQ(store->selectedPageID(), u"index.html");
        ASSERT_TRUE(waitForAutosaveToSettle());
        ASSERT_TRUE(waitForIdleGit());
    }
}

// A title saved while the site's folder is read again (another program made a page meanwhile),
// after that read took the page's old text, is not lost to what the read found.
TEST_F(WorkspacePageTitleTest, ATitleSavedWhileTheFolderIsReadAgainStays) {
    // A frontend project with many sources: the read lists them after it has read the pages.
    writeServeScriptProject("");
    for (int i = 0; i < 10000; ++i) write("src/parts/part-" + std::to_string(i) + ".js", "");
    write("index.html", "<title>Blank</title>");
    ASSERT_TRUE(loadSite(*store, site()));
    ASSERT_TRUE(store->requestSelectDocument(u"index.html"));
    type(u"<title>Typed</title>");
    store->rereadSite();
    ASSERT_TRUE(runMainLoopUntil([&] {
        const auto& progress = store->siteLoadProgress();
        return !progress || (progress->pagesRead > 0 && progress->pagesRead == progress->pagesFound);
    }, std::chrono::seconds(60)));
    ASSERT_TRUE(store->autosaveCurrentPageIfNeeded());
    ASSERT_TRUE(waitForSiteLoad());
    EXPECT_TRUE(shows(u"Typed")) << u8(shownTitle(u"index.html"));
}
