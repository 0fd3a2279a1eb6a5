/*
 * Runs the site scan end to end on real folders. It checks which files become pages, how pages are
 * ordered, titled and linked, and how the primary tree and the unplaced pages come out. It also
 * covers unreadable, replaced, huge and edited pages. Most tests write files into a temporary
 * folder, build a map and compare page IDs, titles, links and tree nodes. Some drive the builder
 * through its observer to watch its progress, stop it, or swap a file mid-scan. withPageText is
 * checked against a full rescan of the same files, so the incremental update must agree with a
 * fresh build.
 */
#include "TarnwickCore/Site/SiteGraphBuilder.h"
#include "TarnwickCore/Text/UTF8.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace tarnwick;
namespace fs = std::filesystem;

namespace {

using Strings = std::vector<std::u16string>;

// Lists page IDs in map order, so one comparison checks both which pages were found and their
// order.
Strings ids(const std::vector<SitePage>& pages) {
    Strings out;
    for (const auto& page : pages) out.push_back(page.id());
    return out;
}

// Writes each file, then scans the whole folder and throws with the error's description if the
// scan fails. Files from earlier calls stay, so a second call on the same folder rescans with the
// new contents laid over the old.
SiteMap scan(const test::TemporaryFolder& folder, std::initializer_list<std::pair<std::string, std::string>> files) {
    for (const auto& [path, contents] : files) folder.write(path, contents);
    auto map = SiteGraphBuilder().build(folder.path());
    if (!map) throw std::runtime_error(u8(map.error().description()));
    return *map;
}

} // namespace

TEST(SiteGraphBuilder, ScansASmallSite) {
    // The root is given with "." and ".." components, yet the map's root URL is expected in its
    // plain form.
    auto map = SiteGraphBuilder().build(test::fixturePath("basic-site/./blog/.."));
    ASSERT_TRUE(map) << u8(map.error().description());
    EXPECT_EQ(map->rootURL(), test::fixturePath("basic-site"));
    EXPECT_EQ(ids(map->pages()),
              (Strings{u"about.html", u"blog/first-post.html", u"blog/index.html", u"docs/guides/setup.html", u"index.html"}));
    Strings titles;
    for (const auto& page : map->pages()) titles.push_back(page.title());
    EXPECT_EQ(titles, (Strings{u"About & Contact", u"First Post", u"The Blog", u"Setting Up", u"Home Page"}));
    EXPECT_EQ(map->pages()[1].url(), test::fixturePath("basic-site/blog/first-post.html"));

    auto links = [&](std::u16string_view id) { return map->linkedPageIDs(id); };
    // Links keep the order in which they first appear in the page, and a page's link to itself is
    // kept, as about.html shows.
    EXPECT_EQ(links(u"index.html"), (Strings{u"about.html", u"blog/index.html", u"docs/guides/setup.html"}));
    EXPECT_EQ(links(u"about.html"), (Strings{u"index.html", u"about.html"}));
    EXPECT_EQ(links(u"blog/index.html"), (Strings{u"blog/first-post.html", u"index.html"}));
    EXPECT_EQ(links(u"blog/first-post.html"), Strings{});
    EXPECT_EQ(links(u"docs/guides/setup.html"), Strings{u"blog/first-post.html"});

    // Children are ordered by title. Folders with no index page become nodes with no page ID,
    // titled from the folder name, while blog's node is blog/index.html itself.
    PageTreeNode expected(
        u"Home Page", u"index.html",
        {PageTreeNode(u"About & Contact", u"about.html"),
         PageTreeNode(u"Docs", std::nullopt,
                      {PageTreeNode(u"Guides", std::nullopt, {PageTreeNode(u"Setting Up", u"docs/guides/setup.html")})}),
         PageTreeNode(u"The Blog", u"blog/index.html", {PageTreeNode(u"First Post", u"blog/first-post.html")})});
    EXPECT_EQ(map->primaryTree(), expected);
    // Every page is placed in this tree.
    EXPECT_TRUE(map->unplacedPages().empty());
}

