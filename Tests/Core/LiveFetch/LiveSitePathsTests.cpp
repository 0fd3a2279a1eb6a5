/*
 * Checks the helpers that turn a fetched site into local files. It covers slugs and local paths,
 * origin comparison, UTC folder names with a unique snapshot root, finding and rewriting src and
 * href values, and the JSON fetch manifest.
 */
#include "TarnwickCore/LiveFetch/LiveSiteFetchManifest.h"
#include "TarnwickCore/LiveFetch/LiveSitePaths.h"
#include "TarnwickCore/LiveFetch/LiveSiteReferenceScanner.h"
#include "TarnwickCore/Text/UTF8.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace tarnwick;
namespace fs = std::filesystem;

namespace {

TEST(LiveSitePaths, SlugsAndLocalPaths) {
    // Slugs are lowercased, each run of other characters becomes one hyphen, edge hyphens are
    // trimmed and an empty result becomes "site". Letters outside ASCII survive.
    const std::vector<std::pair<std::u16string, std::u16string>> slugs{
        {u"My..Site!", u"my-site"},
        {u"--", u"site"},
        {u"", u"site"},
        {u"Shop.Example.COM", u"shop-example-com"},
        {u"::1", u"1"},
        {u"bücher.de", u"bücher-de"},
        {u"例え.テスト", u"例え-テスト"},
        {u"x\u00B2y", u"x\u00B2y"}, // a superscript two has a numeric value
    };
    for (const auto& [text, slug] : slugs) EXPECT_EQ(LiveSitePaths::slug(text), slug) << u8(text);

    // A path ending in a slash gets index.html, as does one whose last segment has no dot or ends
    // in one. Doubled slashes collapse, ".." segments are dropped rather than resolved, and
    // spaces, % and & become hyphens.
    const std::vector<std::pair<std::u16string, std::u16string>> paths{
        {u"", u"index.html"},
        {u"/", u"index.html"},
        {u"/index.html", u"index.html"},
        {u"/css/site.css", u"css/site.css"},
        {u"/about", u"about/index.html"},
        {u"/about/", u"about/index.html"},
        {u"/img/photo 1.png", u"img/photo-1.png"},
        {u"/a/../b.js", u"a/b.js"},
        {u"/v1.2/app", u"v1.2/app/index.html"},
        {u"/.well-known/x", u".well-known/x/index.html"},
        {u"//double//slash.js", u"double/slash.js"},
        {u"/a%b&c.txt", u"a-b-c.txt"},
        {u"/trailing.", u"trailing./index.html"},
        {u"/../..", u"index.html"},
        {u"/café/menü.html", u"café/menü.html"},
    };
    for (const auto& [path, local] : paths) EXPECT_EQ(LiveSitePaths::localRelativePath(path), local) << u8(path);
}

TEST(LiveSitePaths, Origins) {
    // Scheme and host compare case-insensitively, and an absent port equals the scheme's default.
    // https on port 80 still differs by scheme, and a missing host does not match a present one.
    const LiveSiteOrigin start{u"http", u"Example.com", std::nullopt};
    struct Case {
        LiveSiteOrigin other;
        bool same;
    };
    const std::vector<Case> cases{
        {{u"HTTP", u"example.COM", std::nullopt}, true},
        {{u"http", u"example.com", 80}, true},
        {{u"http", u"example.com", 8080}, false},
        {{u"https", u"example.com", std::nullopt}, false},
        {{u"https", u"example.com", 80}, false},
        {{u"http", u"cdn.example.com", std::nullopt}, false},
        {{u"http", std::nullopt, std::nullopt}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(start.isSameOrigin(c.other), c.same) << u8(c.other.scheme);
    EXPECT_EQ(LiveSiteOrigin::defaultPort(u"HTTPS"), 443);
    EXPECT_EQ(LiveSiteOrigin::defaultPort(u"ftp"), std::nullopt);
    EXPECT_TRUE((LiveSiteOrigin{u"ftp", std::nullopt, std::nullopt}.isSameOrigin({u"FTP", std::nullopt, std::nullopt})));
}

TEST(LiveSitePaths, FolderNamesUseUTCWhateverTheTimeZone) {
    // tzset makes the C library read the new zone, so a result built from local time would show;
    // clearing TZ afterwards restores the usual zone for later tests.
    setenv("TZ", "Pacific/Kiritimati", 1);
    tzset();
    const auto moment = std::chrono::system_clock::time_point(std::chrono::seconds(1772694489)); // 2026-03-05 07:08:09Z
    EXPECT_EQ(LiveSitePaths::folderTime(moment), "20260305-070809");
    EXPECT_EQ(LiveSitePaths::internetDateTime(moment), "2026-03-05T07:08:09Z");
    unsetenv("TZ");
    tzset();

    test::TemporaryFolder temporary;
    // The root is the host's slug joined to the folder time. The plain name is a folder and the -2
    // name a file, so both are taken and the answer is -3.
    EXPECT_EQ(LiveSitePaths::uniqueSnapshotRoot(u"Docs.Example.org", temporary.path(), moment),
              temporary.path() / "docs-example-org-20260305-070809");
    fs::create_directory(temporary.path() / "docs-example-org-20260305-070809");
    temporary.write("docs-example-org-20260305-070809-2", "a file takes the name too");
    EXPECT_EQ(LiveSitePaths::uniqueSnapshotRoot(u"Docs.Example.org", temporary.path(), moment),
              temporary.path() / "docs-example-org-20260305-070809-3");
}

// Each reference appears once, in order of first use, with all its ranges: a.css in the link and
// the last anchor, b.png in img and the script. Names match case-insensitively, spaces may
// surround =, and values are trimmed. Empty, blank and unquoted values, srcset and ahref are
// skipped, while data-src and xlink:href count.
TEST(LiveSiteReferenceScanner, FindsQuotedSrcAndHrefValuesInOrder) {
    const std::u16string page =
        u"<link HREF = ' a.css '><img src=\"b.png\" srcset=\"c.png 2x\" data-src='d.png'>"
        u"<a href=\"\">x</a><a href=\"   \">y</a><a href=unquoted>z</a><use xlink:href=\"#icon\"/>"
        u"<script>el.src = \"b.png\"; el.href='e.js\"; ahref=\"no.js\"</script><a href=\"a.css\">";
    const auto references = LiveSiteReferenceScanner::resourceReferences(page);
    std::vector<std::u16string> texts;
    for (const auto& reference : references) texts.push_back(reference.text);
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"a.css", u"b.png", u"d.png", u"#icon", u"e.js"}));
    ASSERT_EQ(references[0].ranges.size(), 2u);
    EXPECT_EQ(page.substr(references[0].ranges[0].location, references[0].ranges[0].length), u"a.css");
    EXPECT_EQ(references[1].ranges.size(), 2u);

