/*
 * Checks how the list of editable documents is built from a site folder. Each test writes files
 * into a temporary folder, scans it into a site map, lists its documents with or without frontend
 * sources, and compares paths, kinds, titles, page IDs and URLs. The document list is built from
 * the scanned map, so the site scan must run first.
 */
#include "TarnwickCore/Site/EditableDocumentBuilder.h"
#include "TarnwickCore/Site/SiteGraphBuilder.h"
#include "TarnwickCore/Text/UTF8.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace tarnwick;
namespace fs = std::filesystem;

namespace {

using Strings = std::vector<std::u16string>;

// Runs the site scan and then the listing over the same root. The listing takes the scanned map,
// and either step failing throws so a test stops instead of comparing an empty list.
std::vector<EditableDocument> documents(const fs::path& root, bool frontend) {
    auto map = SiteGraphBuilder().build(root);
    if (!map) throw std::runtime_error("scan failed");
    auto list = EditableDocumentBuilder().build(root, *map, frontend);
    if (!list) throw std::runtime_error("listing failed");
    return *list;
}

// Reduces documents to their relative paths in list order, so one assertion checks both which
// documents were listed and their order.
Strings paths(const std::vector<EditableDocument>& list) {
    Strings out;
    for (const auto& document : list) out.push_back(document.relativePath());
    return out;
}

} // namespace

TEST(EditableDocumentBuilder, ListsPagesInFileBrowserOrder) {
    test::TemporaryFolder folder;
    for (const char* file : {"index.html", "page10.html", "page2.html", "About.html"}) folder.write(file, "<p>");
    folder.write("src/App.jsx", "x");  // not a frontend project: never listed
    auto list = documents(folder.path(), false);
    // The order ignores case and compares numbers by value: "About" comes before "index", and
    // page2 comes before page10 even though "1" sorts below "2" character by character.
    EXPECT_EQ(paths(list), (Strings{u"About.html", u"index.html", u"page2.html", u"page10.html"}));
    for (const auto& document : list) {
        EXPECT_EQ(document.kind(), EditableDocumentKind::htmlPage);
        // An HTML page's ID is its relative path, and its URL is that path joined to the root.
        EXPECT_EQ(document.pageID(), document.relativePath());
        EXPECT_EQ(document.url(), folder.path() / u8(document.relativePath()));
    }
    // The file holds only "<p>", so its title comes from the file name.
    EXPECT_EQ(list[0].title(), u"About");
}

TEST(EditableDocumentBuilder, ListsFrontendSourcesBesidePages) {
    test::TemporaryFolder folder;
    for (const char* file : {"about.html", "index.html", "zeta.html", "src/App.jsx", "src/main.jsx", "src/App.JSX",
                             "src/components/dist.js", "src/components/Button.tsx", "src/styles/site.css",
                             "src/types.ts", "src/page.html",
                             // not editable sources
                             "src/node_modules/x.js", "src/.cache/a.js", "src/dist/a.js", "src/build/a.js",
                             "src/coverage/a.js", "src/.eslintrc.js", "src/styles/main.scss", "src/data.json",
                             "src/util.mjs", "src/Makefile", "lib/outside.js"}) {
        folder.write(file, "x");
    }
    // The symbolic link Linked.jsx is missing from the expected list, so linked files are passed
    // over.
    fs::create_symlink("App.jsx", folder.path() / "src/Linked.jsx");
    // Given with a trailing "/", the relative paths are the same.
    auto list = documents(folder.path() / "", true);
    // Under src, only js, jsx, ts, tsx and css files (in any case) are kept. Dot-files, folders
    // such as node_modules, .cache, dist, build and coverage, and anything outside src are left
    // out. A file merely named dist.js is kept. "App.JSX" sorts before "App.jsx", and the sources
    // are mixed in with the pages by path.
    EXPECT_EQ(paths(list), (Strings{u"about.html", u"index.html", u"src/App.JSX", u"src/App.jsx",
                                    u"src/components/Button.tsx", u"src/components/dist.js", u"src/main.jsx",
                                    u"src/page.html", u"src/styles/site.css", u"src/types.ts", u"zeta.html"}));
    auto app = std::find_if(list.begin(), list.end(), [](const auto& d) { return d.relativePath() == u"src/App.JSX"; });
    ASSERT_NE(app, list.end());
    // A source file has no page ID, and its title is its whole relative path.
    EXPECT_EQ(app->kind(), EditableDocumentKind::sourceFile);
    EXPECT_EQ(app->title(), u"src/App.JSX");
    EXPECT_FALSE(app->pageID().has_value());
    EXPECT_EQ(app->url(), folder.path() / "src/App.JSX");
    auto page = std::find_if(list.begin(), list.end(), [](const auto& d) { return d.relativePath() == u"src/page.html"; });
    // An HTML file under src is still listed as a page, not as a source.
    EXPECT_EQ(page->kind(), EditableDocumentKind::htmlPage);
}

TEST(EditableDocumentBuilder, AMissingSourceFolderListsNoSources) {
    test::TemporaryFolder folder;
    folder.write("index.html", "<p>");
    EXPECT_EQ(paths(documents(folder.path(), true)), Strings{u"index.html"});
    // A plain file named src, in place of the folder, also yields no sources and no failure.
    folder.write("src", "a file, not a folder");
    EXPECT_EQ(paths(documents(folder.path(), true)), Strings{u"index.html"});
}

TEST(EditableDocumentBuilder, AcceptsScriptAndStyleExtensions) {
    // The extension is given without its dot and is matched in any case; the empty string and near
    // misses such as "j", "mjs" or "scss" are refused.
    for (auto ext : {u"js", u"JSX", u"ts", u"Tsx", u"css"}) EXPECT_TRUE(EditableDocumentBuilder::isEditableSourceExtension(ext));
    for (auto ext : {u"", u"mjs", u"scss", u"json", u"html", u"j"}) EXPECT_FALSE(EditableDocumentBuilder::isEditableSourceExtension(ext));
}
