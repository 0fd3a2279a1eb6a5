/*
 * Drives LiveSiteFetcher against local LiveFetchTestServer instances and checks three things for
 * each scenario: the returned manifest, the rewritten index.html and the exact files in the
 * snapshot folder. Each test serves a page and its resources, runs the fetch through
 * test::fetchServing and builds the expected entries with the stored and skip helpers. These
 * helpers fill Entry in the order source URL, relative path, status, note. The scenarios cover
 * same-origin filtering and reference rewriting, size, count and time limits, page failures, stops
 * and cancellation, snapshot folder naming, and storage conflicts. PrintTo lets gtest show entries
 * readably when a comparison fails.
 */
#include "TarnwickApp/LiveFetch/LiveSiteFetcher.h"
#include "TarnwickCore/LiveFetch/LiveSitePaths.h"
#include "TarnwickCore/Text/UTF8.h"
#include "Tests/App/LiveFetch/LiveFetchTestServer.h"
#include "Tests/App/LiveFetch/LiveFetchTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <thread>

using namespace tarnwick;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Entry = LiveSiteFetchManifest::Entry;

namespace tarnwick {
// Readable entries in failure messages.
void PrintTo(const LiveSiteFetchManifest::Entry& entry, std::ostream* out) {
    *out << "{" << u8(entry.sourceURL) << ", " << (entry.relativePath ? u8(*entry.relativePath) : "-") << ", "
         << (entry.statusCode ? std::to_string(*entry.statusCode) : "-") << ", " << (entry.note ? u8(*entry.note) : "-")
         << "}";
}
} // namespace tarnwick