TEST(SiteGraphBuilder, AnEmptyOrMissingFolderHasNoPages) {
    test::TemporaryFolder folder;
    folder.write("notes.txt", "");
    auto expectEmpty = [](const fs::path& root) {
        auto map = SiteGraphBuilder().build(root);
        ASSERT_TRUE(map);
        EXPECT_TRUE(map->pages().empty());
        // With no pages, the tree is a lone "Site" node with no page, and its ID takes the
        // "virtual:" prefix.
        EXPECT_EQ(map->primaryTree(), PageTreeNode(u"Site", std::nullopt));
        EXPECT_EQ(map->primaryTree().id(), u"virtual:Site");
        EXPECT_TRUE(map->unplacedPages().empty());
        // Asking for the links of index 0 on an empty map gives an empty list, not a failure.
        EXPECT_TRUE(map->linkedPages(0).empty());
    };
    expectEmpty(folder.path());
    // A missing folder scans without error, as an empty site.
    expectEmpty(folder.path() / "missing");
    // write returns the path of the file it wrote, so the root here is a file.
    expectEmpty(folder.write("file.html", "<p>"));  // a file is no folder
}

TEST(SiteGraphBuilder, FindsOnlyVisibleHTMLFiles) {
    test::TemporaryFolder folder;
    auto map = scan(folder, {{".git/a.html", "<p>"},
                             {"node_modules/b.html", "<p>"},
                             {"sub/node_modules/b.html", "<p>"},
                             {".hidden.html", "<p>"},
                             {"c.HTML", "<p>"},
                             {"d.txt", "<p>"},
                             {"e.htm", "<p>"},
                             {"f.Htm", "<p>"},
                             {"real/page.html", "<p>"}});
    // Neither link is followed: linked-folder/page.html and linked.html are both absent from the
    // result.
    fs::create_symlink("real", folder.path() / "linked-folder");
    fs::create_symlink("real/page.html", folder.path() / "linked.html");
    // Scans again, because scan ran before the links existed.
    map = *SiteGraphBuilder().build(folder.path());
    // Hidden files, .git, node_modules at any depth and non-HTML files are left out; .html and
    // .htm count in any case.
    EXPECT_EQ(ids(map.pages()), (Strings{u"c.HTML", u"e.htm", u"f.Htm", u"real/page.html"}));
}

TEST(SiteGraphBuilder, OrdersPagesByCodePointOfTheComposedForm) {
    test::TemporaryFolder folder;
    // U+FF21 sorts below U+1F600 by code point, though its UTF-16 unit is the larger; the
    // decomposed "é" sorts as U+00E9, after "f".
    auto map = scan(folder, {{"a/b.html", ""},
                             {"a.html", ""},
                             {"a-b.html", ""},
                             {"B.html", ""},
                             {"\xF0\x9F\x98\x80.html", ""},
                             {"\xEF\xBC\xA1.html", ""},
                             {"e\xCC\x81.html", ""},
                             {"f.html", ""},
                             {"1.html", ""}});
    // Order is by code point, so "-" (0x2D) and "." (0x2E) below "/" (0x2F) put a-b.html and
    // a.html before a/b.html, and digits and capitals come before lowercase letters.
    EXPECT_EQ(ids(map.pages()), (Strings{u"1.html", u"B.html", u"a-b.html", u"a.html", u"a/b.html", u"f.html",
                                         u"e\u0301.html", u"\uFF21.html", u"\U0001F600.html"}));
    // The relative path keeps the name as it is on disk.
    EXPECT_EQ(map.pages()[6].url(), folder.path() / "e\xCC\x81.html");
}

