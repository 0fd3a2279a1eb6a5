#include "TarnwickApp/Views/Pages/SidebarView.h"
#include "TarnwickCore/Site/SiteGraphBuilder.h"
#include "TarnwickCore/Text/UTF8.h"
#include "Tests/Support/Gtk/WaitForPaint.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>
#include <gtkmm.h>

using namespace tarnwick;

namespace {

const std::filesystem::path root = "/sites/demo";

SitePage page(const std::u16string& path, const std::u16string& title) {
    return SitePage(path, root / std::filesystem::path(std::u8string(path.begin(), path.end())), title);
}

EditableDocument document(const std::u16string& path, const std::u16string& title,
                          EditableDocumentKind kind = EditableDocumentKind::htmlPage) {
    return EditableDocument(path, root / std::filesystem::path(std::u8string(path.begin(), path.end())), title, kind);
}

// index.html holds two folders without an index page that share the title "Guides" (so their
// node ids are equal), a page with a child page, and a leaf.
SiteMap demoSite(bool withUnplaced = true) {
    PageTreeNode tree(u"Home", u"index.html",
                      {PageTreeNode(u"Guides", std::nullopt, {PageTreeNode(u"Setup", u"blog/guides/setup.html")}),
                       PageTreeNode(u"Guides", std::nullopt, {PageTreeNode(u"Intro", u"docs/guides/intro.html")}),
                       PageTreeNode(u"Blog", u"blog/index.html", {PageTreeNode(u"First Post", u"blog/post.html")}),
                       PageTreeNode(u"Contact", u"contact.html")});
    std::vector<SitePage> pages{page(u"blog/guides/setup.html", u"Setup"), page(u"blog/index.html", u"Blog"),
                                page(u"blog/post.html", u"First Post"), page(u"contact.html", u"Contact"),
                                page(u"docs/guides/intro.html", u"Intro"), page(u"index.html", u"Home")};
    std::vector<SitePage> unplaced;
    if (withUnplaced) {
        pages.push_back(page(u"orphan.html", u"Lost Page"));
        unplaced.push_back(pages.back());
    }
    return SiteMap(root, pages, tree, unplaced, {});
}

std::vector<EditableDocument> demoDocuments(bool withSource = true) {
    std::vector<EditableDocument> documents{
        document(u"blog/guides/setup.html", u"Setup"), document(u"blog/index.html", u"Blog"),
        document(u"blog/post.html", u"First Post"),     document(u"contact.html", u"Contact"),
        document(u"docs/guides/intro.html", u"Intro"), document(u"index.html", u"Home"),
        document(u"orphan.html", u"Lost Page")};
    if (withSource) {
        documents.push_back(document(u"src/App.jsx", u"src/App.jsx", EditableDocumentKind::sourceFile));
        documents.push_back(document(u"src/blog.css", u"src/blog.css", EditableDocumentKind::sourceFile));
    }
    return documents;
}

std::vector<std::u16string> titles(const SidebarView& sidebar) {
    std::vector<std::u16string> out;
    for (const auto& row : sidebar.visibleRows()) out.push_back(row.title);
    return out;
}

// A sidebar in a window whose owner, like the main window, accepts or refuses each request.
struct SidebarHarness {
    Gtk::Window window;
    SidebarView sidebar;
    std::optional<std::u16string> storeSelection;
    bool refuse = false;
    std::vector<std::optional<std::u16string>> requests;

    SidebarHarness() {
        sidebar.onSelectionRequested = [this](const std::optional<std::u16string>& id) {
            requests.push_back(id);
            if (refuse) return;
            storeSelection = id;
            sidebar.setSelection(storeSelection);
        };
        window.set_child(sidebar);
        window.set_default_size(300, 700);
        window.present();
    }
    ~SidebarHarness() { window.destroy(); }