namespace {

// Resumes each search just past the inserted text, so a replacement that contains the searched
// text is not replaced again: replacing "a" with "aa" in "a" yields "aa" and ends.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Every regular file under the folder with its bytes, by relative path.
using test::folderContents;

// A downloaded entry always carries status 200 and no note.
Entry stored(const std::string& url, const std::string& path) { return {u16(url), u16(path), 200, std::nullopt}; }
// Path and status are optional because some skipped references never map to a local path or never
// get a response.
Entry skip(const std::string& url, std::optional<std::string> path, std::optional<std::int64_t> status,
           const std::string& note) {
    return {u16(url), path ? std::optional(u16(*path)) : std::nullopt, status, u16(note)};
}

// The page mixes relative, root-relative, space-padded, upper-case-attribute, cross-origin,
// other-scheme and non-http references, plus inline style and script text that only look like
// references. This pins down which references are fetched, which are skipped and with what note,
// and that only the attribute values found are rewritten.
TEST(LiveSiteFetcher, StoresTheSameOriginResourcesAndRewritesOnlyWhereTheyWereFound) {
    // The second server is another origin; its hit count proves nothing is requested from it, not
    // even through a redirect.
    test::LiveFetchTestServer server, elsewhere;
    const std::string page = R"(<!doctype html>
<html><head>
<link rel="stylesheet" href="css/site.css">
<link rel="stylesheet" href=" /css/print.css?v=1 ">
<link rel="stylesheet" HREF = '/css/print.css?v=2'>
<script src="js/app.js"></script>
<script src="js/old.js"></script>
<script src="https://cdn.example.com/lib.js"></script>
<style>a { color: #fff; } #a { margin: 0; }</style>
</head><body>
<a href="#">top</a> <a href="/">home</a> <a href="/about">About</a> <a href="a">a</a>
<img src="img/logo.png" srcset="img/logo-2x.png 2x, img/logo.png 1x" alt="a logo">
<img src="img/missing.png"> <img data-src='img/lazy.png'> <img src="img/moved.png">
<a href="{other}/secret.txt">other port</a> <a href="https://127.0.0.1:{port}/x.css">other scheme</a>
<a href="mailto:me@example.com">mail</a> <a href="/_tarnwick-fetch-manifest.json">manifest</a>
<a href="css/site.css">again</a>
<script>var a = "a"; logo.src = "js/app.js"; other.srcset = "img/logo-2x.png";</script>
</body></html>
)";
    // Fills {other} with the second server's origin and {port} with the first server's port, so
    // one template gives both the served page and the expected one.
    const auto withPorts = [&](std::string text) {
        return replaced(replaced(std::move(text), "{other}", elsewhere.origin()), "{port}", std::to_string(server.port()));
    };
    server.page("/", withPorts(page));
    server.route("/css/site.css", {200, "body { color: teal; }", "text/css"});
    // The first of two references sharing a local path answers last; it keeps the path all the
    // same, and the second is skipped.
    server.route("/css/print.css?v=1", {200, "/* one */", "text/css", std::nullopt, 300ms});
    server.route("/css/print.css?v=2", {200, "/* two */", "text/css"});
    server.route("/js/app.js", {200, "console.log('app');", "text/javascript"});
    // A redirect within the origin is followed: old.js is stored under its own path but holds
    // app.js's body, as the files map below shows.
    server.route("/js/old.js", {301, "", "text/plain", "/js/app.js"});
    server.route("/about", {200, "<h1>About</h1>", "text/html"});
    server.route("/a", {200, "<h1>A</h1>", "text/html"});
    server.route("/img/logo.png", {200, "PNG", "image/png"});
    server.route("/img/lazy.png", {200, "LAZY", "image/png"});
    // A redirect to the other origin must not be followed; it is recorded with its 302 status
    // instead.
    server.route("/img/moved.png", {302, "", "text/plain", elsewhere.url("/secret.png")});
    elsewhere.page("/secret.png", "secret");

    test::TemporaryFolder temporary;
    const auto parent = temporary.path() / "Playgrounds" / "fetched-live";
    // As the later tests show, 40 is the number of references looked at and 10'000'000 the
    // per-asset byte limit. The folder name joins the host (dots as dashes) with the stamp of the
    // fetch time fetchServing supplies.
    auto result = test::fetchServing(LiveSiteFetcher(40, 10'000'000), server.url("/"), parent);
    ASSERT_TRUE(result) << u8(result.error().description());
    EXPECT_EQ(result->rootURL, parent / "127-0-0-1-20260305-070809");

    const auto url = [&](const std::string& path) { return server.url(path); };
    // Entries follow the order of first reference in the page, not the order of completion:
    // print.css?v=1 answers 300 ms late yet stays second. Extensionless page-like paths such as
    // /about and the relative a are stored as folder/index.html.
    const std::vector<Entry> downloaded{
        stored(url("/css/site.css"), "css/site.css"),
        stored(url("/css/print.css?v=1"), "css/print.css"),
        stored(url("/js/app.js"), "js/app.js"),
        stored(url("/js/old.js"), "js/old.js"),
        stored(url("/about"), "about/index.html"),
        stored(url("/a"), "a/index.html"),
        stored(url("/img/logo.png"), "img/logo.png"),
        stored(url("/img/lazy.png"), "img/lazy.png"),
    };
    // "#" and "/" keep their raw text as the URL. External references have no path and no status.
    // A status appears only where a response came. The https reference to the same host and port
    // counts as external because its scheme differs. The manifest's own path is refused without
    // any request being made.
    const std::vector<Entry> skipped{
        skip(url("/css/print.css?v=2"), "css/print.css", {}, "Local path is already taken by " + url("/css/print.css?v=1")),
        skip("https://cdn.example.com/lib.js", {}, {}, "External or unsupported resource"),
        skip("#", {}, {}, "Skipped page-like root resource"),
        skip("/", {}, {}, "Skipped page-like root resource"),
        skip(url("/img/missing.png"), "img/missing.png", 404, "HTTP status was not successful"),
        skip(url("/img/moved.png"), "img/moved.png", 302, "Redirected to another origin"),
        skip(elsewhere.url("/secret.txt"), {}, {}, "External or unsupported resource"),
        skip("https://127.0.0.1:" + std::to_string(server.port()) + "/x.css", {}, {}, "External or unsupported resource"),
        skip("mailto:me@example.com", {}, {}, "External or unsupported resource"),
        skip(url("/_tarnwick-fetch-manifest.json"), "_tarnwick-fetch-manifest.json", {},
             "Local path is reserved for the fetch manifest"),
    };
    const auto& manifest = result->manifest;
    EXPECT_EQ(manifest.sourceURL, u16(server.url("/")));
    EXPECT_EQ(manifest.fetchedAt, u"2026-03-05T07:08:09Z");
    EXPECT_EQ(manifest.entryPage, u"index.html");
    EXPECT_EQ(manifest.downloadedAssets, downloaded);
    EXPECT_EQ(manifest.skippedResources, skipped);

    // Only the found ranges changed: the colour, the selector, the script's "a" and the srcset
    // stay; every occurrence of a stored reference names its local copy, and the skipped
    // second print.css stays as written.
    auto expectedPage = withPorts(page);
    // Only three attribute values change. The padded print.css keeps its surrounding spaces inside
    // the quotes. The /about and a references become their folder index paths. References that
    // already equal their local paths (site.css, js/app.js, img/...) stay as written.
    expectedPage = replaced(expectedPage, R"(href=" /css/print.css?v=1 ")", R"(href=" css/print.css ")");
    expectedPage = replaced(expectedPage, R"(href="/about")", R"(href="about/index.html")");
    expectedPage = replaced(expectedPage, R"(href="a">)", R"(href="a/index.html">)");
    EXPECT_EQ(test::readFile(result->rootURL / "index.html"), expectedPage);

    // The manifest file must be byte for byte what encoded() gives for the returned manifest.
    const std::map<std::string, std::string> files{
        {"index.html", expectedPage},
        {"_tarnwick-fetch-manifest.json", manifest.encoded()},
        {"css/site.css", "body { color: teal; }"},
        {"css/print.css", "/* one */"},
        {"js/app.js", "console.log('app');"},
        {"js/old.js", "console.log('app');"},
        {"about/index.html", "<h1>About</h1>"},
        {"a/index.html", "<h1>A</h1>"},
        {"img/logo.png", "PNG"},
        {"img/lazy.png", "LAZY"},
    };
    // An exact comparison of the whole tree also proves that no part file or stray copy is left.
    EXPECT_EQ(folderContents(result->rootURL), files);

    // Nothing was asked of another origin, nor for what the page does not name as src or href.
    EXPECT_EQ(elsewhere.totalHits(), 0);
    // srcset candidates are never requested, and the manifest reference is refused before any
    // request.
    EXPECT_EQ(server.hits("/img/logo-2x.png"), 0);
    EXPECT_EQ(server.hits("/_tarnwick-fetch-manifest.json"), 0);
    // site.css, referenced twice, is requested only once.
    EXPECT_EQ(server.hits("/css/site.css"), 1);

    // The manifest file: sorted keys, no nulls, "/" escaped, readable back.
    const auto json = test::readFile(result->rootURL / "_tarnwick-fetch-manifest.json");
    // Absent optional fields are left out rather than written as null.
    EXPECT_EQ(json.find("null"), std::string::npos);
    EXPECT_NE(json.find(R"("sourceURL": "http:\/\/127.0.0.1:)"), std::string::npos) << json;
    const auto keyAt = [&](const std::string& key) { return json.find("\"" + key + "\""); };
    // Top-level keys come in alphabetical order: downloadedAssets, entryPage, fetchedAt,
    // skippedResources.
    EXPECT_LT(keyAt("downloadedAssets"), keyAt("entryPage"));
    EXPECT_LT(keyAt("entryPage"), keyAt("fetchedAt"));
    EXPECT_LT(keyAt("fetchedAt"), keyAt("skippedResources"));
    // Inside the first downloaded entry the keys also sort: relativePath, then sourceURL, then
    // statusCode.
    const auto firstEntry = json.find('{', keyAt("downloadedAssets"));
    EXPECT_LT(json.find("\"relativePath\"", firstEntry), json.find("\"sourceURL\"", firstEntry));
    EXPECT_LT(json.find("\"sourceURL\"", firstEntry), json.find("\"statusCode\"", firstEntry));
    // Decoding the written file gives back an equal manifest.
    EXPECT_EQ(LiveSiteFetchManifest::decode(json), manifest);
}

// The byte limit here is 1000, so exactly 1000 bytes is kept. 1001 bytes is rejected whether the
// size is announced by Content-Length or only found while reading a chunked body.
TEST(LiveSiteFetcher, StopsAResourceAsSoonAsItPassesTheSizeLimit) {
    test::LiveFetchTestServer server;
    server.page("/", R"(<img src="exact.bin"><img src="over.bin"><img src="over-chunked.bin"><img src="endless.bin">)");
    server.route("/exact.bin", {200, std::string(1000, 'e')});
    server.route("/over.bin", {200, std::string(1001, 'o')});
    test::LiveFetchTestServer::Route chunked{200, std::string(1001, 'c')};
    chunked.chunked = true;
    server.route("/over-chunked.bin", chunked);
    // 200 MB offered in chunks, without a length: the fetch must stop reading, not wait.
    test::LiveFetchTestServer::Route endless{200};
    endless.endlessChunks = 3200;
    server.route("/endless.bin", endless);

    test::TemporaryFolder temporary;
    auto result = test::fetchServing(LiveSiteFetcher(40, 1000), server.url("/"), temporary.path());
    ASSERT_TRUE(result) << u8(result.error().description());
    // The endless answer ends when the fetch has gone away from it: by then the server wrote
    // what the connection's buffers took, nowhere near the whole body.
    ASSERT_TRUE(test::runMainLoopUntil([&] { return server.endlessNow() == 0; }));
    // Fewer than a tenth of the offered chunks written shows that the fetch dropped the connection
    // rather than draining it.
    EXPECT_LT(server.endlessChunksWritten(), endless.endlessChunks / 10) << "the fetch read on past the limit";
    EXPECT_EQ(result->manifest.downloadedAssets, (std::vector<Entry>{stored(server.url("/exact.bin"), "exact.bin")}));
    const std::string tooLarge = "Resource exceeded the per-asset size limit";
    // Over-limit entries keep status 200, because the response itself was received before the
    // limit stopped it.
    EXPECT_EQ(result->manifest.skippedResources,
              (std::vector<Entry>{skip(server.url("/over.bin"), "over.bin", 200, tooLarge),
                                  skip(server.url("/over-chunked.bin"), "over-chunked.bin", 200, tooLarge),
                                  skip(server.url("/endless.bin"), "endless.bin", 200, tooLarge)}));
    EXPECT_EQ(test::readFile(result->rootURL / "exact.bin"), std::string(1000, 'e'));
    for (auto name : {"over.bin", "over-chunked.bin", "endless.bin"}) EXPECT_FALSE(fs::exists(result->rootURL / name));
    // No part of a stopped download is left behind.
    EXPECT_EQ(folderContents(result->rootURL).size(), 3u);
}

// The limit of 40 counts references examined. The external script plus r/1 to r/39 make 40, so
// r/40 to r/44 are neither requested nor listed anywhere.
TEST(LiveSiteFetcher, LooksAtNoMoreReferencesThanItsLimit) {
    test::LiveFetchTestServer server;
    std::string page = R"(<script src="https://cdn.example.com/a.js"></script>)";
    for (int i = 1; i < 45; ++i) page += "<img src=\"r/" + std::to_string(i) + ".txt\">";
    server.page("/", page);
    for (int i = 1; i < 45; ++i) server.route("/r/" + std::to_string(i) + ".txt", {200, std::to_string(i)});

    test::TemporaryFolder temporary;
    auto result = test::fetchServing(LiveSiteFetcher(40, 1000), server.url("/"), temporary.path());
    ASSERT_TRUE(result) << u8(result.error().description());
    // The external reference counts against the limit like the others.
    EXPECT_EQ(result->manifest.skippedResources.size(), 1u);
    // Of the 40 references examined, 39 are downloaded and one (the external script) is skipped.
    ASSERT_EQ(result->manifest.downloadedAssets.size(), 39u);
    EXPECT_EQ(result->manifest.downloadedAssets.back().relativePath, u"r/39.txt");
    const auto written = test::readFile(result->rootURL / "index.html");
    for (int i = 40; i < 45; ++i) {
        EXPECT_EQ(server.hits("/r/" + std::to_string(i) + ".txt"), 0);
        EXPECT_FALSE(fs::exists(result->rootURL / "r" / (std::to_string(i) + ".txt")));
    }
    EXPECT_EQ(written, page); // stored references sit where they were: r/N.txt is its own local path
    // One request for the page plus one for each of the 39 stored resources.
    EXPECT_EQ(server.totalHits(), 1 + 39);

    // With a limit of 0 no reference is examined: both lists stay empty and the page is written as
    // received.
    auto none = test::fetchServing(LiveSiteFetcher(0, 1000), server.url("/"), temporary.path());
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->manifest.downloadedAssets.empty());
    EXPECT_TRUE(none->manifest.skippedResources.empty());
    EXPECT_EQ(test::readFile(none->rootURL / "index.html"), page);
    // The first fetch took the base name at the same fixed time, so this snapshot gets the -2
    // suffix.
    EXPECT_EQ(none->rootURL.filename(), "127-0-0-1-20260305-070809-2");
}

// Each case uses a fresh fetcher with maxPageBytes 100 and a 1 s stall timeout, so /big and /slow
// fail quickly.
TEST(LiveSiteFetcher, FailsThePageWithAClearReason) {
    test::LiveFetchTestServer server;
    server.route("/broken", {500, "<h1>Oops</h1>", "text/html"});
    server.route("/empty", {200, "", "text/html"});
    // These three bodies are not valid UTF-8. With no charset declared the error names none. A
    // charset in a meta tag is reported as coming from the page, and one in Content-Type as coming
    // from the server, each spelled as written.
    server.route("/latin1", {200, "caf\xe9", "text/html"});
    server.route("/declared-latin1", {200, "<meta charset=\"iso-8859-1\"><title>Caf\xe9</title>", "text/html"});
    server.route("/served-latin1", {200, "caf\xe9", "text/html; charset=ISO-8859-1"});
    // The explicit length keeps the embedded zero bytes in the body.
    server.route("/image", {200, std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "image/png"});
    server.route("/big", {200, std::string(101, 'b'), "text/html"});
    // Routes /hop/0 to /hop/10 each redirect to the next. Starting at /hop/0 needs eleven
    // redirects and fails; starting at /hop/1 needs ten and succeeds.
    for (int hop = 0; hop < 11; ++hop)
        server.route("/hop/" + std::to_string(hop), {302, "", "text/plain", "/hop/" + std::to_string(hop + 1)});
    server.page("/hop/11", "<p>arrived</p>");
    // The route flagged in the same way as stalled.js below; it fails through the stall timeout as
    // a network failure, so only a non-empty description is required.
    server.route("/slow", {200, "", "text/html", std::nullopt, 0ms, true});
    // A port that is bound but not listening refuses connections, and no other server can
    // take it while the test holds it.
    GSocket* refusing = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr);
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* any = g_inet_socket_address_new(loopback, 0);
    ASSERT_TRUE(g_socket_bind(refusing, any, FALSE, nullptr));
    // Reads back the port the system chose for the port-0 bind, so the URL points at the bound but
    // refusing socket.
    GSocketAddress* bound = g_socket_get_local_address(refusing, nullptr);
    const std::string closedPort =
        "http://127.0.0.1:" + std::to_string(g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound)));
    g_object_unref(bound);
    g_object_unref(any);
    g_object_unref(loopback);

    struct Case {
        std::string url;
        std::optional<LiveSiteFetchError> error; // nullopt: a message of the network
        // The last three cases fail before any folder is made. Every other case creates the parent
        // even though it fails.
        bool createsParent; // passes the URL checks, so the parent folder is made
    };
    const std::vector<Case> cases{
        {server.url("/broken"), LiveSiteFetchError::badStatus(500), true},
        {server.url("/empty"), LiveSiteFetchError::emptyHTML(), true},
        {server.url("/latin1"), LiveSiteFetchError::notUTF8(), true},
        {server.url("/declared-latin1"),
         LiveSiteFetchError::notUTF8("iso-8859-1", LiveSiteFetchError::CharsetSource::page), true},
        {server.url("/served-latin1"),
         LiveSiteFetchError::notUTF8("ISO-8859-1", LiveSiteFetchError::CharsetSource::server), true},
        {server.url("/image"), LiveSiteFetchError::notHTML("image/png"), true},
        {server.url("/big"), LiveSiteFetchError::pageTooLarge(), true},
        {server.url("/hop/0"), LiveSiteFetchError::tooManyRedirects(), true},
        {server.url("/slow"), std::nullopt, true},
        {closedPort + "/", std::nullopt, true},
        {"http:///index.html", LiveSiteFetchError::noHost(), false},
        {"ftp://127.0.0.1/", LiveSiteFetchError::unsupportedURL(), false},
        {"127.0.0.1/index.html", LiveSiteFetchError::unsupportedURL(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        test::TemporaryFolder temporary;
        const auto parent = temporary.path() / "fetched";
        // Only maxPageBytes 100 and the 1 s stall timeout are changed from the fetcher's defaults.
        LiveSiteFetcher fetcher(40, 1000);
        fetcher.maxPageBytes = 100;
        fetcher.stallTimeout = 1s;
        auto result = test::fetchServing(fetcher, c.url, parent);
        ASSERT_FALSE(result);
        if (c.error)
            EXPECT_EQ(result.error().description(), c.error->description());
        else
            EXPECT_FALSE(result.error().description().empty());
        // Only a page request that failed in the network counts as unreachable.
        EXPECT_EQ(result.error().pageUnreachable, !c.error.has_value());
        EXPECT_EQ(fs::exists(parent), c.createsParent);
        // A failed page leaves no snapshot folder behind.
        if (c.createsParent) {
            // The message names the first leftover entry, showing what a failed fetch left behind.
            EXPECT_TRUE(fs::is_empty(parent)) << fs::directory_iterator(parent)->path();
        }
    }
    // Released only after all cases, so the refusing port stays bound throughout.
    g_object_unref(refusing);
    EXPECT_EQ(LiveSiteFetchError::badStatus(500).description(), u"The live site returned HTTP 500.");

    // Ten redirects are followed; the snapshot holds the page they lead to, and an "HTTP" scheme
    // in capitals is accepted.
    test::TemporaryFolder temporary;
    // Upper-casing the scheme checks that it is matched without regard to case.
    auto arrived = test::fetchServing(LiveSiteFetcher(40, 1000), replaced(server.url("/hop/1"), "http:", "HTTP:"),
                                      temporary.path());
    ASSERT_TRUE(arrived) << u8(arrived.error().description());
    EXPECT_EQ(test::readFile(arrived->rootURL / "index.html"), "<p>arrived</p>");
}

// stalled.js is flagged as stalled, so the 1 s stall timeout skips it. Its entry keeps the local
// path but has no status. site.css, listed after it, is still stored.
TEST(LiveSiteFetcher, GivesUpAStalledResourceAndGoesOn) {
    test::LiveFetchTestServer server;
    server.page("/", R"(<script src="stalled.js"></script><link href="site.css" rel="stylesheet">)");
    server.route("/stalled.js", {200, "", "text/javascript", std::nullopt, 0ms, true});
    server.route("/site.css", {200, "p {}", "text/css"});
    test::TemporaryFolder temporary;
    LiveSiteFetcher fetcher(40, 1000);
    fetcher.stallTimeout = 1s;
    auto result = test::fetchServing(fetcher, server.url("/"), temporary.path());
    ASSERT_TRUE(result) << u8(result.error().description());
    ASSERT_EQ(result->manifest.skippedResources.size(), 1u);
    const auto& entry = result->manifest.skippedResources.front();
    EXPECT_EQ(entry.relativePath, u"stalled.js");
    EXPECT_EQ(entry.statusCode, std::nullopt);
    EXPECT_FALSE(entry.note.value_or(u"").empty());
    EXPECT_EQ(result->manifest.downloadedAssets, (std::vector<Entry>{stored(server.url("/site.css"), "site.css")}));
}

// The plain file holding the base name pushes the first fetch to -2 and the second to -3.
TEST(LiveSiteFetcher, NamesEachSnapshotFolderAfterTheHostAndTheUTCTime) {
    test::LiveFetchTestServer server;
    server.page("/", "<p>plain</p>");
    test::TemporaryFolder temporary;
    // A plain file bearing the base name counts as taken.
    temporary.write("127-0-0-1-20260305-070809", "not a folder");
    std::vector<std::string> names;
    for (int i = 0; i < 2; ++i) {
        auto result = test::fetchServing(LiveSiteFetcher(40, 1000), server.url("/"), temporary.path());
        ASSERT_TRUE(result);
        names.push_back(result->rootURL.filename().string());
        EXPECT_TRUE(result->manifest.downloadedAssets.empty());
        EXPECT_TRUE(result->manifest.skippedResources.empty());
        EXPECT_EQ(test::readFile(result->rootURL / "index.html"), "<p>plain</p>");
    }
    EXPECT_EQ(names, (std::vector<std::string>{"127-0-0-1-20260305-070809-2", "127-0-0-1-20260305-070809-3"}));
}

// A route that sends one byte per 100 ms: never stalled, never done soon (a minute at most).
test::LiveFetchTestServer::Route dripping(const std::string& contentType) {
    // 600 bytes at one every 100 ms take a minute to finish.
    test::LiveFetchTestServer::Route route{200, std::string(600, 'd'), contentType};
    route.dripInterval = 100ms;
    return route;
}

// Walks the whole tree for a name that starts with "+tarnwick-part-"; rfind with position 0 acts
// as a starts-with test. An error, such as a missing folder, ends the walk and yields false.
bool holdsPartFile(const fs::path& parent) {
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(parent, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error))
        if (it->path().filename().string().rfind("+tarnwick-part-", 0) == 0) return true;
    return false;
}