// A page the scan cannot take text from is listed all the same: under the title its path gives,
// with no links; the other pages keep theirs, including links to it.
TEST(SiteGraphBuilder, APageThatIsNotUTF8OrUnreadableIsListedWithoutTitleOrLinks) {
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> spoil;
    };
    std::vector<Case> cases = {
        {"not UTF-8", [](const fs::path& page) { std::ofstream(page, std::ios::binary) << "<h1>Caf\xE9</h1><a href=\"good.html\">"; }},
    };
    if (geteuid() != 0)  // root reads every file
        cases.push_back({"unreadable", [](const fs::path& page) { fs::permissions(page, fs::perms::none); }});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TemporaryFolder folder;
        folder.write("good.html", "<h1>Good</h1><a href=\"bad-page.html\">bad</a>");
        // write returns the page's path, and spoil then damages the page after its readable text
        // is in place.
        c.spoil(folder.write("bad-page.html", "<h1>Readable</h1><a href=\"good.html\">good</a>"));
        auto map = SiteGraphBuilder().build(folder.path());
        ASSERT_TRUE(map) << u8(map.error().description());
        ASSERT_EQ(ids(map->pages()), (Strings{u"bad-page.html", u"good.html"}));
        // The damaged page keeps its place in the order and takes its title from its path:
        // bad-page becomes "Bad Page".
        EXPECT_EQ(map->pages()[0].title(), u"Bad Page");
        EXPECT_EQ(map->pages()[1].title(), u"Good");
        EXPECT_EQ(map->linkedPageIDs(u"bad-page.html"), Strings{});
        // good.html's link to the damaged page is still kept.
        EXPECT_EQ(map->linkedPageIDs(u"good.html"), Strings{u"bad-page.html"});
    }
}

// A page put in its place after the folder was walked that is no file (a pipe, a socket, a link)
// is passed over as the walk passes over such items, and never waited for.
TEST(SiteGraphBuilder, APageReplacedByWhatIsNoFileIsPassedOverWithoutWaiting) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> replace;
    } cases[] = {
        {"a pipe", [](const fs::path& page) { ASSERT_EQ(::mkfifo(page.c_str(), 0644), 0); }},
        {"a socket",
         [](const fs::path& page) {
             // Binding a Unix-domain socket creates a socket file at the page's path, and closing
             // the descriptor leaves that file in place.
             int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             // sun_path must hold the path with its terminating null, so a longer temporary path
             // would not fit.
             ASSERT_LT(page.native().size(), sizeof address.sun_path);
             std::strcpy(address.sun_path, page.c_str());
             ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
             ::close(fd);
         }},
        {"a link to a page", [](const fs::path& page) { fs::create_symlink("good.html", page); }},
        {"a link to a device", [](const fs::path& page) { fs::create_symlink("/dev/zero", page); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TemporaryFolder folder;
        folder.write("good.html", "<h1>Good</h1><a href=\"bad-page.html\">bad</a>");
        const fs::path bad = folder.write("bad-page.html", "<h1>Bad</h1>");
        // Records that the swap has run, so it happens only once and the test can confirm it ran.
        bool replaced = false;
        // Once the walk has found both pages, and before they are read.
        SiteGraphBuilder::Observer observer{.progress =
                                                [&](size_t, size_t read) {
                                                    // Progress arrives as (found, read): this returns at
                                                    // once after the swap, or once any page has been
                                                    // read.
                                                    if (read != 0 || replaced) return;
                                                    replaced = true;
                                                    fs::remove(bad);
                                                    c.replace(bad);
                                                },
                                            .stop = {}};
        // The scan runs on its own thread, so a read that blocks on the pipe can be caught with a
        // timeout instead of hanging the test.
        auto scanned = std::async(std::launch::async, [&] { return SiteGraphBuilder().build(folder.path(), observer); });
        // A scan still running after a minute counts as waiting on the page.
        if (scanned.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            // Ends the hung read: a writer comes and goes.
            ::close(::open(bad.c_str(), O_WRONLY | O_NONBLOCK));
            FAIL() << "the scan waited on the page";
        }
        auto map = scanned.get();
        ASSERT_TRUE(map) << u8(map.error().description());
        EXPECT_TRUE(replaced);
        // The replaced page is dropped from the map, and good.html no longer lists a link to it.
        EXPECT_EQ(ids(map->pages()), Strings{u"good.html"});
        EXPECT_EQ(map->linkedPageIDs(u"good.html"), Strings{});
    }
}

// A scan on a worker counts the pages it finds and reads, ends with all of them, and stops
// early when asked.
TEST(SiteGraphBuilder, ReportsItsProgressAndStopsWhenAsked) {
    test::TemporaryFolder folder;
    for (int i = 0; i < 700; ++i) folder.write("p" + std::to_string(i) + ".html", "<h1>P</h1>");
    std::vector<std::pair<size_t, size_t>> heard;
    // Records every (found, read) report in the order it arrives.
    SiteGraphBuilder::Observer observer{.progress = [&](size_t found, size_t read) { heard.emplace_back(found, read); }, .stop = {}};
    auto map = SiteGraphBuilder().build(folder.path(), observer);
    ASSERT_TRUE(map);
    EXPECT_EQ(map->pages().size(), 700u);
    ASSERT_FALSE(heard.empty());
    // The last report counts all 700 pages found and all 700 read.
    EXPECT_EQ(heard.back(), (std::pair<size_t, size_t>{700, 700}));
    // Compared as pairs, found first and read second, the reports never go backwards.
    EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end()));
    // At least one report must arrive partway through reading, so progress is not reported only at
    // the ends.
    EXPECT_TRUE(std::ranges::any_of(heard, [](const auto& step) { return step.second > 0 && step.second < 700; }));

    std::stop_source stop;
    // Stopping before the scan starts gives a successful map with no pages, not an error.
    stop.request_stop();
    auto stopped = SiteGraphBuilder().build(folder.path(), {.progress = {}, .stop = stop.get_token()});
    ASSERT_TRUE(stopped);
    EXPECT_TRUE(stopped->pages().empty());
}