    std::optional<unsigned> positionOf(const std::u16string& title) {
        auto rows = sidebar.visibleRows();
        for (unsigned i = 0; i < rows.size(); ++i) {
            if (rows[i].title == title) return i;
        }
        return std::nullopt;
    }
};

TEST(SidebarView, ShowsThePlaceholderWithoutASiteAndTheTreeWithItsSectionsWithOne) {
    SidebarHarness h;
    EXPECT_TRUE(h.sidebar.showsPlaceholder());
    EXPECT_FALSE(h.sidebar.showsHeader());
    EXPECT_TRUE(h.sidebar.visibleRows().empty());

    h.sidebar.setSite(demoSite(), demoDocuments());
    EXPECT_FALSE(h.sidebar.showsPlaceholder());
    EXPECT_TRUE(h.sidebar.showsHeader());
    using Row = SidebarView::VisibleRow;
    std::vector<Row> expected{
        {u"Home", "folder", u"index.html", false, 0},
        {u"Guides", "folder", std::nullopt, false, 1},
        {u"Guides", "folder", std::nullopt, false, 1},
        {u"Blog", "folder", u"blog/index.html", false, 1},
        {u"Contact", "doc.text", u"contact.html", false, 1},
        {u"Unplaced", "", std::nullopt, true, 0},
        {u"Lost Page", "questionmark.folder", u"orphan.html", false, 0},
        {u"Source", "", std::nullopt, true, 0},
        {u"src/App.jsx", "curlybraces", u"src/App.jsx", false, 0},
        {u"src/blog.css", "curlybraces", u"src/blog.css", false, 0},
    };
    EXPECT_EQ(h.sidebar.visibleRows(), expected);

    // Sections without rows are absent, not empty.
    h.sidebar.setSite(demoSite(false), demoDocuments(false));
    EXPECT_EQ(titles(h.sidebar), (std::vector<std::u16string>{u"Home", u"Guides", u"Guides", u"Blog", u"Contact"}));

    EXPECT_EQ(h.sidebar.noPagesNote(), "");

    // A folder without pages shows its bare root and says why nothing is under it, also when
    // it holds source files.
    for (bool withSource : {false, true}) {
        std::vector<EditableDocument> sources;
        if (withSource) sources.push_back(document(u"app.js", u"app.js", EditableDocumentKind::sourceFile));
        h.sidebar.setSite(SiteMap(root, {}, PageTreeNode(u"Site", std::nullopt, {}), {}, {}), sources);
        EXPECT_FALSE(h.sidebar.showsPlaceholder());
        EXPECT_NE(h.sidebar.noPagesNote().find("No HTML pages"), std::string::npos) << withSource;
        EXPECT_EQ(titles(h.sidebar).front(), u"Site");
    }

    // A failed load leaves no map: the placeholder returns.
    h.sidebar.setSite(std::nullopt, {});
    EXPECT_TRUE(h.sidebar.showsPlaceholder());
    EXPECT_EQ(h.sidebar.noPagesNote(), "");
    EXPECT_TRUE(h.sidebar.visibleRows().empty());
}

TEST(SidebarView, SearchListsMatchingDocumentsOnceInListOrder) {
    SidebarHarness h;
    h.sidebar.setSite(demoSite(), demoDocuments());
    struct Case {
        std::u16string query;
        std::vector<std::u16string> titles;
    };
    const std::vector<Case> cases{
        // Only blanks: the tree stays.
        {u"  \n ", {u"Home", u"Guides", u"Guides", u"Blog", u"Contact", u"Unplaced", u"Lost Page", u"Source",
                    u"src/App.jsx", u"src/blog.css"}},
        // Upper case finds lower-case paths and capitalised titles; a path and title match counts once.
        {u"BLOG", {u"Setup", u"Blog", u"First Post", u"src/blog.css"}},
        {u" post ", {u"First Post"}},
        {u"app", {u"src/App.jsx"}},
        {u"zzz", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.query.begin(), c.query.end()));
        h.sidebar.setSearchText(c.query);
        EXPECT_EQ(titles(h.sidebar), c.titles);
        EXPECT_FALSE(h.sidebar.showsPlaceholder());
    }
    h.sidebar.setSearchText(u"blog");
    auto rows = h.sidebar.visibleRows();
    EXPECT_EQ(rows.front().symbol, "doc.text");
    EXPECT_EQ(rows.back().symbol, "curlybraces");
    EXPECT_FALSE(rows.front().isSectionHeader);

    // Typing on and deleting back narrow and widen the same rows a fresh search would show.
    SidebarHarness fresh;
    fresh.sidebar.setSite(demoSite(), demoDocuments());
    for (const std::u16string query : {u"s", u"se", u"set", u"se", u"s", u"sr", u"s", u"t", u"to"}) {
        h.sidebar.setSearchText(query);
        fresh.sidebar.setSearchText(u"");
        fresh.sidebar.setSearchText(query);
        EXPECT_EQ(titles(h.sidebar), titles(fresh.sidebar)) << std::string(query.begin(), query.end());
    }

