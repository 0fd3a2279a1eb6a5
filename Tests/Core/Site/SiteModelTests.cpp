/*
 * Checks the site model's value types: page tree ids and flattening, site map lookups and its link
 * index, preview URL encoding, preview target and editable document equality and hashing, the raw
 * values of the two kinds, and how an edit session tracks its texts. Two helpers build pages and
 * URLs from literals. The tests share no state and can run in any order.
 */
#include "TarnwickCore/Frontend/FrontendProjectKind.h"
#include "TarnwickCore/Preview/SitePreviewURL.h"
#include "TarnwickCore/Site/EditableDocument.h"
#include "TarnwickCore/Site/PageEditSession.h"
#include "TarnwickCore/Site/PageTreeNode.h"
#include "TarnwickCore/Site/PreviewTarget.h"
#include "TarnwickCore/Site/SiteLinkIndex.h"
#include "TarnwickCore/Site/SiteMap.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace tarnwick;

namespace {

// Builds a page whose first argument serves as its id, with a file under /site and the title "T"
// unless one is given.
SitePage page(std::u16string path, std::u16string title = u"T") {
    return SitePage(path, std::filesystem::path("/site") / std::string(path.begin(), path.end()), std::move(title));
}

// Unwraps the parsed URL without a check, so it is only fed literals that parse.
URL url(std::string_view text) { return *URL::parse(text); }

} // namespace

// A node without a page gets "virtual:" plus its title, and a node with a page takes the page path
// whatever its title.
TEST(PageTreeNode, IdsComeFromThePageOrTheTitle) {
    EXPECT_EQ(PageTreeNode(u"Site", std::nullopt).id(), u"virtual:Site");
    EXPECT_EQ(PageTreeNode(u"Anything", u"about.html").id(), u"about.html");

    PageTreeNode blog(u"Blog", std::nullopt, {PageTreeNode(u"A", u"blog/a.html"), PageTreeNode(u"B", u"blog/b.html")});
    PageTreeNode root(u"Home", u"index.html", {blog, PageTreeNode(u"Contact", u"contact.html")});
    // Order is depth first, parent before children, and a virtual node adds no id: Blog's two
    // pages fall between index.html and contact.html.
    EXPECT_EQ(root.flattenedPageIDs(),
              (std::vector<std::u16string>{u"index.html", u"blog/a.html", u"blog/b.html", u"contact.html"}));

    // Same title, same id, yet different values.
    PageTreeNode docsGuides(u"Guides", std::nullopt, {PageTreeNode(u"X", u"docs/guides/x.html")});
    // Folders of the same name share an id, so equality and the hash must also take in the
    // children.
    PageTreeNode blogGuides(u"Guides", std::nullopt, {PageTreeNode(u"Y", u"blog/guides/y.html")});
    EXPECT_EQ(docsGuides.id(), blogGuides.id());
    EXPECT_NE(docsGuides, blogGuides);
    EXPECT_NE(std::hash<PageTreeNode>()(docsGuides), std::hash<PageTreeNode>()(blogGuides));
    EXPECT_EQ(docsGuides, PageTreeNode(u"Guides", std::nullopt, {PageTreeNode(u"X", u"docs/guides/x.html")}));
}

TEST(PageTreeNode, OutlineChildrenAreAbsentForALeaf) {
    // A leaf yields no value at all rather than an empty list; a node with one child yields that
    // child.
    EXPECT_FALSE(PageTreeNode(u"Leaf", u"a.html").outlineChildren().has_value());
    auto one = PageTreeNode(u"Folder", std::nullopt, {PageTreeNode(u"Leaf", u"f/a.html")}).outlineChildren();
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ(one->size(), 1u);
}

