/*
 * Tests SitePreviewSchemeHandler, which answers tarnwick-site URLs from the site map it was last
 * given. update installs a shared map, or nullptr to close the site. respond resolves the URL
 * through that map's route resolver and returns a SitePreviewResponse with a kind, status, body,
 * content type and the request URL, plus an open stream for large files. SiteFixture builds a site
 * folder next to files that no request may reach, with links that lead out of the site and one
 * that stays inside. The tests cover normal serving, error answers, URLs and links aimed outside
 * the folder, and files changed after the scan. They also cover the size above which the handler
 * hands over a descriptor instead of the bytes.
 */
#include "TarnwickCore/Preview/SitePreviewSchemeHandler.h"
#include "TarnwickCore/Preview/SitePreviewURL.h"
#include "TarnwickCore/Site/RegularFileReader.h"
#include "TarnwickCore/Site/SiteGraphBuilder.h"
#include "TarnwickCore/Site/SiteRouteResolver.h"
#include "TarnwickCore/Text/UTF8.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <thread>

using namespace tarnwick;
using tarnwick::test::TemporaryFolder;
namespace fs = std::filesystem;

namespace {

// The map is copied into a shared pointer to const because update is given a shared pointer. The
// test's local map can then go out of scope independently.
std::shared_ptr<const SiteMap> shared(const SiteMap& map) { return std::make_shared<const SiteMap>(map); }

// A small site inside `root/site`, with a secret next to it that no request may reach.
struct SiteFixture {
    TemporaryFolder folder;
    // Members are initialised in declaration order, so folder exists before site's initialiser
    // calls folder.path().
    fs::path site = folder.path() / "site";

    SiteFixture() {
        folder.write("site/index.html", "<h1>Home</h1>");
        folder.write("site/about.html", "<h1>About</h1>");
        folder.write("site/my page.html", "<h1>Blank in the name</h1>");
        folder.write("site/blog/post.html", "<h1>Post</h1>");
        folder.write("site/STYLE.CSS", "h1 { color: red; }");
        folder.write("site/app.map", "{}");
        folder.write("site/LICENSE", "MIT");
        // The explicit length of ten keeps the bytes after the first NUL, which a plain C-string
        // constructor would drop.
        folder.write("site/images/logo.png", std::string("\x89PNG\r\n\x1a\n\0\0", 10));
        folder.write("secret.txt", "outside the site");
        folder.write("secret-pages/leak.html", "<h1>Leak</h1>");
        // A sibling whose name starts with the site's name must not count as inside it.
        folder.write("site-private/key.txt", "sibling");
        // These links point from inside the site to an outside file, an outside folder, a file in
        // the like-named sibling folder and an outside page. Every request through them must be
        // refused.
        fs::create_symlink(folder.path() / "secret.txt", site / "linked-secret.txt");
        fs::create_directory_symlink(folder.path() / "secret-pages", site / "linked-folder");
        fs::create_symlink(folder.path() / "site-private" / "key.txt", site / "sibling.txt");
        fs::create_symlink(folder.path() / "secret-pages" / "leak.html", site / "linked-page.html");
        // A link that stays inside the site is fine.
        fs::create_symlink(site / "STYLE.CSS", site / "alias.css");
    }

    // EXPECT_TRUE is used because gtest's ASSERT_ macros can only appear in functions returning
    // void.
    SiteMap scan() const {
        auto map = SiteGraphBuilder().build(site);
        EXPECT_TRUE(map.has_value());
        return *map;
    }
};

} // namespace