    // A combining accent typed after a letter makes a new character, not a longer query: the
    // page that only the accented letter matches appears.
    {
        SidebarHarness accents;
        std::vector<EditableDocument> documents{document(u"c.html", u"Caf\u00e9"), document(u"m.html", u"Menu")};
        SiteMap map(root, {page(u"c.html", u"Caf\u00e9"), page(u"m.html", u"Menu")},
                    PageTreeNode(u"Menu", u"m.html", {}), {}, {});
        accents.sidebar.setSite(map, documents);
        accents.sidebar.setSearchText(u"e");
        EXPECT_EQ(titles(accents.sidebar), std::vector<std::u16string>{u"Menu"});
        accents.sidebar.setSearchText(u"e\u0301");
        EXPECT_EQ(titles(accents.sidebar), std::vector<std::u16string>{u"Caf\u00e9"});
    }

    // A query still in the field filters the next site's documents.
    h.sidebar.setSearchText(u"blog");
    h.sidebar.setSite(demoSite(false), demoDocuments(false));
    EXPECT_EQ(titles(h.sidebar), (std::vector<std::u16string>{u"Setup", u"Blog", u"First Post"}));
    h.sidebar.setSearchText(u"");
    EXPECT_EQ(titles(h.sidebar), (std::vector<std::u16string>{u"Home", u"Guides", u"Guides", u"Blog", u"Contact"}));
}

TEST(SidebarView, SelectionFollowsTheOwnerAndRowsAreKnownByPosition) {
    SidebarHarness h;
    h.sidebar.setSite(demoSite(), demoDocuments());
    h.storeSelection = u"index.html";
    h.sidebar.setSelection(h.storeSelection);
    EXPECT_EQ(h.sidebar.selectedPosition(), 0u);

    // The page under the second "Guides" folder: its row is found by its place in the tree,
    // although both folders have the same node id. Its folder opens to show it.
    h.sidebar.setSelection(u"docs/guides/intro.html");
    ASSERT_TRUE(h.sidebar.selectedPosition());
    auto rows = h.sidebar.visibleRows();
    EXPECT_EQ(rows[*h.sidebar.selectedPosition()].title, u"Intro");
    EXPECT_EQ(rows[*h.sidebar.selectedPosition() - 1].title, u"Guides");
    EXPECT_EQ(rows[1].title, u"Guides");
    EXPECT_EQ(rows[2].title, u"Guides"); // the first folder stayed closed
    h.sidebar.setSelection(h.storeSelection);

    // An accepted pick moves the highlight; a refused one leaves the old row highlighted.
    h.sidebar.pickRow(*h.positionOf(u"Contact"));
    EXPECT_EQ(h.storeSelection, u"contact.html");
    EXPECT_EQ(h.sidebar.selectedPosition(), h.positionOf(u"Contact"));

    h.refuse = true;
    h.sidebar.pickRow(*h.positionOf(u"Lost Page"));
    EXPECT_EQ(h.requests.back(), u"orphan.html");
    EXPECT_EQ(h.storeSelection, u"contact.html");
    EXPECT_EQ(h.sidebar.selectedPosition(), h.positionOf(u"Contact"));
    h.refuse = false;

    // A folder without a page and a section heading cannot be selected and ask nothing.
    const size_t before = h.requests.size();
    h.sidebar.pickRow(*h.positionOf(u"Guides"));
    h.sidebar.pickRow(*h.positionOf(u"Unplaced"));
    EXPECT_EQ(h.requests.size(), before);
    EXPECT_EQ(h.sidebar.selectedPosition(), h.positionOf(u"Contact"));

    // The selection value highlights the same document in the search results.
    h.sidebar.setSearchText(u"o");
    rows = h.sidebar.visibleRows();
    ASSERT_TRUE(h.sidebar.selectedPosition());
    EXPECT_EQ(rows[*h.sidebar.selectedPosition()].tag, u"contact.html");
}