TEST(SiteGraphBuilder, TakesTitlesFromTheFirstHeadingThenTheTitleElement) {
    struct Case {
        std::u16string html;
        std::optional<std::u16string> title;
    } cases[] = {
        {u"<h1>Hello <em>World</em> &amp; more</h1>", u"Hello World & more"},
        {u"<title>News</title><h1></h1>", u""},
        {u"<h1><img src=x></h1><title>News</title>", u""},
        {u"<h1>a &lt;b&gt; &quot;c&quot;&nbsp;&#38;</h1>", u"a &lt;b&gt; &quot;c&quot;&nbsp;&#38;"},
        {u"<head><title> Plain\n Title </title></head>", u"Plain\n Title"},
        {u"<title>Later</title><body><H1 id=\"x\"\n>Two\nlines</H1><h1>Second</h1>", u"Two\nlines"},
        {u"<h1x>Not a heading</h1x><h2>no</h2>", std::nullopt},
        {u"<h1>never closed", std::nullopt},
        {u"", std::nullopt},
    };
    // An empty h1 gives an empty title, with no fallback to the title element. Entities other than
    // "&amp;" stay as written, and the ends are trimmed but inner newlines kept. "h1x" is not a
    // heading, and an h1 that is never closed gives no title.
    for (const auto& c : cases) EXPECT_EQ(SiteGraphBuilder::titleFromHTML(c.html), c.title) << u8(c.html);
}

TEST(SiteGraphBuilder, TitlesFromPaths) {
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"index.html", u"Home"},
        {u"about-us.html", u"About Us"},
        {u"blog/index.html", u"Blog"},
        {u"docs/getting_started.htm", u"Getting Started"},
        {u"blog/index.htm", u"Index"},
        {u"INDEX.HTML", u"Index"},
        {u"FAQ.html", u"Faq"},
        {u"archive/old.site", u"Old"},
        {u"-_-.html", u""},
        {u"\u00E9t\u00C9 d\u00CDa.html", u"\u00C9t\u00E9 D\u00EDa"},
    };
    // A path's title is its last name without the extension, with '-' and '_' read as spaces and
    // each word capitalized with the rest lowercased. Only a lowercase "index.html" gives "Home"
    // at the root, or the folder's name inside a folder; "index.htm" and "INDEX.HTML" give
    // "Index".
    for (const auto& [path, title] : cases) EXPECT_EQ(SiteGraphBuilder::titleFromPath(path), title) << u8(path);
}