TEST(SitePreviewSchemeHandler, ServesPagesAndAssetsWithTheirContentType) {
    SiteFixture fixture;
    SiteMap map = fixture.scan();
    SitePreviewSchemeHandler handler;
    handler.update(shared(map));

    // The table covers several lookups: "/" serves index.html, the extensionless "blog/post"
    // serves post.html, an encoded blank is decoded, and a link that stays inside the site is
    // followed. A different host, a query and a fragment are ignored. The charset is appended only
    // where the type has an encoding, which is why app.map is plain application/json.
    struct Case {
        const char* url;
        const char* body;
        const char* contentType;
    } cases[] = {
        {"tarnwick-site://local/about.html", "<h1>About</h1>", "text/html; charset=utf-8"},
        {"tarnwick-site://local/", "<h1>Home</h1>", "text/html; charset=utf-8"},
        {"tarnwick-site://local/my%20page.html", "<h1>Blank in the name</h1>", "text/html; charset=utf-8"},
        {"tarnwick-site://local/blog/post", "<h1>Post</h1>", "text/html; charset=utf-8"},
        {"tarnwick-site://local/STYLE.CSS", "h1 { color: red; }", "text/css; charset=utf-8"},
        {"tarnwick-site://local/alias.css", "h1 { color: red; }", "text/css; charset=utf-8"},
        {"tarnwick-site://local/app.map", "{}", "application/json"},
        {"tarnwick-site://local/LICENSE", "MIT", "application/octet-stream"},
        {"tarnwick-site://other-host/about.html?x=1#top", "<h1>About</h1>", "text/html; charset=utf-8"},
    };
    for (const auto& c : cases) {
        auto response = handler.respond(c.url);
        EXPECT_EQ(response.kind, SitePreviewResponse::Kind::file) << c.url;
        EXPECT_EQ(response.statusCode, 200) << c.url;
        EXPECT_EQ(response.body, c.body) << c.url;
        EXPECT_EQ(response.contentType(), c.contentType) << c.url;
        EXPECT_EQ(response.url, c.url) << "the response carries the request URL, never the file's";
    }
    // Binary bytes arrive whole, NULs included.
    auto png = handler.respond("tarnwick-site://local/images/logo.png");
    // A length of exactly ten shows the body was not cut at the embedded NULs.
    EXPECT_EQ(png.body.size(), 10u);
    EXPECT_EQ(png.contentType(), "image/png");
}

TEST(SitePreviewSchemeHandler, AnswersErrorsWithStatusAndPlainText) {
    SiteFixture fixture;
    SiteMap map = fixture.scan();
    SitePreviewSchemeHandler handler;

    // Before any update the handler has no site and answers 404 with a plain-text reason.
    auto noSite = handler.respond("tarnwick-site://local/about.html");
    EXPECT_EQ(noSite.kind, SitePreviewResponse::Kind::httpError);
    EXPECT_EQ(noSite.statusCode, 404);
    EXPECT_EQ(noSite.body, "No site is open");
    EXPECT_EQ(noSite.contentType(), "text/plain; charset=utf-8");

    handler.update(shared(map));
    struct Case {
        const char* url;
        int status;
        const char* body;
        const char* responseURL;
    } cases[] = {
        {"", 400, "Missing request URL", "tarnwick-site://local/"},
        {"tarnwick-site://local//outside/x", 404, "Route not handled by local preview", nullptr},
        {"tarnwick-site://local/missing.css", 404, "Route not found", nullptr},
        {"tarnwick-site://local/images", 404, "Route not found", nullptr},
    };
    for (const auto& c : cases) {
        auto response = handler.respond(c.url);
        EXPECT_EQ(response.kind, SitePreviewResponse::Kind::httpError) << c.url;
        EXPECT_EQ(response.statusCode, c.status) << c.url;
        EXPECT_EQ(response.body, c.body) << c.url;
        EXPECT_EQ(response.url, c.responseURL ? c.responseURL : c.url);
    }

    // A deleted asset no longer resolves; a deleted page still does, and its read fails.
    fs::remove(fixture.site / "STYLE.CSS");
    EXPECT_EQ(handler.respond("tarnwick-site://local/STYLE.CSS").body, "Route not found");
    fs::remove(fixture.site / "about.html");
    // The page is still in the route table, so the read itself is attempted. It fails with ENOENT,
    // the response reports that errno as readFailure, and the body stays empty.
    auto deletedPage = handler.respond("tarnwick-site://local/about.html");
    EXPECT_EQ(deletedPage.kind, SitePreviewResponse::Kind::readFailure);
    EXPECT_EQ(deletedPage.failureErrno, ENOENT);
    EXPECT_TRUE(deletedPage.body.empty());
}