// A title written over two source lines (an <h1> broken by the author) is one line in its row,
// in the tree, the "Unplaced" section and the search results alike.
TEST(SidebarView, TitlesOverSeveralSourceLinesShowOnOneLine) {
    const std::u16string broken = u"About the\n      harbour office";
    PageTreeNode tree(u"Home", u"index.html", {PageTreeNode(broken, u"about.html")});
    std::vector<SitePage> pages{page(u"about.html", broken), page(u"index.html", u"Home"),
                                page(u"lost.html", u"Lost\r\n  page")};
    SiteMap site(root, pages, tree, {pages[2]}, {});
    SidebarHarness h;
    h.sidebar.setSite(site, {document(u"about.html", broken), document(u"index.html", u"Home"),
                             document(u"lost.html", u"Lost\r\n  page")});
    EXPECT_EQ(titles(h.sidebar), (std::vector<std::u16string>{u"Home", u"About the harbour office", u"Unplaced", u"Lost page"}));
    h.sidebar.setSearchText(u"about");
    EXPECT_EQ(titles(h.sidebar), (std::vector<std::u16string>{u"About the harbour office"}));
}

// A page selected from elsewhere (a followed link) inside a closed folder far down the tree:
// its folders open and the list scrolls to show its row.
TEST(SidebarView, ASelectionFromElsewhereOpensItsFoldersAndComesIntoView) {
    std::vector<PageTreeNode> children;
    std::vector<SitePage> pages{page(u"index.html", u"Home"), page(u"docs/deep/guide.html", u"Guide")};
    for (int i = 0; i < 80; ++i) {
        std::u16string path = u"page" + std::u16string(1, static_cast<char16_t>(u'A' + i / 26)) +
                              std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) + u".html";
        children.push_back(PageTreeNode(path, path));
        pages.push_back(page(path, path));
    }
    children.push_back(PageTreeNode(u"Docs", std::nullopt,
                                    {PageTreeNode(u"Deep", std::nullopt, {PageTreeNode(u"Guide", u"docs/deep/guide.html")})}));
    SiteMap site(root, pages, PageTreeNode(u"Home", u"index.html", children), {}, {});
    SidebarHarness h;
    h.sidebar.setSite(site, {});
    h.sidebar.setSelection(u"index.html");
    ASSERT_TRUE(test::runMainLoopUntil([&] { return h.sidebar.listView().get_height() > 0; }));
    auto adjustment = h.sidebar.listView().get_vadjustment();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return adjustment->get_upper() > adjustment->get_page_size(); }));
    EXPECT_EQ(adjustment->get_value(), 0);

    h.sidebar.setSelection(u"docs/deep/guide.html");
    ASSERT_TRUE(h.sidebar.selectedPosition());
    EXPECT_EQ(h.sidebar.visibleRows()[*h.sidebar.selectedPosition()].title, u"Guide");
    // The last row of the list: in view once the list has scrolled to its end.
    EXPECT_TRUE(test::runMainLoopUntil([&] {
        return adjustment->get_value() > 0 &&
               adjustment->get_value() + adjustment->get_page_size() >= adjustment->get_upper() - 1;
    }));
}

// A site as the scan makes it: its tree from its pages' paths.
SiteMap scannedSite(const std::vector<std::u16string>& paths) {
    std::vector<SitePage> pages;
    for (const auto& path : paths) pages.push_back(page(path, SiteGraphBuilder::titleFromPath(path)));
    return SiteMap(root, pages, SiteGraphBuilder::buildPrimaryTree(pages), {}, {});
}

// Opens or folds the row at `position` as its disclosure triangle does.
void setExpanded(SidebarView& sidebar, unsigned position, bool expanded) {
    gpointer item = g_list_model_get_item(G_LIST_MODEL(sidebar.listView().get_model()->gobj()), position);
    ASSERT_TRUE(GTK_IS_TREE_LIST_ROW(item));
    gtk_tree_list_row_set_expanded(GTK_TREE_LIST_ROW(item), expanded);
    g_object_unref(item);
}

