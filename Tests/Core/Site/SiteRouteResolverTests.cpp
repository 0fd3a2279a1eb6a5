/*
 * Drives SiteRouteResolver against a real temporary site: each href or preview URL, resolved from
 * the root or from a source page, must come out ignored, external, a local page, a local asset or
 * a missing route. The fixture writes the pages, a stylesheet, an empty folder, files outside the
 * root and symbolic links that lead out of or stay inside it, and resolver() lists the same pages.
 * expectResolves checks the kind and relative path, and then the page id and file URL each kind
 * requires.
 */
#include "TarnwickCore/Site/SiteRouteResolver.h"
#include "TarnwickCore/Text/UTF8.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace tarnwick;
namespace fs = std::filesystem;
using Kind = ResolvedSiteResource::Kind;

namespace {

// Each path serves as both id and relative path, with its file under root and the title "T".
std::vector<SitePage> pagesAt(const fs::path& root, std::initializer_list<std::u16string> paths) {
    std::vector<SitePage> pages;
    for (const auto& path : paths) pages.emplace_back(path, root / u8(path), u"T");
    return pages;
}

class SiteRouteResolverTest : public ::testing::Test {
protected:
    // Works only because folder is declared before root, so it exists when root's initializer asks
    // for its path.
    SiteRouteResolverTest() : root(folder.path() / "site") {
        // "100%25.html" names a file whose name holds the three characters "%25" as written.
        for (const char* file : {"index.html", "about.html", "blog.html", "blog/index.html", "blog/post.html", "post.html",
                                 "a/b.html", "x.html", "My Page.html", "page.html", "100%25.html"}) {
            folder.write(fs::path("site") / file, "<p>");
        }
        folder.write("site/style.css", "p{}");
        // An empty folder, so a path naming a folder rather than a file shows up as a missing
        // route.
        fs::create_directories(root / "images");
        folder.write("outside/secret.txt", "secret");
        // site-private starts with the root's name "site", so a plain string-prefix check would
        // treat it as inside the site.
        folder.write("site-private/secret.txt", "secret");
        // Links to a file and to a folder outside the site, to the sibling, and one that stays
        // inside.
        fs::create_symlink("../outside/secret.txt", root / "linked.txt");
        fs::create_symlink("../outside", root / "linkdir");
        fs::create_symlink("../site-private", root / "sibling");
        fs::create_symlink("style.css", root / "inside-link.css");
    }

    // Lists every page file written except style.css, which therefore can only resolve as an
    // asset.
    SiteRouteResolver resolver() const {
        return SiteRouteResolver(root, pagesAt(root, {u"index.html", u"about.html", u"blog.html", u"blog/index.html",
                                                      u"blog/post.html", u"post.html", u"a/b.html", u"x.html",
                                                      u"My Page.html", u"page.html", u"100%25.html"}));
    }

    test::TemporaryFolder folder;
    fs::path root;
};

struct Expectation {
    std::u16string href;
    // No value means the href is resolved from the root.
    std::optional<std::u16string> from;
    Kind kind;
    std::optional<std::u16string> relativePath;  // also the page id for a page
};

void expectResolves(const SiteRouteResolver& resolver, const fs::path& root, const Expectation& c) {
    SCOPED_TRACE(u8(c.href) + " from " + u8(c.from.value_or(u"(root)")));
    auto result = resolver.resolve(c.href, c.from);
    EXPECT_EQ(result.kind, c.kind);
    EXPECT_EQ(result.relativePath, c.relativePath);
    // A page carries its relative path as its id and a file under the root; an asset has a file
    // but no id; every other kind has neither.
    switch (c.kind) {
    case Kind::localPage:
        EXPECT_EQ(result.pageID, c.relativePath);
        EXPECT_EQ(result.fileURL, root / u8(*c.relativePath));
        break;
    case Kind::localAsset:
        EXPECT_FALSE(result.pageID);
        EXPECT_EQ(result.fileURL, root / u8(*c.relativePath));
        break;
    default:
        EXPECT_FALSE(result.pageID);
        EXPECT_FALSE(result.fileURL);
    }
}

} // namespace