TEST(SiteMap, LooksUpPagesAndLinks) {
    std::vector<SitePage> pages = {page(u"a.html"), page(u"b.html")};
    // The last argument maps a source page id to the ids its links name, including an unknown one
    // and a link to itself.
    SiteMap map("/site", pages, PageTreeNode(u"A", u"a.html", {PageTreeNode(u"B", u"b.html")}), {},
                {{u"a.html", {u"b.html", u"gone.html", u"a.html"}}});
    EXPECT_FALSE(map.page(std::nullopt).has_value());
    EXPECT_EQ(map.page(u"b.html"), pages[1]);
    EXPECT_FALSE(map.page(u"B.html").has_value());  // ids compare exactly

    auto index = map.localLinks();
    // Targets come back in the order listed, and the link from a.html to itself is kept.
    EXPECT_EQ(index[pages[0]], (std::vector<SitePage>{pages[1], pages[0]}));  // unknown ids left out
    EXPECT_TRUE(index[pages[1]].empty());                                       // no entry at all

    // A source id naming no page resolves from the root; the result must be a page.
    EXPECT_EQ(map.pageID(u"b.html", u"nowhere/x.html"), std::optional<std::u16string>(u"b.html"));
    // "../b" from a.html cannot climb above the root, and the missing extension still finds
    // b.html; an external address yields no id.
    EXPECT_EQ(map.pageID(u"../b", u"a.html"), std::optional<std::u16string>(u"b.html"));
    EXPECT_FALSE(map.pageID(u"https://example.com/b.html", u"a.html").has_value());
}

TEST(SitePreviewURL, EncodesThePathOfThePage) {
    struct Case {
        std::u16string relativePath;
        std::string expected;
    } cases[] = {
        {u"index.html", "tarnwick-site://local/index.html"},
        {u"blog/My Page.html", "tarnwick-site://local/blog/My%20Page.html"},
        {u"100%.html", "tarnwick-site://local/100%25.html"},
        {u"caf\u00E9/a#b?.html", "tarnwick-site://local/caf%C3%A9/a%23b%3F.html"},
    };
    for (const auto& c : cases) {
        URL result = SitePreviewURL::url(page(c.relativePath));
        EXPECT_EQ(result.absoluteString(), c.expected);
        EXPECT_EQ(result.decodedPath(), u"/" + c.relativePath);
    }
}

TEST(PreviewTarget, EqualityDecidesReloads) {
    // Static targets compare by page id and URL, and unavailable ones by their message.
    auto a = PreviewTarget::staticPage(u"a.html", url("tarnwick-site://local/a.html"));
    EXPECT_EQ(a, PreviewTarget::staticPage(u"a.html", url("tarnwick-site://local/a.html")));
    EXPECT_NE(a, PreviewTarget::staticPage(u"b.html", url("tarnwick-site://local/b.html")));
    EXPECT_NE(a, PreviewTarget::frontendServer(FrontendProjectKind::viteReact, url("tarnwick-site://local/a.html")));
    EXPECT_EQ(PreviewTarget::unavailable(u"Select a page to preview."),
              PreviewTarget::unavailable(u"Select a page to preview."));
    EXPECT_NE(PreviewTarget::unavailable(u"Select a page to preview."),
              PreviewTarget::unavailable(u"Start Vite Preview to render this frontend project."));

    EXPECT_EQ(a.url(), url("tarnwick-site://local/a.html"));
    EXPECT_EQ(PreviewTarget::frontendServer(FrontendProjectKind::viteReact, url("http://127.0.0.1:5173/")).url(),
              url("http://127.0.0.1:5173/"));
    // Only an unavailable target lacks a URL; a frontend server target returns the server address
    // it was given.
    EXPECT_FALSE(PreviewTarget::unavailable(u"x").url().has_value());

    // Two of the three entries are equal, so the set holds 2 only if the hash agrees with
    // equality.
    std::unordered_set<PreviewTarget> set = {a, PreviewTarget::staticPage(u"a.html", url("tarnwick-site://local/a.html")),
                                             PreviewTarget::unavailable(u"x")};
    EXPECT_EQ(set.size(), 2u);
}

TEST(FrontendProjectKind, RawValuesRoundTrip) {
    EXPECT_EQ(rawValue(FrontendProjectKind::viteReact), u"viteReact");
    EXPECT_EQ(displayName(FrontendProjectKind::viteReact), u"Vite React");
    EXPECT_EQ(frontendProjectKind(u"viteReact"), FrontendProjectKind::viteReact);
    // Parsing needs the whole raw value: "vite" and "page" are rejected rather than matched by
    // prefix.
    EXPECT_FALSE(frontendProjectKind(u"vite").has_value());
    EXPECT_EQ(editableDocumentKind(u"sourceFile"), EditableDocumentKind::sourceFile);
    EXPECT_FALSE(editableDocumentKind(u"page").has_value());
}

