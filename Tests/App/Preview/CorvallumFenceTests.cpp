#include "TarnwickApp/Support/BackgroundTask.h"
#include "Tests/App/Preview/PreviewScriptHarness.h"

using namespace tarnwick;
using namespace tarnwick::test;
using namespace std::chrono_literals;

namespace {

const char* const fencePage = R"html(<!doctype html>
<html><head><title>Fence</title>
<style>
body { margin: 0; font: 16px sans-serif; }
h1 { margin: 0; height: 40px; }
.badge::before { content: attr(data-label); color: rgb(200, 0, 0); }
#tall { height: 1500px; }
</style></head>
<body>
<h1 id="title">Harbour</h1>
<p id="long">LONGTEXT</p>
<p class="lead">Tides <b>and</b> boats</p>
<span class="badge" data-label="New">Deal</span>
<x-card id="host" class="card" data-kind="shadow"></x-card>
<div id="tall"></div>
<h2 id="far">Far below</h2>
<div style="height: 1200px"></div>
<script>
const root = document.getElementById('host').attachShadow({ mode: 'open' });
root.innerHTML = '<section class="inner"><em>Shadow text</em></section>';
</script>
</body></html>
)html";

std::string fencePageText() {
    std::string text = fencePage;
    return text.replace(text.find("LONGTEXT"), 8, std::string(159, 'b') + "\xF0\x9F\x98\x80 tail");
}

const CorvallumDOMRecord* find(const std::vector<CorvallumDOMRecord>& records, std::u16string_view tag,
                               std::optional<std::u16string> pseudo = std::nullopt) {
    for (const auto& record : records)
        if (record.tagName == tag && record.pseudoElement == pseudo) return &record;
    return nullptr;
}

} // namespace

// A fence over the top of the page answers records for the elements under it: a pseudo-element
// whose content comes from an attribute, nested elements, and elements inside an open shadow root.
TEST(CorvallumFence, AFenceAroundKnownElementsReturnsTheirRecords) {
    PreviewScriptHarness harness;
    harness.open({{"index.html", fencePageText()}}, u"index.html");
    auto fence = harness.fence({0, 0, 800, 200});
    EXPECT_EQ(fence.pageID, u"index.html");
    EXPECT_EQ(fence.fence, (CorvallumRect{0, 0, 800, 200}));
    const auto& records = fence.records;

    const auto* heading = find(records, u"h1");
    ASSERT_TRUE(heading);
    EXPECT_EQ(heading->elementID, u"title");
    EXPECT_EQ(heading->textSnippet, u"Harbour");
    EXPECT_EQ(heading->rect.y, 0);
    EXPECT_EQ(heading->rect.height, 40);
    EXPECT_EQ(heading->ancestorTags, (std::vector<std::u16string>{u"body", u"html"}));
    EXPECT_TRUE(heading->isVisible);
    EXPECT_TRUE(heading->isPointerHitTarget);

    const auto* bold = find(records, u"b");
    ASSERT_TRUE(bold);
    EXPECT_EQ(bold->ancestorTags, (std::vector<std::u16string>{u"p", u"body", u"html"}));
    EXPECT_EQ(bold->ancestorSignatures.front(), u"p.lead");
    const CorvallumDOMRecord* paragraph = nullptr;
    for (const auto& record : records)
        if (record.classList == std::vector<std::u16string>{u"lead"}) paragraph = &record;
    ASSERT_TRUE(paragraph);
    EXPECT_EQ(paragraph->textSnippet, u"Tides boats");

    const auto* before = find(records, u"span", u"::before");
    ASSERT_TRUE(before);
    EXPECT_EQ(before->renderedTextSnippet, u"New");
    EXPECT_EQ(before->contentSourceAttribute, u"data-label");
    EXPECT_EQ(before->textSnippet, std::nullopt);
    EXPECT_FALSE(before->isPointerHitTarget);

    const auto* section = find(records, u"section");
    ASSERT_TRUE(section);
    EXPECT_TRUE(section->inShadowDOM);
    EXPECT_EQ(section->shadowHostTagName, u"x-card");
    EXPECT_EQ(section->shadowHostID, u"host");
    EXPECT_EQ(section->shadowHostClassList, std::vector<std::u16string>{u"card"});
    EXPECT_EQ(section->shadowHostAttributes.at(u"data-kind"), u"shadow");
    EXPECT_TRUE(section->ancestorTags.empty());
    EXPECT_EQ(section->siblingIndex, std::nullopt);
    const auto* emphasis = find(records, u"em");
    ASSERT_TRUE(emphasis);
    EXPECT_EQ(emphasis->ancestorTags, std::vector<std::u16string>{u"section"});
    EXPECT_EQ(emphasis->shadowHostTagName, u"x-card");

    EXPECT_FALSE(find(records, u"h2")) << "an element far below the fence is not recorded";

    // Direct text cut at 160 code units where that would split a pair loses the whole pair.
    const CorvallumDOMRecord* cut = nullptr;
    for (const auto& record : records)
        if (record.elementID == u"long") cut = &record;
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->textSnippet, std::u16string(159, u'b'));
}