// A read of the site again, or a search typed and cleared, leaves the tree as the user left it:
// the same folders open, none that is gone, and the list scrolled where it stood.
TEST(SidebarView, TheTreeKeepsItsOpenFoldersAndScrollWhenReadAgainOrBackFromASearch) {
    std::vector<std::u16string> paths{u"index.html",           u"about/team.html",      u"blog/index.html",
                                      u"blog/2024/spring.html", u"blog/2024/summer.html", u"blog/old/first.html",
                                      u"docs/guides/setup.html", u"docs/ref.html",       u"zeta/last.html"};
    for (int i = 0; i < 60; ++i) paths.push_back(u"page-" + u16(std::to_string(100 + i)) + u".html");
    SidebarHarness h;
    h.sidebar.setSite(scannedSite(paths), {});
    h.storeSelection = u"index.html";
    h.sidebar.setSelection(h.storeSelection);
    auto open = [&](const std::u16string& title) {
        auto position = h.positionOf(title);
        ASSERT_TRUE(position) << u8(title);
        setExpanded(h.sidebar, *position, true);
    };
    open(u"About");
    open(u"Blog");
    open(u"2024");
    open(u"Docs");
    open(u"Guides");
    open(u"Zeta");
    setExpanded(h.sidebar, *h.positionOf(u"Zeta"), false);
    const auto opened = titles(h.sidebar);
    ASSERT_NE(std::ranges::find(opened, u"Setup"), opened.end());
    ASSERT_NE(std::ranges::find(opened, u"Spring"), opened.end());

    auto adjustment = h.sidebar.listView().get_vadjustment();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return adjustment->get_upper() > adjustment->get_page_size() + 200; }));
    const double scrolled = std::floor((adjustment->get_upper() - adjustment->get_page_size()) / 2);
    adjustment->set_value(scrolled);
    ASSERT_TRUE(test::waitForLayout(h.sidebar));
    ASSERT_EQ(adjustment->get_value(), scrolled);

    struct Step {
        const char* name;
        std::function<void()> change;
        std::vector<std::u16string> expected;
    };
    // About's only page went; a page came to Blog; Zeta stays folded.
    std::vector<std::u16string> changed = paths;
    std::erase(changed, u"about/team.html");
    changed.push_back(u"blog/2024/autumn.html");
    auto reread = titles(h.sidebar);
    std::erase(reread, u"About");
    std::erase(reread, u"Team");
    reread.insert(std::ranges::find(reread, u"Spring"), u"Autumn");
    const Step steps[] = {
        {"the site read again", [&] { h.sidebar.setSite(scannedSite(changed), {}); }, reread},
        {"a search typed and cleared",
         [&] {
             h.sidebar.setSearchText(u"page-1");
             ASSERT_TRUE(test::waitForLayout(h.sidebar));
             h.sidebar.setSearchText(u"");
         },
         reread},
        {"the site read again during a search",
         [&] {
             h.sidebar.setSearchText(u"spring");
             ASSERT_TRUE(test::waitForLayout(h.sidebar));
             h.sidebar.setSite(scannedSite(paths), {});
             h.sidebar.setSearchText(u"");
         },
         [&] {
             auto back = reread;
             std::erase(back, u"Autumn");
             // About comes back folded: it was gone.
             back.insert(std::ranges::find(back, u"Blog"), u"About");
             return back;
         }()},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        h.sidebar.setSelection(h.storeSelection);
        EXPECT_EQ(titles(h.sidebar), step.expected);
        ASSERT_TRUE(test::waitForLayout(h.sidebar));
        EXPECT_EQ(adjustment->get_value(), scrolled);
        EXPECT_EQ(h.sidebar.selectedPosition(), 0u);
    }

    // The selected page's folders are open whatever was open before; another site starts folded
    // at its top.
    setExpanded(h.sidebar, *h.positionOf(u"Blog"), false);
    h.storeSelection = u"blog/2024/summer.html";
    h.sidebar.setSelection(h.storeSelection);
    h.sidebar.setSite(scannedSite(paths), {});
    h.sidebar.setSelection(h.storeSelection);
    ASSERT_TRUE(h.sidebar.selectedPosition());
    EXPECT_EQ(h.sidebar.visibleRows()[*h.sidebar.selectedPosition()].title, u"Summer");
    SiteMap elsewhere(std::filesystem::path("/sites/other"), scannedSite(paths).pages(),
                      SiteGraphBuilder::buildPrimaryTree(scannedSite(paths).pages()), {}, {});
    h.storeSelection = std::nullopt;
    h.sidebar.setSelection(std::nullopt);
    h.sidebar.setSite(elsewhere, {});
    EXPECT_EQ(std::ranges::count_if(h.sidebar.visibleRows(), [](const auto& row) { return row.depth > 1; }), 0);
    ASSERT_TRUE(test::waitForLayout(h.sidebar));
    EXPECT_EQ(adjustment->get_value(), 0);
}

