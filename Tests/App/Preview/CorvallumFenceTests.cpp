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
    harness.open({{"index.html", fencePage}}, u"index.html");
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
    const auto* paragraph = find(records, u"p");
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
}