TEST(SiteGraphBuilder, KeepsEachLinkedPageOnce) {
    test::TemporaryFolder folder;
    auto map = scan(folder, {{"a.html", "<a href=\"b.html\">1</a><a href='b.html'>2</a><a href=\"style.css\">s</a>"
                                        "<a href=\"https://example.com/b.html\">x</a><a href=\"a.html\">me</a>"},
                             {"b.html", "<p>no links</p>"},
                             {"style.css", ""}});
    // Both links to b.html are kept once. The link to a non-HTML file and the absolute URL are
    // dropped, and the self-link is kept after b.html, in order of first appearance.
    EXPECT_EQ(map.linkedPageIDs(u"a.html"), (Strings{u"b.html", u"a.html"}));
    EXPECT_EQ(map.linkedPageIDs(u"b.html"), Strings{});
}

TEST(SiteGraphBuilder, ExtractsQuotedAnchorHrefsOnly) {
    const std::pair<std::u16string, Strings> cases[] = {
        {u"<a href=\"a.html\">", {u"a.html"}},
        {u"<A class=x HREF = 'b.html' id=y>", {u"b.html"}},
        {u"<a href=\"c.html'>", {u"c.html"}},  // the two quotes may differ
        {u"<a href=\"  d.html \n\">", {u"d.html"}},
        {u"<a href=\"   \">", {u""}},
        {u"<a href=e.html>", {}},
        {u"<a href=\"\">", {}},
        {u"<link href=\"s.css\"><area href=\"m.html\"><abbr href=\"x\">", {}},
        {u"<a href=\"x.html\"><a href=\"x.html\">", {u"x.html", u"x.html"}},
        {u"<a\nhref=\"n.html\"\n>", {u"n.html"}},
        {u"<a href\u000B=\u0085\"v.html\">", {u"v.html"}},  // vertical tab and next-line are white space
    };
    // Only "<a" tags count, not link, area or abbr. Unquoted and empty values give nothing, while
    // a value of only spaces gives one empty string. The extractor itself keeps duplicates.
    for (const auto& [html, expected] : cases) EXPECT_EQ(HTMLLinkExtractor().hrefs(html), expected) << u8(html);
}

TEST(SiteGraphBuilder, BuildsThePrimaryTree) {
    struct Case {
        std::vector<std::string> files;
        PageTreeNode tree;
        Strings unplaced;
    };
    // Makes a tree node for a page that has no children.
    auto leaf = [](std::u16string title, std::u16string id) { return PageTreeNode(std::move(title), std::move(id)); };
    const Case cases[] = {
        // Titles in Finder order, case-insensitive with numbers by value.
        {{"index.html", "p10.html", "p2.html", "z.html"},
         PageTreeNode(u"Home", u"index.html", {leaf(u"about", u"z.html"), leaf(u"Page 2", u"p2.html"), leaf(u"Page 10", u"p10.html")}),
         {}},
        // Without index.html the first page by path is the root, and not also its leaf.
        {{"about.html", "contact.html"}, PageTreeNode(u"About", u"about.html", {leaf(u"Contact", u"contact.html")}), {}},
        // ... but a root inside a folder is also a leaf of that folder.
        {{"blog/a.html", "blog/b.html"},
         PageTreeNode(u"A", u"blog/a.html",
                      {PageTreeNode(u"Blog", std::nullopt, {leaf(u"A", u"blog/a.html"), leaf(u"B", u"blog/b.html")})}),
         {}},
        {{"index.html", "index.htm", "docs/index.htm"},
         PageTreeNode(u"Home", u"index.html", {PageTreeNode(u"Index", u"docs/index.htm")}),
         {u"index.htm"}},
        {{"index.html", "docs/index.html", "docs/index.htm", "docs/x.html"},
         PageTreeNode(u"Home", u"index.html", {PageTreeNode(u"Docs", u"docs/index.html", {leaf(u"X", u"docs/x.html")})}),
         {u"docs/index.htm"}},
        {{"about.htm", "index.htm"}, PageTreeNode(u"About", u"about.htm"), {u"index.htm"}},
        {{"index.htm", "pages/x.html"},
         PageTreeNode(u"Index", u"index.htm", {PageTreeNode(u"Pages", std::nullopt, {leaf(u"X", u"pages/x.html")})}),
         {}},
        {{"index.html", "docs/guides/a.html", "blog/guides/b.html"},
         PageTreeNode(u"Home", u"index.html",
                      {PageTreeNode(u"Blog", std::nullopt, {PageTreeNode(u"Guides", std::nullopt, {leaf(u"B", u"blog/guides/b.html")})}),
                       PageTreeNode(u"Docs", std::nullopt, {PageTreeNode(u"Guides", std::nullopt, {leaf(u"A", u"docs/guides/a.html")})})}),
         {}},
    };
    for (const auto& c : cases) {
        test::TemporaryFolder folder;
        for (const auto& file : c.files) {
            // Only z.html, p10.html and p2.html get titles; the other files are left empty, so
            // their titles come from their paths.
            std::string title = file == "z.html" ? "<title>about</title>"
                                : file == "p10.html" ? "<h1>Page 10</h1>"
                                : file == "p2.html"  ? "<h1>Page 2</h1>"
                                                     : "";
            folder.write(file, title);
        }
        auto map = SiteGraphBuilder().build(folder.path());
        ASSERT_TRUE(map);
        EXPECT_EQ(map->primaryTree(), c.tree) << c.files.front();
        // Pages left out of the tree are listed here, for example index.htm when index.html is in
        // the same folder.
        EXPECT_EQ(ids(map->unplacedPages()), c.unplaced) << c.files.front();
        // A node with no children must have no outline children at all, rather than an empty
        // outline.
        EXPECT_EQ(map->primaryTree().children().empty(), !map->primaryTree().outlineChildren().has_value());
    }
}