TEST(SidebarView, HeaderCountsAndSettingsFaces) {
    struct CountCase {
        size_t count;
        std::string pages;
        std::string sources;
    };
    for (const auto& c : {CountCase{0, "0 pages", "0 source"}, CountCase{1, "1 page", "1 source"},
                          CountCase{2, "2 pages", "2 source"}}) {
        EXPECT_EQ(SiteIdentityHeader::pageCountLabel(c.count), c.pages);
        EXPECT_EQ(SiteIdentityHeader::sourceCountLabel(c.count), c.sources);
    }

    SidebarHarness h;
    h.sidebar.setSite(demoSite(), demoDocuments());
    h.sidebar.setHeader(root, u"blog/post.html");
    EXPECT_EQ(h.sidebar.header().folderText(), "demo");
    EXPECT_EQ(h.sidebar.header().pathText(), "/sites/demo");
    EXPECT_EQ(h.sidebar.header().pageCountText(), "7 pages");
    EXPECT_TRUE(h.sidebar.header().showsSourceCount());
    EXPECT_EQ(h.sidebar.header().sourceCountText(), "2 source");
    h.sidebar.setSite(demoSite(), demoDocuments(false));
    EXPECT_FALSE(h.sidebar.header().showsSourceCount());

    // Opacity dims the header and list, never the placeholder or the badge.
    h.sidebar.setSidebarOpacity(0.4);
    EXPECT_DOUBLE_EQ(h.sidebar.contentOpacity(), 0.4);
    EXPECT_DOUBLE_EQ(h.sidebar.get_opacity(), 1.0);
    h.sidebar.setShowVersionBadge(false);
    EXPECT_FALSE(h.sidebar.showsVersionBadge());
    h.sidebar.setShowVersionBadge(true);
    EXPECT_TRUE(h.sidebar.showsVersionBadge());
}

// The folder's notice, a sentence several times the column's width, shows whole above the tree:
// wrapped over its lines, a long path broken too, nothing cut and the column no wider; cleared,
// it takes no room.
TEST(SidebarView, TheFolderNoticeShowsWholeAboveTheTreeAndTakesNoRoomWhenCleared) {
    const std::string pathWithoutSpaces = "/home/someone/" + std::string(120, 'x') + "/site-moved";
    const std::string notices[] = {
        "The system\u2019s limit of watched folders is reached: pages other programs add, delete or move in this "
        "site show when the window is focused again.",
        "The site\u2019s folder \u201Csite\u201D was moved to " + pathWithoutSpaces +
            ": open it there to go on editing.",
    };
    SidebarHarness h;
    h.sidebar.setSite(demoSite(), demoDocuments());
    ASSERT_TRUE(test::waitForLayout(h.sidebar));
    auto top = [&](Gtk::Widget& widget) {
        double x = 0, y = 0;
        EXPECT_TRUE(widget.translate_coordinates(h.sidebar, 0, 0, x, y));
        return y;
    };
    const double treeTop = top(h.sidebar.listView());
    const int width = h.sidebar.get_width();
    EXPECT_EQ(h.sidebar.folderNotice(), "");
    EXPECT_FALSE(h.sidebar.folderNoticeWidget().get_visible());

    for (const auto& notice : notices) {
        SCOPED_TRACE(notice);
        h.sidebar.setFolderNotice(u16(notice));
        ASSERT_TRUE(test::waitForLayout(h.sidebar));
        EXPECT_EQ(h.sidebar.folderNotice(), notice);
        auto& label = h.sidebar.folderNoticeLabel();
        const auto layout = label.get_layout();
        EXPECT_FALSE(layout->is_ellipsized());
        EXPECT_GT(layout->get_line_count(), 1);
        int layoutWidth = 0, layoutHeight = 0;
        layout->get_pixel_size(layoutWidth, layoutHeight);
        EXPECT_LE(layoutWidth, label.get_width());
        EXPECT_GE(label.get_height(), layoutHeight);
        EXPECT_EQ(h.sidebar.get_width(), width);
        EXPECT_GE(top(h.sidebar.listView()), top(h.sidebar.folderNoticeWidget()) + h.sidebar.folderNoticeWidget().get_height());
    }

    h.sidebar.setFolderNotice(std::nullopt);
    ASSERT_TRUE(test::waitForLayout(h.sidebar));
    EXPECT_EQ(h.sidebar.folderNotice(), "");
    EXPECT_EQ(top(h.sidebar.listView()), treeTop);
}

} // namespace