TEST_F(SiteRouteResolverTest, ClassifiesHrefs) {
    // Schemes match without regard to case; ftp is not treated as external, so it becomes a local
    // path with its double slash collapsed; "blog/" prefers blog.html over blog/index.html.
    const Expectation cases[] = {
        {u"   ", {}, Kind::ignored, {}},
        {u"#top", {}, Kind::ignored, {}},
        {u"?page=2", {}, Kind::ignored, {}},
        {u"JavaScript:void(0)", {}, Kind::ignored, {}},
        {u"DATA:text/html,hi", {}, Kind::ignored, {}},
        {u"//cdn.example.com/x.js", {}, Kind::external, {}},
        {u"HTTPS://example.com/", {}, Kind::external, {}},
        {u"mailto:a@example.com", {}, Kind::external, {}},
        {u"tel:+100", {}, Kind::external, {}},
        {u"ftp://example.com/x.html", {}, Kind::missingLocalRoute, u"ftp:/example.com/x.html"},
        {u"/", {}, Kind::localPage, u"index.html"},
        {u"../../x.html", u"a/b.html", Kind::localPage, u"x.html"},
        {u"..", u"blog/post.html", Kind::localPage, u"index.html"},
        {u"about", {}, Kind::localPage, u"about.html"},
        {u"blog/", {}, Kind::localPage, u"blog.html"},
        {u"My%20Page.html", {}, Kind::localPage, u"My Page.html"},
        {u"page.html?x=1#top", {}, Kind::localPage, u"page.html"},
        {u"post.html", u"blog/index.html", Kind::localPage, u"blog/post.html"},
        {u"/post.html", u"blog/index.html", Kind::localPage, u"post.html"},
        {u"post.html", u"/blog//index.html", Kind::localPage, u"blog/post.html"},  // the source's parts count
        {u"x.html", u"My%20Dir/p.html", Kind::missingLocalRoute, u"My Dir/x.html"},  // escapes in the folder too
        {u"///post.html", u"blog/index.html", Kind::external, {}},  // "//" starts an address
        {u"style.css", {}, Kind::localAsset, u"style.css"},
        {u"./a/../style.css", {}, Kind::localAsset, u"style.css"},
        {u"logo.png", {}, Kind::missingLocalRoute, u"logo.png"},
        {u"images", {}, Kind::missingLocalRoute, u"images"},
        {u"100%.html", {}, Kind::missingLocalRoute, u"100%.html"},  // an invalid escape stays as written
    };
    auto r = resolver();
    for (const auto& c : cases) expectResolves(r, root, c);

    // Spaces, line feeds and tabs are trimmed from both ends, while the query and fragment stay in
    // requestPath.
    auto trimmed = r.resolve(u" \n page.html?x=1#top \t");
    EXPECT_EQ(trimmed.requestPath, u"page.html?x=1#top");
    EXPECT_EQ(r.resolve(u"  ").requestPath, u"");
}

TEST_F(SiteRouteResolverTest, NothingOutsideTheRootIsAnAsset) {
    // Dot segments never climb above the root, however they are spelled; symbolic links inside
    // the site that lead out of it are missing routes, also into a sibling whose name starts
    // with the root's name.
    const Expectation cases[] = {
        {u"../outside/secret.txt", {}, Kind::missingLocalRoute, u"outside/secret.txt"},
        {u"%2e%2e/outside/secret.txt", {}, Kind::missingLocalRoute, u"outside/secret.txt"},
        {u"..%2Foutside%2Fsecret.txt", {}, Kind::missingLocalRoute, u"outside/secret.txt"},
        {u"../../../site-private/secret.txt", u"a/b.html", Kind::missingLocalRoute, u"site-private/secret.txt"},
        {u"linked.txt", {}, Kind::missingLocalRoute, u"linked.txt"},
        {u"linkdir/secret.txt", {}, Kind::missingLocalRoute, u"linkdir/secret.txt"},
        {u"sibling/secret.txt", {}, Kind::missingLocalRoute, u"sibling/secret.txt"},
        {u"style.css%00.png", {}, Kind::missingLocalRoute, std::u16string(u"style.css\0.png", 14)},
        // A link that stays inside the site is an ordinary file.
        {u"inside-link.css", {}, Kind::localAsset, u"inside-link.css"},
    };
    auto r = resolver();
    for (const auto& c : cases) expectResolves(r, root, c);
}

TEST_F(SiteRouteResolverTest, ExtensionlessPathsTryPagesInOrder) {
    // Candidates are tried as .html, .htm, /index.html, /index.htm; each case removes the one
    // before so the next is found.
    struct Case {
        std::initializer_list<std::u16string> pages;
        std::u16string expected;
    } cases[] = {
        {{u"about.html", u"about.htm", u"about/index.html", u"about/index.htm"}, u"about.html"},
        {{u"about.htm", u"about/index.html", u"about/index.htm"}, u"about.htm"},
        {{u"about/index.html", u"about/index.htm"}, u"about/index.html"},
        {{u"about/index.htm"}, u"about/index.htm"},
    };
    for (const auto& c : cases) {
        SiteRouteResolver r(root, pagesAt(root, c.pages));
        EXPECT_EQ(r.resolve(u"about").pageID, c.expected);
    }
    // Only index.html stands for "/": a lone index.htm does not.
    fs::path htmSite = folder.write("htm-site/index.htm", "<p>").parent_path();
    SiteRouteResolver htmOnly(htmSite, pagesAt(htmSite, {u"index.htm"}));
    auto slash = htmOnly.resolve(u"/");
    EXPECT_EQ(slash.kind, Kind::missingLocalRoute);
    // A lone index.htm does not stand for "/", which reports index.html as the missing path.
    EXPECT_EQ(slash.relativePath, u"index.html");
}