TEST(LiveSiteFetcher, EndsADrippingPageOrResourceAtItsTimeLimit) {
    test::LiveFetchTestServer server;
    server.route("/dripping", dripping("text/html"));
    server.route("/drip.js", dripping("text/javascript"));
    server.page("/", R"(<script src="drip.js"></script><link href="site.css" rel="stylesheet">)");
    server.route("/site.css", {200, "p {}", "text/css"});
    test::TemporaryFolder temporary;
    // The stall limit stays at its minute: only the overall limits can end these.
    LiveSiteFetcher fetcher(40, 1000);
    // The same 400 ms limit ends the dripping page as a failure, but only skips a dripping
    // resource.
    fetcher.pageTimeLimit = 400ms;
    fetcher.assetTimeLimit = 400ms;

    auto page = test::fetchServing(fetcher, server.url("/dripping"), temporary.path() / "page");
    ASSERT_FALSE(page);
    // The limit is shown in seconds with a decimal: 400 ms reads as 0.4 seconds.
    EXPECT_EQ(page.error().description(), u"The live site did not send the page within 0.4 seconds.");
    // A time limit is not a network failure, so the page is not marked unreachable.
    EXPECT_FALSE(page.error().pageUnreachable);
    // The parent is created but left empty.
    EXPECT_TRUE(fs::is_empty(temporary.path() / "page"));

    auto asset = test::fetchServing(fetcher, server.url("/"), temporary.path() / "asset");
    ASSERT_TRUE(asset) << u8(asset.error().description());
    EXPECT_EQ(asset->manifest.downloadedAssets, (std::vector<Entry>{stored(server.url("/site.css"), "site.css")}));
    EXPECT_EQ(asset->manifest.skippedResources,
              (std::vector<Entry>{
                  skip(server.url("/drip.js"), "drip.js", 200, "Resource exceeded the per-asset time limit")}));
    EXPECT_EQ(folderContents(asset->rootURL).size(), 3u); // the page, the manifest, site.css: no part file
    // The dripping answers end with the connections the fetch dropped.
    EXPECT_TRUE(test::runMainLoopUntil([&] { return server.drippingNow() == 0; }));

    // defaultTimeLimit formats as 120 seconds. A limit of exactly 1 s uses the singular "second".
    EXPECT_EQ(LiveSiteFetchError::pageTimedOut(LiveSiteFetcher::defaultTimeLimit).description(),
              u"The live site did not send the page within 120 seconds.");
    EXPECT_EQ(LiveSiteFetchError::pageTimedOut(1s).description(),
              u"The live site did not send the page within 1 second.");
}