// A fence over hundreds of elements hit-tests those whose flag ranks them first, so that where the
// page's hit tests outlast their span of time, a transparent link laid over the whole grid, the
// last element of the page, is still known to take the pointer; no cell beneath it does.
TEST(CorvallumFence, AFenceOverManyElementsHitTestsTheTransparentCoverFirst) {
    std::string page = "<!doctype html><html><head><style>body { margin: 0; } .grid { display: grid;"
                       " grid-template-columns: repeat(30, 10px); grid-auto-rows: 10px; } .grid i { background: #ccc; }"
                       " #cover { position: absolute; left: 0; top: 0; width: 300px; height: 200px; opacity: 0; }"
                       "</style></head><body><div class=\"grid\">";
    for (int i = 0; i < 600; ++i) page += "<i></i>";
    page += "</div><a id=\"cover\" href=\"next.html\">Next</a></body></html>";
    PreviewScriptHarness harness;
    harness.open({{"index.html", page}}, u"index.html");
    const auto records = harness.fence({0, 0, 300, 200}).records;
    ASSERT_GT(records.size(), 600u);
    const CorvallumDOMRecord* cover = nullptr;
    int covered = 0;
    for (const auto& record : records) {
        if (record.elementID == u"cover") cover = &record;
        if (record.tagName == u"i" && !record.isPointerHitTarget) ++covered;
    }
    ASSERT_TRUE(cover);
    EXPECT_TRUE(cover->isVisuallySuppressed());
    EXPECT_TRUE(cover->isPointerHitTarget);
    EXPECT_EQ(covered, 600) << "every cell lies under the cover";
}

// The visible-area token fences what the page shows now, scrolled or not, once per new token.
TEST(CorvallumFence, TheVisibleAreaTokenFencesTheScrolledViewportOncePerToken) {
    PreviewScriptHarness harness(800, 600);
    harness.inputs.corvallumEnabled = true;
    harness.open({{"index.html", fencePageText()}}, u"index.html");
    harness.evaluate("window.scrollTo(0, 1500); return window.scrollY;");
    UUID first;
    harness.inputs.corvallumVisibleAreaToken = first;
    harness.update();
    ASSERT_TRUE(runMainLoopUntil([&] { return harness.fences.size() == 1; }, 60s));
    const auto& fence = harness.fences[0];
    EXPECT_EQ(fence.fence.y, 1500);
    EXPECT_EQ(fence.fence.x, 0);
    EXPECT_GT(fence.fence.width, 700);
    EXPECT_GT(fence.fence.height, 500);
    const auto* far = find(fence.records, u"h2");
    ASSERT_TRUE(far) << "the heading scrolled into view is recorded";
    EXPECT_GE(far->rect.y, 1500) << "in page coordinates";
    EXPECT_FALSE(find(fence.records, u"h1"));

    // The same token again, or no token, fences nothing; a new one fences again.
    harness.update();
    harness.inputs.corvallumVisibleAreaToken = std::nullopt;
    harness.update();
    harness.inputs.corvallumVisibleAreaToken = first;
    harness.update();
    harness.evaluate("return true;");
    // A script of the page that ran before this one has answered by now: what its answer
    // started has come back and run.
    ASSERT_TRUE(runMainLoopUntil([] { return BackgroundTask::underWay() == 0 && !g_main_context_pending(nullptr); }));
    EXPECT_EQ(harness.fences.size(), 1u);
    harness.inputs.corvallumVisibleAreaToken = UUID();
    harness.update();
    EXPECT_TRUE(runMainLoopUntil([&] { return harness.fences.size() == 2; }, 60s));
}