namespace {
// Writes `text` at `offset` of the file, leaving what lies before it a hole that takes no disk.
void writeAt(const fs::path& file, size_t offset, std::string_view text) {
    // Without O_TRUNC, an existing file keeps its contents, so later calls can add text at other
    // offsets without erasing earlier writes.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    // pwrite writes at the given offset without moving a file position, and the whole text must be
    // written in one call.
    ASSERT_EQ(::pwrite(fd, text.data(), text.size(), static_cast<off_t>(offset)), static_cast<ssize_t>(text.size()));
    ::close(fd);
}
} // namespace

// A page far larger than the scan's bound (sparse files, so the test takes no disk): its title and
// links come from the bounded start; a link or a character cut by the bound is not taken half,
// and what lies beyond the bound is not read at all (a byte there that is not UTF-8 does not fail
// the scan).
TEST(SiteGraphBuilder, AHugePageIsScannedUpToTheBoundOnly) {
    // The tests place text relative to the builder's own bound, so they follow it if it changes.
    constexpr size_t bound = SiteGraphBuilder::scannedBytesPerPage;
    test::TemporaryFolder folder;
    folder.write("about.html", "<title>About</title>");
    folder.write("cut.html", "<title>Cut</title>");
    folder.write("far.html", "<title>Far</title>");
    const auto big = folder.path() / "big.html";
    writeAt(big, 0, "<html><head><title>Big</title></head><body><a href=\"about.html\">About</a>");
    // A link that straddles the bound, a character that straddles it, and beyond it a link and a
    // byte that is not UTF-8.
    writeAt(big, bound - 6, "<a href=\"cut.html\">x</a>");
    writeAt(big, bound + 40, "\xC3\xA9<a href=\"far.html\">far</a>\xFF");
    // Grows the file to 1073741824 bytes; the unwritten ranges stay holes.
    ASSERT_EQ(::truncate(big.c_str(), off_t(1) << 30), 0);
    const auto straddling = folder.path() / "straddling.html";
    writeAt(straddling, 0, "no tag at all");
    // A two-byte character starts on the last byte inside the bound, so its second byte lies past
    // it.
    writeAt(straddling, bound - 1, "\xC3\xA9 and more");

    auto map = SiteGraphBuilder().build(folder.path());
    ASSERT_TRUE(map) << u8(map.error().description());
    auto page = map->page(u"big.html");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->title(), u"Big");
    // Only the link that lies wholly before the bound is taken: cut.html straddles the bound and
    // far.html lies beyond it.
    EXPECT_EQ(map->linkedPageIDs(u"big.html"), Strings{u"about.html"});
    ASSERT_TRUE(map->page(u"straddling.html"));
    // With no title element or heading in its bounded text, the page takes its path's title.
    EXPECT_EQ(map->page(u"straddling.html")->title(), u"Straddling");
}