// A search finds every matching document, in order, whether it starts at once after a site is
// set or after some turns of the main loop.
TEST(SidebarView, ASearchFindsEveryMatchWhateverPartOfItsRowsWasMade) {
    std::vector<SitePage> pages;
    std::vector<EditableDocument> documents;
    for (int i = 0; i < 5000; ++i) {
        const std::u16string path = u"page-" + u16(std::to_string(i)) + u".html";
        pages.push_back(page(path, u"Page " + u16(std::to_string(i))));
        documents.push_back(document(path, u"Page " + u16(std::to_string(i))));
    }
    SiteMap site(root, pages, PageTreeNode(u"Home", std::nullopt, {}), {}, {});
    std::vector<std::u16string> expected;
    for (int i = 0; i < 5000; ++i)
        if (std::to_string(i).find("42") != std::string::npos) expected.push_back(u"Page " + u16(std::to_string(i)));
    SidebarHarness h;
    for (int turns : {0, 1, 2, 100}) {  // turns of the main loop before the search
        SCOPED_TRACE(turns);
        h.sidebar.setSearchText(u"");
        h.sidebar.setSite(site, documents);
        for (int turn = 0; turn < turns; ++turn) g_main_context_iteration(nullptr, FALSE);
        h.sidebar.setSearchText(u"42");
        EXPECT_EQ(titles(h.sidebar), expected);
        h.sidebar.setSearchText(u"Page 4999");
        EXPECT_EQ(titles(h.sidebar), (std::vector<std::u16string>{u"Page 4999"}));
    }
}

// A site with twenty thousand entries in one place of the list: the list makes row objects only
// for the rows it shows, and finds, selects and picks a row far down as it does a near one.
TEST(SidebarView, RowsAreMadeOnlyForWhatTheListShows) {
    constexpr int count = 20000;
    auto path = [](int i) { return u"page-" + u16(std::to_string(i)) + u".html"; };
    auto title = [](int i) { return u"Page " + u16(std::to_string(i)); };
    std::vector<SitePage> pages{page(u"index.html", u"Home")};
    std::vector<PageTreeNode> children;
    std::vector<EditableDocument> documents{document(u"index.html", u"Home")}, sources;
    for (int i = 0; i < count; ++i) {
        pages.push_back(page(path(i), title(i)));
        children.push_back(PageTreeNode(title(i), path(i)));
        documents.push_back(document(path(i), title(i)));
        sources.push_back(document(path(i), path(i), EditableDocumentKind::sourceFile));
    }
    std::vector<SitePage> unplaced(pages.begin() + 1, pages.end());
    struct Case {
        std::string name;
        SiteMap site;
        std::vector<EditableDocument> documents;
        std::u16string search;
    } cases[] = {
        {"one folder of the tree", SiteMap(root, pages, PageTreeNode(u"Home", u"index.html", children), {}, {}), documents, u""},
        {"unplaced pages", SiteMap(root, pages, PageTreeNode(u"Home", u"index.html", {}), unplaced, {}), documents, u""},
        {"source files", SiteMap(root, {pages[0]}, PageTreeNode(u"Home", u"index.html", {}), {}, {}), sources, u""},
        {"a search", SiteMap(root, pages, PageTreeNode(u"Home", u"index.html", children), {}, {}), documents, u"page-"},
    };
    SidebarHarness h;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        h.sidebar.setSearchText(u"");
        h.sidebar.setSite(c.site, c.documents);
        h.sidebar.setSearchText(c.search);
        h.sidebar.setSelection(path(count - 7));
        // Shown and every idle turn run: the list has made what it shows.
        ASSERT_TRUE(test::runMainLoopUntil([&] { return h.sidebar.listView().get_height() > 0 && !g_main_context_pending(nullptr); }));
        EXPECT_LT(SidebarView::rowObjectsAlive(), 1000u);

        ASSERT_TRUE(h.sidebar.selectedPosition());
        auto rows = h.sidebar.visibleRows();
        ASSERT_GE(rows.size(), static_cast<size_t>(count));
        EXPECT_EQ(rows[*h.sidebar.selectedPosition()].tag, path(count - 7));
        const auto picked = std::ranges::find(rows, std::optional(path(12345)), &SidebarView::VisibleRow::tag);
        ASSERT_NE(picked, rows.end());
        h.sidebar.pickRow(static_cast<unsigned>(picked - rows.begin()));
        EXPECT_EQ(h.requests.back(), path(12345));
        EXPECT_EQ(h.sidebar.selectedPosition(), static_cast<unsigned>(picked - rows.begin()));
    }
}