// A visible-area request counts only while the mode is on, and only for the preview it was made
// for: one made before this preview existed (for another site's page, say, before a folder with
// no pages was opened) never fences the new page, even once the mode is on again.
TEST(CorvallumFence, AVisibleAreaRequestFencesOnlyInTheModeAndOnlyInThePreviewItWasMadeFor) {
    PreviewScriptHarness harness(800, 600);
    // A fence's answer comes after the page has answered a few more questions asked after it.
    auto settle = [&] {
        for (int i = 0; i < 3; ++i) harness.evaluate("return true;");
    };
    harness.inputs.corvallumEnabled = true;
    harness.inputs.corvallumVisibleAreaToken = UUID();  // made before this preview
    harness.open({{"index.html", fencePageText()}}, u"index.html");
    settle();
    EXPECT_TRUE(harness.fences.empty()) << "a request made before the preview";
    harness.inputs.corvallumEnabled = false;
    harness.inputs.corvallumVisibleAreaToken = UUID();
    harness.update();
    settle();
    EXPECT_TRUE(harness.fences.empty()) << "a request while the mode is off";
    harness.inputs.corvallumEnabled = true;
    harness.update();
    settle();
    EXPECT_TRUE(harness.fences.empty()) << "the request made while the mode was off, once it is on";
    harness.inputs.corvallumVisibleAreaToken = UUID();
    harness.update();
    ASSERT_TRUE(runMainLoopUntil([&] { return !harness.fences.empty(); }, 60s));
    settle();
    EXPECT_EQ(harness.fences.size(), 1u);
}

// A drag on the overlay becomes a fence in page coordinates: the dragged rectangle moved by the
// page's scroll offset, its size unchanged.
TEST(CorvallumFence, ADragAtY10InAPageScrolledBy500GivesAFenceAtY510) {
    PreviewScriptHarness harness(800, 600);
    harness.open({{"index.html", R"html(<!doctype html><html><body style="margin:0">
<div style="height: 3000px"></div>
<div id="mark" style="position: absolute; left: 0; top: 500px; width: 300px; height: 100px">Mark</div>
</body></html>)html"}}, u"index.html");
    EXPECT_EQ(harness.evaluate("window.scrollTo(0, 500); return window.scrollY;"), "500");
    harness.inputs.corvallumEnabled = true;
    harness.update();
    auto& overlay = harness.preview.container().overlay();
    overlay.mouseDown({10, 10});
    overlay.mouseDragged({210, 60});
    overlay.mouseUp();
    ASSERT_TRUE(runMainLoopUntil([&] { return harness.fences.size() == 1; }, 60s));
    EXPECT_EQ(harness.fences[0].fence, (CorvallumRect{10, 510, 200, 50}));
    const CorvallumDOMRecord* mark = nullptr;
    for (const auto& record : harness.fences[0].records)
        if (record.elementID == u"mark") mark = &record;
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->rect, (CorvallumRect{0, 500, 300, 100}));
}

// A page whose scripts break every answer of its own world still gets fences: the scroll offset
// falls back to none and the viewport to the preview's size at the top, while the collector,
// in the preview's own world, still answers. Without a current page nothing is fenced.
TEST(CorvallumFence, FailedAnswersFallBackAndNoPageDropsTheFence) {
    PreviewScriptHarness harness(800, 600);
    harness.open({{"index.html", R"html(<!doctype html><html><body style="margin:0">
<div style="height: 3000px">Tall</div>
<script>window.scrollTo(0, 500); JSON.stringify = function() { return 42; };</script>
</body></html>)html"}}, u"index.html");
    harness.inputs.corvallumEnabled = true;
    harness.update();
    auto& overlay = harness.preview.container().overlay();
    overlay.mouseDown({10, 10});
    overlay.mouseDragged({110, 30});
    overlay.mouseUp();
    ASSERT_TRUE(runMainLoopUntil([&] { return harness.fences.size() == 1; }, 60s));
    EXPECT_EQ(harness.fences[0].fence, (CorvallumRect{10, 10, 100, 20}));
    // The collector runs in a script world of the preview's own, where the page's change to
    // JSON.stringify does not reach: the page cannot break it.
    EXPECT_FALSE(harness.fences[0].records.empty());

    harness.inputs.corvallumVisibleAreaToken = UUID();
    harness.update();
    ASSERT_TRUE(runMainLoopUntil([&] { return harness.fences.size() == 2; }, 60s));
    auto& container = harness.preview.container();
    EXPECT_EQ(harness.fences[1].fence, (CorvallumRect{0, 0, double(container.get_width()), double(container.get_height())}));
    EXPECT_GT(container.get_width(), 0);

    harness.inputs.currentDocumentID = std::nullopt;
    harness.update();
    harness.coordinator().runFenceAndDispatch({0, 0, 100, 100});
    harness.evaluate("return true;");
    // A script of the page that ran before this one has answered by now: what its answer
    // started has come back and run.
    ASSERT_TRUE(runMainLoopUntil([] { return BackgroundTask::underWay() == 0 && !g_main_context_pending(nullptr); }));
    EXPECT_EQ(harness.fences.size(), 2u);
}