TEST(SitePreviewSchemeHandler, NeverServesAFileOutsideTheSiteFolder) {
    SiteFixture fixture;
    // The scan sees the linked folder's page, so the page table itself points outside.
    SiteMap map = fixture.scan();
    SitePreviewSchemeHandler handler;
    handler.update(shared(map));

    // These cover raw and percent-encoded dot segments, encoded slashes, a double encoding, links
    // that leave the folder, a link into the sibling whose name starts with "site", and encoded
    // NULs. Each must give a 404 whose body holds none of the outside files' text.
    const char* attempts[] = {
        "tarnwick-site://local/../secret.txt",
        "tarnwick-site://local/%2e%2e/secret.txt",
        "tarnwick-site://local/%2E%2E/%2E%2E/secret.txt",
        "tarnwick-site://local/..%2Fsecret.txt",
        "tarnwick-site://local/%2e%2e%2Fsecret.txt",
        "tarnwick-site://local/%252e%252e%252Fsecret.txt", // decoded twice on the way
        "tarnwick-site://local/blog/..%2F..%2Fsecret.txt",
        "tarnwick-site://local/linked-secret.txt",
        "tarnwick-site://local/linked-folder/leak.html",
        "tarnwick-site://local/linked-page.html",
        "tarnwick-site://local/sibling.txt",
        "tarnwick-site://local/index.html%00.png",
        "tarnwick-site://local/about.html%2500",
    };
    for (const char* url : attempts) {
        auto response = handler.respond(url);
        EXPECT_EQ(response.kind, SitePreviewResponse::Kind::httpError) << url;
        EXPECT_EQ(response.statusCode, 404) << url;
        // The three searched words come from the contents of secret.txt, leak.html and key.txt, so
        // a body holding any outside file would be caught.
        EXPECT_EQ(response.body.find("outside"), std::string::npos) << url;
        EXPECT_EQ(response.body.find("Leak"), std::string::npos) << url;
        EXPECT_EQ(response.body.find("sibling"), std::string::npos) << url;
    }
    // A page swapped for a link after the scan still resolves to its page; its file is refused.
    fs::remove(fixture.site / "about.html");
    fs::create_symlink(fixture.folder.path() / "secret.txt", fixture.site / "about.html");
    // The route table still maps about.html, but the file behind the path now leads outside. The
    // answer is the same "Route not found" as for a route that was never there.
    auto swapped = handler.respond("tarnwick-site://local/about.html");
    EXPECT_EQ(swapped.statusCode, 404);
    EXPECT_EQ(swapped.body, "Route not found");
    fs::remove(fixture.site / "blog" / "post.html");
    // A page replaced by a link to an outside folder is refused in the same way.
    fs::create_directory_symlink(fixture.folder.path() / "secret-pages", fixture.site / "blog" / "post.html");
    EXPECT_EQ(handler.respond("tarnwick-site://local/blog/post.html").body, "Route not found");

    // Folded back into the site, the same dots reach a real page.
    EXPECT_EQ(handler.respond("tarnwick-site://local/blog/%2e%2e/index.html").body, "<h1>Home</h1>");
}

TEST(SitePreviewSchemeHandler, ServesAWholeSiteReachedThroughALinkedRoot) {
    SiteFixture fixture;
    fs::path linkedRoot = fixture.folder.path() / "linked-root";
    // The site root itself is reached through a directory link. Pages below it are served, while
    // links inside it that lead out are still refused.
    fs::create_directory_symlink(fixture.site, linkedRoot);
    auto map = SiteGraphBuilder().build(linkedRoot);
    ASSERT_TRUE(map);
    SitePreviewSchemeHandler handler;
    handler.update(shared(*map));
    EXPECT_EQ(handler.respond("tarnwick-site://local/about.html").body, "<h1>About</h1>");
    EXPECT_EQ(handler.respond("tarnwick-site://local/linked-secret.txt").statusCode, 404);
}

TEST(SitePreviewSchemeHandler, ResolvesAgainstTheNewestSiteMap) {
    SiteFixture fixture;
    TemporaryFolder other;
    other.write("about.html", "<h1>Other site</h1>");
    SiteMap first = fixture.scan();
    auto second = SiteGraphBuilder().build(other.path());
    ASSERT_TRUE(second);

    SitePreviewSchemeHandler handler;
    handler.update(shared(first));
    // resolver() returns a shared pointer, so the copy held here keeps the first map's resolver
    // alive after later updates replace it.
    auto held = handler.resolver();
    handler.update(shared(*second));
    EXPECT_EQ(handler.respond("tarnwick-site://local/about.html").body, "<h1>Other site</h1>");
    EXPECT_EQ(held->rootURL(), fixture.site) << "a copied resolver outlives the update";
    // Passing nullptr closes the site. respond goes back to "No site is open" and resolver() is
    // empty.
    handler.update(nullptr);
    EXPECT_EQ(handler.respond("tarnwick-site://local/about.html").body, "No site is open");
    EXPECT_FALSE(handler.resolver());

    // The handler routes through the map's own route table, never a copy of its pages; a rescan
    // that found a new page is seen.
    auto firstShared = shared(first);
    handler.update(firstShared);
    // Pointer identity with the map's own routeResolver shows the handler keeps no copy of the
    // route table.
    EXPECT_EQ(handler.resolver().get(), &firstShared->routeResolver());
    handler.update(shared(fixture.scan()));
    // A page added on disk is not served until a rescanned map that contains it is passed to
    // update.
    EXPECT_EQ(handler.respond("tarnwick-site://local/new").body, "Route not found");
    fixture.folder.write("site/new.html", "<h1>New</h1>");
    SiteMap grown = fixture.scan();
    handler.update(shared(grown));
    EXPECT_EQ(handler.respond("tarnwick-site://local/new").body, "<h1>New</h1>");
}