// 3000 pages spread over 37 folders, none written to disk, with a repeated path appended at the
// end.
TEST_F(SiteRouteResolverTest, FindsEveryPageOfALargeSiteAndKeepsTheFirstOfAPath) {
    std::vector<SitePage> pages;
    for (int i = 0; i < 3000; ++i) {
        std::u16string path = u16("f" + std::to_string(i % 37) + "/p" + std::to_string(i) + ".html");
        pages.emplace_back(path, root / u8(path), u"T");
    }
    pages.emplace_back(u"f0/p0.html", root / "f0/p0.html", u"Second");  // a repeated path
    SiteRouteResolver r(root, pages);
    // The repeat is dropped and the first page of the path kept, so the count stays 3000 and the
    // kept title is "T".
    EXPECT_EQ(r.pages().size(), 3000u);
    // Every seventh page is found with its extension and without, and an appended "x" names none.
    for (int i = 0; i < 3000; i += 7) {
        std::u16string path = u16("f" + std::to_string(i % 37) + "/p" + std::to_string(i) + ".html");
        EXPECT_EQ(r.resolve(u"/" + path).pageID, path);
        EXPECT_EQ(r.resolve(u16("/f" + std::to_string(i % 37) + "/p" + std::to_string(i))).pageID, path);
        EXPECT_FALSE(r.resolve(u"/" + path + u"x").pageID);
    }
    // No page file exists on disk, so localPage comes from the page list alone.
    EXPECT_EQ(r.resolve(u"f0/p0.html").kind, Kind::localPage);

    // takePages moves the list out; the moved-from resolver still answers, now with no pages.
    auto taken = std::move(r).takePages();
    EXPECT_EQ(taken.size(), 3000u);
    EXPECT_EQ(taken.front().title(), u"T");
    EXPECT_EQ(r.resolve(u"f0/p0.html").kind, Kind::missingLocalRoute);  // now without pages
}

TEST_F(SiteRouteResolverTest, ResolvesPreviewURLs) {
    auto r = resolver();
    auto url = [](std::string_view text) { return *URL::parse(text); };
    // The scheme matches without regard to case, a URL without a path means index.html, and the
    // source page does not change an absolute preview path.
    EXPECT_EQ(r.resolve(url("tarnwick-site://local/")).pageID, u"index.html");
    EXPECT_EQ(r.resolve(url("tarnwick-site://local")).pageID, u"index.html");
    EXPECT_EQ(r.resolve(url("TARNWICK-SITE://local/My%20Page.html")).pageID, u"My Page.html");
    EXPECT_EQ(r.resolve(url("tarnwick-site://local/blog/post.html"), u"a/b.html").pageID, u"blog/post.html");
    EXPECT_EQ(r.resolve(url("tarnwick-site://local/style.css")).kind, Kind::localAsset);
    EXPECT_EQ(r.resolve(url("tarnwick-site://local/linkdir/secret.txt")).kind, Kind::missingLocalRoute);

    // The path is decoded once: a name holding an escape, a "?" or a "#" is reached by its own
    // encoding, and an encoded "?" cuts nothing off.
    EXPECT_EQ(r.resolve(url("tarnwick-site://local/100%2525.html")).pageID, u"100%25.html");
    auto once = r.resolve(url("tarnwick-site://local/100%25.html"));
    EXPECT_EQ(once.kind, Kind::missingLocalRoute);
    EXPECT_EQ(once.relativePath, u"100%.html");
    // The decoded "?" is just a path character, so the two dot segments climb from it and are
    // clamped at the root.
    auto question = r.resolve(url("tarnwick-site://local/%3f/../../outside/secret.txt"));
    EXPECT_EQ(question.kind, Kind::missingLocalRoute);
    EXPECT_EQ(question.relativePath, u"outside/secret.txt");
    EXPECT_EQ(r.resolve(url("tarnwick-site://local/about.html?x=%3f#y")).pageID, u"about.html");

    // An address of another scheme that is not external stays whole in requestPath.
    auto blank = r.resolve(url("about:blank"));
    EXPECT_EQ(blank.kind, Kind::missingLocalRoute);
    EXPECT_EQ(blank.requestPath, u"about:blank");
    EXPECT_EQ(r.resolve(url("https://example.com/a.html")).kind, Kind::external);
}

TEST_F(SiteRouteResolverTest, StandardizesTheRoot) {
    // The root is standardized: "blog/.." and the trailing empty part are dropped before files are
    // looked up.
    SiteRouteResolver r(root / "blog" / ".." / "", pagesAt(root, {u"index.html"}));
    EXPECT_EQ(r.rootURL(), root);
    EXPECT_EQ(r.resolve(u"style.css").fileURL, root / "style.css");
    // A missing root has no files at all.
    SiteRouteResolver missing(folder.path() / "nowhere", {});
    EXPECT_EQ(missing.resolve(u"style.css").kind, Kind::missingLocalRoute);
}