    // Only the found ranges change, from the end backwards: the same texts in a colour, a
    // selector or a script stay.
    const std::u16string styled =
        u"<style>#a{color:#a}</style><a href=\"a\">a</a><a href=\"#\">top</a><script>var a=\"a\";</script>"
        u"<img src=\"a\">";
    const auto found = LiveSiteReferenceScanner::resourceReferences(styled);
    // Both "a" references and the "#" href are rewritten. #a in the style and "a" in the script
    // are not src or href values and stay; an empty map returns the page unchanged.
    EXPECT_EQ(LiveSiteReferenceScanner::rewrite(styled, found, {{u"a", u"a/index.html"}, {u"#", u"never.html"}}),
              u"<style>#a{color:#a}</style><a href=\"a/index.html\">a</a><a href=\"never.html\">top</a>"
              u"<script>var a=\"a\";</script><img src=\"a/index.html\">");
    EXPECT_EQ(LiveSiteReferenceScanner::rewrite(styled, found, {}), styled);
}

TEST(LiveSiteFetchManifest, EncodesSortedWithoutNullsAndEscapedSlashes) {
    LiveSiteFetchManifest manifest;
    manifest.sourceURL = u"https://example.com/";
    manifest.fetchedAt = u"2026-03-05T07:08:09Z";
    manifest.downloadedAssets = {{u"https://example.com/a.css", u"a.css", 200, std::nullopt}};
    manifest.skippedResources = {{u"mailto:me@example.com", std::nullopt, std::nullopt, u"External or unsupported resource"}};
    // Keys are sorted, absent values are left out and slashes are escaped. entryPage comes out as
    // index.html though it was never set.
    const auto json = manifest.encoded();
    EXPECT_EQ(json, R"({
  "downloadedAssets": [
    {
      "relativePath": "a.css",
      "sourceURL": "https:\/\/example.com\/a.css",
      "statusCode": 200
    }
  ],
  "entryPage": "index.html",
  "fetchedAt": "2026-03-05T07:08:09Z",
  "skippedResources": [
    {
      "note": "External or unsupported resource",
      "sourceURL": "mailto:me@example.com"
    }
  ],
  "sourceURL": "https:\/\/example.com\/"
})");
    EXPECT_EQ(LiveSiteFetchManifest::decode(json), manifest);
    // Decoding the output gives back the same manifest, while one lacking both lists decodes to
    // nullopt.
    EXPECT_EQ(LiveSiteFetchManifest::decode(R"({"sourceURL": "x", "fetchedAt": "y", "entryPage": "index.html"})"),
              std::nullopt);
}

} // namespace