TEST(SitePreviewSchemeHandler, ServesEveryPageThroughItsOwnPreviewURL) {
    // Names a second decoding, or a "?" or "#" taken for a query or fragment, would change.
    TemporaryFolder folder;
    // Each name holds a character that a second decoding would change, or that would be read as a
    // query or fragment: a percent sign, "#", "?", leading blanks, non-ASCII bytes, brackets with
    // "&=", or a backslash. Every page's own preview URL must lead back to exactly its file.
    const char* names[] = {"100%.html", "a%41.html", "c#.html", "q?x.html", "%3f.html", "%.html",
                           " lead.html", "my page.html", "\xC3\xBC.html", "[x]&y=1.html", "back\\slash.html"};
    folder.write("site/index.html", "<p>home</p>");
    folder.write("outside/secret.txt", "outside the site");
    for (const char* name : names) folder.write(fs::path("site") / name, std::string("<p>") + name + "</p>");
    auto map = SiteGraphBuilder().build(folder.path() / "site");
    ASSERT_TRUE(map);
    SitePreviewSchemeHandler handler;
    handler.update(shared(*map));

    for (const char* name : names) {
        // Pages are matched by their relative path compared as UTF-16, since that is how SitePage
        // stores it.
        auto page = std::ranges::find_if(map->pages(), [&](const SitePage& p) { return p.relativePath() == u16(name); });
        ASSERT_NE(page, map->pages().end()) << name;
        std::string url = SitePreviewURL::url(*page).absoluteString();
        auto response = handler.respond(url);
        EXPECT_EQ(response.statusCode, 200) << name << " at " << url;
        EXPECT_EQ(response.body, std::string("<p>") + name + "</p>") << name << " at " << url;
    }
    // An encoded "?" is part of a name, not the start of a query that cuts the path short.
    for (const char* url : {"tarnwick-site://local/%3f/../../outside/secret.txt", "tarnwick-site://local/%3F",
                            "tarnwick-site://local/%23"}) {
        // An encoded "?" or "#" is taken as part of a name. "%3F" and "%23" therefore name files
        // that do not exist, and the dots after "%3f/" cannot climb out of the site.
        auto response = handler.respond(url);
        EXPECT_EQ(response.statusCode, 404) << url;
        EXPECT_EQ(response.body, "Route not found") << url;
    }
}

TEST(SitePreviewSchemeHandler, AnswersAPageTurnedIntoAPipeOrSocketWithoutBlocking) {
    SiteFixture fixture;
    SiteMap map = fixture.scan();
    SitePreviewSchemeHandler handler;
    handler.update(shared(map));

    fs::path pipe = fixture.site / "about.html";
    fs::remove(pipe);
    // The fifo replaces a listed page. Opening it for reading with no writer would block, which is
    // the case this test must detect.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    fs::path socketPath = fixture.site / "blog" / "post.html";
    fs::remove(socketPath);
    int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The path length is checked before strcpy because sun_path is a fixed-size array.
    ASSERT_LT(socketPath.native().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // A link inside the site that leads to the pipe blocks just the same.
    fs::create_symlink(pipe, fixture.site / "pipe-link.css");

    for (const char* url : {"tarnwick-site://local/about.html", "tarnwick-site://local/blog/post.html",
                            "tarnwick-site://local/pipe-link.css"}) {
        // Each request runs on its own thread with a ten-second limit, so a blocking open shows up
        // as a failure rather than a hung test.
        auto answer = std::async(std::launch::async, [&] { return handler.respond(url); });
        if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // Release the blocked open so the test can end.
            ::close(::open(pipe.c_str(), O_WRONLY | O_NONBLOCK));
            FAIL() << url << " blocked";
        }
        auto response = answer.get();
        // A pipe, a socket and a link to the pipe are all answered as a missing route.
        EXPECT_EQ(response.statusCode, 404) << url;
        EXPECT_EQ(response.body, "Route not found") << url;
    }
    ::close(listener);
}