// The session compares the current text with the opened text for baseline changes, and with the
// last autosaved text, at first the opened one, for unsaved changes.
TEST(PageEditSession, TracksBaselineAndSavedText) {
    PageEditSession session(u"a.html", u"one");
    EXPECT_FALSE(session.hasChangesFromOpenedBaseline());
    EXPECT_FALSE(session.hasUnsavedChanges());

    session.updateCurrentText(u"one");
    EXPECT_FALSE(session.hasUnsavedChanges());

    session.updateCurrentText(u"two");
    EXPECT_TRUE(session.hasUnsavedChanges());
    session.markAutosaved();
    EXPECT_FALSE(session.hasUnsavedChanges());
    EXPECT_TRUE(session.hasChangesFromOpenedBaseline());

    // Typed back to the opened text after a different text was saved: unchanged, yet unsaved.
    session.updateCurrentText(u"one");
    EXPECT_FALSE(session.hasChangesFromOpenedBaseline());
    EXPECT_TRUE(session.hasUnsavedChanges());

    session.updateCurrentText(u"three");
    session.markAutosaved();
    // Reverting restores the opened text as current but leaves the last autosaved text alone, so
    // "one" against the saved "three" is unsaved again.
    session.revertToOpenedBaseline();
    EXPECT_EQ(session.currentText(), u"one");
    EXPECT_EQ(session.lastAutosavedText(), u"three");
    EXPECT_TRUE(session.hasUnsavedChanges());

    // Sessions with the same text but different page ids differ.
    EXPECT_NE(PageEditSession(u"a.html", u"x"), PageEditSession(u"b.html", u"x"));
    EXPECT_EQ(PageEditSession(u"a.html", u"x"), PageEditSession(u"a.html", u"x"));
}

TEST(PageEditSession, ACanonicallyEquivalentEditStillNeedsSaving) {
    // "é" precomposed in the file, decomposed after the edit: the same for the reader's eyes,
    // different bytes on disk.
    PageEditSession session(u"a.html", u"caf\u00E9");
    // The unsaved check compares code units while the baseline check takes canonical equivalence
    // into account, so the two answers part here.
    session.updateCurrentText(u"cafe\u0301");
    EXPECT_TRUE(session.hasUnsavedChanges());
    EXPECT_FALSE(session.hasChangesFromOpenedBaseline());
}

TEST(EditableDocument, EqualityAndHashTakeEveryField) {
    EditableDocument page(u"a.html", "/site/a.html", u"A", EditableDocumentKind::htmlPage);
    // The two documents differ only in kind, which is enough to make them unequal.
    EditableDocument source(u"a.html", "/site/a.html", u"A", EditableDocumentKind::sourceFile);
    EXPECT_EQ(page.id(), u"a.html");
    EXPECT_NE(page, source);
    EXPECT_EQ(page, EditableDocument(u"a.html", "/site/a.html", u"A", EditableDocumentKind::htmlPage));
    // The repeated page collapses, leaving two entries.
    std::unordered_set<EditableDocument> set = {page, source, page};
    EXPECT_EQ(set.size(), 2u);
}

// The document lists of two scans are compared to tell whether the list changed: a page with the
// same path and title in another folder (a copy of the site opened after it) is another document,
// or the window would keep the old folder's files.
TEST(EditableDocument, PagesOfTheSameTextsAreEqualOnlyInTheSameFolder) {
    // Builds a scanned record of blog/a.html whose folder is held in a shared string, as one scan
    // would hand out for all its files.
    auto inFolder = [](std::string folder, std::u16string title = u"A") {
        return EditableDocument(SiteFileRecord(u"blog/a.html", std::make_shared<const std::string>(std::move(folder)), title),
                                EditableDocumentKind::htmlPage);
    };
    const EditableDocument scanned = inFolder("/site");
    struct Case {
        const char* name;
        EditableDocument other;
        bool equal;
    };
    const std::vector<Case> cases{
        {"the same record", scanned, true},
        {"another scan of the folder", inFolder("/site"), true},
        {"the same file named whole", EditableDocument(u"blog/a.html", "/site/blog/a.html", u"A", EditableDocumentKind::htmlPage), true},
        {"a copy of the site", inFolder("/site-copy"), false},
        {"another title", inFolder("/site", u"B"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The vector comparison must give the same answer as the operator, since the lists of two
        // scans are compared whole.
        EXPECT_EQ(c.other == scanned, c.equal);
        EXPECT_EQ(std::vector{c.other} == std::vector{scanned}, c.equal);
    }
    // The URL joins the record's folder and its relative path.
    EXPECT_EQ(scanned.url(), "/site/blog/a.html");
    EXPECT_EQ(inFolder("/site-copy").url(), "/site-copy/blog/a.html");
}