// fetchServing takes a stop predicate. The first case stops once the page's drip has begun. The
// second stops once a part file exists, which happens after site.css is already stored.
TEST(LiveSiteFetcher, AStopEndsTheFetchAtOnceAndLeavesNothingBehind) {
    test::LiveFetchTestServer server;
    server.route("/dripping", dripping("text/html"));
    server.route("/drip.js", dripping("text/javascript"));
    server.page("/", R"(<link href="site.css" rel="stylesheet"><script src="drip.js"></script>)");
    server.route("/site.css", {200, "p {}", "text/css"});
    struct Case {
        std::string name;
        std::string path;
        std::function<bool(const fs::path& parent)> stopWhen;
    };
    const std::vector<Case> cases{
        {"while the page arrives", "/dripping", [&](const fs::path&) { return server.drippingNow() == 1; }},
        // By then site.css is stored and drip.js is partly written.
        {"while a resource arrives", "/", [&](const fs::path& parent) { return holdsPartFile(parent); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TemporaryFolder temporary;
        const auto parent = temporary.path() / "fetched";
        // Default limits: a minute's stall, two minutes overall; only the stop ends it soon.
        auto result = test::fetchServing(LiveSiteFetcher(40, 1000), server.url(c.path), parent, test::fixedFetchTime(),
                                         60s, [&] { return c.stopWhen(parent); });
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().description(), u"The fetch was cancelled.");
        // Both the snapshot folder and any part file are removed, even though site.css was already
        // stored.
        EXPECT_TRUE(fs::is_empty(parent));
        EXPECT_TRUE(test::runMainLoopUntil([&] { return server.drippingNow() == 0; }));
    }
    // site.css is requested only in the second case, because the first page never finishes
    // arriving.
    EXPECT_EQ(server.hits("/site.css"), 1);
}

// The fetch runs on its own thread with a stop token, while this thread runs the main loop until
// the drip has begun and the snapshot folder exists.
TEST(LiveSiteFetcher, WaitsAtExitOnlyForTheFetchesAskedToStopAndUntilTheyCleanedUp) {
    test::LiveFetchTestServer server;
    server.route("/", dripping("text/html"));
    test::TemporaryFolder temporary;
    std::stop_source stop;
    std::atomic<bool> done = false;
    std::optional<std::expected<LiveSiteFetchResult, LiveSiteFetchFailure>> result;
    std::thread worker([&] {
        result.emplace(LiveSiteFetcher(40, 1000).fetch(server.url("/"), temporary.path(), test::fixedFetchTime(),
                                                       stop.get_token()));
        // Atomic because it is written on the worker thread and read here.
        done = true;
    });
    ASSERT_TRUE(test::runMainLoopUntil([&] { return server.drippingNow() == 1 && !fs::is_empty(temporary.path()); }));
    // Running and not asked to stop: not waited for.
    EXPECT_TRUE(LiveSiteFetcher::waitForStoppedFetches(0ms));
    stop.request_stop();
    // Asked to stop: waited for until it has removed its folder (this thread serves nothing
    // meanwhile; the stop needs no answer from the server).
    EXPECT_TRUE(LiveSiteFetcher::waitForStoppedFetches(30s));
    EXPECT_TRUE(fs::is_empty(temporary.path()));
    ASSERT_TRUE(test::runMainLoopUntil([&] { return done.load(); }));
    worker.join();
    // The outer optional is filled, and the expected it holds is an error.
    ASSERT_TRUE(result && !*result);
    EXPECT_EQ(result->error().description(), u"The fetch was cancelled.");
}

// The cases are referenced in this order, so earlier stores decide later conflicts. a.d stored as
// a file blocks a.d/b.png. m.css/inner.css makes m.css a folder, so the file m.css cannot be
// stored. A 300-character name is too long. The delayed /q.js and /p still keep their paths over
// /q.js/ and /p/, which map to the same local files.
TEST(LiveSiteFetcher, ListsAsStoredOnlyFilesThatHoldTheirOwnURLsBody) {
    test::LiveFetchTestServer server;
    const std::string longName = std::string(300, 'n') + ".png";
    const auto cannotStore = [](std::errc error) {
        return "Could not store the resource: " + std::make_error_code(error).message();
    };
    struct Case {
        std::string path;
        std::optional<std::string> storedAs; // nullopt: skipped with the note
        std::string note;
        std::chrono::milliseconds delay{0};
    };
    const std::vector<Case> cases{
        {"/a.d", "a.d", ""},
        {"/a.d/b.png", std::nullopt, cannotStore(std::errc::not_a_directory)},
        {"/m.css/inner.css", "m.css/inner.css", ""},
        {"/m.css", std::nullopt, cannotStore(std::errc::is_a_directory)},
        {"/" + longName, std::nullopt, cannotStore(std::errc::filename_too_long)},
        // The first of two URLs with one local path keeps it, even when it answers last.
        {"/q.js", "q.js", "", 300ms},
        {"/q.js/", std::nullopt, "Local path is already taken by " + server.url("/q.js")},
        {"/p", "p/index.html", ""},
        {"/p/", std::nullopt, "Local path is already taken by " + server.url("/p")},
    };
    std::string page;
    std::vector<Entry> downloaded, skippedEntries;
    std::map<std::string, std::string> files;
    for (const auto& c : cases) {
        page += "<img src=\"" + c.path + "\">";
        const std::string body = "body of " + c.path;
        server.route(c.path, {200, body, "text/plain", std::nullopt, c.delay});
        if (c.storedAs) {
            downloaded.push_back(stored(server.url(c.path), *c.storedAs));
            files[*c.storedAs] = body;
        } else {
            // Builds the expected local path the same way for these cases: drop the leading slash
            // and any trailing slash, and turn the extensionless p into p/index.html.
            auto localPath = c.path.substr(1);
            if (localPath.back() == '/') localPath.pop_back();
            if (localPath == "p") localPath = "p/index.html";
            // Storage failures and path conflicts carry no status.
            skippedEntries.push_back(skip(server.url(c.path), localPath, std::nullopt, c.note));
        }
    }
    server.page("/", page);
    test::TemporaryFolder temporary;
    auto result = test::fetchServing(LiveSiteFetcher(40, 1000), server.url("/"), temporary.path());
    ASSERT_TRUE(result) << u8(result.error().description());
    EXPECT_EQ(result->manifest.downloadedAssets, downloaded);
    EXPECT_EQ(result->manifest.skippedResources, skippedEntries);
    auto contents = folderContents(result->rootURL);
    // Only the resource files are compared; the page and the manifest are checked elsewhere.
    contents.erase("index.html");
    contents.erase("_tarnwick-fetch-manifest.json");
    EXPECT_EQ(contents, files); // and no part file is left
}

} // namespace