TEST(SitePreviewSchemeHandler, AFolderSwappedForAnOutsideLinkDuringRequestsLeaksNothing) {
    // A folder inside the site and a link to an outside folder trade places as fast as the
    // kernel allows while requests for a page below it run; no answer may hold an outside byte.
    TemporaryFolder folder;
    fs::path site = folder.path() / "site";
    folder.write("site/index.html", "<p>home</p>");
    folder.write("site/docs/page.html", "<p>inside</p>");
    folder.write("outside/page.html", "<p>OUTSIDE</p>");
    auto map = SiteGraphBuilder().build(site);
    ASSERT_TRUE(map);
    SitePreviewSchemeHandler handler;
    handler.update(shared(*map));
    // The swap link is created after the scan, so the map only knows docs/page.html.
    fs::create_directory_symlink(folder.path() / "outside", site / "swap");

    std::atomic<bool> stop = false;
    std::atomic<long> swaps = 0;
    std::thread swapper([&] {
        while (!stop) {
            // Here RENAME_EXCHANGE swaps the two names atomically, so the path "docs" keeps
            // flipping between the real folder and the link to the outside folder.
            if (::renameat2(AT_FDCWD, (site / "docs").c_str(), AT_FDCWD, (site / "swap").c_str(), RENAME_EXCHANGE) == 0)
                ++swaps;
        }
    });
    // The counters are atomics because three client threads update them at once.
    std::atomic<long> requests = 0, served = 0, leaks = 0;
    std::vector<std::thread> clients;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (int i = 0; i < 3; ++i) {
        clients.emplace_back([&] {
            while (std::chrono::steady_clock::now() < end) {
                auto response = handler.respond("tarnwick-site://local/docs/page.html");
                ++requests;
                if (response.statusCode == 200) ++served;
                if (response.body.find("OUTSIDE") != std::string::npos) ++leaks;
            }
        });
    }
    for (auto& client : clients) client.join();
    // stop is set only after every client has joined, so swapping continues for the whole time
    // requests run.
    stop = true;
    swapper.join();
    EXPECT_EQ(leaks, 0) << "of " << requests << " requests during " << swaps << " swaps";
    // Requiring some 200 answers shows the test cannot pass by refusing every request.
    EXPECT_GT(served, 0) << "the page itself is still served between swaps";
}

TEST(SitePreviewSchemeHandler, HandsALargeFileOverOpenInsteadOfReadingIt) {
    SiteFixture fixture;
    // A file 1000 bytes over largestWholeRead is just past the limit, so it is handed over as a
    // stream.
    std::string large(SitePreviewSchemeHandler::largestWholeRead + 1000, 'x');
    large.replace(0, 6, "<html>");
    fixture.folder.write("site/large.html", large);
    SiteMap map = fixture.scan();
    SitePreviewSchemeHandler handler;
    handler.update(shared(map));

    auto response = handler.respond("tarnwick-site://local/large.html");
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(response.contentType(), "text/html; charset=utf-8");
    // Above the limit the body stays empty and the response carries an open stream whose length is
    // the file's full size.
    EXPECT_TRUE(response.body.empty());
    ASSERT_TRUE(response.stream);
    EXPECT_EQ(response.streamLength, large.size());
    // The descriptor is the checked file, whatever happens to its path afterwards.
    fs::remove(fixture.site / "large.html");
    fs::create_symlink(fixture.folder.path() / "secret.txt", fixture.site / "large.html");
    std::string streamed;
    // Reading from offset 0 returns 0 and yields the original bytes even though the path now leads
    // to secret.txt.
    EXPECT_EQ(RegularFileReader::readAll(*response.stream, 0, streamed), 0);
    EXPECT_EQ(streamed, large);
    // A small file still comes whole.
    EXPECT_FALSE(handler.respond("tarnwick-site://local/about.html").stream);
}