// One page's text taken into a map gives the map a scan that read that text would give: its
// title (first h1, else the title element, else the path) where the tree orders it, its links,
// the other pages as they were. A text that changes neither title nor links gives nothing, as
// does a page the map does not list.
TEST(SiteGraphBuilder, APagesNewTextGivesTheMapAScanWouldGive) {
    struct Case {
        std::string name;
        std::string page;
        std::string text;
        bool changes;
    };
    // heading.html already takes its title from its h1, so changing only its title element changes
    // nothing and gives no map.
    const std::vector<Case> cases = {
        {"a title changed, moving the page in its folder", "blog/b.html", "<title>Zebra</title>", true},
        {"an empty title typed in", "blank.html", "<title>Now Named</title>", true},
        {"an h1 wins over a changed title", "heading.html", "<title>Other</title><h1>Heading</h1>", false},
        {"the h1 emptied", "heading.html", "<title>Other</title><h1></h1>", true},
        {"a folder's index page retitled", "blog/index.html", "<h1>Journal</h1>", true},
        {"the home page retitled", "index.html", "<h1>Start</h1><a href='about.html'>", true},
        {"a link added and one dropped", "about.html", "<h1>About</h1><a href=\"blog/b.html\">b</a>", true},
        {"the title element gone: the path's title", "blank.html", "<p>no title</p>", true},
        {"not UTF-8: the path's title, no links", "about.html", "<h1>Caf\xE9</h1><a href=\"index.html\">", true},
        {"nothing changed", "about.html", "<h1>About</h1>\n<p>more text</p><a href='index.html'>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TemporaryFolder folder;
        // The index.htm beside index.html stays unplaced, which makes the unplaced lists worth
        // comparing.
        auto before = scan(folder, {{"index.html", "<h1>Home</h1><a href=\"about.html\">"},
                                    {"about.html", "<h1>About</h1><a href='index.html'>"},
                                    {"blank.html", "<title></title>"},
                                    {"heading.html", "<title>T</title><h1>Heading</h1>"},
                                    {"blog/index.html", "<h1>Blog</h1>"},
                                    {"blog/a.html", "<h1>Apple</h1>"},
                                    {"blog/b.html", "<h1>Banana</h1>"},
                                    {"index.htm", "<h1>Unplaced</h1>"}});
        // A map comes back only when the new text changes the page's title or links.
        auto made = SiteGraphBuilder().withPageText(before, u16(c.page), c.text);
        ASSERT_EQ(made.has_value(), c.changes);
        if (!made) continue;
        // Writes the same text to disk and rescans, giving the map that the incremental update
        // must match.
        auto scanned = scan(folder, {{c.page, c.text}});
        EXPECT_EQ(made->rootURL(), scanned.rootURL());
        EXPECT_EQ(made->pages(), scanned.pages());
        EXPECT_EQ(made->primaryTree(), scanned.primaryTree());
        EXPECT_EQ(made->unplacedPages(), scanned.unplacedPages());
        // Links are compared page by page, through the accessors of both maps.
        for (const auto& page : scanned.pages()) EXPECT_EQ(made->linkedPageIDs(page.id()), scanned.linkedPageIDs(page.id()));
        EXPECT_EQ(made->page(u16(c.page))->url(), folder.path() / c.page);
    }
    test::TemporaryFolder folder;
    auto map = scan(folder, {{"index.html", "<h1>Home</h1>"}});
    // A page the map does not list gives no map, even when its text has a title.
    EXPECT_FALSE(SiteGraphBuilder().withPageText(map, u"missing.html", "<h1>New</h1>"));
}
