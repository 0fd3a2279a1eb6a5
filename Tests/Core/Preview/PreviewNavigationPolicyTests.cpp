/*
 * Tests PreviewNavigationPolicy::decide, which takes a URL, a main-frame flag, an optional route
 * resolver and an optional current page ID, and returns a Decision made of a kind and a page ID.
 * Both tests build a small site with SiteGraphBuilder and take the map's resolver. The first test
 * expects askWindow only for main-frame tarnwick-site URLs that resolve to a page other than the
 * current one. The second test writes files after the scan, so the resolver's list lacks them. It
 * checks that such HTML files are either offered for listing or shown uneditable, depending on
 * where they sit.
 */
#include "TarnwickCore/Preview/PreviewNavigationPolicy.h"
#include "TarnwickCore/Site/SiteGraphBuilder.h"
#include "TarnwickCore/Site/SiteRouteResolver.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using Kind = PreviewNavigationPolicy::Decision::Kind;

TEST(PreviewNavigationPolicy, AsksTheWindowOnlyForMainFrameNavigationsToAnotherPage) {
    tarnwick::test::TemporaryFolder site;
    site.write("index.html", "<h1>Home</h1>");
    site.write("about.html", "<h1>About</h1>");
    site.write("blog/index.html", "<h1>Blog</h1>");
    site.write("style.css", "");
    auto map = SiteGraphBuilder().build(site.path());
    ASSERT_TRUE(map);
    SiteRouteResolver resolver = map->routeResolver();
    // The current page is index.html, so the bare folder URL, index.html itself and index.html
    // with an anchor all count as staying on it and are allowed.
    std::optional<std::u16string> current = u"index.html";

    // A null pageID means the decision's page ID is not checked. This is how the allow cases are
    // written. The why text labels the failing case.
    struct Case {
        const char* url;
        bool mainFrame;
        Kind kind;
        const char16_t* pageID;
        const char* why;
    } cases[] = {
        {"tarnwick-site://local/about.html", true, Kind::askWindow, u"about.html", "another page"},
        {"tarnwick-site://local/about.html#crew", true, Kind::askWindow, u"about.html", "fragment ignored"},
        {"tarnwick-site://local/blog/", true, Kind::askWindow, u"blog/index.html", "folder index"},
        {"tarnwick-site://other/about", true, Kind::askWindow, u"about.html", "any host, no extension"},
        {"tarnwick-site://local/about.html", false, Kind::allow, nullptr, "frames never ask"},
        {"tarnwick-site://local/index.html", true, Kind::allow, nullptr, "the current page"},
        {"tarnwick-site://local/", true, Kind::allow, nullptr, "the current page by its folder"},
        {"tarnwick-site://local/index.html#top", true, Kind::allow, nullptr, "an anchor in the current page"},
        {"tarnwick-site://local/style.css", true, Kind::allow, nullptr, "an asset"},
        {"tarnwick-site://local/missing.html", true, Kind::allow, nullptr, "a missing page loads its 404"},
        {"TARNWICK-SITE://local/about.html", true, Kind::allow, nullptr, "the scheme is compared exactly"},
        {"http://127.0.0.1:5173/about.html", true, Kind::allow, nullptr, "the dev server"},
        {"https://example.com/", true, Kind::allow, nullptr, "an outside address"},
        {"about:blank", true, Kind::allow, nullptr, "the message page"},
        {"", true, Kind::allow, nullptr, "no URL"},
    };
    // EXPECT_ rather than ASSERT_ keeps the loop running, so one run reports every case that
    // fails, not just the first.
    for (const auto& c : cases) {
        auto decision = PreviewNavigationPolicy::decide(c.url, c.mainFrame, &resolver, current);
        EXPECT_EQ(decision.kind, c.kind) << c.why;
        if (c.pageID) {
            EXPECT_EQ(decision.pageID, c.pageID) << c.why;
        }
    }

    // Without a site every navigation is allowed; without a current page the current one asks too.
    EXPECT_EQ(PreviewNavigationPolicy::decide("tarnwick-site://local/about.html", true, nullptr, current).kind,
              Kind::allow);
    // With no current page, even index.html asks the window. The whole Decision is compared, so
    // its page ID must be exactly "index.html".
    EXPECT_EQ(PreviewNavigationPolicy::decide("tarnwick-site://local/index.html", true, &resolver, std::nullopt),
              (PreviewNavigationPolicy::Decision{Kind::askWindow, u"index.html"}));
}

TEST(PreviewNavigationPolicy, AnHTMLFileTheListDoesNotHoldIsListedOrShownAsUneditable) {
    tarnwick::test::TemporaryFolder site;
    site.write("index.html", "<h1>Home</h1>");
    site.write("about.html", "<h1>About</h1>");
    auto map = SiteGraphBuilder().build(site.path());
    ASSERT_TRUE(map);
    SiteRouteResolver resolver = map->routeResolver();
    // Made after the folder was read.
    site.write("new.html", "<h1>New</h1>");
    // The upper-case ".HTM" extension still counts as HTML, so this file is expected to be offered
    // for listing rather than plainly allowed.
    site.write("docs/guide.HTM", "<h1>Guide</h1>");
    site.write("notes.txt", "");
    site.write(".drafts/draft.html", "");
    site.write("node_modules/pkg/readme.html", "");
    // Both links are made after the scan. One points at a listed page and one at a folder, and
    // pages reached through either are expected to be allowed only as uneditable.
    std::filesystem::create_symlink(site.path() / "about.html", site.path() / "linked.html");
    std::filesystem::create_symlink(site.path() / "docs", site.path() / "manual");

    // The path expected in pageID is the requested relative path, for example "manual/guide.HTM",
    // not the path of the file the link leads to.
    struct Case {
        const char* url;
        Kind kind;
        const char16_t* path;
    } cases[] = {
        {"tarnwick-site://local/new.html", Kind::askWindowToList, u"new.html"},
        {"tarnwick-site://local/docs/guide.HTM", Kind::askWindowToList, u"docs/guide.HTM"},
        {"tarnwick-site://local/linked.html", Kind::allowUneditable, u"linked.html"},
        {"tarnwick-site://local/manual/guide.HTM", Kind::allowUneditable, u"manual/guide.HTM"},
        {"tarnwick-site://local/.drafts/draft.html", Kind::allowUneditable, u".drafts/draft.html"},
        {"tarnwick-site://local/node_modules/pkg/readme.html", Kind::allowUneditable, u"node_modules/pkg/readme.html"},
        {"tarnwick-site://local/notes.txt", Kind::allow, nullptr},
        {"tarnwick-site://local/gone.html", Kind::allow, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // Every case runs as a main-frame navigation from index.html. Here notes.txt, which is not
        // HTML, and gone.html, which does not exist, fall through to a plain allow.
        auto decision = PreviewNavigationPolicy::decide(c.url, true, &resolver, std::u16string(u"index.html"));
        EXPECT_EQ(decision.kind, c.kind);
        if (c.path) {
            EXPECT_EQ(decision.pageID, c.path);
        }
    }
}
