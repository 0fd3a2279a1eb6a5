/*
 * Tests the page inspection snapshot end to end. Each test writes a small site into a
 * PreviewScriptHarness, sets a request token in its inputs and calls update. It then runs the main
 * loop until the harness's snapshot or error callback has pushed an Answer. The first test checks
 * what the snapshot lists and that only a new token collects again; the second checks that a
 * failure arrives as error text under its token.
 */
#include "TarnwickApp/Support/BackgroundTask.h"
#include "Tests/App/Preview/PreviewScriptHarness.h"

using namespace tarnwick;
using namespace tarnwick::test;
using namespace std::chrono_literals;

namespace {

// Each listed kind is covered here: headings with odd whitespace, every sort of href, images with
// and without alt, and stylesheets that are linked, on another scheme, or inline.
std::string inspectedPage() {
    // A heading 200 code units long whose 160th unit would be the first half of a pair.
    std::string longHeading = std::string(159, 'h') + "\xF0\x9F\x98\x80" + std::string(40, 'z');
    return R"html(<!doctype html>
<html lang="en"><head><title>Inspect</title>
<link rel="stylesheet" href="site.css">
<link rel="stylesheet" href="tarnwick-site://elsewhere/other.css">
<style>p { color: rgb(1, 2, 3); }</style>
</head><body>
<h2>Second  level</h2>
<h1 id="top">First
	heading <img src="x.png" alt="X"></h1>
<h3>)html" + longHeading + R"html(</h3>
<a href="about.html">About</a>
<a href="#part">Part</a>
<a href="https://example.com/">Out</a>
<a href="mailto:a@example.com">Mail</a>
<a>No href</a>
<img src="a.png">
<img src="b.png" alt=" ">
<img alt="only alt">
</body></html>
)html";
}

// Counted as two top-level rules plus the media block and the three rules inside it, which gives
// the 6 expected below.
const char* const siteCSS = R"css(body { margin: 0; }
h1 { color: red; }
@media (min-width: 10px) { h2 { color: blue; } p { margin: 0; } a { color: green; } }
)css";

} // namespace

TEST(PageInspectionSnapshot, ASnapshotOfAFixturePageListsWhatThePageRenders) {
    PreviewScriptHarness harness;
    harness.open({{"index.html", inspectedPage()}, {"about.html", "<title>About</title>"}, {"site.css", siteCSS},
                  {"other.css", "h1 { color: black; }"}},
                 u"index.html");
    // Asking for a snapshot means placing an unused token in the inputs; update hands the inputs
    // to the preview.
    UUID token;
    harness.inputs.pageInspectionRequestToken = token;
    harness.update();
    // The answer comes back asynchronously through the callbacks the harness installed, so the
    // test waits on the answers vector.
    ASSERT_TRUE(runMainLoopUntil([&] { return !harness.answers.empty(); }, 60s));
    const auto& answer = harness.answers[0];
    EXPECT_EQ(answer.token, token);
    ASSERT_TRUE(answer.snapshot) << u8(answer.error);
    const auto& s = *answer.snapshot;
    EXPECT_EQ(s.title, u"Inspect");
    EXPECT_EQ(s.language, u"en");

    ASSERT_EQ(s.headings.size(), 3u);
    // Runs of whitespace collapse to one space, including the newline and tab in the h1; the image
    // contributes no text, and the heading's id is carried along.
    EXPECT_EQ(s.headings[0], (PageInspectionHeading{2, u"Second level", std::nullopt}));
    EXPECT_EQ(s.headings[1], (PageInspectionHeading{1, u"First heading", u"top"}));
    EXPECT_EQ(s.headings[2].text, std::u16string(159, u'h')) << "a cut never keeps half of a pair";

    // The anchor without href is left out; relative and fragment links count as local, https and
    // mailto as external.
    EXPECT_EQ(s.links, (std::vector<PageInspectionLink>{{u"about.html", u"About", true},
                                                         {u"#part", u"Part", true},
                                                         {u"https://example.com/", u"Out", false},
                                                         {u"mailto:a@example.com", u"Mail", false}}));
    EXPECT_EQ(s.localLinkCount(), 2);
    EXPECT_EQ(s.externalLinkCount(), 2);

    // The missing-alt flag is set for an absent alt and for an alt of only whitespace; an image
    // without src reports an empty src.
    EXPECT_EQ(s.images, (std::vector<PageInspectionImage>{{u"x.png", u"X", false},
                                                           {u"a.png", std::nullopt, true},
                                                           {u"b.png", u" ", true},
                                                           {u"", u"only alt", false}}));
    EXPECT_EQ(s.missingAltImageCount(), 2);

    ASSERT_EQ(s.stylesheets.size(), 3u);
    EXPECT_TRUE(s.stylesheets[0].href && s.stylesheets[0].href->ends_with(u"/site.css"));
    EXPECT_EQ(s.stylesheets[0].ruleCount, 6) << "two style rules and a media block holding three";
    EXPECT_EQ(s.stylesheets[0].inaccessibleReason, std::nullopt);
    // A sheet on another scheme cannot have its rules read, so it counts 0 rules and gives the DOM
    // exception name as its reason.
    EXPECT_EQ(s.stylesheets[1], (PageInspectionStylesheet{u"tarnwick-site://elsewhere/other.css", 0, u"SecurityError"}));
    EXPECT_EQ(s.stylesheets[2], (PageInspectionStylesheet{std::nullopt, 1, std::nullopt}));
    EXPECT_EQ(s.cssRuleCount(), 7);
    EXPECT_EQ(s.inaccessibleStylesheetCount(), 1);

    // The same token again collects nothing; a new one collects again.
    harness.update();
    harness.evaluate("return true;");
    // A script of the page that ran before this one has answered by now: what its answer
    // started has come back and run.
    ASSERT_TRUE(runMainLoopUntil([] { return BackgroundTask::underWay() == 0 && !g_main_context_pending(nullptr); }));
    // One answer still means the repeated token was ignored.
    EXPECT_EQ(harness.answers.size(), 1u);
    harness.inputs.pageInspectionRequestToken = UUID();
    harness.update();
    EXPECT_TRUE(runMainLoopUntil([&] { return harness.answers.size() == 2; }, 60s));
}

// A page whose answer is no text fails with the decode error's case, under the token it answers.
TEST(PageInspectionSnapshot, AFailedSnapshotReachesTheWindowAsText) {
    PreviewScriptHarness harness;
    // The page replaces JSON.stringify so the snapshot script's value is a number rather than
    // text, which the decoder rejects.
    harness.open({{"index.html", "<title>Broken</title><script>JSON.stringify = function() { return 42; };</script>"}},
                 u"index.html");
    UUID token;
    harness.inputs.pageInspectionRequestToken = token;
    harness.update();
    ASSERT_TRUE(runMainLoopUntil([&] { return !harness.answers.empty(); }, 60s));
    EXPECT_FALSE(harness.answers[0].snapshot);
    EXPECT_EQ(harness.answers[0].error, u"Page snapshot failed: decode(notAString)");
    EXPECT_EQ(harness.answers[0].token, token);

    // Now stringify throws, so the failure happens while evaluating rather than while decoding.
    harness.evaluate("JSON.stringify = function() { throw new Error('stringify refused'); }; return 1;");
    harness.inputs.pageInspectionRequestToken = UUID();
    harness.update();
    ASSERT_TRUE(runMainLoopUntil([&] { return harness.answers.size() == 2; }, 60s));
    EXPECT_TRUE(harness.answers[1].error.starts_with(u"Page snapshot failed: evaluationFailed(")) << u8(harness.answers[1].error);
}
